#include "pedigree/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "pedigree/warning.h"
#include "tests/pedigree/untilsignal.h"
#include "tests/runbinary.h"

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
  // Every entry of the working directory, hidden ones included.
  static std::set<std::string> entries(const std::string& d = ".") {
    std::set<std::string> names;
    DIR* dp = opendir(d.c_str());
    while (dirent* e = readdir(dp))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(dp);
    return names;
  }
  static std::string content(const std::string& n) {
    std::ifstream in(n);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

using FilesDeathTest = Files;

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

TEST_F(Files, OutputGetsItsNameOnlyWhenComplete) {
  touch("t.out");
  Outfile f("t.out");
  f.open();
  f << "new table\n";
  f.flush();
  // While written, the old complete file stays and the new one is hidden.
  EXPECT_EQ(content("t.out"), "x\n");
  EXPECT_EQ(entries().size(), 2u);
  f.close();
  EXPECT_EQ(content("t.out"), "new table\n");
  EXPECT_EQ(entries(), std::set<std::string>{"t.out"});
  // Reopened and discarded: the complete file of that name stays.
  f.open();
  f << "half";
  f.discard();
  EXPECT_EQ(content("t.out"), "new table\n");
  EXPECT_EQ(entries(), std::set<std::string>{"t.out"});
}

TEST_F(FilesDeathTest, FailedWriteLeavesNoPartialFile) {
  touch("old.out");
  auto overlimit = [](const char* name) {
    // A file-size limit of 4 kB; the write beyond it fails instead of
    // killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit r{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &r);
    Outfile f(name);
    f.open();
    f << std::string(100000, 'x');
    f.close();
  };
  EXPECT_EXIT(overlimit("big.out"), testing::ExitedWithCode(1), "^ERROR Cannot write big.out\n$");
  EXPECT_EXIT(overlimit("old.out"), testing::ExitedWithCode(1), "^ERROR Cannot write old.out\n$");
  // No partial file; the complete one of the same name is untouched.
  EXPECT_EQ(entries(), std::set<std::string>{"old.out"});
  EXPECT_EQ(content("old.out"), "x\n");
}

TEST_F(FilesDeathTest, EveryExitPathRemovesWhatTheRunMade) {
  auto leaveopen = [](int how) {
    Outfile f("open.out");
    f.open();
    f << "row\n";
    f.flush();
    mkdir("swap", 0755);
    removeatexit("swap", true);
    touch("swap/lqhat.0");
    touch("swap/lqhat.1");
    if (how == 0) fatal("stopped");
    if (how == 1) std::raise(SIGTERM);
    if (how == 2) std::raise(SIGINT);
    std::exit(0);
  };
  EXPECT_EXIT(leaveopen(0), testing::ExitedWithCode(1), "ERROR stopped");
  EXPECT_EQ(entries(), std::set<std::string>{});
  EXPECT_EXIT(leaveopen(1), testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(entries(), std::set<std::string>{});
  EXPECT_EXIT(leaveopen(2), testing::KilledBySignal(SIGINT), "");
  EXPECT_EQ(entries(), std::set<std::string>{});
  EXPECT_EXIT(leaveopen(3), testing::ExitedWithCode(0), "");
  EXPECT_EQ(entries(), std::set<std::string>{});
}

TEST_F(Files, DevicesAreWrittenInPlaceAndLinksStay) {
  Outfile null("/dev/null");
  null.open();
  null << "gone\n";
  null.close();
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  touch("target.out");
  ASSERT_EQ(symlink("target.out", "link.out"), 0);
  Outfile l("link.out");
  l.open();
  l << "through the link\n";
  l.close();
  ASSERT_EQ(lstat("link.out", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(content("target.out"), "through the link\n");
  EXPECT_EQ(entries(), (std::set<std::string>{"link.out", "target.out"}));
}

// A link to nothing yet is a new file at the path it names: written under
// a temporary name beside that path and renamed onto it when complete, the
// link kept. Discarded or stopped, it leaves nothing there.
TEST_F(FilesDeathTest, ALinkToNothingGetsItsFileAtTheTarget) {
  ASSERT_EQ(mkdir("u", 0755), 0);
  ASSERT_EQ(mkdir("v", 0755), 0);
  const struct {
    std::string name, target;
    std::vector<std::pair<std::string, std::string>> links;  // (to, at)
  } cases[] = {
      {"rel.out", "u/rel", {{"u/rel", "rel.out"}}},
      {"abs.out", "u/abs", {{dir + "/u/abs", "abs.out"}}},
      // Each relative target is taken from its own link's folder.
      {"v/chain.out", "u/end", {{"../u/next", "v/chain.out"}, {"end", "u/next"}}},
  };
  auto hidden = [] {
    const std::set<std::string> beside = entries("u");
    return std::count_if(beside.begin(), beside.end(), [](const std::string& e) { return e[0] == '.'; });
  };
  for (const auto& c : cases) {
    for (const auto& [to, at] : c.links) ASSERT_EQ(symlink(to.c_str(), at.c_str()), 0);
    auto stopped = [&] {
      Outfile f(c.name);
      f.open();
      f << "half";
      f.flush();
      std::raise(SIGTERM);
    };
    EXPECT_EXIT(stopped(), testing::KilledBySignal(SIGTERM), "") << c.name;
    struct stat st;
    EXPECT_NE(lstat(c.target.c_str(), &st), 0) << c.name;
    EXPECT_EQ(hidden(), 0) << c.name;
    Outfile f(c.name);
    f.open();
    f << "half";
    f.flush();
    EXPECT_NE(lstat(c.target.c_str(), &st), 0) << c.name;
    EXPECT_EQ(hidden(), 1) << c.name << ": the temporary file beside the target";
    f.discard();
    EXPECT_NE(lstat(c.target.c_str(), &st), 0) << c.name;
    EXPECT_EQ(hidden(), 0) << c.name;
    f.open();
    f << "whole\n";
    f.close();
    EXPECT_EQ(content(c.target), "whole\n") << c.name;
    for (const auto& link : c.links) {
      ASSERT_EQ(lstat(link.second.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << link.second;
    }
    EXPECT_EQ(content(c.name), "whole\n") << c.name;
    for (const std::string& e : entries("u")) unlink(("u/" + e).c_str());
    for (const auto& link : c.links) unlink(link.second.c_str());
  }
}

// The same through the binary: a table and a simulated pedigree file
// behind links to nothing, the run stopped by a write beyond the file-size
// limit, leave nothing at their targets.
TEST_F(Files, AStoppedRunLeavesNothingBehindALinkToNothing) {
  const std::string example = std::string(MORVANE_TEST_DATA) + "/../../examples/scan/";
  const struct {
    const char* line;
    const char* link;  // to u/none
  } cases[] = {
      {"MODEL mpt lin all equal npl.mpt fnpl.mpt", "fnpl.mpt"},
      {"SIMULATE npre:3 rep:20", "scan.pre.2"},
  };
  for (const auto& c : cases) {
    Workdir w;
    for (const char* f : {"scan.pre", "scan.dat"}) w.write(f, content(example + f));
    w.write("run.opt", std::string("PREFILE scan.pre\nDATFILE scan.dat\nSEED 7\n") + c.line + "\n");
    ASSERT_EQ(mkdir((w.path() + "/u").c_str(), 0755), 0);
    ASSERT_EQ(symlink("u/none", (w.path() + "/" + c.link).c_str()), 0);
    Runlimits limits;
    limits.filesize = 65536;  // the family table and each simulated file pass it
    RunResult r = w.run({"run.opt"}, limits);
    EXPECT_EQ(r.status, 1) << c.line;
    EXPECT_NE(r.err.find("ERROR Cannot write"), std::string::npos) << r.err;
    EXPECT_FALSE(w.exists("u/none")) << c.line;
    EXPECT_TRUE(w.hidden("u").empty()) << c.line;
    EXPECT_TRUE(w.hidden().empty()) << c.line;
  }
}

TEST_F(Files, FolderThatTakesNoFileFailsTheWriteCheck) {
  // Even root cannot create files in /proc.
  EXPECT_FALSE(Outfile("/proc/npl.out").fileok());
  EXPECT_TRUE(Outfile(dir + "/npl.out").fileok());
  EXPECT_EQ(entries(), std::set<std::string>{});
}

TEST_F(Files, SubdirThatCannotBeCreatedStopsTheRun) {
  EXPECT_EXIT(File::setsubdir("a/chr1"), testing::ExitedWithCode(1), "^ERROR Unable to create directory a/chr1\n$");
}

// A clean-up that notes its context (a letter) in the file "order".
void note(const void* context) {
  int fd = open("order", O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  if (write(fd, context, 1) != 1) {}
  close(fd);
}

// A thousand files registered, nine in ten of them forgotten in an order of
// their own: every exit path removes exactly the others, one of two entries
// of the same path stays, and the clean-ups still registered run latest
// first.
TEST_F(FilesDeathTest, ForgottenEntriesStayAndTheRestGo) {
  const int n = 1000;
  auto name = [](int i) { return "f" + std::to_string(i); };
  auto run = [&](bool bysignal) {
    installexithandlers();
    removeatexit(note, "a");
    for (int i = 0; i < n; i++) {
      touch(name(i));
      removeatexit(name(i));
    }
    removeatexit(note, "b");
    removeatexit(note, "c");
    removeatexit(name(0));
    for (int i = 0; i < n; i += 2)
      if (i % 10 != 7) keepatexit(name(i));
    for (int i = n - 1; i > 0; i -= 2)
      if (i % 10 != 7) keepatexit(name(i));
    keepatexit(note, "b");
    keepatexit("absent");
    if (bysignal) std::raise(SIGTERM);
    std::exit(0);
  };
  std::set<std::string> kept{"order"};
  for (int i = 1; i < n; i++)
    if (i % 10 != 7) kept.insert(name(i));
  EXPECT_EXIT(run(false), testing::ExitedWithCode(0), "");
  EXPECT_EQ(entries(), kept);
  EXPECT_EQ(content("order"), "ca");
  for (const std::string& f : entries()) unlink(f.c_str());
  EXPECT_EXIT(run(true), testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(entries(), kept);
  EXPECT_EQ(content("order"), "ca");
}

// A file written in turn keeps its temporary name until it is closed; one
// written in place (a device) is opened there again.
TEST_F(Files, SuspendedFilesAreWrittenInTurn) {
  Outfile a("a.out"), null("/dev/null");
  a.create();
  null.create();
  EXPECT_FALSE(a.is_open());
  EXPECT_EQ(entries().size(), 1u);
  for (const char* text : {"first\n", "second\n"}) {
    for (Outfile* f : {&a, &null}) {
      f->resume();
      *f << text;
      ASSERT_TRUE(f->suspend());
    }
  }
  EXPECT_EQ(entries().count("a.out"), 0u);
  a.close();
  null.close();
  EXPECT_EQ(entries(), std::set<std::string>{"a.out"});
  EXPECT_EQ(content("a.out"), "first\nsecond\n");
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A signal that comes while an entry of the run is made waits until its
// removal is registered: the entry goes with the run.
TEST_F(FilesDeathTest, ASignalWhileAnEntryIsMadeLeavesNothing) {
  auto signalled = [](bool folder) {
    installexithandlers();
    std::string name = folder ? "scratch" : ".scratch";
    makeremovable(name, folder, [folder](std::string& n) {
      const bool made = folder ? mkdir(n.c_str(), 0755) == 0 : creat(n.c_str(), 0644) >= 0;
      std::raise(SIGTERM);
      return made;
    });
    std::exit(0);
  };
  for (bool folder : {false, true}) {
    EXPECT_EXIT(signalled(folder), testing::KilledBySignal(SIGTERM), "ERROR Run stopped by signal SIGTERM");
    EXPECT_EQ(entries(), std::set<std::string>{}) << folder;
  }
}

// A signal at any moment of the write check or of an opening leaves no
// temporary file.
TEST_F(FilesDeathTest, ASignalDuringTheWriteCheckOrAnOpeningLeavesNothing) {
  for (long k = 0; k < 20; k++) {
    auto step = [] {
      Outfile f("t.out");
      if (f.fileok()) f.open();
      f.discard();
    };
    EXPECT_EXIT(repeatuntilsignal(step, 300 + 97 * k), testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(entries(), std::set<std::string>{}) << k;
  }
}

// Every name the folder takes can be written, however little room its
// temporary name has beside it; a longer one fails the write check.
TEST_F(Files, EveryNameTheFolderTakesCanBeWritten) {
  // A path of the longest length the system takes, in folders of long names.
  std::string deep;
  while (deep.size() < 3800) {
    deep += std::string(250, 'd') + "/";
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  const std::string longestpath = deep + std::string(4095 - deep.size(), 'p');
  for (const std::string& name : {std::string(247, 'n'), std::string(255, 'n'), longestpath}) {
    Outfile f(name);
    ASSERT_TRUE(f.fileok()) << name.size();
    f.open();
    f << "row\n";
    f.close();
    EXPECT_EQ(content(name), "row\n") << name.size();
    EXPECT_EQ(entries(folderof(name)).size(), name == longestpath ? 1u : 2u) << "nothing hidden beside it";
    unlink(name.c_str());
  }
  EXPECT_FALSE(Outfile(std::string(256, 'n')).fileok());
  EXPECT_EQ(entries().size(), 1u);
}

}  // namespace
