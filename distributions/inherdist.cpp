#include "distributions/inherdist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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
// The named folder, for its removal at the end; changed under a guard only.
string namedfolder;
bool namedregistered = false;
unsigned long instances = 0;

// The named folder goes when a run made it, known by the mark, and nothing
// else is in it: the last run out removes it, whichever run made it. A
// folder that stays holds another run's folder or a file of the user's, so
// the mark goes back for whichever run leaves last. May run in a signal
// handler.
void removenamedfolder(const void*) {
  if (namedfolder.empty() || Inherdist::systemfolder(namedfolder.c_str())) return;
  const int fd = open(namedfolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstatat(fd, Inherdist::markername, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
      unlinkat(fd, Inherdist::markername, 0) == 0 && rmdir(namedfolder.c_str()) != 0) {
    const int mark = openat(fd, Inherdist::markername, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (mark >= 0) close(mark);
  }
  close(fd);
}

// Makes the named folder with its mark in one step, so that a signal never
// finds it unmarked; false, errno set, when either cannot be made.
bool makemarked(const string& named) {
  Cleanupguard guard;
  if (mkdir(named.c_str(), 0755) != 0) return false;
  const int mark =
      open((named + "/" + Inherdist::markername).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (mark < 0) {
    const int why = errno;
    rmdir(named.c_str());
    errno = why;
    return false;
  }
  close(mark);
  return true;
}

// Times the named folder may vanish between its check and the making of the
// run's folder in it (another run ending) before the run gives up.
const int makeattempts = 100;

}  // namespace

const char* const Inherdist::markername = ".morvane-made-this-folder";

bool Inherdist::systemfolder(const char* folder) {
  static const char* const system[] = {"/tmp", "/var/tmp", "/dev/shm"};
  struct stat st, sys;
  if (stat(folder, &st) != 0) return false;
  for (const char* s : system)
    if (stat(s, &sys) == 0 && sys.st_dev == st.st_dev && sys.st_ino == st.st_ino) return true;
  return false;
}

bool Inherdist::maketemporary(string& run) { return mkdtemp(&run[0]) != nullptr; }

void Inherdist::makefolder(Makestep make) {
  if (!runfolder.empty()) return;
  const string named = options->inherdistfolder;
  const string what = "Unable to use directory " + named + " for the inheritance vector files: ";
  // The run's folder "<pid>.XXXXXX" and the longest vector file name in it.
  const string pid = std::to_string(getpid());
  const size_t longestinside = 1 + pid.size() + 7 + 1 + 20 + 1 + 3 + 1 + 20;
  if (named.size() + longestinside >= PATH_MAX) fatal(what + std::strerror(ENAMETOOLONG));
  // Registered before anything is made, so that a signal in between leaves
  // nothing; it removes only a folder that a run made.
  if (namedfolder != named) {
    Cleanupguard guard;
    namedfolder = named;
  }
  if (!namedregistered) {
    removeatexit(removenamedfolder, nullptr);
    namedregistered = true;
  }
  for (int attempt = 1;; attempt++) {
    struct stat st;
    if (stat(named.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) fatal(what + "a file of that name is in the way");
    } else if (errno != ENOENT) {
      fatal(what + std::strerror(errno));
    } else if (!makemarked(named)) {
      // Another run may have made it a moment ago.
      if (errno != EEXIST || stat(named.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        fatal("Unable to create directory " + named + ": " + std::strerror(errno));
    }
    string run = named + "/" + pid + ".XXXXXX";
    if (makeremovable(run, true, make)) {
      runfolder = run;
      return;
    }
    // Gone since the check: the last run out of it removed it.
    if (errno != ENOENT || attempt == makeattempts) fatal(what + std::strerror(errno));
  }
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
  // The last one: the run's folder goes, and the named one when it is empty.
  // A signal waits: one between the mark's removal and the folder's would
  // find no mark and leave the folder for good.
  Cleanupguard guard;
  rmdir(runfolder.c_str());
  keepatexit(runfolder);
  runfolder.clear();
  removenamedfolder(nullptr);
  keepatexit(removenamedfolder, nullptr);
  namedregistered = false;
}

// Files of an earlier chromosome would otherwise pass for current ones
// where it had more points or other families.
void Inherdist::reset(unsigned long n) {
  makefolder();
  removefiles();
  npoints = n;
}

void Inherdist::removefiles() {
  for (unsigned long f = 0; f < written.size(); f++)
    for (unsigned long p = 0; p < written[f]; p++) std::remove(filename(f, p).c_str());
  written.clear();
  numbers.clear();
}

string Inherdist::filename(unsigned long number, unsigned long point) const {
  return folder() + "/" + std::to_string(number) + "." + pt + "." + std::to_string(point);
}

unsigned long Inherdist::familynumber(const string& family) const {
  auto at = numbers.find(family);
  return at == numbers.end() ? written.size() : at->second;
}

string Inherdist::getfilename(const string& family, unsigned long point) const {
  return filename(familynumber(family), point);
}

void Inherdist::set(double* vector, unsigned long point) {
  Family* family = curfamily();
  if (!family) internalerror();
  makefolder();
  const unsigned long number = familynumber(family->id);
  if (number == written.size()) {
    numbers.emplace(family->id, number);
    written.push_back(0);
  }
  if (point + 1 > written[number]) written[number] = point + 1;
  const string name = filename(number, point);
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
