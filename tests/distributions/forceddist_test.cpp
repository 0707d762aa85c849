// Forced crossovers on hand-made families, and families without a path.
#include "distributions/forceddist.h"

#include <gtest/gtest.h>

#include "tests/distributions/viterbitest.h"
#include "tests/engine/pedigrees.h"

using namespace enginetest;
using namespace viterbitest;

namespace {

// Father homozygous everywhere, mother 1/2 everywhere: each child's maternal
// allele shows which of her haplotypes it got. Two children agree at every
// marker; C3 differs from them at the middle marker only, a double
// recombinant forced into the intervals on both sides of it.
std::vector<Member> doublerecombinant() {
  const Genotype a{1, 3}, b{2, 3}, m{1, 2}, f{3, 3};
  return {{"F", "0", "0", 0, {f, f, f, f, f}},
          {"M", "0", "0", 1, {m, m, m, m, m}},
          {"C1", "F", "M", 0, {a, a, a, a, a}},
          {"C2", "F", "M", 1, {a, a, a, a, a}},
          {"C3", "F", "M", 1, {a, a, b, a, a}}};
}

// The same children without the double recombinant.
std::vector<Member> norecombinant() {
  std::vector<Member> m = doublerecombinant();
  m[4].g[2] = {1, 3};
  return m;
}

Maplayout fivemarkers() {
  Maplayout s;
  s.markers = {0, 10, 20, 30, 40};
  s.freqs.assign(5, {0.3, 0.3, 0.4});
  return s;
}

std::vector<std::vector<double>> indicators(std::vector<std::vector<double>> q) {
  for (auto& v : q)
    for (double& x : v) x = x > 0 ? 1 : x;
  return q;
}

TEST(Forcedcrossovers, DoubleRecombinantAndOverallTotals) {
  Freshoptions o;
  Tempdir tmp;
  testdist::Cleanregistry clean;
  std::unique_ptr<Family> f1(makefamily("FAM1", doublerecombinant()));
  std::unique_ptr<Family> f2(makefamily("FAM2", norecombinant()));
  std::unique_ptr<Map> map(makemap(fivemarkers()));
  Forceddist* d = Forceddist::getforceddist(tmp.file("forced.out"), "");
  // The family file's prefix goes on the name, not on the directory.
  EXPECT_EQ(d->familyfile.name, tmp.file("fforced.out"));

  Distribution::map = map.get();
  sizecalc(*d, *map, f1->numiv);
  d->reset(map->nmarkers);
  for (Family* f : {f1.get(), f2.get()}) {
    Leftpass left(f, map.get(), tmp.path);
    d->families.push_back(f);
    d->inactive = 0;
    d->nextfam(0, nullptr);
    const auto q = indicators(left.q);
    for (unsigned long m = map->nmarkers; m-- > 0;) {
      std::vector<double> v = q[m];
      d->set(v.data(), m);
    }
  }
  d->overallforcedrecombout();
  EXPECT_EQ(tmp.read("fforced.out"),
            "FAM1\t  0.000        0  M1\n"
            "FAM1\t 10.000        1  M2\n"
            "FAM1\t 20.000        1  M3\n"
            "FAM1\t 30.000        0  M4\n"
            "FAM1\tTotal:\t2\tM5\n"
            "FAM2\t  0.000        0  M1\n"
            "FAM2\t 10.000        0  M2\n"
            "FAM2\t 20.000        0  M3\n"
            "FAM2\t 30.000        0  M4\n"
            "FAM2\tTotal:\t0\tM5\n");
  EXPECT_EQ(tmp.read("forced.out"),
            "  0.000        0  M1\n"
            " 10.000        1  M2\n"
            " 20.000        1  M3\n"
            " 30.000        0  M4\n"
            "Total:\t2\tM5\n");
}

// A family whose data no vector explains at one marker has no path: it is
// left out with a warning instead of being reported with vector 0, and the
// run goes on.
TEST(Forcedcrossovers, ImpossibleFamilyIsLeftOutWithAWarning) {
  Freshoptions o;
  Tempdir tmp;
  testdist::Cleanregistry clean;
  std::unique_ptr<Family> f(makefamily("FAM1", doublerecombinant()));
  std::unique_ptr<Map> map(makemap(fivemarkers()));
  Leftpass left(f.get(), map.get(), tmp.path);
  for (int m : {0, 2, 4}) {
    auto q = indicators(left.q);
    std::fill(q[m].begin(), q[m].end(), 0.0);
    Forceddist* d = new Forceddist(tmp.file("forced.out"), "");
    testing::internal::CaptureStderr();
    feed(*d, f.get(), *map, q);
    EXPECT_FALSE(d->haspath);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING No forced crossovers for family FAM1: its marker data are impossible under every inheritance "
              "vector\n")
        << "zero at marker " << m;
    d->overallforcedrecombout();
    EXPECT_EQ(tmp.read("fforced.out"), "") << "zero at marker " << m;
    EXPECT_EQ(tmp.read("forced.out"),
              "  0.000        0  M1\n 10.000        0  M2\n 20.000        0  M3\n 30.000        0  M4\nTotal:\t0\tM5\n");
    Distribution::cleanup();
  }

  // The haplotype output leaves such a family out too.
  Haplodist::graph = Probability::graph;
  auto q = left.q;
  std::fill(q[3].begin(), q[3].end(), 0.0);
  Recorder& h = *new Recorder;
  testing::internal::CaptureStderr();
  feed(h, f.get(), *map, q);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING No haplotypes for family FAM1: its marker data are impossible under every inheritance vector\n");
  EXPECT_TRUE(h.alleles.empty());
}

}  // namespace
