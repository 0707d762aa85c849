#include "distributions/inherdist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "options/options.h"
#include "pedigree/warning.h"

namespace {

string folder() { return options ? options->inherdistfolder : string("inhervecs"); }

// Moves all bytes through fd, reading into or writing from p; false when the
// file ends early or the transfer fails.
bool transfer(int fd, char* p, size_t bytes, bool writing) {
  size_t done = 0;
  while (done < bytes) {
    ssize_t n = writing ? write(fd, p + done, bytes - done) : read(fd, p + done, bytes - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

Inherdist* Inherdist::getinherdist(const string& pt) {
  if (Inherdist* d = dynamic_cast<Inherdist*>(finddistribution("inherdist", pt))) return d;
  return new Inherdist(pt, false);
}

Inherdist::Inherdist(const string& pt, bool keep) : Distribution(pt), keepfiles(keep) {}

Inherdist::~Inherdist() {
  if (keepfiles) return;
  for (Family* f : families)
    for (unsigned long p = 0; p < npoints; p++) std::remove(getfilename(f->id, p).c_str());
  rmdir(folder().c_str());
}

string Inherdist::getfilename(const string& family, unsigned long point) const {
  return folder() + "/" + family + "." + pt + "." + std::to_string(point);
}

void Inherdist::set(double* vector, unsigned long point) {
  Family* f = curfamily();
  if (!f) internalerror();
  const string dir = folder();
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) fatal("Unable to create directory " + dir);
  const string name = getfilename(f->id, point);
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0664);
  if (fd < 0) fatal("Unable to write inheritance vector file " + name);
  const size_t bytes = sizeof(double) * (f->numiv ? f->numiv : 1);
  bool ok = transfer(fd, reinterpret_cast<char*>(vector), bytes, true);
  if (close(fd) != 0 || !ok) fatal("Error write inheritance vector file " + name);
}

void Inherdist::getdist(const string& family, unsigned long n, unsigned long point, double* out) const {
  const string name = getfilename(family, point);
  int fd = open(name.c_str(), O_RDONLY);
  if (fd < 0) fatal("Unable to read inheritance vector file " + name);
  const size_t bytes = sizeof(double) * n;
  bool ok = transfer(fd, reinterpret_cast<char*>(out), bytes, false);
  close(fd);
  if (!ok) fatal("Error reading inheritance vector file " + name);
}
