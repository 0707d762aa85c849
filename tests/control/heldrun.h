#ifndef MORVANE_TESTS_CONTROL_HELDRUN_H
#define MORVANE_TESTS_CONTROL_HELDRUN_H

// A run of the built binary held at a line of its log, so that a test can
// act on it at that moment: the log is a pipe, filled beforehand so that the
// lines before that one fill it, and the run waits in the write of that
// line until the test empties the pipe. The moment is set by bytes, not by
// time.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/runbinary.h"

struct Logline {
  size_t start;      // byte offset in the log
  std::string text;  // with its stamp and newline
};

// The log of a run of the options file in w, line by line; empty when the
// run fails. A held run of the same input writes the same bytes: the stamps
// have one width.
inline std::vector<Logline> loglines(const Workdir& w, const std::string& optionsfile) {
  std::vector<Logline> lines;
  if (w.run({"-l", "log", optionsfile}).status != 0) return lines;
  const std::string log = w.read("log");
  for (size_t at = 0; at < log.size();) {
    const size_t newline = log.find('\n', at);
    const size_t end = newline == std::string::npos ? log.size() : newline + 1;
    lines.push_back({at, log.substr(at, end - at)});
    at = end;
  }
  return lines;
}

struct Heldrun {
  const Workdir& w;
  int reader = -1;
  int size = 0;  // of the pipe, bytes
  pid_t pid = -1;
  std::string log;  // what release() read

  // Starts a run of the options file in dir, its log "log" held at the
  // line that starts at byte linestart (not the first).
  Heldrun(const Workdir& dir, const std::string& optionsfile, size_t linestart) : w(dir) {
    const std::string fifo = w.path() + "/log";
    if (linestart == 0 || mkfifo(fifo.c_str(), 0644) != 0) return;
    // Not left open in the run: its log would always have a reader.
    reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (reader < 0 || filler < 0) return;
    size = fcntl(filler, F_SETPIPE_SZ, static_cast<int>(std::max<size_t>(4096, linestart)));
    bool filled = false;
    if (size >= static_cast<int>(linestart)) {
      const std::string junk(static_cast<size_t>(size) - linestart, '\n');
      filled = write(filler, junk.data(), junk.size()) == static_cast<ssize_t>(junk.size());
    }
    close(filler);
    if (filled) pid = w.start({"-l", "log", optionsfile});
  }
  ~Heldrun() {
    if (reader >= 0) close(reader);
  }
  Heldrun(const Heldrun&) = delete;
  Heldrun& operator=(const Heldrun&) = delete;

  // Whether the run waits in the write of its line: every line before it
  // in the pipe, and the run in a write to the pipe. Waits for it a minute
  // at the most; false when the run ended first.
  bool held() {
    for (int i = 0; i < 60000 && pid > 0; i++) {
      if (waitpid(pid, nullptr, WNOHANG) != 0) return false;
      int inpipe = 0;
      // A write of at most a pipe's room goes whole or not at all: the
      // lines held before the log is opened wait in one write that does
      // not fit.
      size_t count = 0;
      if (ioctl(reader, FIONREAD, &inpipe) == 0 && writingthelog(count) &&
          (inpipe == size || count > static_cast<size_t>(size - inpipe)))
        return true;
      usleep(1000);
    }
    return false;
  }

  // Empties the pipe, which lets the run go on, until the run ends.
  RunResult release() {
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    char b[4096];
    ssize_t n;
    while ((n = read(reader, b, sizeof b)) > 0) log.append(b, static_cast<size_t>(n));
    return w.wait(pid);
  }

 private:
  // The system call the run is in, where the system shows it: a write to
  // the pipe. Where it is not shown, the full pipe alone tells.
  // count: the bytes of a write; for a writev, which gathers a long text,
  // as many as the pipe holds.
  bool writingthelog(size_t& count) const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string call, fd, buffer, bytes;
    count = static_cast<size_t>(size);
    if (!(in >> call)) return true;
    if ((call != std::to_string(SYS_write) && call != std::to_string(SYS_writev)) || !(in >> fd >> buffer >> bytes))
      return false;
    if (call == std::to_string(SYS_write)) count = std::stoul(bytes, nullptr, 16);
    struct stat target, pipe;
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(std::stoul(fd, nullptr, 16));
    return stat(link.c_str(), &target) == 0 && stat((w.path() + "/log").c_str(), &pipe) == 0 &&
           target.st_dev == pipe.st_dev && target.st_ino == pipe.st_ino;
  }
};

#endif
