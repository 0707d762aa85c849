// Helpers shared by the tests that run the binary (compiled once, here).
#include "tests/runbinary.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>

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
  return wait(start(args, limits));
}

pid_t Workdir::start(const std::vector<std::string>& args, const Runlimits& limits) const {
  std::string outname = dir + "/.stdout", errname = dir + "/.stderr";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!freopen(outname.c_str(), "w", stdout) || !freopen(errname.c_str(), "w", stderr)) _exit(127);
    // The binary sees the default dispositions, whatever the tests set.
    for (int sig : {SIGXFSZ, SIGTERM, SIGHUP, SIGINT}) signal(sig, SIG_DFL);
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
    std::vector<char*> argv;
    std::string prog = MORVANE_BINARY;
    argv.push_back(&prog[0]);
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

RunResult Workdir::wait(pid_t pid) const {
  int wstatus = 0;
  rusage usage{};
  wait4(pid, &wstatus, 0, &usage);
  RunResult r;
  r.maxrsskb = usage.ru_maxrss;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  r.out = read(".stdout");
  r.err = read(".stderr");
  unlink((dir + "/.stdout").c_str());
  unlink((dir + "/.stderr").c_str());
  return r;
}

std::vector<std::string> Workdir::hidden(const std::string& folder) const {
  std::vector<std::string> names;
  if (DIR* d = opendir((dir + "/" + folder).c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n[0] == '.' && n != "." && n != ".." && n != ".stdout" && n != ".stderr") names.push_back(n);
    }
    closedir(d);
  }
  return names;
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
