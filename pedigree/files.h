#ifndef MORVANE_PEDIGREE_FILES_H
#define MORVANE_PEDIGREE_FILES_H

// Named file streams. A File carries its name, the mode of its last open and
// a binary flag. Callers word their own "No <what> given" and
// "Cannot open <what> <name>" reports after fileok(); open() itself stops the
// run with "Cannot open <path>" when the file cannot be opened, so that no
// output is silently lost.
//
// The one writer: a file opened for writing only (every Outfile) is written
// under a temporary name ".<name>.XXXXXX" in its own folder and renamed to
// its name by close() when every byte was written (behind a symbolic link,
// in and to its target, one not yet made included; the link stays); <name>
// is cut short there when the whole would pass the longest name the folder
// takes, so that every name the folder takes can be written. A failed write (disk
// full, file-size limit) removes the temporary file and stops the run with
// "Cannot write <path>", so a result file is complete or absent. Temporary
// files still open when the process ends, by any exit or by SIGINT, SIGTERM
// or SIGHUP, are removed (see removeatexit below). SIGXFSZ and SIGPIPE are
// ignored, so that a write beyond the file-size limit or into a closed pipe
// fails like any other instead of killing the process.

#include <fstream>
#include <string>

using std::string;

class File : public std::fstream {
 public:
  typedef std::ios_base::openmode Mode;

  string name;
  Mode mode;
  bool binary;

  // Output directory put in front of every relative name; empty by default.
  static string subdir;

  explicit File(bool bin = false);
  File(const string& n, bool bin = false);
  // Without this a string literal would pick the bool constructor.
  File(const char* n, bool bin = false) : File(string(n), bin) {}
  virtual ~File();

  void setname(const string& n) { name = n; }
  void setname(const string& n, const string& defaultname) { name = n.empty() ? defaultname : n; }

  // The path that open(), exists() and fileok() use: subdir + "/" + name,
  // or the name itself when subdir is empty or the name is absolute.
  string path() const;
  // Where the file goes: while it is written, the path fixed when it was
  // opened; else path().
  string target() const { return temppath.empty() ? path() : finalpath; }

  void open(Mode m);
  virtual void open();
  // A write test also requires that a file can be created in the folder.
  bool fileok(Mode m);
  virtual bool fileok();
  bool exists();
  // Closes and leaves the stream failed until the next open. A file being
  // written gets its name now, or the run stops with "Cannot write <path>".
  void close();
  // close() that reports a failed write by returning false instead; the
  // temporary file is removed then and the caller words the message.
  bool commit();
  // Closes a file being written without giving it its name: the temporary
  // file is removed and a complete file of that name, if any, stays.
  void discard();
  // Closes a file being written and keeps its temporary file for resume(),
  // which goes on appending to it; close() or commit() still gives it its
  // name. Lets a run write more files in turn than it may hold open.
  // False when a write failed: the temporary file is removed then and the
  // caller words the message. A file written in place (a device) is closed
  // and opened again there.
  bool suspend();
  void resume();
  // Makes the file as open() for writing does, left suspended: nothing is
  // open until resume().
  void create();

  // Sets subdir and creates the directory (0755); an existing one is fine.
  static void setsubdir(const string& d);

 private:
  string temppath;   // temporary name while being written; empty otherwise
  string finalpath;  // the name it gets when complete
  // The temporary file that mode m writes, made; false when m does not
  // replace a whole file or the path names a device.
  bool maketempfile(Mode m);
};

// The folder part of a path: "." for a bare name, "/" for one at the root.
string folderof(const string& p);

// The longest chain of symbolic links the system follows.
constexpr int linkhops = 40;

// Entries the run makes for itself (temporary output files, swap files, the
// swap folder) are registered once where they are made and removed on every
// exit path: normal exit, fatal errors (std::exit) and SIGINT, SIGTERM and
// SIGHUP. A registered folder is emptied of plain files, then removed.
// Names are taken as given (relative to the working directory at exit).
void removeatexit(const string& path, bool folder = false);
// Forgets a registered entry: it has been renamed or removed already.
void keepatexit(const string& path);
// Makes an entry of the run and registers its removal in one step: make
// creates it, setting path to its name (a template it fills in, say), and
// returns false when nothing was made. A signal that comes meanwhile waits
// until the removal is registered, so it never leaves the entry behind.
template <class Make>
bool makeremovable(string& path, bool folder, Make make);
// A clean-up of the caller's own, run on the same exit paths. It may run in
// a signal handler: async-signal-safe calls only (unlink, rmdir, ...), no
// allocation, and the data it reads changes only under a Cleanupguard.
typedef void (*Cleanup)(const void* context);
void removeatexit(Cleanup cleanup, const void* context);
void keepatexit(Cleanup cleanup, const void* context);
// Removes every registered entry now; what the exit handlers call.
void removeregistered();
// While one lives, a signal's clean-up waits until the last one goes, so it
// never walks a list being changed.
class Cleanupguard {
 public:
  Cleanupguard();
  ~Cleanupguard();
  Cleanupguard(const Cleanupguard&) = delete;
  Cleanupguard& operator=(const Cleanupguard&) = delete;
};

template <class Make>
bool makeremovable(string& path, bool folder, Make make) {
  Cleanupguard guard;
  if (!make(path)) return false;
  removeatexit(path, folder);
  return true;
}
// Installs the handlers of SIGINT, SIGTERM and SIGHUP (a signal ignored at
// start stays ignored) and ignores SIGXFSZ and SIGPIPE. A handled signal writes
// "ERROR Run stopped by signal <name>" (see signalline), removes every
// registered entry and ends the process by that signal. Done by the program
// entry, and at the first registration for everything else.
void installexithandlers();

class Infile : public File {
 public:
  explicit Infile(bool bin = false) : File(bin) {}
  Infile(const string& n, bool bin = false) : File(n, bin) {}
  Infile(const char* n, bool bin = false) : File(n, bin) {}
  using File::fileok;
  using File::open;
  bool fileok() override { return File::fileok(std::ios_base::in); }
  void open() override { File::open(std::ios_base::in); }
};

class Outfile : public File {
 public:
  explicit Outfile(bool bin = false) : File(bin) {}
  Outfile(const string& n, bool bin = false) : File(n, bin) {}
  Outfile(const char* n, bool bin = false) : File(n, bin) {}
  using File::fileok;
  using File::open;
  bool fileok() override { return File::fileok(std::ios_base::out | std::ios_base::trunc); }
  void open() override { File::open(std::ios_base::out | std::ios_base::trunc); }
};

#endif
