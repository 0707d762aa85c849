#include "pedigree/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "pedigree/warning.h"

string File::subdir;

namespace {

struct Entry {
  string path;
  bool folder;
  Cleanup cleanup;  // set instead of a path
  const void* context;
  bool forgotten = false;  // a tombstone, until the next compaction
};

// Never destroyed: the exit handlers run after static destructors may have,
// and a static Outfile's destructor still forgets its entry.
std::vector<Entry>& registered = *new std::vector<Entry>;
// Where each path's live entries are in registered, so that forgetting one
// of the thousands of files a run may write is no search.
std::unordered_multimap<string, size_t>& positions = *new std::unordered_multimap<string, size_t>;
size_t forgotten = 0;
// Guards alive, and a signal that came while one was.
volatile std::sig_atomic_t guards = 0;
volatile std::sig_atomic_t pendingsignal = 0;

// Plain files of a folder, then the folder; async-signal-safe, hence the
// directory read through its descriptor. Removing entries while reading may
// hide others from the same read: read again until a pass removes nothing.
void removefolder(const char* path) {
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    alignas(dirent64) static char buffer[4096];
    bool removed = true;
    while (removed) {
      removed = false;
      if (lseek(fd, 0, SEEK_SET) != 0) break;
      ssize_t n;
      while ((n = getdents64(fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < n;) {
          const dirent64* d = reinterpret_cast<const dirent64*>(buffer + at);
          at += d->d_reclen;
          const char* name = d->d_name;
          const bool dots = name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
          if (!dots && unlinkat(fd, name, 0) == 0) removed = true;
        }
      }
    }
    ::close(fd);
  }
  rmdir(path);
}

void removeentry(const Entry& e) {
  if (e.forgotten) return;
  if (e.cleanup)
    e.cleanup(e.context);
  else if (e.folder)
    removefolder(e.path.c_str());
  else
    unlink(e.path.c_str());
}

void removeatnormalexit() { removeregistered(); }

void endbysignal(int sig) {
  signalline(sig);
  removeregistered();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void onsignal(int sig) {
  if (guards > 0) {
    pendingsignal = sig;
    return;
  }
  endbysignal(sig);
}

void installhandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(removeatnormalexit);
  struct sigaction handler {};
  handler.sa_handler = onsignal;
  sigemptyset(&handler.sa_mask);
  // One clean-up at a time: the others wait, and the first one ends the run.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&handler.sa_mask, sig);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler != SIG_IGN) sigaction(sig, &handler, nullptr);
  }
  std::signal(SIGXFSZ, SIG_IGN);
  // Messages to a pipe whose reader is gone (a pager quit early) fail like
  // any write; the run goes on with the log as its record.
  std::signal(SIGPIPE, SIG_IGN);
}

void add(const Entry& e) {
  installhandlers();
  Cleanupguard guard;
  registered.push_back(e);
  if (!e.cleanup) positions.emplace(e.path, registered.size() - 1);
}

// Drops the tombstones once they outnumber the live entries, so that
// forgetting costs O(1) amortised and the list stays within twice the live.
void compact() {
  if (forgotten < 64 || forgotten < registered.size() / 2) return;
  registered.erase(std::remove_if(registered.begin(), registered.end(), [](const Entry& e) { return e.forgotten; }),
                   registered.end());
  forgotten = 0;
  positions.clear();
  for (size_t i = 0; i < registered.size(); i++)
    if (!registered[i].cleanup) positions.emplace(registered[i].path, i);
}

void forget(size_t i) {
  registered[i].forgotten = true;
  forgotten++;
  compact();
}

// The longest name the folder takes.
size_t longestname(const string& folder) {
  long longest = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return longest > 0 ? static_cast<size_t>(longest) : NAME_MAX;
}

// The longest path the system takes, the ending 0 aside.
const size_t longestpath = PATH_MAX - 1;

// A new empty file beside p, named ".<base>.XXXXXX", the base cut short
// where the name would pass the longest the folder takes or the path the
// longest the system takes: a name that fits gets its temporary file. -1
// when the folder takes no new file.
int maketemp(const string& p, string& temp) {
  string::size_type slash = p.rfind('/');
  const string folder = slash == string::npos ? "" : p.substr(0, slash + 1);
  const string base = slash == string::npos ? p : p.substr(slash + 1);
  const size_t added = 8;  // "." in front, ".XXXXXX" behind
  const size_t longest = longestname(folder);
  size_t keep = std::min(base.size(), longest > added ? longest - added : 0);
  if (folder.size() + added + keep > longestpath)
    keep = folder.size() + added < longestpath ? longestpath - folder.size() - added : 0;
  temp = folder + "." + base.substr(0, keep) + ".XXXXXX";
  return mkstemp(&temp[0]);
}

