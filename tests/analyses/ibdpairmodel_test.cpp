/*
 * Tests the pairwise IBD analysis: the number format of its probability columns, and its prior and
 * posterior tables for a four-person family whose inheritance vectors are set by hand at three map
 * positions. out() writes one table or the other by its flag, and output() writes both files. The
 * tests also check that options lines sharing a point type and a pair set share one distribution,
 * and that a constructor stopped by an error leaves nothing in Model::models.
 */
#include "analyses/ibdpairmodel.h"

#include <gtest/gtest.h>

#include <sstream>

#include "distributions/ibddist.h"
#include "engine/calc/calc.h"
#include "pedigree/warning.h"
#include "tests/analyses/tablemap.h"
#include "tests/distributions/testdist.h"
#include "tests/engine/enginetest.h"

using namespace testped;

namespace {

TEST(IBDcolumn, FixedAboveAThousandthScientificBelowSignKept) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {0.0, "  0.00000000"},  {1.0, "  1.00000000"},  {0.25, "  0.25000000"},  {0.002, "  0.00200000"},
      {0.0004, "  4.0000e-04"}, {0.001, "  1.0000e-03"}, {3e-15, "  3.0000e-15"}, {-0.0, "  0.00000000"},
      {-2e-5, " -2.0000e-05"}, {-0.25, " -2.5000e-01"}, {1.0 + 4e-14, "  1.00000000"},
  };
  // Positives above 0.001 print fixed with eight decimals; 0.001 and smaller positives print in
  // scientific form with four; every negative except -0.0 prints in scientific form so its sign
  // stays visible.
  for (const auto& c : cases) EXPECT_EQ(ibdcolumn(c.v), c.text) << c.v;
  // Only the difference p(IBD=0) carries rounding residues.
  EXPECT_EQ(ibdcolumn(ibdzero(0.7, 0.3 + 3e-15)), "  0.00000000");
  EXPECT_EQ(ibdcolumn(ibdzero(0.5, 0.5 - 2e-14)), "  0.00000000");
  EXPECT_EQ(ibdcolumn(ibdzero(0.6, 0.4 + 2e-5)), " -2.0000e-05");
}

// Parents (spouses: never listed), a child with an id of ten characters and
// a second child, on markers A (0 cM) and B (10 cM) with a position at 5.
TEST(IBDpairmodel, TablesOfPriorAndPosteriorSharing) {
  enginetest::Freshoptions o;
  enginetest::Tempdir tmp;
  testdist::Cleanregistry clean;
  options->famidwidth = 7;
  Map map;
  // Markers A and B sit at 0 and 10 cM, with evaluation points at 0, 5 and 10.
  settablemap(map, {0, 10}, {"A", "B"}, {0, 5, 10});
  Output::map = &map;
  IBDpairmodel model("mpt", "all", tmp.file("pri"), tmp.file("post"));
  EXPECT_EQ(model.totfile.name, tmp.file("pri"));
  // Empty names fall back to prior.<pt> and posterior.<pt>.
  IBDpairmodel defaults("spt", "all", "", "");
  EXPECT_EQ(defaults.totfile.name, "prior.spt");
  EXPECT_EQ(defaults.famfile.name, "posterior.spt");
  EXPECT_EQ(defaults.distribution, IBDdist::getibddist("spt", "all"));

  Distribution::reset(map);
  Testfamily t({{0, -1, -1, true}, {1, -1, -1, false}, {0, 0, 1, true}, {1, 0, 1, true}}, "F1");
  t.persons[2]->id = "CHILD12345";
  t.sequentialbits();
  // Calculators and distributions must be reset for this family before any vector is set; the
  // callback passed to takefamily does nothing.
  Calc::reset(t.family, t.family->numiv);
  Distribution::takefamily(t.family, nullptr, [](double*, double*, double, double) {});
  // Position 0: the children got the same alleles (vector 0); position 5:
  // uniform; position 10: different alleles from both parents.
  std::vector<double> same(16, 0.0), flat(16, 1.0 / 16), apart(16, 0.0);
  same[0] = 1.0;
  apart[0b0011] = 1.0;
  Distribution::set(same.data(), 0, "mpt");
  Distribution::set(flat.data(), 1, "mpt");
  Distribution::set(apart.data(), 2, "mpt");

  std::ostringstream prior, posterior;
  model.out(prior, true);
  model.out(posterior, false);
  // From four persons the table lists five pairs: every parent-child pair shares exactly one
  // allele IBD, and the siblings get the prior 1/4, 1/2, 1/4.
  EXPECT_EQ(prior.str(),
            "Family        pair            p(IBD=0)    p(IBD=1)    p(IBD=2)\n"
            "F1         CHILD12345 p1        0.00000000  1.00000000  0.00000000\n"
            "F1         CHILD12345 p2        0.00000000  1.00000000  0.00000000\n"
            "F1         p4      p1        0.00000000  1.00000000  0.00000000\n"
            "F1         p4      p2        0.00000000  1.00000000  0.00000000\n"
            "F1         p4      CHILD12345   0.25000000  0.50000000  0.25000000\n");
  const string parent = "  0.00000000  1.00000000  0.00000000";
  // Rows run by pair and then by location; the 5 cM point has no marker and prints "-", and only
  // the sibling pair changes with the vectors set above.
  EXPECT_EQ(posterior.str(),
            "Family   location     pair            p(IBD=0)    p(IBD=1)    p(IBD=2) marker\n"
            "F1         0.000  CHILD12345 p1      " + parent + "  A\n"
            "F1         5.000  CHILD12345 p1      " + parent + "  -\n"
            "F1        10.000  CHILD12345 p1      " + parent + "  B\n"
            "F1         0.000  CHILD12345 p2      " + parent + "  A\n"
            "F1         5.000  CHILD12345 p2      " + parent + "  -\n"
            "F1        10.000  CHILD12345 p2      " + parent + "  B\n"
            "F1         0.000  p4      p1      " + parent + "  A\n"
            "F1         5.000  p4      p1      " + parent + "  -\n"
            "F1        10.000  p4      p1      " + parent + "  B\n"
            "F1         0.000  p4      p2      " + parent + "  A\n"
            "F1         5.000  p4      p2      " + parent + "  -\n"
            "F1        10.000  p4      p2      " + parent + "  B\n"
            "F1         0.000  p4      CHILD12345   0.00000000  0.00000000  1.00000000  A\n"
            "F1         5.000  p4      CHILD12345   0.25000000  0.50000000  0.25000000  -\n"
            "F1        10.000  p4      CHILD12345   1.00000000  0.00000000  0.00000000  B\n");

  // Both files are written, whatever FAMFILES says.
  options->famfiles = 2;
  // Writes both files even with famfiles set to 2.
  model.output();
  EXPECT_EQ(tmp.read("pri"), prior.str());
  EXPECT_EQ(tmp.read("post"), posterior.str());
  Output::map = nullptr;
}

