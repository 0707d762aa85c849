#include "pedigree/warning.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "pedigree/fmtout.h"

namespace {

// Captures the log stream for one test.
struct LogCapture {
  std::ostringstream log;
  LogCapture() { logfile = &log; }
  ~LogCapture() { logfile = nullptr; }
};

const char* stampre = "<[A-Z][a-z][a-z]-[0-9][0-9][0-9][0-9]-[A-Z][a-z][a-z]-[0-9][0-9]-[0-9][0-9]:[0-9][0-9]:[0-9][0-9]> ";

TEST(Messages, LogLineIsStampedStandardErrorIsNot) {
  LogCapture cap;
  testing::internal::CaptureStderr();
  message("hello");
  warning("careful");
  message("");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "hello\nWARNING careful\n\n");
  std::string log = cap.log.str();
  EXPECT_THAT(log, testing::MatchesRegex(std::string(stampre) + "hello\n" + stampre + "WARNING careful\n" +
                                         stampre + "\n"));
}

TEST(Messages, OptionsWarningsCarryTheLineNumber) {
  LogCapture cap;
  setoptlinenum(12);
  testing::internal::CaptureStderr();
  optwarning("x");
  optassert(true, "never shown");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING x on line 12 in options file\n");
  setoptlinenum(0);
}

TEST(Messages, HeldWarningsAreDroppedOtherMessagesAreNot) {
  LogCapture cap;
  testing::internal::CaptureStderr();
  {
    Heldwarnings held;
    EXPECT_TRUE(warningsheld());
    warning("dropped");
    message("shown");
  }
  EXPECT_FALSE(warningsheld());
  warning("after");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "shown\nWARNING after\n");
  EXPECT_EQ(cap.log.str().find("dropped"), std::string::npos);
}

// A message standard error could not take is gone: no later message
// brings it out, into whatever then holds the descriptor.
TEST(Messages, AFailedStandardErrorWriteIsNotTriedAgain) {
  LogCapture cap;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  errfd = fds[0];  // the read end: every write fails
  message("lost");
  errfd = fds[1];
  message("kept");
  errfd = 2;
  close(fds[1]);
  char b[64];
  const ssize_t n = read(fds[0], b, sizeof b);
  close(fds[0]);
  EXPECT_EQ(std::string(b, n > 0 ? static_cast<size_t>(n) : 0), "kept\n");
  EXPECT_NE(cap.log.str().find("lost\n"), std::string::npos);
}

TEST(MessagesDeathTest, ErrorsEndWithStatusOne) {
  setoptlinenum(7);
  EXPECT_EXIT(fatal("x"), testing::ExitedWithCode(1), "^ERROR x\n$");
  EXPECT_EXIT(optassert(false, "bad"), testing::ExitedWithCode(1), "^ERROR bad on line 7 in options file\n$");
  EXPECT_EXIT(internalerror(), testing::ExitedWithCode(1), "^ERROR internal error!!\n$");
  // Held warnings hold back no error.
  EXPECT_EXIT(
      {
        Heldwarnings held;
        fatal("y");
      },
      testing::ExitedWithCode(1), "^ERROR y\n$");
  setoptlinenum(0);
}

TEST(Messages, StampUsesIsoWeekYearInUtc) {
  // 2027-01-01 00:00:05 UTC is a Friday in ISO week 53 of 2026.
  EXPECT_EQ(timestamp(1798761605), "<Fri-2026-Jan-01-00:00:05> ");
  // 2024-12-30 belongs to ISO week 1 of 2025.
  EXPECT_EQ(timestamp(1735560000), "<Mon-2025-Dec-30-12:00:00> ");
  EXPECT_EQ(timestamp(0).size(), 27u);
}

// The stamp of a signal handler, made with arithmetic alone, is the stamp
// of every other message: every day boundary and ISO year change of four
// centuries, and times of day throughout.
TEST(Messages, SignalStampIsTheStampOfEveryMessage) {
  char b[40];
  EXPECT_EQ(formatstamp(1798761605, b), 27u);
  EXPECT_STREQ(b, "<Fri-2026-Jan-01-00:00:05> ");
  for (std::time_t day = 0; day < 146097L * 86400; day += 86400)
    for (std::time_t t : {day, day + 86399, day + (day / 86400 * 7919) % 86400}) {
      formatstamp(t, b);
      ASSERT_EQ(b, timestamp(t)) << t;
    }
}

TEST(MessagesDeathTest, SignalLineGoesToStandardErrorAndStampedToTheLog) {
  char name[] = "/tmp/morvane-signal-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  EXPECT_EXIT(
      {
        logfd = fd;
        signalline(SIGTERM);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^ERROR Run stopped by signal SIGTERM\n$");
  std::ifstream in(name);
  std::string line;
  std::getline(in, line);
  EXPECT_THAT(line, testing::MatchesRegex(std::string(stampre) + "ERROR Run stopped by signal SIGTERM"));
  close(fd);
  unlink(name);
}

TEST(Formatting, NumbersInMessages) {
  std::string s = "n=";
  EXPECT_EQ(s + 42, "n=42");
  EXPECT_EQ(s + -3, "n=-3");
  EXPECT_EQ(s + 4294967295UL, "n=4294967295");
  EXPECT_EQ(s + 1e-5, "n=1e-05");
  EXPECT_EQ(s + 0.5, "n=0.5");
  EXPECT_EQ(s + 1234567.0, "n=1.23457e+06");
  EXPECT_EQ(s + static_cast<unsigned int>(7), "n=7");
}

TEST(Formatting, FixedDecimals) {
  struct Case {
    double x;
    unsigned long d;
    const char* want;
  } cases[] = {{-0.0001, 3, "-0.000"}, {0.1, 2, "0.10"}, {2.5, 0, "2"}, {-1.23456, 4, "-1.2346"},
               {0.1, 12, "0.100000000000"}};
  for (const Case& c : cases) EXPECT_EQ(Floattostring(c.x, c.d), c.want) << c.x;
}

TEST(Formatting, HugeValuesDoNotOverflow) {
  // Far beyond any fixed buffer: the whole text comes back and reads back.
  std::string s = Floattostring(-1e200, 4);
  EXPECT_GT(s.size(), 200u);
  EXPECT_EQ(s.substr(s.size() - 5), ".0000");
  EXPECT_EQ(std::stod(s), -1e200);
  std::string t = Floattostring(1e300, 12);
  EXPECT_EQ(std::stod(t), 1e300);
  EXPECT_EQ(t.substr(t.size() - 13), ".000000000000");
}

}  // namespace