// p, a link whose chain ends at nothing yet, becomes the path the chain
// names, each relative target taken from its link's folder as the system
// takes it; false when the chain ends elsewhere or passes the limit.
bool danglingtarget(string& p) {
  for (int hops = 0; hops < linkhops; hops++) {
    char to[PATH_MAX];
    const ssize_t n = readlink(p.c_str(), to, sizeof to - 1);
    if (n <= 0) return false;
    to[n] = 0;
    const string::size_type slash = p.rfind('/');
    p = to[0] == '/' || slash == string::npos ? string(to) : p.substr(0, slash + 1) + to;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return false;
  }
  return false;
}

// Whether p names a regular file or nothing, so that a temporary file may
// take its place. A symbolic link is followed: p becomes what it points to,
// and the link stays; a link to nothing yet is the new file it names, so
// that a run that stops leaves nothing there. Devices and pipes
// (/dev/null, /dev/full, a fifo) are written in place, as renaming over
// them would replace the device itself; a loop of links fails there.
bool replaceable(string& p) {
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) return true;
  if (S_ISLNK(st.st_mode)) {
    if (stat(p.c_str(), &st) != 0) return errno == ENOENT && danglingtarget(p);
    if (char* real = realpath(p.c_str(), nullptr)) {
      p = real;
      std::free(real);
    }
  }
  return S_ISREG(st.st_mode);
}

}  // namespace

string folderof(const string& p) {
  string::size_type slash = p.rfind('/');
  if (slash == string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

void removeatexit(const string& path, bool folder) { add({path, folder, nullptr, nullptr}); }

void keepatexit(const string& path) {
  Cleanupguard guard;
  // A path registered twice: the latest goes, as the exit removes it first.
  auto [first, last] = positions.equal_range(path);
  if (first == last) return;
  auto latest = first;
  for (auto it = first; it != last; ++it)
    if (it->second > latest->second) latest = it;
  const size_t i = latest->second;
  positions.erase(latest);
  forget(i);
}

void removeatexit(Cleanup cleanup, const void* context) { add({string(), false, cleanup, context}); }

void keepatexit(Cleanup cleanup, const void* context) {
  Cleanupguard guard;
  // Few of these: a search, latest first.
  for (size_t i = registered.size(); i-- > 0;) {
    const Entry& e = registered[i];
    if (!e.forgotten && e.cleanup == cleanup && e.context == context) {
      forget(i);
      return;
    }
  }
}

void removeregistered() {
  // Latest first: files before the folder that holds them.
  for (auto it = registered.rbegin(); it != registered.rend(); ++it) removeentry(*it);
}

void installexithandlers() { installhandlers(); }

Cleanupguard::Cleanupguard() { guards = guards + 1; }

Cleanupguard::~Cleanupguard() {
  guards = guards - 1;
  if (guards == 0 && pendingsignal != 0) endbysignal(pendingsignal);
}

File::File(bool bin)
    : mode(std::ios_base::in | std::ios_base::out | (bin ? std::ios_base::binary : Mode())),
      binary(bin) {}

File::File(const string& n, bool bin)
    : name(n),
      mode(std::ios_base::in | std::ios_base::out | std::ios_base::trunc |
           (bin ? std::ios_base::binary : Mode())),
      binary(bin) {}

File::~File() {
  // Left open by its owner: give it its name when it is whole; a run that
  // ends in an error never comes here, and its temporary file goes at exit.
  if (!temppath.empty()) {
    if (!commit()) warning("Cannot write " + finalpath);
  } else if (is_open()) {
    std::fstream::close();
  }
}

string File::path() const {
  if (subdir.empty() || (!name.empty() && name[0] == '/')) return name;
  return subdir + "/" + name;
}

bool File::maketempfile(Mode m) {
  if (binary) m |= std::ios_base::binary;
  mode = m;
  const string p = path();
  string target = p;
  if (!(m & std::ios_base::out) || (m & (std::ios_base::in | std::ios_base::app)) || !replaceable(target))
    return false;
  if (!temppath.empty()) discard();
  string temp;
  int fd = -1;
  makeremovable(temp, false, [&](string& t) { return (fd = maketemp(target, t)) >= 0; });
  if (fd < 0) fatal("Cannot open " + p);
  // Created files get 0664 (before the umask), which fstream cannot ask for.
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0664 & ~mask) != 0) {}
  ::close(fd);
  temppath = temp;
  finalpath = target;
  return true;
}

