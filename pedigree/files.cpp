#include "pedigree/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pedigree/warning.h"

string File::subdir;

File::File(bool bin)
    : mode(std::ios_base::in | std::ios_base::out | (bin ? std::ios_base::binary : Mode())),
      binary(bin) {}

File::File(const string& n, bool bin)
    : name(n),
      mode(std::ios_base::in | std::ios_base::out | std::ios_base::trunc |
           (bin ? std::ios_base::binary : Mode())),
      binary(bin) {}

File::~File() {
  if (is_open()) std::fstream::close();
}

string File::path() const {
  if (subdir.empty() || (!name.empty() && name[0] == '/')) return name;
  return subdir + "/" + name;
}

void File::open(Mode m) {
  if (binary) m |= std::ios_base::binary;
  mode = m;
  string p = path();
  if (m & std::ios_base::out) {
    // Created files get 0664 (before the umask), which fstream cannot ask for.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT, 0664);
    if (fd >= 0) ::close(fd);
  }
  std::fstream::open(p, m);
  clear();
  if (!is_open()) fatal("Cannot open " + p);
}

void File::open() { open(std::ios_base::in | std::ios_base::out | std::ios_base::trunc); }

bool File::fileok(Mode m) {
  if (is_open()) return m != Mode() && (mode & std::ios_base::in);
  if (!(m & std::ios_base::out)) return exists();
  string p = path();
  if (p.empty() || p.back() == '/') return false;
  struct stat st;
  if (stat(p.c_str(), &st) == 0) return S_ISREG(st.st_mode);
  string::size_type slash = p.rfind('/');
  if (slash == string::npos || slash == 0) return true;
  return stat(p.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool File::fileok() { return fileok(std::ios_base::in | std::ios_base::out); }

bool File::exists() {
  if (is_open()) return true;
  struct stat st;
  return stat(path().c_str(), &st) == 0;
}

void File::close() {
  std::fstream::close();
  setstate(std::ios_base::failbit);
}

void File::setsubdir(const string& d) {
  subdir = d;
  if (mkdir(d.c_str(), 0755) != 0 && errno != EEXIST) fatal("Unable to create directory " + d);
}
