#include "pedigree/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test runs in a fresh temporary working directory.
class Files : public testing::Test {
 protected:
  std::string dir, old;
  void SetUp() override {
    char tmpl[] = "/tmp/morvane-files-XXXXXX";
    dir = mkdtemp(tmpl);
    char cwd[4096];
    old = getcwd(cwd, sizeof cwd);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    File::subdir.clear();
  }
  void TearDown() override {
    File::subdir.clear();
    ASSERT_EQ(chdir(old.c_str()), 0);
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void touch(const std::string& n) { std::ofstream(n) << "x\n"; }
};

TEST_F(Files, SetnameWithDefault) {
  Outfile f;
  f.setname("", "uninformative.out");
  EXPECT_EQ(f.name, "uninformative.out");
  f.setname("my.out", "uninformative.out");
  EXPECT_EQ(f.name, "my.out");
}

TEST_F(Files, WriteCheckTable) {
  mkdir("a", 0755);
  mkdir("isdir", 0755);
  touch("plain");
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {{"results/", false}, {"a/b.out", true}, {"missing/b.out", false}, {"b.out", true},
               {"isdir", false},    {"plain", true},   {"/rooted.out", true}};
  for (const Case& c : cases) {
    Outfile f(c.name);
    EXPECT_EQ(f.fileok(), c.ok) << c.name;
  }
}

TEST_F(Files, ReadCheckAcceptsAnyExistingEntry) {
  mkdir("isdir", 0755);
  touch("plain");
  EXPECT_TRUE(Infile("isdir").fileok());
  EXPECT_TRUE(Infile("plain").fileok());
  EXPECT_FALSE(Infile("nothing").fileok());
}

TEST_F(Files, OpenStreamsAnswerByTheirMode) {
  touch("in.txt");
  Infile in("in.txt");
  in.open();
  EXPECT_TRUE(in.fileok());
  Outfile out("out.txt");
  out.open();
  EXPECT_FALSE(out.fileok());
  out << "line\n";
  out.close();
  EXPECT_TRUE(out.fail());
  out.open();
  EXPECT_FALSE(out.fail());
}

TEST_F(Files, CreatedFilesGetGroupWriteBeforeTheUmask) {
  mode_t old = umask(002);
  Outfile f("perm.out");
  f.open();
  f.close();
  umask(old);
  struct stat st;
  ASSERT_EQ(stat("perm.out", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
}

TEST_F(Files, SubdirPrefixesRelativeNamesOnly) {
  File::setsubdir("chr7");
  Outfile f("npl.out");
  f.open();
  f << "x\n";
  f.close();
  EXPECT_EQ(access("chr7/npl.out", F_OK), 0);
  // The checks look where open will look.
  EXPECT_TRUE(Infile("npl.out").fileok());
  touch("map.txt");
  EXPECT_FALSE(Infile("map.txt").fileok());
  std::string abs = dir + "/abs.out";
  Outfile g(abs);
  EXPECT_EQ(g.path(), abs);
  g.open();
  g.close();
  EXPECT_EQ(access(abs.c_str(), F_OK), 0);
  File::setsubdir("chr7");  // existing directory: silent
}

TEST_F(Files, FailedOpenIsReported) {
  Outfile f("missing/x.out");
  EXPECT_EXIT(f.open(), testing::ExitedWithCode(1), "^ERROR Cannot open missing/x.out\n$");
  Infile g("absent.txt");
  EXPECT_EXIT(g.open(), testing::ExitedWithCode(1), "^ERROR Cannot open absent.txt\n$");
}

TEST_F(Files, SubdirThatCannotBeCreatedStopsTheRun) {
  EXPECT_EXIT(File::setsubdir("a/chr1"), testing::ExitedWithCode(1), "^ERROR Unable to create directory a/chr1\n$");
}

}  // namespace
