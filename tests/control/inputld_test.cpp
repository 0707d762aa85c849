/*
 * Checks the LINKAGE-style input readers. It covers the line helpers getnextline and readnumeric,
 * readdattext filling a Control, a Linkagestate, the options and the trait from a locus file, and
 * readpretext turning pedigree lines into families. Most locus cases start from datlines, change
 * one or two lines, and then check the stored fields or the exact ERROR text with exit code 1.
 * readdattext runs first on each Control and Linkagestate, because readpretext then relies on the
 * marker counts and the used-marker order it left. A later file pair is read with index 1, which
 * adds a second set of frequencies or a second population of families.
 */
#include "control/inputld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "control/control.h"
#include "control/trait.h"
#include "tests/control/controltest.h"

namespace {

// Trait locus first, then three markers of four alleles each, 10 cM apart.
const std::vector<std::string> datlines = {
    "4 0 0 5",
    "0 0.0 0.0 0",
    "1 2 3 4",
    "1 2",
    "0.999 0.001",
    "1",
    "0.0 0.0 1.0",
    "3 4 # M1",
    "0.25 0.25 0.25 0.25",
    "3 4 # M2",
    "0.1 0.2 0.3 0.4",
    "3 4 # M3",
    "0.25 0.25 0.25 0.25",
    "0 0",
    "0.0 10.0 10.0",
    "1 0.1 0.45",
};

// Returns datlines joined, with the 1-based file line lineno replaced by text, so a case uses the
// same line number the error messages print. For example, datwith(15, ...) changes datlines[14],
// the distance line. lineno must lie between 1 and datlines.size(), since the index is not
// checked.
std::string datwith(int lineno, const std::string& text) {
  std::vector<std::string> lines = datlines;
  lines[lineno - 1] = text;
  return joinlines(lines);
}

// Haldane map function from centimorgans to a recombination fraction. 10 cM gives (1 - e^-0.2) / 2
// ≈ 0.0906, and large distances approach 0.5. It is the expected theta wherever distances are
// given in cM.
double haldanetheta(double cm) { return (1 - std::exp(-2 * cm / 100)) / 2; }

// Three names for one fixture, so every test gets DriverTest's setup and the results group by
// subject.
typedef DriverTest LocusFile;
typedef DriverTest PedigreeFile;
typedef DriverTest LineHelpers;

// A line of 150000 characters must come back whole from one call, and n must rise by one per line
// read, so it is 2 after two calls.
TEST_F(LineHelpers, LinesOfAnyLengthAreReadWhole) {
  const std::string longline(150000, 'x');
  std::istringstream file(longline + "\nshort\n");
  unsigned long n = 0;
  std::istringstream line;
  getnextline(file, n, line);
  std::string word;
  line >> word;
  EXPECT_EQ(word.size(), 150000u);
  getnextline(file, n, line);
  line >> word;
  EXPECT_EQ(word, "short");
  EXPECT_EQ(n, 2u);
}

TEST_F(LineHelpers, ReadingPastTheEndStops) {
  // A last line with its newline leaves one empty line to read.
  std::istringstream file("a\n");
  unsigned long n = 0;
  std::istringstream line;
  getnextline(file, n, line);
  getnextline(file, n, line);
  // The second call, made after the final newline, succeeds with an empty line instead of failing.
  EXPECT_EQ(line.str(), "");
  // The third call finds no text at all and exits with code 1. The message names the line it
  // tried, here n + 1 = 3.
  EXPECT_EXIT(getnextline(file, n, line), testing::ExitedWithCode(1),
              "^ERROR Datafile input 3: Unable to read line\n$");
}

TEST_F(LineHelpers, ReadNumeric) {
  struct Case {
    std::string text;
    bool ok;
    double value;
  };
  // -1 standing last reads as nothing; a number cut short ("1e", "-") or out
  // of range is no number at all.
  const std::vector<Case> cases = {
      {"2.5", true, 2.5},  {" 7 rest", true, 7},  {"-1 0", true, -1},  {"-1", false, 0},
      {"", false, 0},      {"abc", false, 0},     {"1e", false, 0},    {"-", false, 0},
      {"1e999", false, 0},
  };
  // Each case reads from its own stream. A readable case must give the exact value. An unreadable
  // one must exit with code 1 and print ERROR followed by the message, which carries the case text
  // so each failure can be told apart.
  for (const Case& c : cases) {
    std::istringstream line(c.text);
    if (c.ok) {
      double v;
      readnumeric(v, line, "bad");
      EXPECT_EQ(v, c.value) << c.text;
    } else {
      double v;
      EXPECT_EXIT(readnumeric(v, line, "bad " + c.text), testing::ExitedWithCode(1),
                  "^ERROR bad " + literal(c.text) + "\n$")
          << c.text;
    }
  }
  // Two reads share one stream. The first takes 4 into an unsigned long and stops before " x", so
  // the second meets x and exits with its own message.
  std::istringstream line("4 x");
  unsigned long u;
  readnumeric(u, line, "first");
  EXPECT_EQ(u, 4u);
  EXPECT_EXIT(readnumeric(u, line, "second"), testing::ExitedWithCode(1), "^ERROR second\n$");
}

TEST_F(LocusFile, FirstFileMakesMapAndTrait) {
  Control c{Control::Noinput()};
  Linkagestate s;
  readdattext(c, s, joinlines(datlines));
  EXPECT_EQ(s.nfilemarkers, 3u);
  EXPECT_EQ(s.nused, 3u);
  EXPECT_EQ(s.markerorder, (std::vector<unsigned long>{1, 2, 3}));
  EXPECT_FALSE(options->sexlinked);
  EXPECT_FALSE(options->sexspecific);
  ASSERT_EQ(c.nmarkers, 3u);
  EXPECT_EQ(c.markername, (std::vector<std::string>{"M1", "M2", "M3"}));
  EXPECT_EQ(c.nalleles, (std::vector<unsigned long>{4, 4, 4}));
  EXPECT_EQ(c.freq[0][1], (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
  // The trait was named first: the first distance (0.0) is the trait's.
  EXPECT_NEAR(c.theta[0][0], haldanetheta(10), 1e-15);
  // The second 10.0 lies between M2 and M3, so the next interval is haldanetheta(10) as well.
  EXPECT_NEAR(c.theta[0][1], haldanetheta(10), 1e-15);
  ASSERT_NE(trait, nullptr);
  EXPECT_EQ(trait->freq, 0.999);
  EXPECT_EQ(trait->nclasses, 1u);
  EXPECT_FALSE(trait->sexlinked);
  EXPECT_EQ(trait->penetrance[0][2], 1.0);
}

// With unit 1, distances are read as recombination fractions. The order 2 1 3 4 puts the trait
// between the loci of marker 1 and marker 2, so the fractions on each side, 0.1 and 0.2, merge as
// r1 + r2 - 2 r1 r2 = 0.3 - 0.04 = 0.26. The following interval keeps 0.3.
TEST_F(LocusFile, OrderLineChoosesMarkersAndCombinesAroundTheTrait) {
  // Trait between markers 1 and 2, distances as recombination fractions.
  options->unit = 1;
  Control c{Control::Noinput()};
  Linkagestate s;
  std::vector<std::string> lines = datlines;
  lines[2] = "2 1 3 4";
  lines[14] = "0.1 0.2 0.3";
  readdattext(c, s, joinlines(lines));
  ASSERT_EQ(c.nmarkers, 3u);
  EXPECT_DOUBLE_EQ(c.theta[0][0], 0.1 + 0.2 - 2 * 0.1 * 0.2);
  EXPECT_DOUBLE_EQ(c.theta[0][1], 0.3);
}

// The order 4 2 uses loci 4 and 2, that is markers 3 then 1. Marker 2's lines hold a non-marker
// type and an unreadable frequency line, so reading them would exit. The single distance 20.0 lies
// between M3 and M1, because only used markers get distances.
TEST_F(LocusFile, MarkersOffTheOrderLineAreSkippedUnread) {
  Control c{Control::Noinput()};
  Linkagestate s;
  std::vector<std::string> lines = datlines;
  lines[2] = "4 2";
  lines[9] = "1 2 # an affection locus, never looked at";
  lines[10] = "not a frequency";
  lines[14] = "20.0";
  readdattext(c, s, joinlines(lines));
  EXPECT_EQ(s.markerorder, (std::vector<unsigned long>{3, 1}));
  EXPECT_EQ(c.markername, (std::vector<std::string>{"M3", "M1"}));
  EXPECT_NEAR(c.theta[0][0], haldanetheta(20), 1e-15);
  // markerused gives a file marker's position in the used order. Marker 1 comes second (index 1),
  // and the unused marker 2 yields the largest unsigned long.
  EXPECT_EQ(Control::markerused(1, s.markerorder, s.nused), 1u);
  EXPECT_EQ(Control::markerused(2, s.markerorder, s.nused), static_cast<unsigned long>(-1));
}

// After the type and allele count, one word is skipped and the next is taken as the name, as with
// # M1 and << D3. A lone word such as D2 is only the skipped word, so the name is generated as M
// followed by the marker number.
TEST_F(LocusFile, MarkerNames) {
  Control c{Control::Noinput()};
  Linkagestate s;
  std::vector<std::string> lines = datlines;
  lines[7] = "3 4";          // no name: generated
  lines[9] = "3 4 D2";       // the first word after the count is a comment mark
  lines[11] = "3 4 << D3";
  readdattext(c, s, joinlines(lines));
  EXPECT_EQ(c.markername, (std::vector<std::string>{"M1", "M2", "D3"}));
}

TEST_F(LocusFile, DistancesZeroAndBeyond1000cMAreWarned) {
  Control c{Control::Noinput()};
  Linkagestate s;
  testing::internal::CaptureStderr();
  readdattext(c, s, datwith(15, "0.0 0 1200"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING Distance between two markers set to 0 in datfile!\n"
            "WARNING Distance between two markers greater than 1000cM in datfile, set to 1000cM!\n");
  EXPECT_EQ(c.theta[0][0], 0.0);
  EXPECT_DOUBLE_EQ(c.theta[0][1], haldanetheta(1000));
}

TEST_F(LocusFile, SexLinkedTraitHasMaleRows) {
  Control c{Control::Noinput()};
  Linkagestate s;
  readdattext(c, s,
              joinlines({"3 0 1 5", "0 0.0 0.0 0", "2 3", "1 2", "0.99 0.01", "2", "0.0 0.5 1.0",
                         "0.0 1.0", "0.1 0.6 0.9", "0.2 0.8", "3 2 # A", "0.5 0.5", "3 3 # B",
                         "0.2 0.3 0.5", "0 0", "10.0", "1 0.1 0.45"}));
  EXPECT_TRUE(options->sexlinked);
  ASSERT_NE(trait, nullptr);
  EXPECT_TRUE(trait->sexlinked);
  ASSERT_EQ(trait->nclasses, 4u);
  const double want[4][3] = {{0, 0.5, 1}, {0, 1, 0}, {0.1, 0.6, 0.9}, {0.2, 0.8, 0}};
  for (int r = 0; r < 4; r++)
    for (int k = 0; k < 3; k++) EXPECT_EQ(trait->penetrance[r][k], want[r][k]) << r << " " << k;
}

TEST_F(LocusFile, SexDifferenceReadsMaleAndFemaleMaps) {
  Control c{Control::Noinput()};
  Linkagestate s;
  std::vector<std::string> lines = datlines;
  lines[2] = "2 3 4";
  lines[13] = "1 0";
  lines[14] = "20.0 20.0";
  lines.insert(lines.begin() + 15, "10.0 10.0");
  readdattext(c, s, joinlines(lines));
  EXPECT_TRUE(options->sexspecific);
  EXPECT_NEAR(c.theta[1][0], haldanetheta(20), 1e-15);
  EXPECT_NEAR(c.theta[2][0], haldanetheta(10), 1e-15);
  EXPECT_NEAR(c.markerpos[0][1], 15, 1e-9);
}

// The sex-difference type (or SEXSPECIFIC) says how many distance lines
// there are; the program line after them is read unparsed, and a file may
// end before it. Four markers after the trait locus: a program line of three
// numbers cannot pass for the female distances of four.
TEST_F(LocusFile, DistanceLinesFollowTheSexDifferenceType) {
  const std::vector<std::string> head = {
      "5 0 0 5", "0 0.0 0.0 0", "1 2 3 4 5", "1 2", "0.999 0.001", "1", "0.0 0.0 1.0",
      "3 4 # M1", "0.25 0.25 0.25 0.25", "3 4 # M2", "0.25 0.25 0.25 0.25",
      "3 4 # M3", "0.25 0.25 0.25 0.25", "3 4 # M4", "0.25 0.25 0.25 0.25"};
  const std::string male = "0.0 10.0 10.0 10.0", female = "0.0 5.0 5.0 5.0", program = "1 0.1 0.45";
  struct Case {
    const char* name;
    std::string sexdifference;  // line 16
    bool sexspecific;           // SEXSPECIFIC on in the options
    std::vector<std::string> rest;
    std::string error;  // empty: read
  };
  const std::string maleonly = "Input datafile 18: Unable to read intermarker distance number 3";
  const std::vector<Case> cases = {
      {"male, female and program line", "2 0", false, {male, female, program}, ""},
      {"SEXSPECIFIC on", "0 0", true, {male, female, program}, ""},
      {"ends after the female line", "2 0", false, {male, female}, ""},
      {"blank lines after the female line", "2 0", false, {male, female, "", "  ", ""}, ""},
      {"sex-averaged with a program line", "0 0", false, {male, program}, ""},
      {"sex-averaged without a program line", "0 0", false, {male}, ""},
      {"only a male line", "2 0", false, {male, program}, maleonly},
      {"only a male line, SEXSPECIFIC on", "0 0", true, {male, program}, maleonly},
  };
  // SEXSPECIFIC is set before each read because the reader can switch it on, and a case must not
  // inherit the previous value.
  for (const Case& k : cases) {
    Control c{Control::Noinput()};
    Linkagestate s;
    options->sexspecific = k.sexspecific;
    std::vector<std::string> lines = head;
    lines.push_back(k.sexdifference);
    lines.insert(lines.end(), k.rest.begin(), k.rest.end());
    if (!k.error.empty()) {
      EXPECT_EXIT(readdattext(c, s, joinlines(lines)), testing::ExitedWithCode(1),
                  "^" + literal("ERROR " + k.error + "\n") + "$")
          << k.name;
      continue;
    }
    readdattext(c, s, joinlines(lines));
    // Two distance lines were read exactly when the second extra line is the female one. The
    // option must then end up on, with theta[1] from 10 cM and theta[2] from 5 cM. Otherwise only
    // theta[0] is filled, from the male line, and blank trailing lines change nothing.
    const bool twolines = k.rest.size() > 1 && k.rest[1] == female;
    EXPECT_EQ(options->sexspecific, twolines) << k.name;
    for (int j = 0; j < 3; j++) {
      if (twolines) {
        EXPECT_NEAR(c.theta[1][j], haldanetheta(10), 1e-15) << k.name;
        EXPECT_NEAR(c.theta[2][j], haldanetheta(5), 1e-15) << k.name;
      } else {
        EXPECT_NEAR(c.theta[0][j], haldanetheta(10), 1e-15) << k.name;
      }
    }
  }
}

// A file read with index 1 is parsed only up to its last marker's frequency line. Its first seven
// lines and its marker names go unchecked. Its frequencies are rescaled to sum 1, so 0.5 × 4
// becomes 0.25 each and 1 0 0 1 becomes 0.5 0 0 0.5. freq[0] and the trait keep what the first
// file set.
TEST_F(LocusFile, LaterFilesAddTheirFrequencies) {
  Control c{Control::Noinput()};
  Linkagestate s;
  readdattext(c, s, joinlines(datlines));
  // Only up to the last marker locus; its own trait lines are skipped.
  readdattext(c, s,
              joinlines({"9 9 9 9", "x", "y", "z", "w", "v", "penetrances ignored", "3 4 # M1",
                         "0.5 0.5 0.5 0.5", "3 4 # other name", "1 0 0 1", "3 4", "0.5 0.25 0.125 0.125"}),
              1);
  ASSERT_EQ(c.freq.size(), 2u);
  EXPECT_EQ(c.freq[1][0], (std::vector<double>{0.25, 0.25, 0.25, 0.25}));
  EXPECT_EQ(c.freq[1][1], (std::vector<double>{0.5, 0, 0, 0.5}));
  EXPECT_EQ(c.freq[1][2], (std::vector<double>{0.5, 0.25, 0.125, 0.125}));
  EXPECT_EQ(c.freq[0][0], (std::vector<double>{0.25, 0.25, 0.25, 0.25}));
  EXPECT_EQ(trait->freq, 0.999);
}

TEST_F(LocusFile, LaterFileMustKeepTheAlleleCounts) {
  Control c{Control::Noinput()};
  Linkagestate s;
  readdattext(c, s, joinlines(datlines));
  EXPECT_EXIT(readdattext(c, s,
                          joinlines({"", "", "", "", "", "", "", "3 4 # M1", "1 1 1 1", "3 3 # M2",
                                     "1 1 1", "3 4 # M3", "1 1 1 1"}),
                          1),
              testing::ExitedWithCode(1),
              "^ERROR Input datafile 10: Marker M2 has 3 alleles, but 4 in the first locus data "
              "file\n$");
}

TEST_F(LocusFile, FaultsStopWithTheirLine) {
  struct Case {
    int line;
    std::string text, message;
  };
  const std::vector<Case> cases = {
      {1, "1 0 0 5", "Input datafile 1: invalid number of markers (0)"},
      {1, "0 0 0 5", "Input datafile 1: invalid number of markers (-1)"},
      {1, "", "Input datafile 1: Unable to to read number of markers"},
      {1, "4 0", "Input datafile 1: Unable to read sexlinked flag"},
      {1, "4 0 2 5", "Input datafile 1: sex-linked flag must be either 0 or 1"},
      {1, "4 0 -1 5", "Input datafile 1: sex-linked flag must be either 0 or 1"},
      {3, "0 2 3 4", "Input datafile 3: Do not include disease locus (locus 1) in list of markers to analyse"},
      {3, "2 3 4 5", "Input datafile 3: More markers to use than specified in line 1"},
      {3, "2 6", "Input datafile 3: Illegal marker number 6"},
      {3, "1 2 3 4 % all of them", "Input datafile 3: Unable to read which markers to use"},
      {3, "2 3 2", "Input datafile 3: Locus 2 appears more than once in list of markers to analyse"},
      {3, "1", "Input datafile 3: No marker to analyse in list of markers to analyse"},
      {5, "1.5 0.001", "Input datafile 5: Invalid prevelance (disease gene freq. = 1.5)"},
      {5, "x", "Input datafile 5: Unable to read disease gene freq"},
      {6, "", "Input datafile 6: Unable to read number of liability classes"},
      {6, "0", "Input datafile 6: Invalid number of liability classes (0)"},
      {7, "0.0 -0.1 1.0", "Input datafile 7: Invalid penetrance"},
      {7, "0.0 0.0", "Input datafile 7: Unable to read penetrance number 0"},
      {7, "0.0 0.0 1e", "Input datafile 7: Unable to read penetrance number 0"},
      {8, "1 4 # M1", "Input datafile 8: Unknown marker type 1"},
      {8, "3", "Input datafile 8: Unable to read penetrance"},
      {8, "3 0 # M1", "Input datafile 8: Invalid number of alleles (0) for marker M1"},
      {9, "0.25 0.25 1.25 0.25", "Input datafile 9: Invalid allele frequency for marker M1"},
      {9, "0.25 0.25 0.25", "Input datafile 9: Unable to read allele frequency for marker M1"},
      {14, "", "Input datafile 14: Unable to read sex-difference type"},
      {15, "", "Input datafile 15: Unable to read distance from disease locus to first marker"},
      {15, "0.0 -2 10.0", "Input datafile 15: Negative distance between markers: -2.0000"},
      {15, "0.0 10.0", "Input datafile 15: Unable to read intermarker distance number 2"},
      // -1 standing last reads as nothing, so it is unreadable, not negative.
      {15, "0.0 10.0 -1", "Input datafile 15: Unable to read intermarker distance number 2"},
  };
  // A new Control and Linkagestate per case, so no earlier read leaves state behind.
  for (const Case& k : cases) {
    Control c{Control::Noinput()};
    Linkagestate s;
    EXPECT_EXIT(readdattext(c, s, datwith(k.line, k.text)), testing::ExitedWithCode(1),
                "^" + literal("ERROR " + k.message + "\n") + "$")
        << k.text;
  }
}

TEST_F(LocusFile, FileEndingEarly) {
  Control c{Control::Noinput()};
  Linkagestate s;
  std::vector<std::string> lines(datlines.begin(), datlines.end() - 1);
  std::string text = joinlines(lines);
  text.pop_back();  // the last distance line without its newline
  EXPECT_EXIT(readdattext(c, s, text), testing::ExitedWithCode(1),
              "^ERROR Datafile input 16: Unable to read line\n$");
}

// Two markers A (4 alleles) and B (2 alleles); the trait is not named.
const std::string twomarkers = joinlines({"3 0 0 5", "0 0.0 0.0 0", "2 3", "1 2", "0.99 0.01",
                                          "1", "0 0 1", "3 4 # A", "0.25 0.25 0.25 0.25",
                                          "3 2 # B", "0.5 0.5", "0 0", "10.0", "1 0.1 0.45"});

// A pedigree line holds family, person, father, mother, sex, status, then two alleles per marker.
// A new family starts each time the family id changes, so f1 after f2 becomes a third family.
// Blank lines and words after the last allele are passed over. Anything written to stderr is
// captured and dropped.
TEST_F(PedigreeFile, FamiliesFollowTheFamilyColumn) {
  Control c{Control::Noinput()};
  Linkagestate s;
  readdattext(c, s, twomarkers);
  testing::internal::CaptureStderr();
  readpretext(c, s,
              "f1 1 0 0 1 1  1 2  1 2\n"
              "f1 2 0 0 2 1  3 4  1 1\n"
              "\n"
              "f1 3 1 2 1 2  1 3  1 2   extra words are ignored\n"
              "f2 1 0 0 1 2  0 3  2 2\n"
              "f1 9 0 0 2 2  4 4  1 2\n");
  testing::internal::GetCapturedStderr();
  std::vector<Family*> fams = familylist(c.readfamilies);
  ASSERT_EQ(fams.size(), 3u);
  EXPECT_EQ(fams[0]->id, "f1");
  EXPECT_EQ(fams[1]->id, "f2");
  EXPECT_EQ(fams[2]->id, "f1");
  Person* child = fams[0]->findperson("3");
  ASSERT_NE(child, nullptr);
  // Sex 1 in the file is stored as 0 and sex 2 as 1, as fams[2] confirms.
  EXPECT_EQ(child->sex, 0);
  EXPECT_EQ(child->dstat, dsaffected);
  EXPECT_EQ(child->father, fams[0]->findperson("1"));
  EXPECT_EQ(child->mother, fams[0]->findperson("2"));
  EXPECT_EQ(child->a1, (std::vector<int>{1, 1}));
  EXPECT_EQ(child->a2, (std::vector<int>{3, 2}));
  EXPECT_EQ(child->qtl, MISSING);
  // 0 3 leaves marker A untyped; B is typed.
  Person* single = fams[1]->first;
  EXPECT_EQ(single->typed, (std::vector<int>{0, 1}));
  EXPECT_TRUE(single->genotyped);
  EXPECT_EQ(fams[2]->first->sex, 1);
}

TEST_F(PedigreeFile, GenotypedFollowsTheUsedMarkers) {
  Control c{Control::Noinput()};
  Linkagestate s;
  std::string dat = twomarkers;
  dat.replace(dat.find("\n2 3\n"), 5, "\n3\n");  // only marker B
  readdattext(c, s, dat);
  testing::internal::CaptureStderr();
  // Marker A is not used: anything goes in its columns.
  readpretext(c, s,
              "f 1 0 0 1 2  -5 99  0 0\n"
              "f 2 0 0 2 2  1 1  1 2\n"
              "f 3 1 2 1 2  1 1  0 0\n");
  testing::internal::GetCapturedStderr();
  Family* f = c.readfamilies;
  EXPECT_FALSE(f->findperson("1")->genotyped);
  EXPECT_TRUE(f->findperson("2")->genotyped);
  EXPECT_FALSE(f->findperson("3")->genotyped);
  EXPECT_EQ(f->findperson("2")->a2, (std::vector<int>{2}));
}

// Once a trait file is named, qtl is looked up in traitvalues by person id. The map is filled
// directly here, and p2, having no entry, stays MISSING.
TEST_F(PedigreeFile, TraitValuesByPersonName) {
  Control c{Control::Noinput()};
  Linkagestate s;
  readdattext(c, s, twomarkers);
  options->traitfile.setname("values.txt");
  c.traitvalues["p1"] = 1.5;
  readpretext(c, s, "f p1 0 0 1 1 1 2 1 2\ng p2 0 0 1 1 1 2 1 2\n");
  EXPECT_EQ(c.readfamilies->first->qtl, 1.5);
  EXPECT_EQ(c.readfamilies->next->first->qtl, MISSING);
}

// The index passed to readpretext becomes the family's population. The same text read under 0 and
// then 1 gives two families with id 7.
TEST_F(PedigreeFile, PopulationIsTheFilePair) {
  Control c{Control::Noinput()};
  Linkagestate s;
  readdattext(c, s, twomarkers);
  readpretext(c, s, "7 1 0 0 1 1 1 2 1 2\n");
  readpretext(c, s, "7 1 0 0 1 1 1 2 1 2\n", 1);
  std::vector<Family*> fams = familylist(c.readfamilies);
  ASSERT_EQ(fams.size(), 2u);
  EXPECT_EQ(fams[0]->population, 0u);
  EXPECT_EQ(fams[1]->population, 1u);
}

// Sex-linked data with two classes has four penetrance rows, and the row is 2 × (class - 1) + 1
// for a male or + 0 for a female. Class 2 male gives 3, class 2 female gives 2, and class 1 male
// gives 1.
TEST_F(PedigreeFile, LiabilityRowsFollowSexWithSexLinkedData) {
  Control c{Control::Noinput()};
  Linkagestate s;
  readdattext(c, s,
              joinlines({"2 0 1 5", "0 0.0 0.0 0", "2", "1 2", "0.99 0.01", "2", "0 0.5 1",
                         "0 1", "0.1 0.6 0.9", "0.2 0.8", "3 2 # A", "0.5 0.5", "0", "",
                         "1 0.1 0.45"}));
  readpretext(c, s, "f m 0 0 1 2 2 1 1\ng w 0 0 2 2 2 1 2\nh x 0 0 1 2 1 1 1\n");
  std::vector<Family*> fams = familylist(c.readfamilies);
  ASSERT_EQ(fams.size(), 3u);
  EXPECT_EQ(fams[0]->first->liability, 3u);
  EXPECT_EQ(fams[1]->first->liability, 2u);
  EXPECT_EQ(fams[2]->first->liability, 1u);
}

// With one class there is no liability column, but sex still picks the row: male 2 × 0 + 1 = 1 and
// female 0.
TEST_F(PedigreeFile, OneClassNeedsNoLiabilityColumn) {
  Control c{Control::Noinput()};
  Linkagestate s;
  readdattext(c, s,
              joinlines({"2 0 1 5", "0 0.0 0.0 0", "2", "1 2", "0.99 0.01", "1", "0 0.5 1",
                         "0 1", "3 2 # A", "0.5 0.5", "0", "", "1 0.1 0.45"}));
  readpretext(c, s, "f m 0 0 1 2 1 1\ng w 0 0 2 2 1 2\n");
  EXPECT_EQ(c.readfamilies->first->liability, 1u);
  EXPECT_EQ(c.readfamilies->next->first->liability, 0u);
}

// twoclasses has two classes and no sex linkage, so its lines carry a liability column before A's
// alleles. A -1 in the last column counts as unreadable, while elsewhere it is an illegal allele.
// Liability values are reported minus one, so 0 becomes -1 and 3 becomes 2. Ids over 1000
// characters are echoed by their first 20. Messages about allele values and classes carry no line
// prefix.
TEST_F(PedigreeFile, FaultsStop) {
  const std::string twoclasses = joinlines({"2 0 0 5", "0 0.0 0.0 0", "2", "1 2", "0.99 0.01",
                                            "2", "0 0.5 1", "0.1 0.6 0.9", "3 4 # A",
                                            "0.25 0.25 0.25 0.25", "0", "", "1 0.1 0.45"});
  struct Case {
    std::string dat, pre, message;
  };
  const std::vector<Case> cases = {
      {twomarkers, "f1\nf1 2 0 0 2 1 1 2 1 2\n", "Prefile input 1: Unable to read sex"},
      {twomarkers, "f1 1 0 0 1 1 1 2 1 2\n\n\nf1 2 0 0 2 1 3\n",
       "Prefile input 2: Unable to read second allele for marker number 1"},
      {twomarkers, "f1 1 0 0 1 x 1 2 1 2\n", "Prefile input 1: Unable to read disease status"},
      {twomarkers, "f1 1 0 0 1 1 1 2 1\n",
       "Prefile input 1: Unable to read second allele for marker number 2"},
      {twomarkers, "f1 1 0 0 1 1 1 2 x 1\n",
       "Prefile input 1: Unable to read first allele for marker number 2"},
      {twomarkers, "f1 1 0 0 1 1 1x 2 1 2\n",
       "Prefile input 1: Unable to read second allele for marker number 1"},
      {twomarkers, "f1 1 0 0 1 1 99999999999 2 1 2\n",
       "Prefile input 1: Unable to read first allele for marker number 1"},
      {twomarkers, "f1 1 0 0 1 1 1 2 1 -\n",
       "Prefile input 1: Unable to read second allele for marker number 2"},
      // A -1 standing last counts as unreadable.
      {twomarkers, "f1 1 0 0 1 1 1 2 1 -1\n",
       "Prefile input 1: Unable to read second allele for marker number 2"},
      {twomarkers, "f1 1 0 0 1 1 1 2 1 -1 \t\n",
       "Prefile input 1: Unable to read second allele for marker number 2"},
      {twomarkers, "f1 1 0 0 1 1 1 2 -1 1\n", "Illegal allele value -1 for marker number 2"},
      {twomarkers, "f1 1 0 0 1 1 5 2 1 2\n", "Illegal allele value 5 for marker number 1"},
      {twomarkers, "f1 1 0 0 1 1 1 2 1 3\n", "Illegal allele value 3 for marker number 2"},
      {twomarkers, "f1 1 0 0 1 1 1 -2 1 2\n", "Illegal allele value -2 for marker number 1"},
      {twomarkers, "f1 1 0 0 3 1 1 2 1 2\n",
       "Prefile input 1: Illegal sex 3 for person 1 in family f1 (1 male, 2 female)"},
      {twomarkers, "f1 1 0 0 0 1 1 2 1 2\n",
       "Prefile input 1: Illegal sex 0 for person 1 in family f1 (1 male, 2 female)"},
      {twoclasses, "f1 1 0 0 1 1 0 1 2\n", "Invalid liability class -1 for person 1 in family f1"},
      {twoclasses, "f1 1 0 0 1 1 3 1 2\n", "Invalid liability class 2 for person 1 in family f1"},
      {twoclasses, "f1 1 0 0 1 1 x 1 2\n", "Prefile input 1: Unable to read liability class"},
      // A repeated person once changed the bit count silently.
      {twomarkers, "f1 1 0 0 1 1 1 2 1 2\nf1 2 0 0 2 1 1 2 1 2\nf1 1 0 0 1 1 1 2 1 2\n",
       "Prefile input 3: Person 1 appears twice in family f1"},
      // Ids of 1001 characters: a 1 MB id once made gigabytes of tables.
      {twomarkers, std::string(1001, 'F') + " 1 0 0 1 1 1 2 1 2\n",
       "Prefile input 1: Family id FFFFFFFFFFFFFFFFFFFF... is longer than 1000 characters"},
      {twomarkers, "f1 " + std::string(1001, 'p') + " 0 0 1 1 1 2 1 2\n",
       "Prefile input 1: Person id pppppppppppppppppppp... in family f1 is longer than 1000 characters"},
      {twomarkers, "f1 1 0 " + std::string(1001, 'm') + " 1 1 1 2 1 2\n",
       "Prefile input 1: Person id mmmmmmmmmmmmmmmmmmmm... in family f1 is longer than 1000 characters"},
  };
  for (const Case& k : cases) {
    Control c{Control::Noinput()};
    Linkagestate s;
    readdattext(c, s, k.dat);
    EXPECT_EXIT(readpretext(c, s, k.pre), testing::ExitedWithCode(1),
                "^" + literal("ERROR " + k.message + "\n") + "$")
        << k.pre;
  }
}

// Alleles accept a plus sign and leading zeros, and tab, vertical tab, form feed or a carriage
// return before the newline all separate them. So +1 2 and 002 0 give a1 {1, 2} and a2 {2, 0}.
TEST_F(PedigreeFile, AllelesTakeSignsLeadingZerosAndAnyBlanks) {
  Control c{Control::Noinput()};
  Linkagestate s;
  readdattext(c, s, twomarkers);
  readpretext(c, s, "f1 1 0 0 1 1\t+1\v2 \f002\t 0\r\n");
  const Person* p = c.readfamilies->first;
  EXPECT_EQ(p->a1, (std::vector<int>{1, 2}));
  EXPECT_EQ(p->a2, (std::vector<int>{2, 0}));
}

// Builds n + 1 loci with n two-allele markers ordered 2 to n + 1, n - 1 distances of 1 cM, and a
// single pedigree line. Only the last marker reads 2 1, so its values show that the line was not
// cut short.
TEST_F(PedigreeFile, DenseMarkerLinesAreReadWhole) {
  // 30000 markers of two alleles: the order line and the pedigree line are
  // each far beyond 100000 characters.
  const unsigned long n = 30000;
  std::string order, distances, markers, alleles;
  for (unsigned long m = 1; m <= n; m++) {
    order += " " + std::to_string(m + 1);
    markers += "3 2 # D" + std::to_string(m) + "\n0.5 0.5\n";
    if (m < n) distances += " 1";
    alleles += m == n ? " 2 1" : " 1 2";
  }
  options->steps = 1;
  Control c{Control::Noinput()};
  Linkagestate s;
  readdattext(c, s,
              std::to_string(n + 1) + " 0 0 5\n0 0 0 0\n" + order + "\n1 2\n0.99 0.01\n1\n0 0 1\n" +
                  markers + "0 0\n" + distances + "\n1 0.1 0.45\n");
  // Confirms the generated order and allele text really exceed 100000 characters.
  ASSERT_GT(order.size(), 100000u);
  ASSERT_GT(alleles.size(), 100000u);
  ASSERT_EQ(c.nmarkers, n);
  readpretext(c, s, "f 1 0 0 1 1" + alleles + "\n");
  Person* p = c.readfamilies->first;
  EXPECT_EQ(p->a1[n - 1], 2);
  EXPECT_EQ(p->a2[n - 1], 1);
  EXPECT_EQ(p->a1[0], 1);
}

// The default constructor reads options->datfile and prefile. A pedigree file of blank lines gives
// no families and stops with this message.
TEST_F(PedigreeFile, InputWithoutFamiliesStops) {
  Workdir w;
  w.write("a.dat", twomarkers);
  w.write("a.pre", "\n\n");
  options->datfile = {w.path() + "/a.dat"};
  options->prefile = {w.path() + "/a.pre"};
  EXPECT_EXIT(Control(), testing::ExitedWithCode(1),
              "^ERROR \nNo informative families to analyse!\n$");
}

// Two file pairs are read in order. The second locus file needs only its marker lines. b.pre's
// family gets population 1, and B's frequencies 0.9 0.1 go to freq[1].
TEST_F(PedigreeFile, PairsAreReadInOrder) {
  Workdir w;
  w.write("a.dat", twomarkers);
  w.write("b.dat", joinlines({"", "", "", "", "", "", "", "3 4 # A", "0.4 0.3 0.2 0.1", "3 2",
                              "0.9 0.1"}));
  w.write("a.pre", "x 1 0 0 1 1 1 2 1 2\n");
  w.write("b.pre", "y 1 0 0 1 1 1 2 1 2\n");
  options->datfile = {w.path() + "/a.dat", w.path() + "/b.dat"};
  options->prefile = {w.path() + "/a.pre", w.path() + "/b.pre"};
  Control c;
  std::vector<Family*> fams = familylist(c.readfamilies);
  ASSERT_EQ(fams.size(), 2u);
  EXPECT_EQ(fams[1]->id, "y");
  EXPECT_EQ(fams[1]->population, 1u);
  EXPECT_EQ(c.freq[1][1], (std::vector<double>{0.9, 0.1}));
}

}  // namespace
