#include "control/morvane.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tests/control/heldrun.h"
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
  // An earlier run's log: an error before the run's files are checked may
  // append to it or cut it.
  const std::string old = "<Tue-2026-Dec-15-14:57:40> Morvane 1.2c - fast multipoint linkage analysis\n";
  w.write("morvane.log", old);
  w.write("x.opt", "% nothing\n");
  RunResult r = w.run({"x.opt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, banner.size()), banner);
  std::string log = w.read("morvane.log");
  ASSERT_EQ(log.substr(0, old.size()), old);
  EXPECT_EQ(unstamp(log.substr(old.size())), r.err);

  w.write("run.log", old);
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

const char* const signaldat =
    "3 0 0 5\n0 0.0 0.0 0\n1 2 3\n1 2\n0.990 0.010\n1\n0.00 0.00 1.00\n"
    "3 4 # M1\n0.25 0.25 0.25 0.25\n3 4 # M2\n0.25 0.25 0.25 0.25\n0 0\n0.0 10.0\n1 0.1 0.45\n";
const char* const signalpre =
    "A a1 0 0 1 0 1 2 1 2\nA a2 0 0 2 0 3 4 3 4\nA a3 a1 a2 1 0 1 3 1 3\nA a4 a1 a2 2 0 1 4 2 3\n"
    "B b1 0 0 1 0 1 1 2 2\nB b2 0 0 2 0 2 3 3 4\nB b3 b1 b2 1 0 1 2 2 3\nB b4 b1 b2 2 0 1 3 2 4\n"
    // Ten bits: a trace larger than a pipe holds.
    "C c1 0 0 1 0 1 2 1 2\nC c2 0 0 2 0 3 4 3 4\nC c3 c1 c2 2 0 1 3 2 4\nC c4 c1 c2 1 0 1 3 2 4\n"
    "C c5 c1 c2 2 0 1 3 2 4\nC c6 c1 c2 1 0 1 3 2 4\nC c7 c1 c2 2 0 1 3 2 4\nC c8 c1 c2 1 0 1 3 2 4\n";
const char* const signalopt =
    "PREFILE q.pre\nDATFILE q.dat\nTRAITFILE t.txt\nUNIT centimorgans\nCALCLIKELIHOOD like.out\n"
    "PRINTPAIRSCORES\nMODEL mpt lin qtlhe equal\nMODEL mpt varcomp additive\n";

void writesignalrun(const Workdir& w, const std::string& extra = "") {
  w.write("q.dat", signaldat);
  w.write("q.pre", signalpre);
  w.write("t.txt", "a3 1.2\na4 -0.5\nb1 0.3\nb3 -1\nb4 0.8\nc3 0.4\nc4 -0.2\nc5 1.0\n");
  w.write("q.opt", signalopt + extra);
}

// The tables of writesignalrun's run in w are those of the run alone.
void expecttablesofarunalone(const Workdir& w) {
  Workdir alone;
  writesignalrun(alone);
  const RunResult a = alone.run({"q.opt"});
  ASSERT_EQ(a.status, 0) << a.err;
  for (const char* table : {"linqtlhe.0.00.equal.mpt", "varcomp.-1.0.mpt", "like.out"}) {
    EXPECT_FALSE(alone.read(table).empty()) << table;
    EXPECT_EQ(w.read(table), alone.read(table)) << table;
  }
}

// Where family B's line starts in the log of the run writesignalrun makes:
// a run held there is inside the family loop, with A's vectors and the
// temporary outputs made.
size_t familyBlinestart() {
  Workdir probe;
  writesignalrun(probe);
  for (const Logline& l : loglines(probe, "q.opt"))
    if (l.text.find("> Processing family B") != std::string::npos) return l.start;
  return 0;
}

// A run stopped by SIGTERM, SIGHUP or SIGINT in the middle of a family
// loop says so in one line (on standard error and, stamped, in the log),
// ends by that signal, and leaves none of what it made for itself: no
// temporary output and no inheritance-vector files or folder.
TEST(CommandLine, SignalStopsTheRunWithOneLineAndNothingLeft) {
  const struct {
    int sig;
    const char* line;
  } cases[] = {{SIGTERM, "ERROR Run stopped by signal SIGTERM\n"},
               {SIGHUP, "ERROR Run stopped by signal SIGHUP\n"},
               {SIGINT, "ERROR Run stopped by signal SIGINT\n"}};
  const size_t linestart = familyBlinestart();
  for (const auto& c : cases) {
    Workdir w;
    writesignalrun(w);
    Heldrun run(w, "q.opt", linestart);
    ASSERT_TRUE(run.held()) << "the run did not stall on its log";
    ASSERT_TRUE(w.exists("inhervecs") && !w.hidden().empty()) << "nothing made yet";
    kill(run.pid, c.sig);
    RunResult r = run.release();
    EXPECT_EQ(r.signal, c.sig) << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    EXPECT_NE(run.log.find(std::string("> ") + c.line), std::string::npos) << "stamped in the log";
    EXPECT_EQ(run.log.find("All families processed"), std::string::npos) << "stopped in the family loop";
    EXPECT_TRUE(w.hidden().empty()) << w.hidden().front();
    EXPECT_FALSE(w.exists("inhervecs"));
    EXPECT_FALSE(w.exists("like.out"));
  }
}

// Whether the run waits in a write to this descriptor, as the system shows it.
bool writingto(pid_t pid, int fd) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string call, to;
  return in >> call >> to && call == std::to_string(SYS_write) && std::stoul(to, nullptr, 16) == static_cast<unsigned long>(fd);
}

// A signal ends the run within seconds whatever the readers of its log and
// of its messages do: a reader that never reads gets what it has room for.
TEST(CommandLine, ASignalEndsTheRunWhateverItsReadersDo) {
  {
    // The log a full pipe: the run waits in the write of family B's line.
    Workdir w;
    writesignalrun(w);
    Heldrun run(w, "q.opt", familyBlinestart());
    ASSERT_TRUE(run.held()) << "the run did not stall on its log";
    kill(run.pid, SIGTERM);
    const RunResult r = w.wait(run.pid, 30);
    ASSERT_FALSE(r.timedout) << "the run hung after SIGTERM";
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(lastline(r.err), "ERROR Run stopped by signal SIGTERM");
    EXPECT_TRUE(w.hidden().empty()) << w.hidden().front();
  }
  {
    // Standard error a full pipe: the run waits in its first message.
    Workdir w;
    writesignalrun(w);
    Runlimits full;
    full.fullstderr = true;
    const pid_t pid = w.start({"q.opt"}, full);
    for (int tries = 0; tries < 3000 && !ended(pid) && !writingto(pid, 2); tries++) usleep(10000);
    ASSERT_TRUE(writingto(pid, 2)) << "the run did not stall on standard error";
    kill(pid, SIGTERM);
    const RunResult r = w.wait(pid, 30);
    ASSERT_FALSE(r.timedout) << "the run hung after SIGTERM";
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(unstamp(w.read("morvane.log")), banner.substr(0, banner.find('\n') + 1) + "ERROR Run stopped by signal SIGTERM\n");
  }
}

// A pipe log whose reader leaves while the run writes its first lines:
// the log is opened once, so the run waits for no other reader; it says the
// log cannot be written and completes.
TEST(CommandLine, APipeLogWhoseReaderLeavesLeavesTheRunWhole) {
  Workdir probe, piped;
  writesignalrun(probe);
  writesignalrun(piped);
  // Held in the write of the lines held until the log was opened.
  Heldrun run(piped, "q.opt", loglines(probe, "q.opt").at(1).start);
  ASSERT_TRUE(run.held()) << "the run did not stall on its log";
  close(run.reader);
  run.reader = -1;
  const RunResult r = piped.wait(run.pid, 60);
  ASSERT_FALSE(r.timedout) << "the run waited for another reader";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("WARNING Cannot write log file log - messages go to standard error only"), std::string::npos)
      << r.err;
  expecttablesofarunalone(piped);
}

