// The analyses that MODEL lines of the linear and polynomial allele-sharing
// kinds create, with their weights and file names.

#include <gtest/gtest.h>

#include <sstream>

#include "analyses/asmexp.h"
#include "analyses/asmpoly.h"
#include "analyses/modelweight.h"
#include "distributions/scoredist.h"
#include "distributions/scoredistfull.h"
#include "engine/calc/calcqtl.h"
#include "distributions/scoredistmoments.h"
#include "options/options.h"
#include "tests/options/optionstest.h"

namespace {

// A run never frees its analyses; each test frees the ones it made.
void clearmodels() {
  while (!Model::models.empty()) delete Model::models.back();
}

class Sharinglines : public InWorkdir {
 protected:
  void SetUp() override {
    InWorkdir::SetUp();
    // Clearing here as well as in TearDown keeps Model::models down to this test's analyses, which
    // the size checks rely on.
    clearmodels();
    Distribution::cleanup();
    // Model lines set flags on the global options, such as calcinheritance, multipoint, dpt, qtl
    // and famfiles, so a new Options keeps one test's flags out of the next.
    delete options;
    options = new Options();
    setoptlinenum(3);
  }
  void TearDown() override {
    // Analyses are deleted before the distributions they point at are cleaned up.
    clearmodels();
    Distribution::cleanup();
    InWorkdir::TearDown();
  }
  // Reads the words as the rest of one MODEL line and returns the analysis it added; dynamic_cast
  // gives nullptr when that analysis is not an ASMpoly (an exp line makes an ASMexp).
  ASMpoly* line(const string& words) {
    std::istringstream in(words);
    options->modelline(in);
    return dynamic_cast<ASMpoly*>(Model::models.back());
  }
};

// With no file named, the total table is type, score, ".", weights, ".", point type: "lin" + "all"
// + ".equal" + ".mpt" gives linall.equal.mpt. The family and info tables put "f" and "i" before
// it.
TEST_F(Sharinglines, LinearLineWithDefaults) {
  ASMpoly* a = line("mpt lin all equal");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Model::models.size(), 1u);
  EXPECT_EQ(a->pt, "mpt");
  EXPECT_EQ(a->type, "lin");
  EXPECT_EQ(a->degree, 1u);
  EXPECT_EQ(a->weights->describe(), "equal");
  EXPECT_EQ(a->distribution->describe(), "all");
  EXPECT_EQ(a->totfile.name, "linall.equal.mpt");
  EXPECT_EQ(a->famfile.name, "flinall.equal.mpt");
  EXPECT_EQ(a->infofile.name, "ilinall.equal.mpt");
  EXPECT_EQ(a->famfilegiven, 0);
  // A linear line uses the moments distribution, and an mpt line turns on inheritance and
  // multipoint calculation.
  EXPECT_NE(dynamic_cast<Scoredistmoments*>(a->distribution), nullptr);
  EXPECT_TRUE(options->calcinheritance);
  EXPECT_TRUE(options->multipoint);
  // A second equal line shares the calculator and the distribution.
  ASMpoly* b = line("mpt lin all equal again.mpt");
  EXPECT_EQ(Model::models.size(), 2u);
  EXPECT_EQ(b->distribution, a->distribution);
  EXPECT_EQ(b->totfile.name, "again.mpt");
  EXPECT_EQ(b->famfile.name, "fagain.mpt");
}

// The words come in any order: the first file name is the total table and the second is the family
// table. power:0.5 is described with two decimals.
TEST_F(Sharinglines, PolynomialDegreeWeightsAndFiles) {
  ASMpoly* a = line("tot.out power:0.5 pairs spt poly:2 fam.out");
  EXPECT_EQ(a->type, "poly:2");
  EXPECT_EQ(a->degree, 2u);
  EXPECT_EQ(a->pt, "spt");
  EXPECT_EQ(a->weights->describe(), "power:0.50");
  EXPECT_EQ(a->totfile.name, "tot.out");
  EXPECT_EQ(a->famfile.name, "fam.out");
  EXPECT_EQ(a->famfilegiven, 1);
  // The info table is derived from the total table even when a family table is named.
  EXPECT_EQ(a->infofile.name, "itot.out");
  ASMpoly* b = line("spt poly:4 pairs hodge");
  EXPECT_EQ(b->distribution, a->distribution);
  // The second line's degree 4 shows on the distribution both lines share.
  EXPECT_EQ(static_cast<Scoredist*>(a->distribution)->degree, 4u);
  // The type text "poly:4" goes into the default name as written.
  EXPECT_EQ(b->totfile.name, "poly:4pairs.hodge.spt");
}

