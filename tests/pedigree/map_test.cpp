/*
 * Tests for Map, which holds the markers of one chromosome: allele frequencies per set, distances
 * as recombination fractions or cM, up to three maps, and the analysis positions between markers.
 * Each test sets options first, then builds a map through fill, because adddist reads the unit,
 * STEPS, MAXSTEPLENGTH, step-file and sex-specific options when it places positions. Death tests
 * check the exact one-line error and exit code 1 for bad distances, frequencies and step files.
 * The Maps fixture supplies options and resets them for each test.
 */
#include "pedigree/map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "options/options.h"
#include "pedigree/numeric/rgamma.h"
#include "pedigreebuild.h"

namespace {

// Every step file named below is read from this directory under the test data root.
const std::string data = std::string(MORVANE_TEST_DATA) + "/pedigree/";

using Maps = pedtest::WithOptions;
using MapsDeathTest = pedtest::WithOptions;

// A map of n markers M1.. with two equally frequent alleles and the given
// distances as map k.
void fill(Map& m, const std::vector<double>& d, int k = 0) {
  // There is one more marker than there are intervals, so an empty list gives a single marker.
  const unsigned long n = d.size() + 1;
  // The map is set up again only when the marker count changes. A second call with the same count
  // and another k keeps the markers and adds a further distance set, which is how the sex-specific
  // tests give maps 1 and 2.
  if (m.nmarkers != n) {
    m.init(n);
    // Equal weights, which addmarker normalises to 0.5 each.
    const double f[2] = {1, 1};
    for (unsigned long i = 0; i < n; i++) m.addmarker(i, 2, f, "M" + std::to_string(i + 1));
  }
  m.adddist(d.data(), k);
}

struct Positions {
  std::vector<double> pos;
  std::vector<int> left = {};       // empty: not checked
  std::vector<bool> between = {};   // empty: not checked
};

// The count is asserted first so that the loop never indexes past want.pos. Positions must match
// to within 1e-9 in the chosen map.
void expectpositions(const Map& m, const Positions& want, int map = 0) {
  ASSERT_EQ(m.npos, want.pos.size());
  for (unsigned long p = 0; p < m.npos; p++) {
    SCOPED_TRACE("position " + std::to_string(p));
    EXPECT_NEAR(m.position[map][p], want.pos[p], 1e-9);
    if (!want.left.empty()) {
      EXPECT_EQ(m.leftmarker[p], want.left[p]);
    }
    if (!want.between.empty()) {
      EXPECT_EQ(m.between[p], want.between[p]);
    }
  }
}

// ---- distances -------------------------------------------------------------------------------

TEST_F(Maps, UnitIsDecidedFromTheData) {
  // A fresh map starts with unit 2, and adddist then settles it from the distances. A distance of
  // 0.6 gives 0, while 0.4999, all small values or no intervals at all give 1.
  struct Case {
    std::vector<double> d;
    int unit;
  } cases[] = {{{0.1, 0.4, 0.3}, 1}, {{0.1, 0.6}, 0}, {{}, 1}, {{0.4999, 0.2}, 1}};
  for (const Case& c : cases) {
    Map m;
    EXPECT_EQ(m.unit, 2);
    fill(m, c.d);
    EXPECT_EQ(m.unit, c.unit);
    if (c.unit == 1) {
      // With unit 1 the distances are stored in theta unchanged.
      for (size_t i = 0; i < c.d.size(); i++) EXPECT_EQ(m.theta[0][i], c.d[i]);
    }
  }
}

TEST_F(Maps, HaldaneDistances) {
  Map m;
  options->unit = 0;
  m.start();
  // A negative distance counts by its size: -10 gives the same theta as 10 and puts M3 at 20 + 10
  // = 30.
  fill(m, {20, -10});
  // (1 - e^-0.4) / 2 and (1 - e^-0.2) / 2, worked out apart.
  EXPECT_DOUBLE_EQ(m.theta[0][0], 0.16483997698218034);
  EXPECT_DOUBLE_EQ(m.theta[0][1], 0.09063462346100909);
  EXPECT_EQ(m.markerpos[0][0], 0.0);
  EXPECT_NEAR(m.markerpos[0][1], 20.0, 1e-12);
  EXPECT_NEAR(m.markerpos[0][2], 30.0, 1e-12);
  // Without sex-specific maps, maps 1 and 2 repeat map 0 and only one map is counted.
  EXPECT_EQ(m.markerpos[1], m.markerpos[0]);
  EXPECT_EQ(m.markerpos[2], m.markerpos[0]);
  EXPECT_EQ(m.nmaps, 1u);
  // With no step file every marker is also an analysis position.
  EXPECT_TRUE(m.markerstep[0] && m.markerstep[1] && m.markerstep[2]);
}

TEST_F(Maps, SexSpecificMapsAverageTheirPositions) {
  options->sexspecific = true;
  options->unit = 0;
  Map m;
  // Maps 1 and 2 are filled one after the other, and the second call leaves the markers in place
  // because the count matches.
  fill(m, {20}, 1);
  fill(m, {10}, 2);
  EXPECT_EQ(m.nmaps, 3u);
  EXPECT_NEAR(m.markerpos[1][1], 20.0, 1e-12);
  EXPECT_NEAR(m.markerpos[2][1], 10.0, 1e-12);
  EXPECT_EQ(m.markerpos[0][0], 0.0);
  // Map 0 is the mean of the other two: (20 + 10) / 2 = 15.
  EXPECT_NEAR(m.markerpos[0][1], 15.0, 1e-12);
  // The averaged map gets positions but no recombination fractions of its own.
  EXPECT_EQ(m.theta[0][0], 0.0);
  EXPECT_DOUBLE_EQ(m.theta[1][0], 0.16483997698218034);
  // Positions in all three maps: the markers and one midpoint each.
  expectpositions(m, {{0, 7.5, 15}, {0, 0, 1}, {false, true, false}}, 0);
  // The midpoint of each sex-specific interval sits at the same fraction, one half, as in the
  // averaged map.
  expectpositions(m, {{0, 10, 20}}, 1);
  expectpositions(m, {{0, 5, 10}}, 2);
}

TEST_F(MapsDeathTest, DistancesThatCannotBeRecombinationFractions) {
  // The second interval, M2 to M3, is the bad one.
  const std::string fraction = "^ERROR Recombination fraction ";
  const std::string outside = " between markers M2 and M3 is outside \\[0, 0.5\\)\n$";
  struct Case {
    int unit;
    double d;
    std::string message;
  } cases[] = {
      {1, 0.5, fraction + "0.5" + outside},
      {1, -0.1, fraction + "-0.1" + outside},
      {1, std::nan(""), fraction + "-?nan" + outside},
      {2, 0.5, fraction + "0.5" + outside},
      {0, 1e6, "^ERROR Illegal distance 1e\\+06 cM between markers M2 and M3\n$"},
      {0, std::numeric_limits<double>::infinity(), "^ERROR Illegal distance inf cM between markers M2 and M3\n$"},
  };
  // Each case checks the second interval, M2 to M3, after a first interval of 0.1 that is valid in
  // every unit. With unit 2 a distance of 0.5 is still judged as a fraction, while with unit 0 a
  // huge or infinite cM value fails earlier as an illegal distance.
  for (const Case& c : cases) {
    options->unit = c.unit;
    Map m;
    EXPECT_EXIT(fill(m, {0.1, c.d}), testing::ExitedWithCode(1), c.message);
  }
  Map empty;
  // adddist on a map with no markers exits before it touches the distance pointer.
  EXPECT_EXIT(empty.adddist(nullptr, 0), testing::ExitedWithCode(1), "^ERROR The map has no markers\n$");
}

// ---- allele frequencies ------------------------------------------------------------------------

TEST_F(Maps, FrequenciesAreNormalisedPerSet) {
  Map m;
  m.init(2);
  const double f[3] = {2, 2, 4}, g[2] = {1, 3};
  // Weights {2, 2, 4} sum to 8, giving 0.25, 0.25 and 0.5.
  m.addmarker(0, 3, f, "A");
  m.addmarker(1, 2, g, "B");
  EXPECT_EQ(m.freq[0][0], (std::vector<double>{0.25, 0.25, 0.5}));
  EXPECT_EQ(m.freq[0][1], (std::vector<double>{0.25, 0.75}));
  // Arguments are marker 1, set 1, two alleles taken from f: {2, 2} normalises to 0.5 each. Marker
  // 0 has nothing in set 1, so its entry stays empty.
  m.addpopulationfreq(1, 1, 2, f);
  ASSERT_EQ(m.freq.size(), 2u);
  EXPECT_EQ(m.freq[1][1], (std::vector<double>{0.5, 0.5}));
  EXPECT_TRUE(m.freq[1][0].empty());
  EXPECT_EQ(m.nalleles, (std::vector<unsigned long>{3, 2}));
  EXPECT_EQ(m.markername, (std::vector<std::string>{"A", "B"}));
  // A set beyond the next one still gets an entry for every marker.
  m.addpopulationfreq(0, 4, 2, g);
  ASSERT_EQ(m.freq.size(), 5u);
  EXPECT_EQ(m.freq[3].size(), 2u);
}

TEST_F(MapsDeathTest, FrequenciesThatAreNoDistribution) {
  Map m;
  m.init(2);
  const double zero[2] = {0, 0}, negative[3] = {0.6, -0.1, 0.5}, nan[2] = {std::nan(""), 1};
  const double inf[2] = {std::numeric_limits<double>::infinity(), 1};
  // A zero sum and a sum that is NaN both give no possible alleles.
  EXPECT_EXIT(m.addmarker(1, 2, zero, "D7S1"), testing::ExitedWithCode(1), "^ERROR No possible alleles at marker D7S1\n$");
  EXPECT_EXIT(m.addmarker(1, 3, negative, "D7S1"), testing::ExitedWithCode(1),
              "^ERROR Illegal allele frequency -0.1 for allele 2 at marker D7S1\n$");
  EXPECT_EXIT(m.addmarker(1, 2, nan, "D7S1"), testing::ExitedWithCode(1), "^ERROR No possible alleles at marker D7S1\n$");
  // An infinite weight fails as an illegal frequency, not as an empty distribution.
  EXPECT_EXIT(m.addmarker(1, 2, inf, "D7S1"), testing::ExitedWithCode(1),
              "^ERROR Illegal allele frequency inf for allele 1 at marker D7S1\n$");
  // Marker index 2 lies past the two markers set up by init.
  EXPECT_EXIT(m.addmarker(2, 2, zero, "X"), testing::ExitedWithCode(1), "^ERROR internal error!!\n$");
}

TEST_F(Maps, RandomAllelesFollowTheFrequencies) {
  Map m;
  m.init(2);
  const double f[3] = {0.2, 0.3, 0.5}, one[1] = {1};
  m.addmarker(0, 3, f, "A");
  m.addmarker(1, 1, one, "B");
  // randomallele draws from the shared seed in options->seed. The test repeats the draw with
  // erand48 on a copy and maps u onto the cumulative frequencies 0.2, 0.5 and 1.
  for (unsigned short s = 1; s < 300; s++) {
    options->seed[0] = s;
    options->seed[1] = static_cast<unsigned short>(s * 7);
    options->seed[2] = 3;
    unsigned short copy[3] = {options->seed[0], options->seed[1], options->seed[2]};
    double u = erand48(copy);
    // For example, u = 0.35 is past 0.2 but below 0.5, so allele 2 is expected.
    unsigned long want = u < 0.2 ? 1 : u < 0.5 ? 2 : 3;
    EXPECT_EQ(m.randomallele(0), want) << u;
    // After one draw the copy and the shared seed must agree, so randomallele uses exactly one
    // erand48 call.
    EXPECT_EQ(options->seed[0], copy[0]);  // exactly one draw
    // A one-allele marker always yields allele 1.
    EXPECT_EQ(m.randomallele(1), 1u);
  }
}

TEST_F(Maps, ResetEmptiesTheMapAndKeepsTheMapCount) {
  options->sexspecific = true;
  Map m;
  fill(m, {10}, 1);
  fill(m, {10}, 2);
  m.origalleles.push_back({1, 2});
  options->unit = 1;
  // reset empties markers, positions, frequencies and names, keeps the count of maps and takes the
  // unit from options.
  m.reset();
  EXPECT_EQ(m.nmarkers, 0u);
  EXPECT_EQ(m.npos, 0u);
  EXPECT_TRUE(m.freq.empty() && m.origalleles.empty() && m.markername.empty() && m.position[0].empty());
  EXPECT_EQ(m.nmaps, 3u);
  EXPECT_EQ(m.unit, 1);
  // After the reset the count is 0, so fill runs init again with two markers, and 0.1 is valid
  // under unit 1.
  fill(m, {0.1}, 1);
  // deallocate frees the per-marker arrays but leaves nmarkers at 2.
  m.deallocate();
  EXPECT_EQ(m.nmarkers, 2u);
  EXPECT_TRUE(m.nalleles.empty() && m.theta[1].empty() && m.between.empty());
}

// ---- analysis positions ----------------------------------------------------------------------

TEST_F(Maps, FixedSteps) {
  // With STEPS s each interval gets s - 1 evenly spaced inner positions. For example, s = 3 on 30
  // cM gives 10 and 20. leftmarker gives the marker at or left of each position, and the last
  // marker counts as its own left marker.
  options->unit = 0;
  struct Case {
    unsigned steps;
    std::vector<double> d;
    Positions want;
  } cases[] = {
      {2, {10, 20}, {{0, 5, 10, 20, 30}, {0, 0, 1, 1, 2}, {false, true, false, true, false}}},
      {1, {10, 20}, {{0, 10, 30}, {0, 1, 2}, {false, false, false}}},
      {3, {30}, {{0, 10, 20, 30}, {0, 0, 0, 1}, {false, true, true, false}}},
      // Markers at one place: every interval still gets steps - 1 inner
      // positions, at that place.
      {3, {0, 30}, {{0, 0, 0, 0, 10, 20, 30}, {0, 0, 0, 1, 1, 1, 2}, {false, true, true, false, true, true, false}}},
      {1, {0, 30}, {{0, 0, 30}, {0, 1, 2}, {false, false, false}}},
      {2, {0, 0}, {{0, 0, 0, 0, 0}, {0, 0, 1, 1, 2}, {false, true, false, true, false}}},
      {4, {}, {{0}, {0}, {false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("STEPS " + std::to_string(c.steps));
    options->steps = c.steps;
    Map m;
    fill(m, c.d);
    expectpositions(m, c.want);
    // The position array holds exactly npos entries, with no spare room.
    EXPECT_EQ(m.position[0].size(), m.npos);
  }
}

// The cases show floor(d / L) inner positions per interval. 10 / 4 gives 2, so the steps are 10/3
// cM. 20 / 5 gives 4 inner positions, so the steps are 4 cM, shorter than L. 10 / 100 gives none.
TEST_F(Maps, LargestStepLength) {
  options->unit = 0;
  struct Case {
    double L;
    std::vector<double> d;
    std::vector<double> want;
  } cases[] = {
      {4, {10}, {0, 10.0 / 3, 20.0 / 3, 10}},
      // 20 cM comes back as exactly 20: four inner positions, 4 cM apart.
      {5, {20}, {0, 4, 8, 12, 16, 20}},
      // 12 cM comes back as 11.999999999999996, so 5 inner positions, not 6.
      {2, {12}, {0, 2, 4, 6, 8, 10, 12}},
      {100, {10, 20}, {0, 10, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("MAXSTEPLENGTH " + std::to_string(c.L));
    options->maxsteplength = c.L;
    Map m;
    fill(m, c.d);
    expectpositions(m, {c.want});
    // The first and last positions are always markers, never inner points.
    EXPECT_FALSE(m.between.front() || m.between.back());
  }
}

TEST_F(Maps, SexSpecificStepsKeepTheirFractions) {
  options->sexspecific = true;
  options->unit = 0;
  options->maxsteplength = 5;
  Map m;
  fill(m, {20}, 1);
  fill(m, {10}, 2);
  // 15 cM sex-averaged: three inner positions.
  expectpositions(m, {{0, 3.75, 7.5, 11.25, 15}, {0, 0, 0, 0, 1}, {false, true, true, true, false}}, 0);
  expectpositions(m, {{0, 5, 10, 15, 20}}, 1);
  expectpositions(m, {{0, 2.5, 5, 7.5, 10}}, 2);

  // The step file gives sex-averaged positions: the same fraction of the
  // interval in every map, and the same distance past the last marker.
  options->maxsteplength = 0;
  options->stepfile.setname(data + "steps_sexspecific.txt");
  Map s;
  fill(s, {20}, 1);
  fill(s, {10}, 2);
  expectpositions(s, {{0, 5, 15, 20}, {0, 0, 1, 1}, {false, true, false, true}}, 0);
  // The step at 5 is a third of the 15 cM interval, which gives 20/3 in map 1. The step at 20 lies
  // 5 past the last marker, which gives 20 + 5 = 25 in map 1 and 15 in map 2.
  expectpositions(s, {{0, 20.0 / 3, 20, 25}}, 1);
  expectpositions(s, {{0, 10.0 / 3, 10, 15}}, 2);
}

// MAXSTEPLENGTH wins over the step file, and the step file wins over STEPS.
TEST_F(Maps, RulePrecedence) {
  options->unit = 0;
  options->steps = 3;
  options->stepfile.setname(data + "steps_merge.txt");
  options->maxsteplength = 4;
  Map a;
  fill(a, {10});
  // 10 / 4 gives two inner positions, plus the two markers.
  EXPECT_EQ(a.npos, 4u);  // MAXSTEPLENGTH
  options->maxsteplength = 0;
  Map b;
  fill(b, {10, 20});
  EXPECT_EQ(b.npos, 5u);  // the step file
  // The first marker is not listed in the step file, so it is not an analysis position.
  EXPECT_FALSE(b.markerstep[0]);
  options->stepfile.setname("");
  Map c;
  fill(c, {10, 20});
  // Two inner positions in each of two intervals, plus three markers.
  EXPECT_EQ(c.npos, 7u);  // STEPS 3
}

TEST_F(Maps, StepFiles) {
  options->unit = 0;
  struct Case {
    const char* file;
    Positions want;
    std::vector<bool> markerstep;
  } cases[] = {
      // 10.00005 lies within 1e-4 of the marker at 10 and merges with it.
      {"steps_merge.txt", {{0, 2, 10, 15, 30}, {0, 0, 1, 1, 2}, {false, true, false, true, false}}, {false, true, false}},
      {"steps_beyond.txt", {{0, 10, 15, 30, 40}, {0, 1, 1, 2, 2}, {false, false, true, false, true}}, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    options->stepfile.setname(data + c.file);
    Map m;
    fill(m, {10, 20});
    expectpositions(m, c.want);
    EXPECT_EQ(m.markerstep, c.markerstep);
    // A second chromosome reads the file again.
    fill(m, {10, 20});
    expectpositions(m, c.want);
  }
}

TEST_F(MapsDeathTest, StepFileErrors) {
  options->unit = 0;
  struct Case {
    const char* file;
    std::string message;
  } cases[] = {
      {"steps_equal.txt", "^ERROR Numbers in stepfile .*steps_equal.txtnot increasing\n$"},
      {"steps_decreasing.txt", "^ERROR Numbers in stepfile .*steps_decreasing.txtnot increasing\n$"},
      {"steps_word.txt", "^ERROR Illegal number in stepfile .*steps_word.txt\n$"},
      {"steps_empty.txt", "^ERROR Empty stepfile\n$"},
      {"steps_blank.txt", "^ERROR Empty stepfile\n$"},
      {"steps_negative.txt", "^ERROR Step -5 in stepfile .*steps_negative.txt lies before the first marker\n$"},
      {"no_such_file.txt", "^ERROR Cannot open .*no_such_file.txt\n$"},
  };
  for (const Case& c : cases) {
    options->stepfile.setname(data + c.file);
    Map m;
    // Each case uses a new map, so every file is read from scratch. The messages are matched
    // exactly as printed.
    EXPECT_EXIT(fill(m, {10, 20}), testing::ExitedWithCode(1), c.message) << c.file;
  }
  options->stepfile.setname("");
  // An extremely small step length would need an absurd number of positions, so the run exits
  // instead.
  options->maxsteplength = 1e-300;
  Map m;
  EXPECT_EXIT(fill(m, {10}), testing::ExitedWithCode(1),
              "^ERROR MAXSTEPLENGTH 1e-300 gives too many analysis positions\n$");
}

}  // namespace
