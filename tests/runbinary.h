#ifndef MORVANE_TESTS_RUNBINARY_H
#define MORVANE_TESTS_RUNBINARY_H

// Runs the built morvane binary in a fresh temporary directory.

#include <string>
#include <vector>

struct RunResult {
  int status = -1;
  std::string out, err;
  long maxrsskb = -1;  // peak resident memory of the run (getrusage), kilobytes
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
  RunResult run(const std::vector<std::string>& args) const;

 private:
  std::string dir;
};

// Takes the "<...> " stamp off every line; fails the test on a line without one.
std::string unstamp(const std::string& log);

#endif