void File::open(Mode m) {
  if (maketempfile(m)) {
    std::fstream::open(temppath, mode);
    clear();
    if (!is_open()) fatal("Cannot open " + path());
    return;
  }
  const string p = path();
  if (m & std::ios_base::out) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT, 0664);
    if (fd >= 0) ::close(fd);
  }
  std::fstream::open(p, mode);
  clear();
  if (!is_open()) fatal("Cannot open " + p);
}

void File::create() {
  const Mode m = std::ios_base::out | std::ios_base::trunc;
  if (maketempfile(m)) {
    setstate(std::ios_base::failbit);
    return;
  }
  open(m);
  if (!suspend()) fatal("Cannot write " + path());
}

void File::open() { open(std::ios_base::in | std::ios_base::out | std::ios_base::trunc); }

bool File::fileok(Mode m) {
  if (is_open()) return m != Mode() && (mode & std::ios_base::in);
  if (!(m & std::ios_base::out)) return exists();
  string p = path();
  if (p.empty() || p.back() == '/') return false;
  struct stat st;
  if (stat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
  const string folder = folderof(p);
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // A name the folder or the system cannot take.
  const string::size_type slash = p.rfind('/');
  const size_t baselength = slash == string::npos ? p.size() : p.size() - slash - 1;
  if (p.size() > longestpath || baselength > longestname(folder)) return false;
  // The writer creates a temporary file there: try it now, so that a folder
  // that takes no file is found before any computation. A signal waits until
  // the trial file is gone.
  Cleanupguard guard;
  string temp;
  int fd = maketemp(p, temp);
  if (fd < 0) return false;
  ::close(fd);
  unlink(temp.c_str());
  return true;
}

bool File::fileok() { return fileok(std::ios_base::in | std::ios_base::out); }

bool File::exists() {
  if (is_open()) return true;
  struct stat st;
  return stat(path().c_str(), &st) == 0;
}

void File::close() {
  const string p = target();
  if (!commit()) fatal("Cannot write " + p);
}

bool File::commit() {
  if (temppath.empty()) {
    // Read, or written in place (a device): only a failed write counts.
    bool ok = true;
    if (is_open() && (mode & std::ios_base::out)) {
      flush();
      ok = !fail();
      if (rdbuf()->close() == nullptr) ok = false;
    }
    std::fstream::close();
    clear();
    setstate(std::ios_base::failbit);
    return ok;
  }
  // Not open: suspended, every byte written and checked then.
  bool ok = true;
  if (is_open()) {
    flush();
    ok = !fail();
    // Closing writes what is still buffered; a failure there loses data too.
    if (rdbuf()->close() == nullptr) ok = false;
  }
  if (ok) ok = std::rename(temppath.c_str(), finalpath.c_str()) == 0;
  if (!ok) unlink(temppath.c_str());
  keepatexit(temppath);
  temppath.clear();
  setstate(std::ios_base::failbit);
  return ok;
}

void File::discard() {
  if (is_open()) rdbuf()->close();
  if (!temppath.empty()) {
    unlink(temppath.c_str());
    keepatexit(temppath);
    temppath.clear();
  }
  setstate(std::ios_base::failbit);
}

bool File::suspend() {
  if (!is_open()) internalerror();
  flush();
  bool ok = !fail();
  if (rdbuf()->close() == nullptr) ok = false;
  if (!ok) discard();
  setstate(std::ios_base::failbit);
  return ok;
}

void File::resume() {
  if (is_open()) internalerror();
  // Written in place (a device): opened again there.
  std::fstream::open(temppath.empty() ? path() : temppath,
                     std::ios_base::out | std::ios_base::app | (binary ? std::ios_base::binary : Mode()));
  clear();
  if (!is_open()) fatal("Cannot open " + target());
}

void File::setsubdir(const string& d) {
  subdir = d;
  if (mkdir(d.c_str(), 0755) != 0 && errno != EEXIST) fatal("Unable to create directory " + d);
}
