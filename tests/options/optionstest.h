#ifndef MORVANE_TESTS_OPTIONS_OPTIONSTEST_H
#define MORVANE_TESTS_OPTIONS_OPTIONSTEST_H

// Helpers of the options-file tests.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "options/options.h"
#include "pedigree/warning.h"
#include "tests/runbinary.h"

// A literal message as an anchored-free regular expression.
inline std::string literal(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) r += '\\';
    r += c;
  }
  return r;
}

// The whole standard-error text of one fatal options-file error.
inline std::string fatalonline(const std::string& text, int line) {
  return "^" + literal("ERROR " + text + " on line " + std::to_string(line) + " in options file\n") + "$";
}

// Reads options text into o (death tests capture standard error themselves).
inline void readlines(Options& o, const std::string& text) {
  std::istringstream in(text);
  o.read(in);
}

// Reads options text into o; returns what went to standard error.
inline std::string readtext(Options& o, const std::string& text) {
  testing::internal::CaptureStderr();
  readlines(o, text);
  return testing::internal::GetCapturedStderr();
}

// Runs each test inside a fresh directory holding a.pre, a.dat and the
// Vardun input files, so options files name them without a path.
class InWorkdir : public testing::Test {
 protected:
  Workdir w;
  std::string saved;

  void SetUp() override {
    char b[4096];
    saved = getcwd(b, sizeof b) ? b : "";
    ASSERT_EQ(chdir(w.path().c_str()), 0);
    setoptlinenum(1);
    for (const char* f : {"a.pre", "b.pre", "a.dat", "b.dat", "geno.txt", "map.txt", "freq.txt",
                          "chrom.txt", "aff.txt", "trait.txt", "steps.txt"})
      w.write(f, "");
  }
  void TearDown() override { ASSERT_EQ(chdir(saved.c_str()), 0); }
};

#endif
