#include <gtest/gtest.h>

#include <sstream>

#include "options/options.h"
#include "pedigree/warning.h"
#include "tests/options/optionstest.h"

namespace {

// The eof check fails the test whenever any word of the line is left unread in the stream.
Modelrequest parse(Options& o, const string& words) {
  std::istringstream in(words);
  Modelrequest r = o.parsemodel(in);
  EXPECT_TRUE(in.eof()) << "the MODEL line is consumed whole: " << words;
  return r;
}

class Modelline : public testing::Test {
 protected:
  void SetUp() override { setoptlinenum(3); }
};

TEST_F(Modelline, AlleleSharingLines) {
  Options o;
  Modelrequest r = parse(o, "mpt exp pairs equal");
  EXPECT_EQ(r.pointtype, "mpt");
  EXPECT_EQ(r.kind, "exp");
  EXPECT_EQ(r.name, "exp");
  EXPECT_EQ(r.scoring, "pairs");
  EXPECT_EQ(r.weighting, "equal");
  EXPECT_EQ(r.totfile, "");
  EXPECT_EQ(r.famfile, "");

  // Words may come in any order. The first word no item claims becomes the total file and the
  // second the family file; poly:2 keeps its argument in name, while kind is poly and degree is 2.
  r = parse(o, "tot.out power:-0.5 all spt poly:2 fam.out");
  EXPECT_EQ(r.kind, "poly");
  EXPECT_EQ(r.name, "poly:2");
  EXPECT_EQ(r.degree, 2u);
  EXPECT_EQ(r.weighting, "power");
  EXPECT_EQ(r.power, -0.5);
  EXPECT_EQ(r.totfile, "tot.out");
  EXPECT_EQ(r.famfile, "fam.out");

  r = parse(o, "dpt lin homoz hodge");
  EXPECT_EQ(r.name, "lin");
  EXPECT_EQ(r.degree, 1u);
  EXPECT_EQ(r.weighting, "hodge");

  // Only the first three ps values are compared, three being the fewest ps accepts (ps:0.1/0.2
  // fails in ChecksInOrder).
  r = parse(o, "mpt lin ps:0.1/0.2/0.3/0.4 weights:W.txt");
  EXPECT_EQ(r.scoring, "ps");
  EXPECT_EQ((std::vector<double>(r.ps, r.ps + 3)), (std::vector<double>{0.1, 0.2, 0.3}));
  EXPECT_EQ(r.weighting, "weights");
  EXPECT_EQ(r.weightfile, "W.txt");

  r = parse(o, "mpt exp genpairs:pw.txt equal");
  EXPECT_EQ(r.scoring, "genpairs");
  EXPECT_EQ(r.pairweightfile, "pw.txt");
  EXPECT_FALSE(o.qtl) << "genpairs and ps need no trait values";

  // A word no item claims is a file name, also a misspelt or upper-case one.
  r = parse(o, "mpt exp pairs equal het x nolinkage");
  // x is the first unclaimed word, so het was claimed here without setting het, which the par line
  // with het does set.
  EXPECT_EQ(r.totfile, "x");
  EXPECT_FALSE(r.het);
}

TEST_F(Modelline, PairScoresTakeCorrelationAndVariance) {
  const struct {
    const char* words;
    double corr, var;
  } cases[] = {
      {"mpt exp qtlhe equal", 0, 1},
      {"mpt exp qtlnhe corr:0.5 var:2 equal", 0.5, 2},
      {"mpt exp qtlscore corr:-3 equal", -3, 1},
      {"mpt exp qtlwpc corr:0.5 var:2 equal", 0, 1},  // fixed, whatever the line says
  };
  // The defaults are corr 0 and var 1. qtlwpc keeps them even when the line gives corr: and var:,
  // and each of these scorings turns qtl on.
  for (const auto& c : cases) {
    Options o;
    Modelrequest r = parse(o, c.words);
    EXPECT_EQ(r.corr, c.corr) << c.words;
    EXPECT_EQ(r.var, c.var) << c.words;
    EXPECT_TRUE(o.qtl) << c.words;
  }
}

TEST_F(Modelline, VarianceComponents) {
  const struct {
    const char* words;
    double residual, shared, additive, dominance;
  } cases[] = {
      {"mpt exp qtlfamily vc:0.2/0.3/0.1 equal", 0.4, 0.2, 0.3, 0.1},
      {"mpt exp qtlfamily vc:0.1/0.2/0.3/0.4 equal", 0.1, 0.2, 0.3, 0.4},
      {"mpt exp qtlpairs vc:0.1/0.2/0.3/0.9/0.5 equal", 0.1, 0.2, 0.3, 0.9},  // no sum test
      {"mpt exp qtlpairsncp vc:0.2/0.3/0.5 equal", 0, 0.2, 0.3, 0.5},         // sum exactly 1
      // Adds up to 1.0000000000000002 once read; accepted, and the residual
      // is 0 rather than a tiny negative variance.
      {"mpt exp qtlgenpairsncp vc:0.33/0.56/0.11 equal", 0, 0.33, 0.56, 0.11},
      {"mpt exp qtlfamilyncp vc:0.7/0.2/0.1 equal", 0, 0.7, 0.2, 0.1},
  };
  // With three vc values they are shared, additive and dominance, and the residual is 1 minus
  // their sum (0.2/0.3/0.1 leaves 0.4). With four, the first is the residual; with five, the first
  // four are used. The residual is computed, so it is compared within 1e-15, and EXPECT_GE shows
  // the overshoot of 0.33/0.56/0.11 floored at 0.
  for (const auto& c : cases) {
    Options o;
    Modelrequest r = parse(o, c.words);
    EXPECT_NEAR(r.components[0], c.residual, 1e-15) << c.words;
    EXPECT_GE(r.components[0], 0.0) << c.words;
    EXPECT_EQ(r.components[1], c.shared) << c.words;
    EXPECT_EQ(r.components[2], c.additive) << c.words;
    EXPECT_EQ(r.components[3], c.dominance) << c.words;
    EXPECT_TRUE(o.qtl) << c.words;
  }
}

TEST_F(Modelline, ParametricLines) {
  Options o;
  // pairs and all are claimed on a par line rather than taken as file names; freq and every pen
  // entry stay -1 when neither is given.
  Modelrequest r = parse(o, "mpt par pairs all hlod.out fam.out");
  EXPECT_EQ(r.kind, "par");
  EXPECT_EQ(r.totfile, "hlod.out");
  EXPECT_EQ(r.famfile, "fam.out");
  EXPECT_EQ(r.freq, -1);
  EXPECT_EQ((std::vector<double>(r.pen, r.pen + 5)), (std::vector<double>(5, -1)));

  // Without X only three penetrances are kept and the last two stay -1, even when five are
  // written; with X all five are kept.
  r = parse(o, "mpt par freq:0.01 pen:0/0.5/1");
  EXPECT_EQ(r.freq, 0.01);
  EXPECT_EQ((std::vector<double>(r.pen, r.pen + 5)), (std::vector<double>{0, 0.5, 1, -1, -1}));

  r = parse(o, "mpt par freq:0.01 pen:0/0.5/1/1/1");
  EXPECT_EQ((std::vector<double>(r.pen, r.pen + 5)), (std::vector<double>{0, 0.5, 1, -1, -1}));

  r = parse(o, "spt par X het freq:0.01 pen:0/0.5/1/0.2/0.9");
  EXPECT_TRUE(r.het);
  EXPECT_EQ((std::vector<double>(r.pen, r.pen + 5)), (std::vector<double>{0, 0.5, 1, 0.2, 0.9}));

  r = parse(o, "mpt par X");
  EXPECT_EQ(r.freq, -1);
  EXPECT_EQ((std::vector<double>(r.pen, r.pen + 5)), (std::vector<double>(5, -1)));
  EXPECT_FALSE(o.qtl);
}

TEST_F(Modelline, QuantitativeTraitLines) {
  Options o;
  // Without shared: the shared variance is estimated and shared stays -1; shared:0.2 fixes it and
  // clears estimateshared.
  Modelrequest r = parse(o, "spt varcomp");
  EXPECT_TRUE(o.qtl);
  EXPECT_TRUE(r.estimateshared);
  EXPECT_EQ(r.shared, -1);
  EXPECT_FALSE(r.additive || r.dominant || r.pihat);

  r = parse(o, "spt varcomp additive shared:0.2 pihat");
  EXPECT_FALSE(r.estimateshared);
  EXPECT_TRUE(r.additive);
  EXPECT_FALSE(r.dominant);
  EXPECT_EQ(r.shared, 0.2);
  EXPECT_TRUE(r.pihat);

  r = parse(o, "mpt condlik additive dominant shared:0");
  EXPECT_EQ(r.kind, "condlik");
  EXPECT_TRUE(r.additive && r.dominant);
  EXPECT_EQ(r.shared, 0);
}

TEST_F(Modelline, MarkerAndAssociationLines) {
  Options o;
  Modelrequest r = parse(o, "mpt marker:D1S2 X");
  EXPECT_EQ(r.kind, "marker");
  EXPECT_EQ(r.marker, "D1S2");
  EXPECT_TRUE(r.xlinked);
  EXPECT_EXIT(parse(o, "mpt marker:"), testing::ExitedWithCode(1),
              fatalonline("No marker named after marker: in MODEL line", 3));

  // The assoc defaults are no weight file, estimated frequencies, and waff and wunaff of 0.
  // weights: turns the file on, and datfreq turns estimation off.
  r = parse(o, "spt assoc");
  EXPECT_FALSE(r.useweightfile);
  EXPECT_TRUE(r.estimatefreq);
  EXPECT_EQ(r.waff, 0);
  EXPECT_EQ(r.wunaff, 0);

  r = parse(o, "spt assoc waff:1 wunaff:-1");
  EXPECT_EQ(r.waff, 1);
  EXPECT_EQ(r.wunaff, -1);

  r = parse(o, "spt assoc weights:w.txt waff:2 datfreq controlfile:c.txt patientfile:p.txt");
  EXPECT_TRUE(r.useweightfile);
  EXPECT_EQ(r.weightfile, "w.txt");
  EXPECT_FALSE(r.estimatefreq);
  EXPECT_EQ(r.controlfile, "c.txt");
  EXPECT_EQ(r.patientfile, "p.txt");
  EXPECT_FALSE(o.qtl);
}

// Each marker of a marker: line leaves the map once, whatever its models.
TEST_F(Modelline, MarkerLinesNameTheUnplacedMarkers) {
  // Markers are kept in first-seen order, D1S2 once though three lines name it, and a par line
  // adds none.
  Options o;
  EXPECT_TRUE(o.unknownchromosomemarkers.empty());
  parse(o, "spt par");
  EXPECT_TRUE(o.unknownchromosomemarkers.empty());
  for (const char* line : {"mpt marker:D1S2", "spt marker:D1S2 X", "mpt marker:D2S9 a.out", "dpt marker:D1S2"})
    parse(o, line);
  EXPECT_EQ(o.unknownchromosomemarkers, (std::vector<string>{"D1S2", "D2S9"}));
}

TEST_F(Modelline, FlagsAreNeverReset) {
  Options o;
  parse(o, "spt par");
  // spt par sets calcinheritance. The dpt line then sets multipoint and dpt, and later spt lines
  // leave both set; a marker line on fresh options sets multipoint alone.
  EXPECT_TRUE(o.calcinheritance);
  EXPECT_FALSE(o.multipoint);
  EXPECT_FALSE(o.dpt);
  parse(o, "dpt exp pairs equal");
  EXPECT_TRUE(o.multipoint);
  EXPECT_TRUE(o.dpt);
  parse(o, "spt exp qtlhe equal");
  parse(o, "spt exp pairs equal");
  EXPECT_TRUE(o.multipoint);
  EXPECT_TRUE(o.dpt);
  EXPECT_TRUE(o.qtl);

  Options m;
  parse(m, "mpt marker:a");
  EXPECT_TRUE(m.multipoint);
  EXPECT_FALSE(m.dpt);
}

// Each faulty line draws the message of the first check it fails.
TEST_F(Modelline, ChecksInOrder) {
  const string points = "mpt, spt and dpt";
  const string kinds = "exp, lin, poly, par, varcomp, condlik, marker and assoc";
  const string scorings =
      "pairs, all, homoz, robdom, mnallele, ps, qtlwpc, genpairs, qtlhe, qtlnhe, qtlscore, "
      "qtlpairs, qtlpairsncp, qtlgenpairsncp, qtlfamily and qtlfamilyncp";
  const string weightings = "equal, power, hodge and weights";
  // The order shows in the cases: poly:0 fails its range before the missing point type is noticed.
  // Upper-case MPT counts as no point type, and three unclaimed words overflow the two file names.
  // vc values are range-checked even under pairs. 0.5000001 tips the sum over 1 where
  // 1.0000000000000002 passes, and X makes pen need five values.
  const struct {
    string words, message;
  } cases[] = {
      {"", "Exactly one of " + points + " must be specified in MODEL line."},
      {"MPT exp pairs equal", "Exactly one of " + points + " must be specified in MODEL line."},
      {"poly:0 exp", "Value 0 too low for poly (min is 1)"},
      {"mpt mpt exp", "Keyword mpt used twice."},
      {"mpt spt exp", "At most one of " + points + " must be specified in MODEL line."},
      {"mpt a b c", "Exactly one of " + kinds + " must be specified in MODEL line."},
      {"mpt exp lin pairs equal", "At most one of " + kinds + " must be specified in MODEL line."},
      {"mpt poly:101 pairs equal", "Value 101 too high for poly (max is 100)"},
      {"mpt par a b c", "Too many filenames, or unknown options given in MODEL line"},
      {"mpt exp a b c", "Too many filenames, or unknown options given in MODEL line"},
      {"mpt exp equal", "Exactly one of " + scorings + " must be specified in MODEL line."},
      {"mpt exp pairs all", "At most one of " + scorings + " must be specified in MODEL line."},
      {"mpt exp qtlpairs", "vc: option must be used with the qtlpairs scoring function"},
      {"mpt exp qtlfamilyncp equal", "vc: option must be used with the qtlfamilyncp scoring function"},
      {"mpt exp qtlfamily vc:0.2/0.3/0.6", "Sum of variance components is greater than 1"},
      {"mpt exp qtlfamily vc:0.2/0.3/0.5000001 equal", "Sum of variance components is greater than 1"},
      {"mpt exp qtlfamily vc:0.2/0.3 equal", "Too few arguments to vc"},
      {"mpt exp qtlpairs vc:0.2 equal", "Too few arguments to vc"},
      {"mpt exp ps:0.1/0.2 equal", "Too few arguments to ps"},
      {"mpt exp pairs vc:0.5/nan/0.1 equal", "Value nan is not a number for vc (min is 0, max is 1)"},
      {"mpt exp pairs", "Exactly one of " + weightings + " must be specified in MODEL line."},
      {"mpt lin pairs equal hodge", "At most one of " + weightings + " must be specified in MODEL line."},
      {"mpt exp pairs power:100001", "Value 100001 too high for power (max is 100000)"},
      {"mpt par freq:0.01",
       "Either specify both frequendy and penetrance in MODEL line, or neither"},
      {"mpt par pen:0/0.5/1", "Either specify both frequendy and penetrance in MODEL line, or neither"},
      {"mpt par X freq:0.01 pen:0/0.5/1", "Too few arguments to pen"},
      {"mpt par freq:0.01 pen:0/0.5", "Too few arguments to pen"},
      {"mpt par freq:0.01 pen:0/1.5/1", "Value 1.5 too high for pen (max is 1)"},
      {"mpt varcomp shared:0.2", "Either additive or dominant must be given or shared variance not fixed"},
      {"spt condlik shared:0.2 pihat",
       "Either additive or dominant must be given or shared variance not fixed"},
      {"spt assoc waff:-10001", "Value -10001 too low for waff (min is -10000)"},
  };
  // Each case runs in a fresh Options in its own child process, and the anchored pattern requires
  // the message to be all of the error output.
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          Options o;
          parse(o, c.words);
        },
        testing::ExitedWithCode(1), "^" + literal("ERROR " + c.message + " on line 3 in options file\n") + "$")
        << c.words;
  }
}

TEST_F(Modelline, ReadLineReadsTheWeightFile) {
  Options o;
  std::istringstream in("mpt exp genpairs:w.txt equal");
  // modelline does more than parsemodel: it opens the GENPAIRS weight file named on the line, so a
  // missing w.txt ends the run with status 1.
  EXPECT_EXIT(o.modelline(in), testing::ExitedWithCode(1),
              "^" + literal("ERROR Cannot open GENPAIRS weightfile w.txt on line 3 in options file\n") + "$");
}

}  // namespace