// The options line builds the analysis; equal point and pair types share
// one distribution.
TEST(IBDpairmodel, LinesBuildAnalysesOverSharedDistributions) {
  enginetest::Freshoptions o;
  testdist::Cleanregistry clean;
  // Counts only the analyses this test adds, so analyses left by other code do not affect the
  // checks.
  const size_t before = Model::models.size();
  for (const char* words : {"mpt all", "mpt all a.txt b.txt", "spt affected"}) {
    std::istringstream in(words);
    options->pairwiseibdline(in);
  }
  ASSERT_EQ(Model::models.size(), before + 3);
  Model* const* m = &Model::models[before];
  // The first two lines share mpt and "all", so they share a distribution; "spt affected" gets its
  // own.
  EXPECT_EQ(m[0]->distribution, m[1]->distribution);
  EXPECT_NE(m[0]->distribution, m[2]->distribution);
  EXPECT_EQ(m[1]->famfile.name, "b.txt");
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; i++) m[i]->print();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "PAIRWISEIBD mpt prior.mpt posterior.mpt\n"
            "PAIRWISEIBD mpt a.txt b.txt\n"
            "PAIRWISEIBD spt prior.spt posterior.spt\n");
  while (Model::models.size() > before) delete Model::models.back();
}

// A run ends at its first error; a driver that goes on instead (a fuzz
// target) must not find the analysis whose construction stopped still
// listed after it was freed.
TEST(IBDpairmodel, ConstructionThatStopsLeavesNoAnalysisListed) {
  enginetest::Freshoptions o;
  testdist::Cleanregistry clean;
  // Makes the end of the run throw, so the failing constructor can be caught and the model list
  // inspected afterwards.
  endhook = [](int) { throw 1; };
  testing::internal::CaptureStderr();
  bool stopped = false;
  try {
    IBDpairmodel m("mpt", "all", "/nonexistent/prior.mpt", "");
  } catch (int) {
    stopped = true;
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot open pairwise prior IBD probability file"),
            std::string::npos);
  endhook = nullptr;
  EXPECT_TRUE(stopped);
  // The analysis whose construction stopped must no longer be listed.
  EXPECT_TRUE(Model::models.empty());
}

}  // namespace
