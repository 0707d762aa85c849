// The CROSSOVERRATE, HAPLOTYPE and FORCEDXOVERS lines and the crossover-rate
// tables. Table values are the map's expectation (intervals without data:
// D x meioses crossovers, D the distance in Morgans), which can be checked
// by hand.

#include "analyses/recombmodel.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

#include "analyses/forcedmodel.h"
#include "analyses/haplomodel.h"
#include "distributions/forceddist.h"
#include "distributions/haplodist.h"
#include "distributions/recombdist.h"
#include "options/options.h"
#include "tests/engine/enginetest.h"
#include "tests/options/optionstest.h"

namespace {

// The loop ends only because deleting a model removes it from Model::models. Distributions are
// cleared afterwards.
void clearmodels() {
  while (!Model::models.empty()) delete Model::models.back();
  Distribution::cleanup();
}

// Runs inside a working directory with fresh options and an out directory for the file names on
// the lines.
class Crossoverlines : public InWorkdir {
 protected:
  void SetUp() override {
    InWorkdir::SetUp();
    clearmodels();
    delete options;
    options = new Options();
    mkdir("out", 0755);
  }
  void TearDown() override {
    clearmodels();
    InWorkdir::TearDown();
  }
};

TEST_F(Crossoverlines, DefaultNamesAndLogLines) {
  readlines(*options,
            "STEPS 3\nCROSSOVERRATE\nCROSSOVERFILE out/x.dat\nHAPLOTYPE out/h.out\nFORCEDXOVERS out/forced.out\n");
  // CROSSOVERRATE and CROSSOVERFILE each add a crossover analysis, plus one each for HAPLOTYPE and
  // FORCEDXOVERS.
  ASSERT_EQ(Model::models.size(), 4u);
  // Both crossover analyses share the one distribution.
  EXPECT_EQ(Model::models[0]->distribution, Model::models[1]->distribution);
  // Reading these lines also turns multipoint on.
  EXPECT_TRUE(options->crossoverrate && options->multipoint && options->haplotype && options->forcedxovers);
  testing::internal::CaptureStderr();
  Model::printmodels();
  // The prefixes go on the file names, not on their directories.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "CROSSOVERRATE xover.dat fxover.dat\n"
            "CROSSOVERRATE out/x.dat out/fx.dat\n"
            "HAPLOTYPE out/h.out out/ih.out founder.out inher.out\n"
            "FORCEDXOVERS out/forced.out out/fforced.out\n");
}

TEST_F(Crossoverlines, SecondHaplotypeOrForcedLineStops) {
  EXPECT_EXIT(readlines(*options, "STEPS 3\nHAPLOTYPE\nHAPLOTYPE a b\n"), testing::ExitedWithCode(1),
              fatalonline("More than one HAPLOTYPE lines.", 3));
  EXPECT_EXIT(readlines(*options, "STEPS 3\nFORCEDXOVERS\nFORCEDXOVERS\n"), testing::ExitedWithCode(1),
              fatalonline("More than one FORCEDXOVERS lines.", 3));
}

// Two nuclear families (two children, four meioses each) on markers at 0,
// 10, 25 and 32 cM; marker M2 is not a requested position.
class Ratetables : public testing::Test {
 protected:
  enginetest::Freshoptions o;
  std::unique_ptr<Map> map;
  std::vector<std::unique_ptr<Family>> families;
  Recombmodel* model = nullptr;

  // Without genotypes, the tables show the map's expectation. The default markers give a 10 cM
  // interval M1–M3, skipping the unrequested M2, and a 7 cM interval M3–M4. famidwidth 7 sets the
  // family column width.
  void make(bool sexlinked, uint32_t precision, std::vector<double> markers = {0, 10, 25, 32},
            std::vector<bool> requested = {true, false, true, true}) {
    clearmodels();
    options->sexlinked = sexlinked;
    options->xoverrateprecision = precision;
    options->famidwidth = 7;
    enginetest::Maplayout s;
    s.markers = markers;
    s.freqs.assign(markers.size(), {0.5, 0.5});
    s.requested = requested;
    map.reset(enginetest::makemap(s));
    Output::map = map.get();
    Distribution::map = map.get();
    model = new Recombmodel("", "");
    // One slot per map position, before any family is added.
    model->recomb->reset(map->npos);
    for (const char* id : {"FAM1", "FAM22"}) {
      families.emplace_back(enginetest::makefamily(
          id, {{"F", "0", "0", 0, {}}, {"M", "0", "0", 1, {}}, {"C1", "F", "M", 0, {}}, {"C2", "F", "M", 1, {}}}));
      model->recomb->families.push_back(families.back().get());
      model->recomb->inactive = 0;
      // Called once for each family right after it is pushed; calcxovers then runs over all of
      // them.
      model->recomb->nextfam(0, nullptr);
    }
    model->recomb->calcxovers();
  }
  string table(bool fam) {
    std::ostringstream os;
    model->out(os, fam);
    return os.str();
  }
  void TearDown() override { clearmodels(); }
};

