#ifndef MORVANE_TESTS_RUNBINARY_H
#define MORVANE_TESTS_RUNBINARY_H

// Runs the built morvane binary in a fresh temporary directory.

#include <map>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

struct RunResult {
  int status = -1;     // exit status; -1 when ended by a signal
  int signal = 0;      // the signal that ended the run, or 0
  std::string out, err;
  long maxrsskb = -1;  // peak resident memory of the run, kilobytes (run() only)
  bool timedout = false;  // killed by wait() at its deadline
};

// The exit status of a run whose bind mounts the system does not permit:
// the binary did not start.
const int bindsrefused = 77;

// Set in the child before the binary starts: limits (setrlimit; 0: as is),
// descriptors, the folder and bind mounts.
struct Runlimits {
  unsigned long filesize = 0;  // RLIMIT_FSIZE, bytes
  unsigned long openfiles = 0; // RLIMIT_NOFILE
  unsigned long cpuseconds = 0;  // RLIMIT_CPU: a run that should stop at once cannot hang a test
  bool closedstderr = false;     // standard error a pipe whose reader is gone (err stays empty)
  bool fullstderr = false;       // standard error a full pipe whose reader never reads (err stays empty)
  std::vector<int> closed;       // standard descriptors the binary starts without ("2>&-")
  std::string folder;            // where the binary starts, below the directory; empty: the directory
  // Bind mounts (source, target below the directory) that only the binary
  // sees: made in a mount namespace of its own, so none outlives the run.
  std::vector<std::pair<std::string, std::string>> binds;
};

class Workdir {
 public:
  Workdir();
  ~Workdir();
  const std::string& path() const { return dir; }
  void write(const std::string& name, const std::string& text) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Runs the binary with these arguments inside the directory.
  RunResult run(const std::vector<std::string>& args, const Runlimits& limits = Runlimits()) const;
  // The same in two steps, so that a test can act on the running process.
  pid_t start(const std::vector<std::string>& args, const Runlimits& limits = Runlimits()) const;
  RunResult wait(pid_t pid) const;
  // The same, killing the run (SIGKILL) if it has not ended within seconds:
  // a run that hangs fails its test instead of the suite.
  RunResult wait(pid_t pid, int seconds) const;
  // Names in the directory that start with "." (temporary files), the
  // harness's own output files aside.
  std::vector<std::string> hidden(const std::string& folder = ".") const;
  // Every file under the directory, subfolders included, by its path in it.
  std::map<std::string, std::string> files() const;

 private:
  // measured: through a fresh launcher that reports the run's own peak memory.
  pid_t launch(const std::vector<std::string>& args, const Runlimits& limits, bool measured) const;
  std::string dir;
};

// Whether the process has ended, without taking its status (wait() does).
bool ended(pid_t pid);
// Takes the "<...> " stamp off every line; fails the test on a line without one.
std::string unstamp(const std::string& log);
// The last line of a text, without its newline.
std::string lastline(const std::string& text);
// In a child process: bind mounts (source, target below dir) in a mount
// namespace of its own, so that none outlives it; false where the system
// does not permit them.
bool bindmounts(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& binds);

#endif