// Two runs sharing the vector folder, the second made from start to end
// while the first waits in its family loop with vectors of the same names
// written: each has the tables it has alone, and the first finds all its
// vectors.
TEST(CommandLine, RunsSharingTheVectorFolderKeepTheirOwnVectors) {
  Workdir firstalone, secondalone, first, second;
  for (const Workdir* w : {&firstalone, &first}) writesignalrun(*w);
  // Other positions: every vector file differs.
  for (const Workdir* w : {&secondalone, &second})
    writesignalrun(*w, "STEPS 3\nINHERDISTFOLDER " + first.path() + "/inhervecs\n");
  ASSERT_EQ(firstalone.run({"q.opt"}).status, 0);
  ASSERT_EQ(secondalone.run({"q.opt"}).status, 0);
  Heldrun held(first, "q.opt", familyBlinestart());
  ASSERT_TRUE(held.held());
  ASSERT_TRUE(first.exists("inhervecs"));
  const RunResult r2 = second.run({"q.opt"});
  EXPECT_EQ(r2.status, 0) << r2.err;
  EXPECT_TRUE(first.exists("inhervecs")) << "the second run left the first's folder";
  const RunResult r1 = held.release();
  EXPECT_EQ(r1.status, 0) << r1.err;
  for (const char* table : {"varcomp.-1.0.mpt", "linqtlhe.0.00.equal.mpt"}) {
    EXPECT_FALSE(firstalone.read(table).empty()) << table;
    EXPECT_EQ(first.read(table), firstalone.read(table)) << table;
    EXPECT_EQ(second.read(table), secondalone.read(table)) << table;
    EXPECT_NE(second.read(table), first.read(table)) << table;
  }
  EXPECT_FALSE(first.exists("inhervecs"));
}

