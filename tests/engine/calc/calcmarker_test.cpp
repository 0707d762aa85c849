// The marker likelihood calculator: the family's genotypes at a marker kept
// outside the map, per inheritance vector, and inconsistent genotypes there.

#include <gtest/gtest.h>

#include "engine/calc/calcmarker.h"
#include "tests/engine/bruteforce.h"
#include "tests/engine/pedigrees.h"

namespace {

using namespace enginetest;

TEST(Calcmarker, SingleLocusVectorOfTheMarker) {
  // The first marker of the map stands in for the unplaced one: the same
  // genotypes, frequencies and brute-force vector.
  for (const Case& c : cases()) {
    Fixture f(c);
    Probability e(nullptr, nullptr, nullptr, nullptr, f.family.get(), f.map.get());
    Calcmarker& calc = *Calcmarker::getcalcmarker("M1", c.sexlinked);
    calc.numscores = f.family->numiv;
    delete[] calc.scores;
    calc.scores = new double[calc.numscores];
    calc.fill(e, f.family.get(), 0, f.map->freq[0][0].data());
    brute::Bruteforce b(f.family.get(), f.map.get());
    const std::vector<double> want = b.singlepoint(0);
    double total = 0;
    for (uint32_t v = 0; v < f.family->numiv; v++) total += calc.scores[v];
    for (uint32_t v = 0; v < f.family->numiv; v++) EXPECT_NEAR(calc.scores[v] / total, want[v], 1e-12) << c.name;
    EXPECT_FALSE(calc.impossible);
  }
}

TEST(Calcmarker, InconsistentGenotypesAreReported) {
  const std::vector<Member> trio{{"F", "0", "0", 0, {{1, 1}}}, {"M", "0", "0", 1, {{1, 1}}},
                                 {"C", "F", "M", 0, {{2, 2}}}};
  Maplayout one;
  one.markers = {0};
  one.freqs = {{0.5, 0.5}};
  Fixture f(trio, one);
  Probability e(nullptr, nullptr, nullptr, nullptr, f.family.get(), f.map.get());
  Calcmarker& calc = *Calcmarker::getcalcmarker("DX", false);
  calc.numscores = f.family->numiv;
  delete[] calc.scores;
  calc.scores = new double[std::max<uint32_t>(1, calc.numscores)];
  EXPECT_EXIT(calc.fill(e, f.family.get(), 0, f.map->freq[0][0].data()), testing::ExitedWithCode(1),
              "ERROR Family F1 has inconsistent genotypes at marker DX");
  // Allowed: the line goes to the file and every vector is equal (ratio 1).
  options->allowinconsistent.name = f.tmp.file("inconsistent.txt");
  options->allowinconsistent.open();
  calc.fill(e, f.family.get(), 0, f.map->freq[0][0].data());
  options->allowinconsistent.close();
  EXPECT_EQ(f.tmp.read("inconsistent.txt"), "DX\tF1\n");
  for (uint32_t v = 0; v < f.family->numiv; v++) EXPECT_EQ(calc.scores[v], 1.0);
}

TEST(Calcmarker, SharedPerMarkerAndFlag) {
  EXPECT_EQ(Calcmarker::getcalcmarker("A", false), Calcmarker::getcalcmarker("A", false));
  EXPECT_NE(Calcmarker::getcalcmarker("A", false), Calcmarker::getcalcmarker("A", true));
  EXPECT_EQ(Calcmarker::getcalcmarker("A", true)->describe(), "marker:A X");
  EXPECT_EQ(Calcmarker::getcalcmarker("A", false)->getmarkerid(), "A");
}

}  // namespace
