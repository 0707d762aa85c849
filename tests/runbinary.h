#ifndef MORVANE_TESTS_RUNBINARY_H
#define MORVANE_TESTS_RUNBINARY_H

// Runs the built morvane binary in a fresh temporary directory.

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

struct RunResult {
  int status = -1;     // exit status; -1 when ended by a signal
  int signal = 0;      // the signal that ended the run, or 0
  std::string out, err;
  long maxrsskb = -1;  // peak resident memory of the run, kilobytes (run() only)
};

// Limits set in the child before the binary starts (setrlimit); 0: as is.
struct Runlimits {
  unsigned long filesize = 0;  // RLIMIT_FSIZE, bytes
  unsigned long openfiles = 0; // RLIMIT_NOFILE
  unsigned long cpuseconds = 0;  // RLIMIT_CPU: a run that should stop at once cannot hang a test
  bool closedstderr = false;     // standard error a pipe whose reader is gone (err stays empty)
  std::vector<int> closed;       // standard descriptors the binary starts without ("2>&-")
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

// Takes the "<...> " stamp off every line; fails the test on a line without one.
std::string unstamp(const std::string& log);

#endif