// Messages to a pipe that closes early (a pager quit, "| head"): the run
// goes on, its log holds every line, and it leaves nothing of its own.
TEST(CommandLine, AClosedPipeOnTheMessagesLeavesTheRunWhole) {
  Workdir piped;
  writesignalrun(piped);
  Runlimits closed;
  closed.closedstderr = true;
  const RunResult r = piped.run({"q.opt"}, closed);
  EXPECT_EQ(r.status, 0) << r.signal;
  expecttablesofarunalone(piped);
  const std::string log = unstamp(piped.read("morvane.log"));
  EXPECT_NE(log.find("WARNING Cannot write standard error - messages go to the log file only"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("All families processed"), std::string::npos) << log;
  EXPECT_TRUE(piped.hidden().empty()) << piped.hidden().front();
  EXPECT_FALSE(piped.exists("inhervecs"));
}

// Started without standard error, or without any standard stream (cron,
// daemons, "2>&-"): no file the run opens takes descriptor 2 and with it the
// messages. Every output is the normal run's, and a log holds each message
// once.
TEST(CommandLine, ClosedStandardStreamsPutNoMessageIntoAFile) {
  const auto elapsedless = [](const std::string& log) {
    return std::regex_replace(log, std::regex("Run completed in [0-9:]+"), "Run completed in");
  };
  // With the phases fixed, the haplotype tables are the same in every run.
  const std::string runextra = "SEED 7\nHAPLOTYPE\n";
  Workdir normal;
  writesignalrun(normal, runextra);
  const RunResult n = normal.run({"q.opt"});
  ASSERT_EQ(n.status, 0) << n.err;
  auto expected = normal.files();
  const std::string log = elapsedless(unstamp(expected.at("morvane.log")));
  ASSERT_EQ(log, elapsedless(n.err));
  expected.erase("morvane.log");
  ASSERT_FALSE(expected.at("inher.out").empty());
  for (const std::vector<int>& closed : {std::vector<int>{2}, {1, 2}, {0, 1, 2}})
    for (const bool withlog : {false, true}) {
      const std::string shown = "closed " + std::to_string(closed.size()) + (withlog ? " with log" : " -n");
      Workdir w;
      writesignalrun(w, runextra);
      Runlimits limits;
      limits.closed = closed;
      const RunResult r = w.run(withlog ? std::vector<std::string>{"q.opt"} : std::vector<std::string>{"-n", "q.opt"},
                                limits);
      EXPECT_EQ(r.status, 0) << shown;
      auto got = w.files();
      if (withlog) {
        EXPECT_EQ(elapsedless(unstamp(got["morvane.log"])), log) << shown;
        got.erase("morvane.log");
      }
      EXPECT_EQ(got.size(), expected.size()) << shown;
      for (const auto& f : expected) EXPECT_EQ(got[f.first], f.second) << shown << ": " << f.first;
    }
}

}  // namespace