// Four meioses per family, eight in total: 0.10 M × 8 = 0.80, 0.07 × 8 = 0.56 and 0.17 × 8 = 1.36.
// Each family has half of each.
TEST_F(Ratetables, TotalAndFamilyTables) {
  make(false, 3);
  EXPECT_EQ(table(false),
            "location distance xoverrate  nxover   nmei marker\n"
            "  0.000   10.000   10.000     0.80      8  M1\n"
            " 25.000    7.000    7.000     0.56      8  M3\n"
            "Total:    17.000   17.000     1.36      8  M4\n");
  EXPECT_EQ(table(true),
            "family   location distance xoverrate nxover  nmei marker\n"
            "FAM1       0.000   10.000   10.000     0.40      4  M1\n"
            "FAM1      25.000    7.000    7.000     0.28      4  M3\n"
            "FAM1     Total:    17.000   17.000     0.68      4  M4\n"
            "FAM22      0.000   10.000   10.000     0.40      4  M1\n"
            "FAM22     25.000    7.000    7.000     0.28      4  M3\n"
            "FAM22    Total:    17.000   17.000     0.68      4  M4\n");
}

// The rate columns follow XOVERRATEPRECISION; the total line keeps 8.3.
TEST_F(Ratetables, PrecisionFive) {
  // Only the xoverrate column gains digits.
  make(false, 5);
  EXPECT_EQ(table(false),
            "location distance xoverrate  nxover   nmei marker\n"
            "  0.000   10.000   10.00000     0.80      8  M1\n"
            " 25.000    7.000    7.00000     0.56      8  M3\n"
            "Total:    17.000   17.000     1.36      8  M4\n");
}

// X-linked: only the mothers' meioses count, in the family tables too.
TEST_F(Ratetables, XlinkedCountsFemaleMeioses) {
  // Two female meioses per family, four in total: 0.10 × 4 = 0.40 and 0.17 × 4 = 0.68.
  make(true, 3);
  EXPECT_EQ(table(false),
            "location distance xoverrate  nxover   nmei marker\n"
            "  0.000   10.000   10.000     0.40      4  M1\n"
            " 25.000    7.000    7.000     0.28      4  M3\n"
            "Total:    17.000   17.000     0.68      4  M4\n");
  const string head =
      "family   location distance xoverrate nxover  nmei marker\n"
      "FAM1       0.000   10.000   10.000     0.20      2  M1\n"
      "FAM1      25.000    7.000    7.000     0.14      2  M3\n"
      "FAM1     Total:    17.000   17.000     0.34      2  M4\n";
  // Only the FAM1 block is compared.
  EXPECT_EQ(table(true).substr(0, head.size()), head);
}

// Unlinked markers (a fraction of 0.5) keep finite numbers: the map's length.
TEST_F(Ratetables, UnlinkedIntervalIsFinite) {
  // The 5000 cM interval from 10 to 5010 cM saturates at a fraction of 0.5. The table uses the
  // distances instead: 50.17 M × 8 meioses = 401.36.
  make(false, 3, {0, 10, 5010, 5017}, {true, true, true, true});
  EXPECT_EQ(map->theta[0][1], 0.5);
  const string t = table(false);
  EXPECT_EQ(t.find("nan"), string::npos) << t;
  EXPECT_EQ(t.find("inf"), string::npos) << t;
  EXPECT_NE(t.find("Total:  5017.000 5017.000   401.36      8  M4\n"), string::npos) << t;
}

}  // namespace