// A weight file is described by its file name, and that name goes into the default table name.
TEST_F(Sharinglines, ScoreAndWeightDescriptionsInTheDefaultName) {
  w.write("W.txt", "F1 1\n");
  ASMpoly* a = line("dpt lin homoz weights:W.txt");
  EXPECT_EQ(a->weights->describe(), "W.txt");
  EXPECT_EQ(a->totfile.name, "linhomoz.W.txt.dpt");
  EXPECT_TRUE(options->dpt);
  ASMpoly* b = line("mpt lin ps:1/0.5/0 equal");
  string d = b->distribution->describe();
  // The ps description holds spaces; spacetodot turns them into dots so the table name has none.
  spacetodot(d);
  EXPECT_EQ(b->totfile.name, "lin" + d + ".equal.mpt");
  EXPECT_EQ(b->totfile.name.find(' '), string::npos);
}

// power:0 only warns: the analysis is still made and keeps its power:0.00 description.
TEST_F(Sharinglines, PowerZeroWarnsAndRunsOn) {
  testing::internal::CaptureStderr();
  ASMpoly* a = line("mpt lin all power:0");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING Illegal ASM weights specification (using equal weights) on line 3 in options file\n");
  EXPECT_EQ(a->weights->describe(), "power:0.00");
}

// With famfiles 0 the log lists only the file names each line gives or derives for its total
// table, plus any family table that is named.
TEST_F(Sharinglines, LogListsTheAnalyses) {
  options->famfiles = 0;
  line("mpt lin all equal");
  line("spt lin pairs hodge tot.spt fam.spt");
  testing::internal::CaptureStderr();
  Model::printmodels();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "MODEL mpt lin all equal linall.equal.mpt\n"
            "MODEL spt lin pairs hodge tot.spt fam.spt\n");
}

// The correlation shows in the description as "qtlhe 0.50", and its space becomes a dot in the
// table name.
TEST_F(Sharinglines, QuantitativeScores) {
  ASMpoly* a = line("mpt lin qtlhe corr:0.5 equal");
  EXPECT_EQ(a->distribution->describe(), "qtlhe 0.50");
  EXPECT_EQ(a->totfile.name, "linqtlhe.0.50.equal.mpt");
  EXPECT_TRUE(options->qtl);
  ASMpoly* b = line("mpt lin qtlfamily vc:0.2/0.3/0.1 equal");
  // vc: gives G, A and D in that order. S is none of the given values, so it is compared with
  // DOUBLE_EQ.
  auto* qtl = dynamic_cast<CalcQTL*>(static_cast<Scoredist*>(b->distribution)->calc);
  ASSERT_NE(qtl, nullptr);
  EXPECT_DOUBLE_EQ(qtl->S, 0.4);
  EXPECT_EQ(qtl->G, 0.2);
  EXPECT_EQ(qtl->A, 0.3);
  EXPECT_EQ(qtl->D, 0.1);
  // The qtlfamily default name leaves out the variance components.
  EXPECT_EQ(b->totfile.name, "linqtlfamily.equal.mpt");
  // Other components: another calculator and distribution, whatever the names.
  ASMpoly* c = line("mpt lin qtlfamily vc:0.2/0.3/0.2 equal other.mpt");
  EXPECT_NE(c->distribution, b->distribution);
  ASMpoly* d = line("mpt lin qtlpairs vc:0.1/0.2/0.3/0.4 equal");
  EXPECT_EQ(d->distribution->describe(), "qtlpairs 0.20 0.30 0.40");
  EXPECT_EXIT(line("mpt lin qtlfamily vc:0/0.3/0.1 equal x.mpt"), testing::ExitedWithCode(1),
              fatalonline("Shared variance component must be greater than 0", 3));
  EXPECT_EXIT(line("mpt poly:2 genpairs:x equal"), testing::ExitedWithCode(1),
              fatalonline("Cannot open GENPAIRS weightfile x", 3));
}

