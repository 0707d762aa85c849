#include "distributions/inherdist.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "options/options.h"
#include "pedigree/files.h"
#include "pedigree/warning.h"

namespace {

const string& folder() { return options->inherdistfolder; }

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

Inherdist* Inherdist::getinherdist(const string& pt) {
  if (Inherdist* d = dynamic_cast<Inherdist*>(finddistribution("inherdist", pt))) return d;
  return new Inherdist(pt, false);
}

Inherdist::Inherdist(const string& pt, bool keep) : Distribution(pt), keepfiles(keep) {
  if (!keepfiles) removeatexit(removeatend, this);
}

Inherdist::~Inherdist() {
  if (keepfiles) return;
  removefiles();
  rmdir(folder().c_str());
  keepatexit(removeatend, this);
}

namespace {

void append(char*& at, const char* end, const char* s) {
  while (*s && at < end) *at++ = *s++;
}

}  // namespace

// Runs in a signal handler too: names are built in place, no allocation.
void Inherdist::removeatend(const void* self) {
  const Inherdist* d = static_cast<const Inherdist*>(self);
  char name[4096];
  const char* end = name + sizeof name - 1;
  for (const auto& w : d->written)
    for (unsigned long p = 0; p < w.second; p++) {
      char* at = name;
      append(at, end, d->writtenfolder.c_str());
      append(at, end, "/");
      append(at, end, w.first.c_str());
      append(at, end, ".");
      append(at, end, d->pt.c_str());
      append(at, end, ".");
      char digits[24];
      int k = 0;
      unsigned long n = p;
      do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
      } while (n > 0);
      while (k > 0 && at < end) *at++ = digits[--k];
      // Too long a name was never written.
      if (at == end) continue;
      *at = 0;
      unlink(name);
    }
  if (!d->writtenfolder.empty()) rmdir(d->writtenfolder.c_str());
}

// Files of an earlier chromosome would otherwise pass for current ones
// where it had more points or other families.
void Inherdist::reset(unsigned long n) {
  if (!keepfiles) removefiles();
  npoints = n;
}

void Inherdist::removefiles() {
  for (const auto& w : written)
    for (unsigned long p = 0; p < w.second; p++) std::remove(filename(w.first, p).c_str());
  Cleanupguard guard;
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
  struct stat st;
  if (stat(folder().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (mkdir(folder().c_str(), 0755) != 0 && errno != EEXIST) fatal("Unable to create directory " + folder());
  }
  const string escaped = escapeid(family->id);
  const string name = filename(escaped, point);
  {
    Cleanupguard guard;
    if (writtenfolder != folder()) writtenfolder = folder();
    if (written.empty() || written.back().first != escaped) written.emplace_back(escaped, 0);
    if (point + 1 > written.back().second) written.back().second = point + 1;
  }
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
