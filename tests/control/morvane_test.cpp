#include "control/morvane.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/runbinary.h"

namespace {

const std::string usagetext = "Morvane 1.2c\n\nUsage:\tmorvane [ -l <logfile> ] [-t] [-n] [-m] <optionsfile>\n";
const std::string banner = "Morvane 1.2c - fast multipoint linkage analysis\n\n";

TEST(CommandLine, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-n", "-l", "f", "x.opt"},
      {"-l", "f", "-n", "x.opt"},
      {"-t", "-n", "x.opt"},
      {"-n", "-t", "x.opt"},
      {"-x", "x.opt"},
      {"-", "x.opt"},
      {"-tn", "x.opt"},
      {"-lfile", "x.opt"},
      {"-:", "x.opt"},
      {"-l"},
      {"-t", "-l"},
      {"-m"},
  };
  for (const auto& args : cases) {
    Workdir w;
    RunResult r = w.run(args);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_EQ(r.status, 1) << shown;
    EXPECT_EQ(r.err, usagetext) << shown;
    EXPECT_FALSE(w.exists("morvane.log")) << shown;
    EXPECT_FALSE(w.exists("f")) << shown;
  }
}

// Until a run can be completed, every run stops after the banner with an
// error and status 1; what matters here is where its messages go.
TEST(CommandLine, LogIsAppendedOrTruncated) {
  Workdir w;
  w.write("morvane.log", "old line\n");
  w.write("x.opt", "% nothing\n");
  RunResult r = w.run({"x.opt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, banner.size()), banner);
  std::string log = w.read("morvane.log");
  ASSERT_EQ(log.substr(0, 9), "old line\n");
  EXPECT_EQ(unstamp(log.substr(9)), r.err);

  w.write("run.log", "old line\n");
  r = w.run({"-l", "run.log", "-t", "x.opt"});
  EXPECT_EQ(unstamp(w.read("run.log")), r.err);

  r = w.run({"-l", "a", "-l", "b", "x.opt", "ignored", "-q"});
  EXPECT_FALSE(w.exists("a"));
  EXPECT_EQ(unstamp(w.read("b")), r.err);

  // -l takes the next argument verbatim; the truncate flag stays off.
  w.write("-t", "kept\n");
  r = w.run({"-l", "-t", "x.opt"});
  EXPECT_EQ(w.read("-t").substr(0, 5), "kept\n");
}

TEST(CommandLine, NoLogTouchesNoFile) {
  Workdir w;
  w.write("x.opt", "% nothing\n");
  RunResult r = w.run({"-n", "-m", "x.opt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, banner.size()), banner);
  EXPECT_FALSE(w.exists("morvane.log"));
}

TEST(CommandLine, UnwritableLogIsAWarningNotACrash) {
  Workdir w;
  w.write("x.opt", "% nothing\n");
  RunResult r = w.run({"-l", "missing/dir.log", "x.opt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("WARNING Cannot open log file missing/dir.log"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(banner), std::string::npos);
}

TEST(CommandLine, ElapsedTimeKeepsCountingHours) {
  EXPECT_EQ(elapsedtext(0), "00:00:00");
  EXPECT_EQ(elapsedtext(3661), "01:01:01");
  EXPECT_EQ(elapsedtext(25 * 3600 + 3 * 60 + 4), "25:03:04");
  EXPECT_EQ(elapsedtext(100 * 3600), "100:00:00");
}

// A run stopped by SIGTERM, SIGHUP or SIGINT in the middle of a family
// loop says so in one line (on standard error and, stamped, in the log),
// ends by that signal, and leaves none of what it made for itself: no
// temporary output and no inheritance-vector files or folder.
TEST(CommandLine, SignalStopsTheRunWithOneLineAndNothingLeft) {
  const char* dat =
      "3 0 0 5\n0 0.0 0.0 0\n1 2 3\n1 2\n0.990 0.010\n1\n0.00 0.00 1.00\n"
      "3 4 # M1\n0.25 0.25 0.25 0.25\n3 4 # M2\n0.25 0.25 0.25 0.25\n0 0\n0.0 10.0\n1 0.1 0.45\n";
  const char* pre =
      "A a1 0 0 1 0 1 2 1 2\nA a2 0 0 2 0 3 4 3 4\nA a3 a1 a2 1 0 1 3 1 3\nA a4 a1 a2 2 0 1 4 2 3\n"
      "B b1 0 0 1 0 1 1 2 2\nB b2 0 0 2 0 2 3 3 4\nB b3 b1 b2 1 0 1 2 2 3\nB b4 b1 b2 2 0 1 3 2 4\n";
  const struct {
    int sig;
    const char* line;
  } cases[] = {{SIGTERM, "ERROR Run stopped by signal SIGTERM\n"},
               {SIGHUP, "ERROR Run stopped by signal SIGHUP\n"},
               {SIGINT, "ERROR Run stopped by signal SIGINT\n"}};
  for (const auto& c : cases) {
    Workdir w;
    w.write("q.dat", dat);
    w.write("q.pre", pre);
    w.write("t.txt", "a3 1.2\na4 -0.5\nb1 0.3\nb3 -1\nb4 0.8\n");
    w.write("q.opt",
            "PREFILE q.pre\nDATFILE q.dat\nTRAITFILE t.txt\nUNIT centimorgans\nCALCLIKELIHOOD like.out\n"
            "PRINTPAIRSCORES\nMODEL mpt lin qtlhe equal\nMODEL mpt varcomp additive\n");
    // The run stalls at B's last vector file, a pipe nobody reads: by then
    // every other vector file and the temporary outputs exist.
    ASSERT_EQ(mkdir((w.path() + "/inhervecs").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((w.path() + "/inhervecs/B.mpt.0").c_str(), 0644), 0);
    const pid_t pid = w.start({"q.opt"});
    bool running = true;
    for (int i = 0; i < 60000 && running && !w.exists("inhervecs/B.mpt.1"); i++) {
      running = waitpid(pid, nullptr, WNOHANG) == 0;
      usleep(1000);
    }
    ASSERT_TRUE(running && w.exists("inhervecs/B.mpt.1")) << "the run did not reach the pipe";
    EXPECT_FALSE(w.hidden().empty()) << "temporary outputs while the run goes on";
    kill(pid, c.sig);
    RunResult r = w.wait(pid);
    EXPECT_EQ(r.signal, c.sig) << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    EXPECT_NE(unstamp(w.read("morvane.log")).find(c.line), std::string::npos);
    EXPECT_TRUE(w.hidden().empty()) << w.hidden().front();
    EXPECT_FALSE(w.exists("inhervecs"));
    EXPECT_FALSE(w.exists("like.out"));
  }
}

}  // namespace
