// Helpers shared by the tests that run the binary (compiled once, here).
#include "tests/runbinary.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A child's peak resident memory counts the pages of the process it was
// forked from, and this test process grows as its tests run. A measured run
// is therefore forked from a fresh copy of this program, started with
// RUNREPORT naming a file: before any test, it runs the command of its
// arguments, writes the run's peak in kilobytes to that file and ends with
// the run's exit status (the signal number + 128 when killed).
const char* const RUNREPORT = "MORVANE_TEST_RUNREPORT";

[[maybe_unused]] const bool launcher = [] {
  const char* report = std::getenv(RUNREPORT);
  if (!report) return false;
  std::vector<std::string> words;
  {
    // Closed before the fork: a descriptor the run is to start without
    // would be this file's.
    std::ifstream in("/proc/self/cmdline");
    std::string w;
    while (std::getline(in, w, '\0')) words.push_back(w);
  }
  if (words.size() < 2) _exit(127);
  std::vector<char*> argv;
  for (size_t k = 1; k < words.size(); k++) argv.push_back(&words[k][0]);
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    unsetenv(RUNREPORT);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int wstatus = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &wstatus, 0, &usage) != pid) _exit(127);
  std::ofstream(report) << usage.ru_maxrss << '\n';
  _exit(WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus));
}();

}  // namespace

Workdir::Workdir() {
  char tmpl[] = "/tmp/morvane-run-XXXXXX";
  dir = mkdtemp(tmpl);
}

Workdir::~Workdir() {
  std::string cmd = "rm -rf '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
}

void Workdir::write(const std::string& name, const std::string& text) const {
  std::ofstream(dir + "/" + name) << text;
}

std::string Workdir::read(const std::string& name) const {
  std::ifstream in(dir + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Workdir::exists(const std::string& name) const {
  struct stat st;
  return stat((dir + "/" + name).c_str(), &st) == 0;
}

RunResult Workdir::run(const std::vector<std::string>& args, const Runlimits& limits) const {
  return wait(launch(args, limits, true));
}

// Not through the launcher: a signal sent to this pid reaches the binary.
pid_t Workdir::start(const std::vector<std::string>& args, const Runlimits& limits) const {
  return launch(args, limits, false);
}

pid_t Workdir::launch(const std::vector<std::string>& args, const Runlimits& limits, bool measured) const {
  std::string outname = dir + "/.stdout", errname = dir + "/.stderr", rssname = dir + "/.maxrss";
  pid_t pid = fork();
  if (pid == 0) {
    if (!bindmounts(dir, limits.binds)) _exit(bindsrefused);
    if (chdir((limits.folder.empty() ? dir : dir + "/" + limits.folder).c_str()) != 0) _exit(127);
    if (!freopen(outname.c_str(), "w", stdout) || !freopen(errname.c_str(), "w", stderr)) _exit(127);
    // The binary sees the default dispositions, whatever the tests set.
    for (int sig : {SIGXFSZ, SIGTERM, SIGHUP, SIGINT, SIGPIPE}) signal(sig, SIG_DFL);
    if (limits.closedstderr) {
      int fds[2];
      if (pipe(fds) != 0 || dup2(fds[1], 2) < 0) _exit(127);
      close(fds[0]);
      close(fds[1]);
    }
    if (limits.fullstderr) {
      // The read end stays open in the binary, unread: its first message waits.
      int fds[2];
      if (pipe(fds) != 0 || dup2(fds[1], 2) < 0) _exit(127);
      close(fds[1]);
      const int size = fcntl(2, F_SETPIPE_SZ, 4096);
      if (size <= 0) _exit(127);
      fcntl(2, F_SETFL, O_NONBLOCK);
      const std::string junk(static_cast<size_t>(size), '\n');
      if (::write(2, junk.data(), junk.size()) != size) _exit(127);
      fcntl(2, F_SETFL, 0);
    }
    for (int fd : limits.closed) close(fd);
    if (limits.filesize) {
      rlimit r{limits.filesize, limits.filesize};
      if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(127);
    }
    if (limits.openfiles) {
      rlimit r{limits.openfiles, limits.openfiles};
      if (setrlimit(RLIMIT_NOFILE, &r) != 0) _exit(127);
    }
    if (limits.cpuseconds) {
      rlimit r{limits.cpuseconds, limits.cpuseconds};
      if (setrlimit(RLIMIT_CPU, &r) != 0) _exit(127);
    }
    if (measured && setenv(RUNREPORT, rssname.c_str(), 1) != 0) _exit(127);
    std::vector<char*> argv;
    std::string self = "/proc/self/exe", prog = MORVANE_BINARY;
    if (measured) argv.push_back(&self[0]);
    argv.push_back(&prog[0]);
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

RunResult Workdir::wait(pid_t pid) const {
  const std::string rssname = dir + "/.maxrss";
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  RunResult r;
  // The launcher reports a signal as 128 + its number.
  const int code = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.status = code >= 0 && code < 128 ? code : -1;
  r.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : code >= 128 ? code - 128 : 0;
  std::ifstream(rssname) >> r.maxrsskb;
  r.out = read(".stdout");
  r.err = read(".stderr");
  for (const std::string& f : {dir + "/.stdout", dir + "/.stderr", rssname}) unlink(f.c_str());
  return r;
}

RunResult Workdir::wait(pid_t pid, int seconds) const {
  bool timedout = false;
  for (int tenths = 0; !ended(pid); tenths++) {
    if (tenths >= 10 * seconds) {
      timedout = true;
      kill(pid, SIGKILL);
      break;
    }
    usleep(100000);
  }
  RunResult r = wait(pid);
  r.timedout = timedout;
  return r;
}

bool ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

std::vector<std::string> Workdir::hidden(const std::string& folder) const {
  std::vector<std::string> names;
  if (DIR* d = opendir((dir + "/" + folder).c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n[0] == '.' && n != "." && n != ".." && n != ".stdout" && n != ".stderr" &&
          n != ".maxrss") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

std::map<std::string, std::string> Workdir::files() const {
  std::map<std::string, std::string> all;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) all[e.path().string().substr(dir.size() + 1)] = read(e.path().string().substr(dir.size() + 1));
  return all;
}

std::string unstamp(const std::string& log) {
  static const std::regex stamp("^<[A-Z][a-z]{2}-[0-9]{4}-[A-Z][a-z]{2}-[0-9]{2}-[0-9]{2}:[0-9]{2}:[0-9]{2}> ");
  std::istringstream in(log);
  std::string line, out;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, stamp)) {
      ADD_FAILURE() << "log line without stamp: " << line;
      out += line + "\n";
    } else {
      out += m.suffix().str() + "\n";
    }
  }
  return out;
}

bool bindmounts(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& binds) {
  if (binds.empty()) return true;
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWNS) != 0) {
    // Without the right to mount here: in a user namespace of its own, as
    // the same user, which may mount there.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    auto put = [](const char* file, const std::string& text) {
      const int fd = open(file, O_WRONLY);
      const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
      if (fd >= 0) close(fd);
      return ok;
    };
    // Older kernels have no setgroups file and need no denial.
    put("/proc/self/setgroups", "deny");
    if (!put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
      return false;
  }
  // Else the mounts would reach the namespace they were copied from.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  for (const auto& [source, target] : binds)
    if (mount((dir + "/" + source).c_str(), (dir + "/" + target).c_str(), nullptr, MS_BIND, nullptr) != 0)
      return false;
  return true;
}

std::string lastline(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1);
}
