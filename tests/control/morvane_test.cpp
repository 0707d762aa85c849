#include "control/morvane.h"

#include <gtest/gtest.h>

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

}  // namespace
