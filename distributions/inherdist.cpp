#include "distributions/inherdist.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "options/options.h"
#include "pedigree/files.h"
#include "pedigree/warning.h"

namespace {

// The run's own folder inside the named one: runs started side by side in
// one working folder never read or remove each other's files.
string runfolder;
// The named folder, when this run made it: removed at the end when empty.
string madefolder;
unsigned long instances = 0;

// Removes the named folder made by this run once it is empty (other runs'
// folders keep it); may run in a signal handler.
void removemadefolder(const void*) {
  if (!madefolder.empty()) rmdir(madefolder.c_str());
}

// Distinct ids give distinct names, none with a "/" in it.
string escapeid(const string& id) {
  string s;
  for (char c : id) {
    if (c == '/')
      s += "%2F";
    else if (c == '%')
      s += "%25";
    else
      s += c;
  }
  return s;
}

}  // namespace

void Inherdist::makefolder() {
  if (!runfolder.empty()) return;
  const string named = options->inherdistfolder;
  const string what = "Unable to use directory " + named + " for the inheritance vector files: ";
  struct stat st;
  if (stat(named.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) fatal(what + "a file of that name is in the way");
  } else if (errno != ENOENT) {
    fatal(what + std::strerror(errno));
  } else if (mkdir(named.c_str(), 0755) != 0) {
    // Another run may have made it a moment ago.
    if (errno != EEXIST || stat(named.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      fatal("Unable to create directory " + named + ": " + std::strerror(errno));
  } else {
    {
      Cleanupguard guard;
      madefolder = named;
    }
    removeatexit(removemadefolder, nullptr);
  }
  string run = named + "/" + std::to_string(getpid()) + ".XXXXXX";
  if (!mkdtemp(&run[0])) fatal(what + std::strerror(errno));
  runfolder = run;
  removeatexit(runfolder, true);
}

const string& Inherdist::folder() { return runfolder; }

Inherdist* Inherdist::getinherdist(const string& pt) {
  if (Inherdist* d = dynamic_cast<Inherdist*>(finddistribution("inherdist", pt))) return d;
  return new Inherdist(pt);
}

Inherdist::Inherdist(const string& pt) : Distribution(pt) { instances++; }

Inherdist::~Inherdist() {
  removefiles();
  if (--instances > 0 || runfolder.empty()) return;
  // The last one: the run's folder goes, and the named one if this run made it.
  rmdir(runfolder.c_str());
  keepatexit(runfolder);
  runfolder.clear();
  if (!madefolder.empty()) {
    removemadefolder(nullptr);
    keepatexit(removemadefolder, nullptr);
    Cleanupguard guard;
    madefolder.clear();
  }
}

// Files of an earlier chromosome would otherwise pass for current ones
// where it had more points or other families.
void Inherdist::reset(unsigned long n) {
  makefolder();
  removefiles();
  npoints = n;
}

void Inherdist::removefiles() {
  for (const auto& w : written)
    for (unsigned long p = 0; p < w.second; p++) std::remove(filename(w.first, p).c_str());
  written.clear();
}

string Inherdist::filename(const string& escaped, unsigned long point) const {
  return folder() + "/" + escaped + "." + pt + "." + std::to_string(point);
}

string Inherdist::getfilename(const string& family, unsigned long point) const {
  return filename(escapeid(family), point);
}

void Inherdist::set(double* vector, unsigned long point) {
  Family* family = curfamily();
  if (!family) internalerror();
  makefolder();
  const string escaped = escapeid(family->id);
  const string name = filename(escaped, point);
  if (written.empty() || written.back().first != escaped) written.emplace_back(escaped, 0);
  if (point + 1 > written.back().second) written.back().second = point + 1;
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  if (!f.is_open()) fatal("Unable to write inheritance vector file " + name);
  f.write(reinterpret_cast<const char*>(vector), static_cast<std::streamsize>(sizeof(double) * family->numiv));
  f.close();
  if (f.fail()) fatal("Error write inheritance vector file " + name);
}

void Inherdist::getdist(const string& family, unsigned long n, unsigned long point, double* out) const {
  const string name = getfilename(family, point);
  std::ifstream f(name, std::ios::binary);
  if (!f.is_open()) fatal("Unable to read inheritance vector file " + name);
  f.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(sizeof(double) * n));
  if (!f || f.gcount() != static_cast<std::streamsize>(sizeof(double) * n))
    fatal("Error reading inheritance vector file " + name);
}