// Unreadable weight files and output files that cannot be opened are fatal while the line is read,
// and the message names the line.
TEST_F(Sharinglines, WeightFileErrorsNameTheLine) {
  EXPECT_EXIT(line("mpt lin all weights:none.txt"), testing::ExitedWithCode(1),
              fatalonline("Cannot open ASM weight file none.txt", 3));
  w.write("bad.txt", "F1 one\n");
  EXPECT_EXIT(line("mpt lin all weights:bad.txt"), testing::ExitedWithCode(1),
              fatalonline("Illegal format of ASM weight file bad.txt", 3));
  EXPECT_EXIT(line("mpt lin all equal nodir/t.mpt"), testing::ExitedWithCode(1),
              fatalonline("Cannot open allele sharing model output file nodir/t.mpt", 3));
}

// Every exp line makes an ASMexp with a full distribution. An empty table entry skips the name
// check, and the ps description, which holds its parameters, is not compared.
TEST_F(Sharinglines, ExponentialLinesTakeTheFullDistribution) {
  const struct {
    const char* words;
    const char* pt;
    const char* score;
    const char* weights;
    const char* table;
  } cases[] = {
      {"mpt exp pairs equal", "mpt", "pairs", "equal", "exppairs.equal.mpt"},
      {"spt exp all hodge", "spt", "all", "hodge", "expall.hodge.spt"},
      {"dpt exp homoz power:2", "dpt", "homoz", "power:2.00", "exphomoz.power:2.00.dpt"},
      {"mpt exp robdom equal rd.mpt", "mpt", "robdom", "equal", "rd.mpt"},
      {"mpt exp mnallele equal", "mpt", "mnallele", "equal", "expmnallele.equal.mpt"},
      {"mpt exp ps:1/0.5/0 equal", "mpt", "ps", "equal", ""},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.words);
    options->modelline(in);
    auto* a = dynamic_cast<ASMexp*>(Model::models.back());
    ASSERT_NE(a, nullptr) << c.words;
    EXPECT_EQ(a->pt, c.pt);
    EXPECT_EQ(a->type, "exp");
    EXPECT_EQ(a->weights->describe(), c.weights);
    EXPECT_NE(dynamic_cast<Scoredistfull*>(a->distribution), nullptr);
    if (*c.table) {
      EXPECT_EQ(a->totfile.name, c.table);
    }
    if (string(c.score) != "ps") {
      EXPECT_EQ(a->distribution->describe(), c.score);
    }
  }
  // The dpt case sets options->dpt, and the mpt cases set multipoint.
  EXPECT_TRUE(options->dpt);
  EXPECT_TRUE(options->multipoint);
}

// Analyses kept apart must not write one table; the refusal names both
// lines.
TEST_F(Sharinglines, TwoAnalysesNeverWriteOneTable) {
  // Case 1: power 0.501 and 0.499 are both described as power:0.50, so their default names match.
  // Cases 2 to 4: one line's total or family table has the same name as a table of the other line.
  const struct {
    const char* first;
    const char* second;
    const char* table;
  } cases[] = {
      {"mpt lin all power:0.501", "mpt lin all power:0.499", "linall.power:0.50.mpt"},
      {"mpt exp all equal t.mpt", "mpt lin pairs equal t.mpt", "t.mpt"},
      {"mpt exp all equal t.mpt", "mpt lin pairs equal u.mpt t.mpt", "t.mpt"},
      {"mpt lin all equal t.mpt ft.mpt", "mpt exp all equal ft.mpt", "ft.mpt"},
  };
  for (const auto& c : cases) {
    clearmodels();
    setoptlinenum(3);
    line(c.first);
    setoptlinenum(7);
    EXPECT_EXIT(line(c.second), testing::ExitedWithCode(1),
                fatalonline("Result table " + string(c.table) +
                                " is also written by the analysis of line 3; name the tables apart",
                            7))
        << c.second;
  }
  // Naming the table apart, or a type that changes the default name (exp), lets both lines stand.
  clearmodels();
  line("mpt lin all power:0.501");
  line("mpt lin all power:0.499 other.mpt");
  line("mpt exp all power:0.499");
  EXPECT_EQ(Model::models.size(), 3u);
}

}  // namespace
