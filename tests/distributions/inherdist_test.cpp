#include "distributions/inherdist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "engine/calc/calc.h"
#include "tests/distributions/testdist.h"
#include "tests/engine/enginetest.h"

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
  EXPECT_EQ(d->getfilename("F12", 3), run + "/F12.dpt.3");
  struct stat st;
  ASSERT_EQ(stat(d->getfilename("F12", 3).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 16 * 8);
  std::vector<double> back(16, -1);
  d->getdist("F12", 16, 3, back.data());
  EXPECT_EQ(back, v);

  // A family without bits is taken; its file holds one double.
  Testfamily z({{0, -1, -1, true}}, "Z/../up");
  z.setbits(0);
  take(z);
  double one = 1.0;
  d->set(&one, 0);
  EXPECT_EQ(d->getfilename("Z/../up", 0), run + "/Z%2F..%2Fup.dpt.0") << "stays in the folder";
  ASSERT_EQ(stat(d->getfilename("Z/../up", 0).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 8);

  // The short read first: a run that stops removes the files it wrote.
  EXPECT_DEATH(d->getdist("F12", 17, 3, back.data()),
               "ERROR Error reading inheritance vector file " + run + "/F12.dpt.3");
  EXPECT_FALSE(exists(f.tmp.file("vecs"))) << "the stopped run removed files and folder";
  EXPECT_DEATH(d->getdist("F12", 16, 2, back.data()),
               "ERROR Unable to read inheritance vector file " + run + "/F12.dpt.2");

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
  EXPECT_TRUE(exists(Inherdist::folder() + "/A.mpt.0"));
  EXPECT_DEATH(d->getdist("A", 5, 0, v.data()), "Error reading");
  EXPECT_TRUE(exists(other + "/A.mpt.0")) << "a stopped run leaves the other's files";
  Distribution::cleanup();
  EXPECT_TRUE(exists(other + "/A.mpt.0"));
  EXPECT_TRUE(exists(f.tmp.file("vecs"))) << "the run did not make the named folder";
  EXPECT_TRUE(Inherdist::folder().empty());
}

}  // namespace
