#include "distributions/inherdist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "engine/calc/calc.h"
#include "tests/distributions/testdist.h"
#include "tests/engine/enginetest.h"
#include "tests/pedigree/untilsignal.h"

using namespace testped;
using namespace testdist;

namespace {

bool exists(const string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

struct Folder {
  enginetest::Freshoptions o;
  enginetest::Tempdir tmp;
  Cleanregistry clean;
  Map m;
  Folder() {
    options->inherdistfolder = tmp.file("vecs");
    makemap(m, {0, 10, 20, 30}, 1);  // 4 markers, 4 positions
  }
};

void take(Testfamily& t) {
  Calc::reset(t.family, t.family->numiv);  // calculators registered by earlier tests
  Distribution::takefamily(t.family, nullptr, [](double*, double*, double, double) {});
}

TEST(Inherdist, WritesEveryVectorAndReadsItBack) {
  Folder f;
  Inherdist* d = Inherdist::getinherdist("dpt");
  EXPECT_EQ(Inherdist::getinherdist("dpt"), d);
  EXPECT_EQ(d->describe(), "inherdist");
  Distribution::reset(f.m);
  Testfamily t({{0, -1, -1, true}, {1, -1, -1, false}, {0, 0, 1, true}, {1, 0, 1, true}}, "F12");
  t.sequentialbits();
  take(t);
  std::vector<double> v(16);
  for (int i = 0; i < 16; i++) v[i] = i / 120.0;
  d->set(v.data(), 3);
  const string run = Inherdist::folder();
  EXPECT_EQ(run.rfind(f.tmp.file("vecs") + "/" + std::to_string(getpid()) + ".", 0), 0u) << run;
  EXPECT_TRUE(exists(f.tmp.file("vecs/") + Inherdist::markername)) << "the run made the named folder";
  EXPECT_EQ(d->getfilename("F12", 3), run + "/0.dpt.3") << "named by the family's number";
  struct stat st;
  ASSERT_EQ(stat(d->getfilename("F12", 3).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 16 * 8);
  std::vector<double> back(16, -1);
  d->getdist("F12", 16, 3, back.data());
  EXPECT_EQ(back, v);

  // A family without bits is taken; its file holds one double. Any id the
  // pedigree reader takes (up to 1000 characters, "/" and ".." included)
  // gives a short name inside the folder.
  const string longid = "Z/../" + string(995, 'u');
  Testfamily z({{0, -1, -1, true}}, longid);
  z.setbits(0);
  take(z);
  double one = 1.0;
  d->set(&one, 0);
  EXPECT_EQ(d->getfilename(longid, 0), run + "/1.dpt.0");
  ASSERT_EQ(stat(d->getfilename(longid, 0).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 8);
  d->getdist(longid, 1, 0, back.data());
  EXPECT_EQ(back[0], 1.0);
  d->getdist("F12", 16, 3, back.data());
  EXPECT_EQ(back, v) << "the first family's file is still its own";

  // The short read first: a run that stops removes the files it wrote.
  EXPECT_DEATH(d->getdist("F12", 17, 3, back.data()),
               "ERROR Error reading inheritance vector file " + run + "/0.dpt.3");
  EXPECT_FALSE(exists(f.tmp.file("vecs"))) << "the stopped run removed files and folder";
  EXPECT_DEATH(d->getdist("F12", 16, 2, back.data()),
               "ERROR Unable to read inheritance vector file " + run + "/0.dpt.2");

  Distribution::cleanup();
  EXPECT_FALSE(exists(f.tmp.file("vecs"))) << "files and folder are removed";
}

// Files of a chromosome with more points must not survive into the next.
TEST(Inherdist, NextChromosomeRemovesTheFilesOfTheLast) {
  Folder f;
  Inherdist* d = Inherdist::getinherdist("spt");
  Distribution::reset(f.m);
  Testfamily t({{0, -1, -1, true}, {1, -1, -1, false}, {0, 0, 1, true}}, "A");
  t.sequentialbits();
  take(t);
  std::vector<double> v(4, 0.25);
  for (unsigned long p = 0; p < 4; p++) d->set(v.data(), p);
  ASSERT_TRUE(exists(d->getfilename("A", 3)));

  Map shorter;
  makemap(shorter, {0, 10}, 1);
  Distribution::reset(shorter);
  for (unsigned long p = 0; p < 4; p++) EXPECT_FALSE(exists(d->getfilename("A", p))) << p;
  take(t);
  for (unsigned long p = 0; p < 2; p++) d->set(v.data(), p);
  Distribution::cleanup();
  EXPECT_FALSE(exists(f.tmp.file("vecs")));
}

// The folder is made when the distributions are reset for a chromosome,
// before the first family; what is in its way stops the run there.
TEST(Inherdist, AFolderThatCannotBeMadeStopsTheRunBeforeAnyFamily) {
  Folder f;
  std::ofstream(f.tmp.file("vecs")) << "not a folder";
  Inherdist::getinherdist("mpt");
  EXPECT_EXIT(Distribution::reset(f.m), testing::ExitedWithCode(1),
              "ERROR Unable to use directory " + f.tmp.file("vecs") +
                  " for the inheritance vector files: a file of that name is in the way");
  options->inherdistfolder = f.tmp.file("none/vecs");
  EXPECT_EXIT(Distribution::reset(f.m), testing::ExitedWithCode(1),
              "ERROR Unable to create directory " + f.tmp.file("none/vecs") + ": No such file or directory");
  options->inherdistfolder = f.tmp.file("vecs");
}

// Two runs in one folder: each has a folder of its own inside the named
// one, and the end of one leaves the other's files and the named folder.
TEST(Inherdist, ARunLeavesTheFilesOfAnotherRunInTheSameFolder) {
  Folder f;
  ASSERT_EQ(mkdir(f.tmp.file("vecs").c_str(), 0755), 0);
  const string other = f.tmp.file("vecs/1.abcdef");
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  std::ofstream(other + "/A.mpt.0") << "another run's vector";
  Inherdist* d = Inherdist::getinherdist("mpt");
  Distribution::reset(f.m);
  ASSERT_NE(Inherdist::folder(), other);
  Testfamily t({{0, -1, -1, true}, {1, -1, -1, false}, {0, 0, 1, true}}, "A");
  t.sequentialbits();
  take(t);
  std::vector<double> v(4, 0.25);
  d->set(v.data(), 0);
  EXPECT_TRUE(exists(Inherdist::folder() + "/0.mpt.0"));
  EXPECT_DEATH(d->getdist("A", 5, 0, v.data()), "Error reading");
  EXPECT_TRUE(exists(other + "/A.mpt.0")) << "a stopped run leaves the other's files";
  Distribution::cleanup();
  EXPECT_TRUE(exists(other + "/A.mpt.0"));
  EXPECT_TRUE(exists(f.tmp.file("vecs"))) << "no run made the named folder: it stays";
  EXPECT_TRUE(Inherdist::folder().empty());
}

void mark(const string& folder) { std::ofstream(folder + "/" + Inherdist::markername); }

// Whichever run made the named folder (it carries the mark then), the last
// run out removes it when empty; one with another run's folder in it stays
// with its mark, for the run that leaves last.
TEST(Inherdist, TheLastRunOutRemovesTheNamedFolderWhoeverMadeIt) {
  Folder f;
  const string named = f.tmp.file("vecs");
  ASSERT_EQ(mkdir(named.c_str(), 0755), 0) << "made by a run that has ended";
  mark(named);
  const string other = named + "/1.abcdef";
  for (bool otherstill : {true, false}) {
    if (otherstill) {
      ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    }
    Inherdist::getinherdist("mpt");
    Distribution::reset(f.m);
    EXPECT_TRUE(exists(Inherdist::folder()));
    Distribution::cleanup();
    EXPECT_EQ(exists(named), otherstill);
    EXPECT_EQ(exists(named + "/" + Inherdist::markername), otherstill);
    rmdir(other.c_str());
  }
  // A run that made it and stops removes it too.
  Inherdist::getinherdist("mpt");
  EXPECT_EXIT((Distribution::reset(f.m), fatal("stopped")), testing::ExitedWithCode(1), "stopped");
  EXPECT_FALSE(exists(named));
}

// A folder the user made stays whatever its mode, the sticky bit of a
// shared scratch folder included, after a run that ends or stops; so does
// a folder a run made once the user put a file in it.
TEST(Inherdist, AFolderOfTheUsersStays) {
  Folder f;
  const string named = f.tmp.file("vecs");
  const struct {
    mode_t mode;
    bool runmade;
  } cases[] = {{0755, false}, {01777, false}, {0777, false}, {0755, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.runmade ? " run-made" : ""));
    ASSERT_EQ(mkdir(named.c_str(), 0700), 0);
    ASSERT_EQ(chmod(named.c_str(), c.mode), 0) << "whatever the umask";
    if (c.runmade) {
      mark(named);
      std::ofstream(named + "/notes") << "the user's";
    }
    Inherdist::getinherdist("mpt");
    Distribution::reset(f.m);
    Distribution::cleanup();
    EXPECT_TRUE(exists(named));
    Inherdist::getinherdist("mpt");
    EXPECT_EXIT((Distribution::reset(f.m), fatal("stopped")), testing::ExitedWithCode(1), "stopped");
    EXPECT_TRUE(exists(named));
    struct stat st;
    ASSERT_EQ(stat(named.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(exists(named + "/" + Inherdist::markername), c.runmade);
    std::remove((named + "/notes").c_str());
    std::remove((named + "/" + Inherdist::markername).c_str());
    ASSERT_EQ(rmdir(named.c_str()), 0) << "nothing of the runs is left in it";
  }
}

// Another run in a process of its own: it makes its folder in the named
// folder (and the named folder when missing) and leaves when told.
class Otherrun {
 public:
  explicit Otherrun(const Map& m) {
    if (pipe(in) != 0 || pipe(go) != 0) std::abort();
    pid = fork();
    if (pid == 0) {
      close(in[0]);
      close(go[1]);
      Inherdist::getinherdist("mpt");
      Distribution::reset(m);
      char c = 1;
      if (write(in[1], &c, 1) != 1 || read(go[0], &c, 1) < 0) _exit(2);
      Distribution::cleanup();
      _exit(0);
    }
    close(in[1]);
    close(go[0]);
    char c;
    EXPECT_EQ(read(in[0], &c, 1), 1) << "the other run did not make its folder";
    close(in[0]);
  }
  ~Otherrun() {
    if (pid > 0) leave();
  }
  // A byte rather than the end of the pipe: a run started later holds its
  // end too.
  void leave() {
    char c = 1;
    EXPECT_EQ(write(go[1], &c, 1), 1);
    close(go[1]);
    int status = -1;
    waitpid(pid, &status, 0);
    pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

 private:
  pid_t pid;
  int in[2], go[2];
};

// Two runs side by side: the named folder goes when the last leaves,
// whether the one that made it leaves first or last.
TEST(Inherdist, TheNamedFolderGoesWhenTheLastOfTwoRunsLeaves) {
  Folder f;
  const string named = f.tmp.file("vecs");
  for (bool makerfirst : {true, false}) {
    Otherrun maker(f.m);
    ASSERT_TRUE(exists(named + "/" + Inherdist::markername));
    Otherrun joiner(f.m);
    (makerfirst ? maker : joiner).leave();
    EXPECT_TRUE(exists(named)) << makerfirst;
    EXPECT_TRUE(exists(named + "/" + Inherdist::markername)) << makerfirst;
    (makerfirst ? joiner : maker).leave();
    EXPECT_FALSE(exists(named)) << makerfirst;
  }
}

// The system folders for temporary files are known under any name, so
// that a run never removes them.
TEST(Inherdist, SystemFoldersAreKnownUnderAnyName) {
  enginetest::Tempdir tmp;
  ASSERT_EQ(symlink("/tmp", tmp.file("link").c_str()), 0);
  const struct {
    string folder;
    bool system;
  } cases[] = {{"/tmp", true},     {"/tmp/", true},          {"//tmp/../tmp", true}, {"/var/tmp", true},
               {"/dev/shm", true}, {tmp.file("link"), true}, {tmp.path, false},      {"/", false},
               {".", false},       {tmp.file("none"), false}};
  for (const auto& c : cases) {
    if (c.system && !exists(c.folder)) continue;
    EXPECT_EQ(Inherdist::systemfolder(c.folder.c_str()), c.system) << c.folder;
  }
}

// A signal at any moment of the making of the folders leaves none of them.
TEST(InherdistDeathTest, ASignalWhileTheFoldersAreMadeLeavesNothing) {
  Folder f;
  static Map* map;
  map = &f.m;
  for (long k = 0; k < 20; k++) {
    auto step = [] {
      Inherdist::getinherdist("mpt");
      Distribution::reset(*map);
      Distribution::cleanup();
    };
    EXPECT_EXIT(repeatuntilsignal(step, 300 + 97 * k), testing::KilledBySignal(SIGTERM), "");
    EXPECT_FALSE(exists(f.tmp.file("vecs"))) << k;
  }
}

// Another run ending between the check of the named folder and the making
// of this run's folder in it removes the named folder: it is made again,
// with its mark.
TEST(Inherdist, ANamedFolderThatVanishesIsMadeAgain) {
  Folder f;
  static int vanish;
  auto vanishing = [](string& run) {
    if (vanish-- > 0) {
      const string named = folderof(run);
      EXPECT_EQ(unlink((named + "/" + Inherdist::markername).c_str()), 0);
      EXPECT_EQ(rmdir(named.c_str()), 0);
    }
    return Inherdist::maketemporary(run);
  };
  vanish = 3;
  Inherdist::getinherdist("mpt");
  Inherdist::makefolder(vanishing);
  Distribution::reset(f.m);
  EXPECT_TRUE(exists(Inherdist::folder()));
  EXPECT_EQ(vanish, -1);
  Distribution::cleanup();
  EXPECT_FALSE(exists(f.tmp.file("vecs")));
  // One that never stays gives up, saying why.
  vanish = 1000;
  Inherdist::getinherdist("mpt");
  EXPECT_EXIT(Inherdist::makefolder(vanishing), testing::ExitedWithCode(1),
              "ERROR Unable to use directory " + f.tmp.file("vecs") +
                  " for the inheritance vector files: No such file or directory");
}

}  // namespace
