/*
 * Checks the options reader end to end. The keyword tests read text into a fresh Options and
 * compare the warnings returned by readtext, or the stopped run's output, through death tests. The
 * Afterreading tests go on to afterreading, which validates the combination of lines, fixes final
 * values and prints the input summary. Some state is process-wide: maxunloop, logname,
 * optionslinenumber and registered distributions. For that reason finish resets maxunloop, and
 * cases that register analyses or set logname run inside their own death-test process. The last
 * tests run the built program on a written options file and read its standard error and log.
 */
#include "options/options.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "distributions/distribution.h"
#include "pedigree/vecutil.h"
#include "pedigree/warning.h"
#include "tests/options/optionstest.h"

namespace {

// Exact text of one warning, so the whole of readtext's output can be compared with concatenations
// of these.
string warningon(const string& text, int line) {
  return "WARNING " + text + " on line " + std::to_string(line) + " in options file\n";
}
// The warnings an ill-formed on/off value and trailing words draw; they are shared by several
// tables.
const string illegalon = "Illegal value - assuming 'on'";
const string extra = "Extra characters at end of line";

// Each case's line, read after a comment line, stops the run with its
// message on line 2.
template <class Cases>
void expectrefusedonline2(const Cases& cases) {
  // Works for any case table with line and message members. Each case runs in a child process, as
  // a refused line ends it with status 1.
  for (const auto& c : cases) {
    Options o;
    EXPECT_EXIT(readlines(o, string("% first\n") + c.line), testing::ExitedWithCode(1),
                fatalonline(c.message, 2))
        << c.line;
  }
}

// Values before any line is read; afterreading changes some of them, as FinalValues shows.
TEST(Keywords, DefaultsBeforeAnyLine) {
  Options o;
  EXPECT_EQ(o.steps, 2u);
  EXPECT_EQ(o.checkcondition, 35u);
  EXPECT_EQ(o.maxlocusforoutput, 3u);
  EXPECT_EQ(o.xoverrateprecision, 3u);
  EXPECT_EQ(o.maxunloop, 0u);
  EXPECT_EQ(o.maxmemory, 0u);
  EXPECT_EQ(o.controlprior, 2.0);
  EXPECT_EQ(o.maxsteplength, 0.0);
  EXPECT_TRUE(o.foundercouples);
  EXPECT_TRUE(o.addendmarkers);
  EXPECT_FALSE(o.entropy || o.writeprobfiles || o.nosplitting || o.faminfo);
  EXPECT_EQ(o.unit, 2);
  EXPECT_EQ(o.famfiles, 0);
  EXPECT_EQ(o.missingallele, -999999);
  EXPECT_EQ(o.inherdistfolder, "inhervecs");
  EXPECT_EQ(o.chromosomes, nullptr);
  EXPECT_EQ(o.inputstyle, Inputstyle::none);
}

// A lone off, in any case and even followed by a carriage return or a comment, sets false. A
// missing or other word reads as on with a warning. A word after off also leaves the value on, and
// draws both warnings.
TEST(Keywords, OnOffValues) {
  const struct {
    const char* line;
    bool value;
    string warnings;
  } cases[] = {
      {"FOUNDERCOUPLES Off", false, ""},
      {"foundercouples OFF\r", false, ""},
      {"FoUnDeRcOuPlEs off % no longer wanted", false, ""},
      {"foundercouples on", true, ""},
      {"FOUNDERCOUPLES", true, warningon(illegalon, 1)},
      {"FOUNDERCOUPLES no", true, warningon(illegalon, 1)},
      {"FOUNDERCOUPLES off x", true, warningon(illegalon, 1) + warningon(extra, 1)},
  };
  for (const auto& c : cases) {
    Options o;
    // Starting from the opposite value proves that the line itself wrote the field.
    o.foundercouples = !c.value;
    EXPECT_EQ(readtext(o, c.line), c.warnings) << c.line;
    EXPECT_EQ(o.foundercouples, c.value) << c.line;
  }
}

// Tail of the refusal message for the two haplotype formats; each keyword prefixes its own name.
const string nooutput =
    " on is refused: COMPRESSHAPLOTYPES and HAPASSHAPLOTYPES define no Monte Carlo output";

// Neither writes anything, so a run with one on would lose its samples.
TEST(Keywords, OutputlessHaplotypeFormatsAreRefused) {
  // A non-empty message is a pattern for the whole output of the stopped run.
  const struct {
    const char* text;
    string message;  // empty: accepted
  } cases[] = {
      {"HAPASSHAPLOTYPES off\nCOMPRESSHAPLOTYPES off", ""},
      {"\nHAPASSHAPLOTYPES on", fatalonline("HAPASSHAPLOTYPES" + nooutput, 2)},
      {"compresshaplotypes ON % squeezed", fatalonline("COMPRESSHAPLOTYPES" + nooutput, 1)},
      // A word other than off reads as on.
      {"HAPASSHAPLOTYPES yes",
       "^" + literal(warningon(illegalon, 1)) + literal("ERROR HAPASSHAPLOTYPES" + nooutput) + ".*\n$"},
  };
  // Accepted cases run in this process; refused ones must run in a child, as the refusal exits.
  for (const auto& c : cases) {
    if (c.message.empty()) {
      Options o;
      EXPECT_EQ(readtext(o, c.text), "") << c.text;
      EXPECT_FALSE(o.hapasshaplotypes || o.compresshaplotypes);
      continue;
    }
    EXPECT_EXIT(
        {
          Options o;
          readlines(o, c.text);
        },
        testing::ExitedWithCode(1), c.message)
        << c.text;
  }
}

// A missing value, a comment glued to the keyword, or a number past 4294967295 warns and sets 0.
// Trailing words only warn, keeping the first value. The table ends with a second read, showing
// that a later line overrides an earlier one.
TEST(Keywords, UnsignedValues) {
  const string illegal = warningon("Illegal value of steps - set to 0", 1);
  const struct {
    const char* line;
    uint32_t value;
    string warnings;
  } cases[] = {
      {"STEPS 4", 4, ""},
      {"steps 07  ", 7, ""},
      {"STEPS 4294967295", 4294967295u, ""},
      {"STEPS", 0, illegal},
      {"STEPS%3", 0, illegal},
      {"STEPS 4294967296", 0, illegal},
      {"STEPS 99999999999999999999999", 0, illegal},
      {"STEPS 3 4", 3, warningon(extra, 1)},
  };
  for (const auto& c : cases) {
    Options o;
    EXPECT_EQ(readtext(o, c.line), c.warnings) << c.line;
    EXPECT_EQ(o.steps, c.value) << c.line;
  }
  Options o;
  EXPECT_EQ(readtext(o, "STEPS 3\nSTEPS 4\nMAXLOCUSFOROUTPUT 9\nCHECKCONDITION 0\nXOVERRATEPRECISION 5\n"), "");
  EXPECT_EQ(o.steps, 4u);
  EXPECT_EQ(o.maxlocusforoutput, 9u);
  EXPECT_EQ(o.checkcondition, 0u);
  EXPECT_EQ(o.xoverrateprecision, 5u);
}

// A count or degree is a word of decimal digits wherever it is read: read
// in part, "10k", "2.9" or "1e1" would be taken as 10, 2 or 1.
TEST(Keywords, CountsAreWholeWords) {
  // The full range text each message carries: rep accepts 1 to 100000 and poly 1 to 100.
  const string rep = " is not a whole number for rep (min is 1, max is 100000)";
  const string poly = " is not a whole number for poly (min is 1, max is 100)";
  const struct {
    const char* line;
    string message;
  } refused[] = {
      {"SIMULATE rep:10k", "Value 10k" + rep},
      {"SIMULATE rep:2.9", "Value 2.9" + rep},
      {"SIMULATE rep:0x10", "Value 0x10" + rep},
      {"SIMULATE rep:1e1", "Value 1e1" + rep},
      {"SIMULATE rep:+2", "Value +2" + rep},
      {"SIMULATE rep:-1", "Value -1" + rep},
      {"SIMULATE npre:2.5 rep:3", "Value 2.5 is not a whole number for npre (min is 1, max is 10000)"},
      {"MODEL mpt poly:2.5 all equal", "Value 2.5" + poly},
      {"MODEL mpt poly:1e1 all equal", "Value 1e1" + poly},
      {"STEPS 10k", "Value 10k is not a whole number for steps"},
      {"STEPS 2.5", "Value 2.5 is not a whole number for steps"},
      {"steps +7", "Value +7 is not a whole number for steps"},
      {"STEPS -3", "Value -3 is not a whole number for steps"},
      {"STEPS abc", "Value abc is not a whole number for steps"},
      {"MAXMEMORY 1e3", "Value 1e3 is not a whole number for maxmemory"},
      {"XOVERRATEPRECISION 0x5", "Value 0x5 is not a whole number for xoverrateprecision"},
      {"CHECKCONDITION 35.0", "Value 35.0 is not a whole number for checkcondition"},
      {"MONTECARLO 10k", "Illegal number of Monte Carlo iterations 10k"},
      {"PRINTORIGINALALLELES 0 7abc", "Illegal number 7abc in PRINTORIGINALALLELES"},
  };
  expectrefusedonline2(refused);
  // Digits alone, leading zeros included, in every one of them.
  Options o;
  std::istringstream simulate("rep:10 npre:02");
  const Simulationsettings s = o.parsesimulate(simulate);
  EXPECT_EQ(s.rep, 10u);
  EXPECT_EQ(s.npre, 2u);
  std::istringstream model("mpt poly:2 all equal");
  EXPECT_EQ(o.parsemodel(model).degree, 2u);
  std::istringstream montecarlo("012");
  EXPECT_EQ(o.parsemontecarlo(montecarlo).count, 12u);
  EXPECT_EQ(readtext(o, "STEPS 010\nMAXMEMORY 512\nXOVERRATEPRECISION 0\nPRINTORIGINALALLELES 0 7\n"), "");
  EXPECT_EQ(o.steps, 10u);
  EXPECT_EQ(o.maxmemory, 512u);
  EXPECT_EQ(o.xoverrateprecision, 0u);
  EXPECT_EQ(o.originalallelenumber, 7);
}

// Unlike counts, a real is read as the longest leading number: "1e" gives 1 and "2cM" gives 2,
// each with the extra-characters warning. nan and inf are not taken, so they warn as illegal and
// as trailing text. Negative, missing and overflowing values set 0.
TEST(Keywords, DoubleValues) {
  const string illegal = warningon("Illegal value of maxsteplength - set to 0", 1);
  const struct {
    const char* line;
    double value;
    string warnings;
  } cases[] = {
      {"MAXSTEPLENGTH 2.5", 2.5, ""},
      {"MAXSTEPLENGTH .5", 0.5, ""},
      {"MAXSTEPLENGTH 1e1", 10, ""},
      {"MAXSTEPLENGTH -1", 0, illegal},
      {"MAXSTEPLENGTH", 0, illegal},
      {"MAXSTEPLENGTH 1e999", 0, illegal},  // overflows to infinity
      {"MAXSTEPLENGTH nan", 0, illegal + warningon(extra, 1)},
      {"MAXSTEPLENGTH inf", 0, illegal + warningon(extra, 1)},
      {"MAXSTEPLENGTH 1e", 1, warningon(extra, 1)},
      {"MAXSTEPLENGTH 2cM", 2, warningon(extra, 1)},
  };
  for (const auto& c : cases) {
    Options o;
    o.maxsteplength = 7;
    EXPECT_EQ(readtext(o, c.line), c.warnings) << c.line;
    EXPECT_EQ(o.maxsteplength, c.value) << c.line;
  }
  Options o;
  EXPECT_EQ(readtext(o, "CONTROLPRIOR 0.25"), "");
  EXPECT_EQ(o.controlprior, 0.25);
}

// Values the reader takes but the run could not honour warn and take the
// nearest value it can: the crossover tables print at most 9 decimals, and
// the Vardun allele weights of a marker, CONTROLPRIOR each at least, are
// summed.
TEST(Keywords, ValuesBeyondWhatTheRunHonours) {
  // A precision above 9 is lowered to 9, but 4294967296 overflows the count and gives 0 rather
  // than 9. A CONTROLPRIOR above 1e300 is lowered to 1e300 with a warning, and 0 is accepted.
  const struct {
    const char* line;
    uint32_t precision;
    double prior;
    string warnings;
  } cases[] = {
      {"XOVERRATEPRECISION 0", 0, 2, ""},
      {"XOVERRATEPRECISION 9", 9, 2, ""},
      {"XOVERRATEPRECISION 10", 9, 2, warningon("Illegal value of xoverrateprecision - set to 9", 1)},
      {"% a comment\nxoverrateprecision 4294967295", 9, 2,
       warningon("Illegal value of xoverrateprecision - set to 9", 2)},
      {"XOVERRATEPRECISION 4294967296", 0, 2, warningon("Illegal value of xoverrateprecision - set to 0", 1)},
      {"CONTROLPRIOR 1e300", 3, 1e300, ""},
      {"CONTROLPRIOR 1.0000001e300", 3, 1e300, warningon("Illegal value of controlprior - set to 1e+300", 1)},
      {"CONTROLPRIOR 1e308", 3, 1e300, warningon("Illegal value of controlprior - set to 1e+300", 1)},
      {"CONTROLPRIOR 0", 3, 0, ""},
  };
  for (const auto& c : cases) {
    Options o;
    EXPECT_EQ(readtext(o, c.line), c.warnings) << c.line;
    EXPECT_EQ(o.xoverrateprecision, c.precision) << c.line;
    EXPECT_EQ(o.controlprior, c.prior) << c.line;
  }
}

using Filekeywords = InWorkdir;

// Output names are stored without creating anything; "out" exists so that out/l.txt's folder is
// there.
TEST_F(Filekeywords, NamesAreCheckedNotOpened) {
  mkdir("out", 0755);
  Options o;
  EXPECT_EQ(readtext(o, "TRAITFILE trait.txt\nLFILE out/l.txt\nstepfile steps.txt\n"), "");
  EXPECT_EQ(o.traitfile.name, "trait.txt");
  EXPECT_EQ(o.lfile.name, "out/l.txt");
  EXPECT_FALSE(w.exists("out/l.txt"));
}

// An input name must open. An output is refused when its folder is missing or when it names an
// existing directory, with or without a trailing slash.
TEST_F(Filekeywords, MissingOrUnusableNamesStop) {
  mkdir("adir", 0755);
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"TRAITFILE", "No traitfile given"},
      {"TRAITFILE  % none", "No traitfile given"},
      {"TRAITFILE nosuch.txt", "Cannot open traitfile nosuch.txt"},
      {"GENOTYPEFILE Geno.txt", "Cannot open genotypefile Geno.txt"},
      {"LFILE nodir/l.txt", "Cannot open lfile nodir/l.txt"},
      {"CALCLIKELIHOOD adir", "Cannot open calclikelihood adir"},
      {"DELTABOUNDS adir/", "Cannot open deltabounds adir/"},
  };
  expectrefusedonline2(cases);
}

// Blank, whitespace-only and comment lines all count: STEPS%3 is the fifth line, and its warning
// says so.
TEST(Reader, LinesAreCountedWithBlankAndCommentLines) {
  Options o;
  EXPECT_EQ(readtext(o, "% one\n\n   \t\n%%\nSTEPS%3\n"),
            warningon("Illegal value of steps - set to 0", 5));
  // Keywords are case-insensitive, values keep their case.
  EXPECT_EQ(readtext(o, "InherDistFolder Vecs/Here\n"), "");
  EXPECT_EQ(o.inherdistfolder, "Vecs/Here");
  // A last line without its newline is read like any other.
  EXPECT_EQ(readtext(o, "\nsteps 6"), "");
  EXPECT_EQ(o.steps, 6u);
  // After "\nsteps 6" the counter is 2, the line holding steps. The case below, "steps 6\n", also
  // leaves 2: the final newline starts an empty counted line.
  EXPECT_EQ(optionslinenumber, 2);
  // A final newline gives one more counted line.
  readtext(o, "steps 6\n");
  EXPECT_EQ(optionslinenumber, 2);
}

// The unknown line is skipped whole and reading goes on, so steps still becomes 3. "models" is not
// taken as MODEL.
TEST(Reader, UnknownOptionDropsItsLine) {
  Options o;
  EXPECT_EQ(readtext(o, "foo bar baz\nsteps 3\nmodels mpt\n"),
            warningon("Unknown option", 1) + warningon("Unknown option", 3));
  EXPECT_EQ(o.steps, 3u);
  // At most 499 characters after the keyword are dropped with it.
  EXPECT_EQ(readtext(o, "foo " + string(499, 'x')), warningon("Unknown option", 1));
  EXPECT_EQ(readtext(o, "foo " + string(500, 'x')),
            warningon("Unknown option", 1) + warningon(extra, 1));
}

// Both the singular and plural of each unit word are taken, in any case; cM or no word keeps the
// previous unit and warns.
TEST(Reader, UnitLine) {
  const struct {
    const char* line;
    int unit;
    bool warns;
  } cases[] = {
      {"UNIT CentiMorgans", 0, false}, {"unit centimorgan", 0, false}, {"UNIT recombination", 1, false},
      {"UNIT Recombinations", 1, false}, {"UNIT cM", 5, true},          {"UNIT", 5, true},
  };
  for (const auto& c : cases) {
    Options o;
    o.unit = 5;
    EXPECT_EQ(readtext(o, c.line), c.warns ? warningon("Illegal unit, using default", 1) : "") << c.line;
    EXPECT_EQ(o.unit, c.unit) << c.line;
  }
}

// A lone value v fills the first two words: seed[0] = v >> 16 and seed[1] = v % 65535. For 70000
// that gives 1 and 4465, and for 65535 both are 0. seed[2] is then set to 0x330E. With more words,
// each fills one word of the seed: 70000 given first keeps its low 16 bits, 4464. A second word of
// 70000 or abc leaves seed[1] untouched. A missing, negative or overflowing single value keeps the
// previous seed and warns.
TEST(Reader, SeedLine) {
  const string illegal = warningon("Illegal value of seed - using the clock seed", 1);
  const struct {
    const char* line;
    unsigned short seed[3];
    string warnings;
  } cases[] = {
      {"SEED 12345", {0, 12345, 0x330E}, ""},
      {"SEED 65535", {0, 0, 0x330E}, ""},
      {"SEED 70000", {1, 4465, 0x330E}, ""},
      {"SEED 4294967295", {65535, 0, 0x330E}, ""},
      {"SEED 70000 2 3", {4464, 2, 3}, ""},
      {"SEED 1 2 3 4", {1, 2, 3}, warningon(extra, 1)},
      {"SEED 70000 2", {4464, 2, 33}, ""},
      {"SEED 1 70000 3", {1, 22, 3}, ""},
      {"SEED 1 abc 3", {1, 22, 33}, warningon(extra, 1)},
      {"SEED", {11, 22, 33}, illegal},
      {"SEED -5", {11, 22, 33}, illegal},
      {"SEED 4294967296", {11, 22, 33}, illegal},
      {"SEED abc", {11, 22, 33}, illegal + warningon(extra, 1)},
  };
  for (const auto& c : cases) {
    Options o;
    // Known prior values show which words a line left unwritten.
    o.seed[0] = 11, o.seed[1] = 22, o.seed[2] = 33;
    EXPECT_EQ(readtext(o, c.line), c.warnings) << c.line;
    EXPECT_EQ(o.seed[0], c.seed[0]) << c.line;
    EXPECT_EQ(o.seed[1], c.seed[1]) << c.line;
    EXPECT_EQ(o.seed[2], c.seed[2]) << c.line;
  }
}

// seedfromclock applies the lone-value rule to the current time; a second may tick during the
// call, so any time between the two readings is accepted.
TEST(Reader, ClockSeed) {
  Options o;
  const std::time_t before = std::time(nullptr);
  o.seedfromclock();
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(o.seed[2], 0x330E);
  bool match = false;
  for (std::time_t t = before; t <= after; t++)
    match = match || (o.seed[0] == ((t >> 16) & 0xFFFF) && o.seed[1] == t % 65535);
  EXPECT_TRUE(match);
}

TEST(Reader, FolderLines) {
  Options o;
  EXPECT_EQ(readtext(o, "INHERDISTFOLDER vecs   % here\nSWAPDIRNAME /tmp/a b\nINHERDISTFOLDER\n"),
            warningon(extra, 2));
  EXPECT_EQ(o.inherdistfolder, "vecs");
  EXPECT_EQ(o.swapdirname, "/tmp/a");
}

// The pattern covers the whole of standard error, so nothing else may be printed before the run
// stops.
TEST(Reader, UnreadableFileStops) {
  EXPECT_EXIT(Options("/nonexistent/x.opt"), testing::ExitedWithCode(1),
              "^" + literal("ERROR Cannot open optionsfile /nonexistent/x.opt\n") + "$");
}

using Afterreading = InWorkdir;

// The smallest input sets of each style; every Afterreading test builds on one of them.
const string linkage = "PREFILE a.pre\nDATFILE a.dat\n";
const string vardun =
    "PREFILE a.pre\nGENOTYPEFILE geno.txt\nMAPFILE map.txt\nFREQFILE freq.txt\nCHROMOSOMEFILE chrom.txt\n";

// Reads the text and runs the steps after reading.
void finish(Options& o, const string& text) {
  readlines(o, text);
  o.afterreading();
  // afterreading sets the process-wide maxunloop, as MaxunloopReachesTheTransform checks, so it is
  // put back to 4 for the tests that follow.
  setmaxunloop(4);
}

// The same; returns what went to standard error.
string complete(Options& o, const string& text) {
  // Warnings and summaries go to standard error during afterreading, so the whole of it is
  // captured.
  testing::internal::CaptureStderr();
  finish(o, text);
  return testing::internal::GetCapturedStderr();
}

TEST_F(Afterreading, ChecksInOrder) {
  const struct {
    string text;
    string message;  // whole standard error expected, as a regular expression
  } cases[] = {
      {"READPROBFILES on\nSTEPS 0\n", "^" + literal("ERROR The readprobfiles feature has been temporarily turned off\n") + "$"},
      {"% 1\n% 2\n% 3\n% 4\n% 5\n% 6\n% 7\n% 8\n% 9\nSTEPS 0\n", fatalonline("Minimum number of steps is 1.", 11)},
      {"", fatalonline("Neither linkage inputfiles (pre/dat) or probfiles given for input", 1)},
      {"PREFILE a.pre\nAFFECTIONFILE aff.txt", fatalonline("Neither linkage inputfiles (pre/dat) or probfiles given for input", 2)},
      {"PREFILE a.pre b.pre\nDATFILE a.dat\n", fatalonline("The same number of DATFILEs and PREFILEs must be supplied", 3)},
      {linkage + vardun + "CHROMOSOMES 1\n",
       fatalonline("Both linkage style (PREFILE, DATFILE) and Vardun style (GENOTYPEFILE, MAPFILE, FREQFILE, "
                   "CHROMOSOMEFILE) input files given; use one input style", 9)},
      {vardun, fatalonline("CHROMOSOMES option must be specified with Vardun format", 6)},
      {linkage + "AFFECTIONFILE aff.txt", fatalonline("AFFECTINFILE option must only be specified with Vardun format", 3)},
      {vardun + "CHROMOSOMES 1\nPREFILE b.pre\n", fatalonline("Only one prefile may be specified with Vardun format", 8)},
      {"GENOTYPEFILE geno.txt\nMAPFILE map.txt\nFREQFILE freq.txt\nCHROMOSOMEFILE chrom.txt\nCHROMOSOMES all",
       fatalonline("Only one prefile may be specified with Vardun format", 5)},
      {linkage + "PRINTORIGINALALLELES", fatalonline("Can not use PRINTORIGINALALLELES with old style input", 3)},
      // Refused on its own line, before the pair could be checked.
      {linkage + "COMPRESSHAPLOTYPES on\nHAPASSHAPLOTYPES on", fatalonline("COMPRESSHAPLOTYPES" + nooutput, 3)},
      {linkage + "PSEUDOAUTOSOMAL on\n", "^" + literal("ERROR PSEUDOAUTOSOMAL needs FOUNDERCOUPLES off") + ".*\n$"},
      // Refused once the options are read, whatever the order of the lines.
      {linkage + "FOUNDERCOUPLES off\nMODEL spt assoc\nPSEUDOAUTOSOMAL on\n",
       "^" + literal("ERROR PSEUDOAUTOSOMAL can not be used with association analyses") + ".*\n$"},
      {linkage + "MAXUNLOOP 5\n", "^" + literal("ERROR Illegal maximum number of bits to unloop\n") + "$"},
      // LINKAGE style input has every marker on the map.
      {linkage + "MODEL mpt marker:D9\n",
       "^" + literal("ERROR MODEL marker:D9 needs Vardun style input: the markers of LINKAGE style input "
                     "(PREFILE, DATFILE) all lie on the map, so none is left to position\n") + "$"},
      // Exact p-values convolve one null distribution for every position.
      {linkage + "FOUNDERCOUPLES off\nPSEUDOAUTOSOMAL on\nLODEXACTP on\nMODEL mpt exp all equal\n",
       "^" + literal("ERROR NPLEXACTP and LODEXACTP need one null distribution for every position") + ".*\n$"},
      {linkage + "FOUNDERCOUPLES off\nMODEL spt exp pairs equal\nNPLEXACTP on\nPSEUDOAUTOSOMAL on\n",
       "^" + literal("ERROR NPLEXACTP and LODEXACTP need one null distribution") + ".*\n$"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          Options o;
          finish(o, c.text);
        },
        testing::ExitedWithCode(1), c.message)
        << c.text;
  }
}

// Names land where the system puts them: links of the part that exists
// followed (the last one too, existing or not), the rest placed as spelled.
TEST(Outputpaths, NamesLandWhereTheSystemPutsThem) {
  // A private directory under /tmp, so real links and missing folders can be laid out and removed
  // afterwards.
  char pattern[] = "/tmp/landingXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const string t = pattern;
  for (const char* d : {"/other", "/other/sub", "/1", "/2"}) ASSERT_EQ(mkdir((t + d).c_str(), 0755), 0);
  // other/sub is reached through link, 1/up points back to the top, a.mpt points to a b.mpt that
  // never exists, abs points to /tmp, and loop points to itself.
  const std::pair<const char*, const char*> links[] = {
      {"other/sub", "/link"}, {"..", "/1/up"}, {"b.mpt", "/a.mpt"}, {"/tmp", "/abs"}, {"loop", "/loop"}};
  for (const auto& [to, at] : links) ASSERT_EQ(symlink(to, (t + at).c_str()), 0);
  const struct {
    const char *folder, *name, *landed;
    bool leaves;  // of the folder, when one is given
  } cases[] = {
      {"", "x", "/x", false},
      {"", "./x", "/x", false},
      {"", "a//b/./c", "/a/b/c", false},
      {"", "sub/../x", "/x", false},
      {"", "link/../x", "/other/x", false},
      {"", "link/../../x", "/x", false},
      {"", "a.mpt", "/b.mpt", false},
      {"", "loop/x", "/loop/x", false},
      {"1", "x", "/1/x", false},
      {"1", "sub/../x", "/1/x", false},
      {"1", "up/x", "/x", false},
      {"1", "up/1/../x", "/x", true},
      {"1", "../2/x", "/2/x", true},
      {"1", "..", "", true},
      {"3", "../x", "/x", true},
      {"3", "sub/../x", "/3/x", false},
  };
  for (const auto& c : cases) {
    // A case with no folder resolves against the directory itself.
    const string folder = *c.folder ? t + "/" + c.folder : t;
    EXPECT_EQ(wherelands(folder, c.name), t + c.landed) << c.folder << " " << c.name;
    if (*c.folder) {
      EXPECT_EQ(leavesfolder(folder, c.name), c.leaves) << c.folder << " " << c.name;
    }
  }
  // An absolute name ignores the folder: ".." at the root stays at the root, and a link to an
  // absolute path is followed.
  EXPECT_EQ(wherelands("", "/../x"), "/x");
  EXPECT_EQ(wherelands(t, "abs/x"), wherelands("", "/tmp/x"));
  EXPECT_FALSE(leavesfolder(t + "/1", "/abs/x"));
  // Only a name with a folder part beyond "./" needs one, even when its ".." cancels it out.
  for (const auto& [name, needs] : {std::pair<const char*, bool>{"x", false}, {"./x", false}, {".//x", false},
                                    {"sub/x", true}, {"sub/../x", true}, {"../x", true}})
    EXPECT_EQ(needssubfolder(name), needs) << name;
  std::filesystem::remove_all(t);
}

// An output that would land on an input of the run or on another output is
// refused on its line once the options are read: names spelled apart, links
// to one file, the run's own pre, dat, map and control.frq, the options file
// and the log. The family tables and information files count only when
// they are written, and an option file named again keeps its last name.
TEST_F(Afterreading, OutputsThatLandOnAnotherFileAreRefused) {
  // link.txt is a symbolic link to a.pre and hard.txt a second name of a.dat; map, fa.pre and
  // inpl.mpt exist so that they can be inputs.
  ASSERT_EQ(mkdir("sub", 0755), 0);
  ASSERT_EQ(symlink("a.pre", "link.txt"), 0);
  ASSERT_EQ(link("a.dat", "hard.txt"), 0);
  for (const char* f : {"map", "fa.pre", "inpl.mpt"}) w.write(f, "");
  const string one = vardun + "CHROMOSOMES 1\n";
  const string reads = ", which this run reads";
  const string both = " would both be written";
  // line is the options-file line the refusal must name; it is ignored when error is empty.
  const struct {
    string text;
    string error;  // empty: accepted
    int line;
  } cases[] = {
      {linkage + "MODEL mpt lin all equal a.dat\n",
       "The allele sharing model output file a.dat would be written over the DATFILE a.dat" + reads, 3},
      {one + "MODEL mpt lin all equal ./map.txt\n",
       "The allele sharing model output file ./map.txt would be written over the MAPFILE map.txt" + reads +
           "; both land on map.txt",
       7},
      {"PREFILE a.pre\nGENOTYPEFILE geno.txt\nMAPFILE map\nFREQFILE freq.txt\nCHROMOSOMEFILE chrom.txt\n"
       "CHROMOSOMES 1\n",
       "The map file map of chromosome 1 would be written over the MAPFILE map" + reads, 3},
      {one + "UNINFORMATIVE control.frq\n",
       "The uninformative marker file control.frq and the allele frequency file control.frq of chromosome 1" + both,
       7},
      {linkage + "MODEL mpt lin all equal x.mpt\nCALCLIKELIHOOD sub/../x.mpt\n",
       "The calclikelihood sub/../x.mpt and the allele sharing model output file x.mpt" + both +
           "; both land on x.mpt",
       4},
      {linkage + "STEPFILE steps.txt\nLFILE ./steps.txt\n",
       "The lfile ./steps.txt would be written over the STEPFILE steps.txt" + reads + "; both land on steps.txt", 4},
      {linkage + "UNINFORMATIVE link.txt\n",
       "The uninformative marker file link.txt would be written over the PREFILE a.pre" + reads +
           "; both land on a.pre",
       3},
      // Renamed into place, an output leaves the other names of the file
      // it replaces as they were.
      {linkage + "ALLOWINCONSISTENT hard.txt\n", "", 0},
      {linkage + "MODEL mpt lin all equal npl.mpt a.pre\n",
       "The allele sharing model output family file a.pre would be written over the PREFILE a.pre" + reads, 3},
      {"PREFILE fa.pre\nDATFILE a.dat\nFAMFILES on\nMODEL mpt lin all equal a.pre\n",
       "The allele sharing model output family file fa.pre would be written over the PREFILE fa.pre" + reads, 4},
      {"PREFILE inpl.mpt\nDATFILE a.dat\nMODEL mpt lin all equal npl.mpt\nFAMINFO on\n",
       "The family information file inpl.mpt would be written over the PREFILE inpl.mpt" + reads, 3},
      {linkage + "UNINFORMATIVE run.log\n", "The uninformative marker file run.log and the log file run.log" + both, 3},
      {linkage + "MODEL mpt lin all equal sub/../x.mpt\nUNINFORMATIVE ./u.out\n", "", 0},
      {"PREFILE fa.pre\nDATFILE a.dat\nMODEL mpt lin all equal a.pre\n", "", 0},
      {"PREFILE inpl.mpt\nDATFILE a.dat\nMODEL mpt lin all equal npl.mpt\n", "", 0},
      {linkage + "UNINFORMATIVE a.dat\nUNINFORMATIVE u.out\n", "", 0},
  };
  // logname is set inside the child, so it never leaks into other tests. Accepted cases exit 0
  // themselves, which an empty pattern matches.
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          logname = "run.log";
          Options o;
          finish(o, c.text);
          std::exit(0);
        },
        testing::ExitedWithCode(c.error.empty() ? 0 : 1),
        c.error.empty() ? "" : fatalonline(c.error + ": name them apart", c.line))
        << c.text;
  }
  // The log is appended to in place: a hard link of an input is the input.
  EXPECT_EXIT(
      {
        logname = "hard.txt";
        Options o;
        finish(o, linkage);
      },
      testing::ExitedWithCode(1),
      fatalonline("The log file hard.txt would be written over the DATFILE a.dat" + reads +
                      "; a.dat and hard.txt are one file: name them apart",
                  2));
  // The options file itself is a read input: its last line is refused when an output lands on
  // x.opt.
  w.write("x.opt", linkage + "MODEL mpt lin all equal ./x.opt\n");
  EXPECT_EXIT(Options("x.opt"), testing::ExitedWithCode(1),
              literal("\nERROR The allele sharing model output file ./x.opt would be written over the options file "
                      "x.opt, which this run reads; both land on x.opt: name them apart on line 3 in options file\n") +
                  "$");
}

// A simulation computes no inheritance vectors: lines that ask for them are
// refused like the analysis lines, on their own line.
TEST_F(Afterreading, SimulationRefusesWhatItWouldIgnore) {
  // The message each case must stop with. The line named is the one asking for inheritance
  // vectors, before or after SIMULATE; a HAPLOTYPE line is reported past the last line instead.
  const string analysing = "Simulation and analysis can not be performed in the same run";
  const struct {
    string text;
    int line;  // 0: accepted
  } cases[] = {
      {linkage + "MONTECARLO 3\nSIMULATE\n", 3},
      {linkage + "SIMULATE\n% later\nMONTECARLO 2\n", 5},
      {linkage + "SIMULATE\nCALCLIKELIHOOD lik.out\nSTEPS 3\n", 4},
      {linkage + "UNINFORMATIVE\nSIMULATE\n", 3},
      {linkage + "SIMULATE\nUNINFORMATIVEFILE u.out\n", 4},
      // The analysis lines still stop on the last line.
      {linkage + "HAPLOTYPE\nSIMULATE\nSTEPS 3\n", 6},
      {linkage + "SIMULATE dloc:10\nSTEPS 3\n", 0},
  };
  // The accepted case must still leave its output files uncreated.
  for (const auto& c : cases) {
    if (c.line == 0) {
      Options o;
      complete(o, c.text);
      EXPECT_FALSE(w.exists("lik.out") || w.exists("u.out"));
      continue;
    }
    EXPECT_EXIT(
        {
          Options o;
          finish(o, c.text);
        },
        testing::ExitedWithCode(1), fatalonline(analysing, c.line))
        << c.text;
  }
}

// Exact p-values and their file come only from the exponential analyses;
// without one, each line that asks for them warns on its own line.
TEST_F(Afterreading, ExactPvaluesWithoutAnExponentialModelWarn) {
  const string noexp = " has no effect: exact p-values are computed only by MODEL lines with exp";
  const string npl = warningon("NPLEXACTP" + noexp, 3), lod = warningon("LODEXACTP" + noexp, 4);
  const string nofile =
      "NPLPFILE has no effect: the exact p-value file is written only when NPLEXACTP or LODEXACTP is on and a "
      "MODEL line has exp";
  // linkage's summary and, once a MODEL line is present, the header of the analysis list; the
  // whole output must match exactly.
  const string summary = "\nUsing linkage style input files:\nPREFILE a.pre \nDATFILE a.dat \n\n";
  const string analysis = "The following analysis will be performed:\n";
  const struct {
    string lines;  // lines 3 to 6: NPLEXACTP, LODEXACTP, NPLPFILE, then a MODEL line
    string warnings;
  } cases[] = {
      {"NPLEXACTP on\nLODEXACTP off\nNPLPFILE off\nMODEL mpt lin all equal\n", npl},
      {"NPLEXACTP off\nLODEXACTP on\nNPLPFILE off\nMODEL mpt poly:2 all equal\n", lod},
      {"NPLEXACTP on\nLODEXACTP on\nNPLPFILE on\nMODEL spt lin pairs equal\n", npl + lod + warningon(nofile, 5)},
      {"NPLEXACTP off\nLODEXACTP off\nNPLPFILE on\nMODEL mpt exp all equal\n", warningon(nofile, 5)},
      {"NPLEXACTP off\nLODEXACTP off\nNPLPFILE on\nSTEPS 3\n", warningon(nofile, 5)},
      {"NPLEXACTP on\nLODEXACTP off\nNPLPFILE on\nMODEL mpt exp all equal\n", ""},
      {"NPLEXACTP off\nLODEXACTP on\nNPLPFILE on\nMODEL spt exp pairs power:1000\n", ""},
      {"NPLEXACTP off\nLODEXACTP off\nNPLPFILE off\nMODEL mpt lin all equal\n", ""},
  };
  for (const auto& c : cases) {
    // The analyses register for the whole process: each case in its own.
    EXPECT_EXIT(
        {
          Options o;
          finish(o, linkage + c.lines);
          std::exit(0);
        },
        testing::ExitedWithCode(0),
        "^" + literal(c.warnings + summary + (c.lines.find("MODEL") != string::npos ? analysis : "")) + "$")
        << c.lines;
  }
}

TEST_F(Afterreading, QuantitativeTraitNeedsTraitValues) {
  EXPECT_EXIT(
      {
        Options o;
        o.qtl = true;
        finish(o, linkage);
      },
      testing::ExitedWithCode(1), fatalonline("Traitfile must be given when running QTL analysis", 3));
  Options o;
  o.qtl = true;
  complete(o, linkage + "TRAITFILE trait.txt");
}

// A simulation needs both pre and dat, so Vardun input with no DATFILE stops the run past its last
// line.
TEST_F(Afterreading, SimulationNeedsLinkageInput) {
  EXPECT_EXIT(
      {
        Options o;
        o.simulationsettings = new Simulationsettings;
        finish(o, vardun + "CHROMOSOMES 1");
      },
      testing::ExitedWithCode(1),
      fatalonline("Both a prefile and a datfile must be given for simulation to be performed", 6));
}

// LINKAGE input turns addendmarkers off even when asked for. CALCLIKELIHOOD turns on multipoint
// and calcinheritance without creating its file. An unset MAXMEMORY becomes 2146435072 bytes, and
// the swap folder gains the process id.
TEST_F(Afterreading, FinalValues) {
  const std::string pid = std::to_string(getpid());
  Options o;
  complete(o, linkage + "ADDENDMARKERS on\nCALCLIKELIHOOD lik.out\n");
  EXPECT_EQ(o.inputstyle, Inputstyle::linkage);
  EXPECT_EQ(o.maxmemory, 2146435072u);
  EXPECT_EQ(o.maxunloop, 4u);
  EXPECT_EQ(o.swapdirname, "./" + pid);
  EXPECT_FALSE(o.addendmarkers);
  EXPECT_TRUE(o.multipoint);
  EXPECT_TRUE(o.calcinheritance);
  EXPECT_FALSE(w.exists("lik.out"));

  Options v;
  // MAXMEMORY counts megabytes: 100 << 20 is 104857600. Vardun input keeps addendmarkers, and
  // /tmp/run gains the process id.
  complete(v, vardun + "CHROMOSOMES 1\nSWAPDIRNAME /tmp/run\nMAXMEMORY 100\nMAXUNLOOP 2\n");
  EXPECT_EQ(v.inputstyle, Inputstyle::vardun);
  EXPECT_EQ(v.maxmemory, 104857600u);
  EXPECT_EQ(v.maxunloop, 2u);
  EXPECT_EQ(v.swapdirname, "/tmp/run/" + pid);
  EXPECT_TRUE(v.addendmarkers);
  EXPECT_FALSE(v.multipoint);
}

// Reads by the lower-level read and afterreading, then checks that the global getter now returns
// the MAXUNLOOP value.
TEST_F(Afterreading, MaxunloopReachesTheTransform) {
  Options o;
  std::istringstream in(linkage + "MAXUNLOOP 2");
  testing::internal::CaptureStderr();
  o.read(in);
  o.afterreading();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(getmaxunloop(), 2u);
  setmaxunloop(4);
}

// Megabytes are widened before shifting: 4096 << 20 is 4294967296, one past what 32 bits hold, and
// still comes back exact.
TEST_F(Afterreading, MemoryLimitsAboveFourGigabytesStayExact) {
  const struct {
    const char* line;
    uint64_t bytes;
  } cases[] = {
      {"MAXMEMORY 4095", 4095ull << 20},
      {"MAXMEMORY 4096", 4096ull << 20},
      {"MAXMEMORY 5000", 5000ull << 20},
      {"MAXMEMORY 4294967295", 4294967295ull << 20},
  };
  for (const auto& c : cases) {
    Options o;
    complete(o, linkage + c.line);
    EXPECT_EQ(o.maxmemory, c.bytes) << c.line;
  }
}

// Each input name is followed by a space. A simulation adds a SIMULATE line listing its settings,
// defaults included.
TEST_F(Afterreading, SummaryOfLinkageInput) {
  Options o;
  EXPECT_EQ(complete(o, "PREFILE a.pre b.pre\nDATFILE a.dat\nDATFILE b.dat\n"),
            "\nUsing linkage style input files:\nPREFILE a.pre b.pre \nDATFILE a.dat b.dat \n\n");
  Options s;
  s.simulationsettings = new Simulationsettings;
  s.simulationsettings->dloc = 12.5;
  s.simulationsettings->npre = 3;
  s.simulationsettings->err = 0.01;
  EXPECT_EQ(complete(s, linkage),
            "\nUsing linkage style input files:\nPREFILE a.pre \nDATFILE a.dat \n\n"
            "SIMULATE dloc:12.5 npre:3 rep:1 err:0.01 yield:1 het:0\n");
}

// AFFECTIONFILE, when given, is listed between GENOTYPEFILE and MAPFILE; one chromosome takes the
// singular heading, and ALL prints its own sentence.
TEST_F(Afterreading, SummaryOfVardunInput) {
  const string head = "\nUsing Vardun style input files:\nPREFILE a.pre\nGENOTYPEFILE geno.txt\n";
  const string tail = "MAPFILE map.txt\nFREQFILE freq.txt\nCHROMOSOMEFILE chrom.txt\n\n";
  const struct {
    string lines, summary;
  } cases[] = {
      {"CHROMOSOMES 7", head + tail + "The following chromosome will be analysed:\n7 \n\n"},
      {"CHROMOSOMES 7 X\nAFFECTIONFILE aff.txt",
       head + "AFFECTIONFILE aff.txt\n" + tail + "The following chromosomes will be analysed:\n7 X \n\n"},
      {"CHROMOSOMES ALL", head + tail + "All chromosomes will be analyzed\n\n"},
  };
  for (const auto& c : cases) {
    Options o;
    EXPECT_EQ(complete(o, vardun + c.lines), c.summary) << c.lines;
  }
}

// ENTROPY collects the information content of every point type an
// allele-sharing analysis reads it from.
TEST_F(Afterreading, EntropyCollectsForTheAnalysedPointTypes) {
  // The distributions stay registered in the child; exit code 2 marks a missing one, so only 0
  // passes.
  EXPECT_EXIT(
      {
        Options o;
        finish(o, linkage + "ENTROPY on\nMODEL dpt lin all equal\n");
        const bool ok = Distribution::finddistribution("entropy", "dpt") &&
                        Distribution::finddistribution("entropy", "spt");
        std::exit(ok ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}

// Every keyword that sets a member, in one file.
TEST_F(Afterreading, CompleteFile) {
  mkdir("out", 0755);
  // The fixture file is copied into the working directory under a new name, so the summary names
  // run.opt.
  std::ifstream fixture(string(MORVANE_TEST_DATA) + "/options/complete.opt");
  std::stringstream text;
  text << fixture.rdbuf();
  w.write("run.opt", text.str());
  testing::internal::CaptureStderr();
  // The constructor reads the file and runs afterreading, printing everything captured here.
  Options o("run.opt");
  // Restores the process-wide value that afterreading set from MAXUNLOOP 3.
  setmaxunloop(4);
  // No MODEL line computes exact p-values.
  const string noexp = " has no effect: exact p-values are computed only by MODEL lines with exp";
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Using options file run.opt\n" + warningon("NPLEXACTP" + noexp, 25) +
                warningon("LODEXACTP" + noexp, 26) +
                warningon("NPLPFILE has no effect: the exact p-value file is written only when NPLEXACTP or "
                          "LODEXACTP is on and a MODEL line has exp",
                          27) +
                "\nUsing linkage style input files:\n"
            "PREFILE a.pre b.pre \nDATFILE a.dat b.dat \n\n"
            "Writing probfiles and nullprobfiles:\n\n");

  EXPECT_EQ(o.prefile, (std::vector<string>{"a.pre", "b.pre"}));
  EXPECT_EQ(o.datfile, (std::vector<string>{"a.dat", "b.dat"}));
  EXPECT_EQ(o.stepfile.name, "steps.txt");
  EXPECT_EQ(o.traitfile.name, "trait.txt");
  EXPECT_EQ(o.oldfreqfile.name, "freq.txt");
  EXPECT_EQ(o.lfile.name, "out/l.txt");
  EXPECT_EQ(o.rfile.name, "out/r.txt");
  EXPECT_EQ(o.qfile.name, "out/q.txt");
  EXPECT_EQ(o.pfile.name, "out/p.txt");
  EXPECT_EQ(o.calclikelihood.name, "out/lik.txt");
  EXPECT_EQ(o.deltabounds.name, "out/delta.txt");
  EXPECT_EQ(o.uninformative.name, "out/u.txt");
  EXPECT_EQ(o.allowinconsistent.name, "inconsistent.out");
  EXPECT_EQ(o.genotypefile.name, "");
  EXPECT_EQ(o.steps, 4u);
  EXPECT_EQ(o.maxlocusforoutput, 7u);
  EXPECT_EQ(o.maxmemory, 6000ull << 20);
  EXPECT_EQ(o.maxunloop, 3u);
  EXPECT_EQ(o.checkcondition, 10u);
  EXPECT_EQ(o.xoverrateprecision, 5u);
  EXPECT_EQ(o.maxsteplength, 2.5);
  EXPECT_EQ(o.controlprior, 1.5);
  EXPECT_TRUE(o.writeprobfiles);
  EXPECT_FALSE(o.foundercouples);
  EXPECT_TRUE(o.nplexactp && o.lodexactp && o.nplpfile && o.markerdistzero && o.sexspecific);
  EXPECT_TRUE(o.warnonmultiplemaxima && o.haplotypefixbits);
  EXPECT_FALSE(o.hapasshaplotypes);
  EXPECT_TRUE(o.printpairscores && o.pseudoautosomal && o.allownegativevc && o.nosplitting && o.faminfo);
  EXPECT_FALSE(o.entropy);
  EXPECT_FALSE(o.compresshaplotypes);
  EXPECT_FALSE(o.addendmarkers);  // LINKAGE-style input has no end markers
  EXPECT_EQ(o.unit, 1);
  EXPECT_EQ(o.seed[0], 1);
  EXPECT_EQ(o.seed[1], 2);
  EXPECT_EQ(o.seed[2], 3);
  EXPECT_EQ(o.inherdistfolder, "vecs");
  EXPECT_EQ(o.swapdirname, "swap/" + std::to_string(getpid()));
  EXPECT_EQ(o.famfiles, 2);
  EXPECT_TRUE(o.multipoint && o.calcinheritance);  // from CALCLIKELIHOOD
  EXPECT_FALSE(o.dpt || o.qtl || o.crossoverrate || o.haplotype || o.montecarlo || o.forcedxovers);
  EXPECT_TRUE(o.probfilesexist);
  EXPECT_EQ(o.inputstyle, Inputstyle::linkage);
  EXPECT_FALSE(w.exists("out/l.txt") || w.exists("out/u.txt") || w.exists("inconsistent.out"));
}

// The program reads the options and stops where the run driver will go.
TEST(Optionsfile, ProgramReadsAndSummarises) {
  // Only empty pre and dat files exist, so reading the options succeeds and the run stops when the
  // datafile is read.
  Workdir w;
  for (const char* f : {"a.pre", "a.dat"}) w.write(f, "");
  w.write("x.opt", "PREFILE a.pre\nDATFILE a.dat\nsteps 5 x\nfoo bar\n");
  RunResult r = w.run({"x.opt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Morvane 1.2c - fast multipoint linkage analysis\n\n"
            "Using options file x.opt\n"
            "WARNING Extra characters at end of line on line 3 in options file\n"
            "WARNING Unknown option on line 4 in options file\n"
            "\nUsing linkage style input files:\nPREFILE a.pre \nDATFILE a.dat \n\n"
            "\n"
            "ERROR Input datafile 1: Unable to to read number of markers\n");
  // The log holds the same text as standard error once unstamp has removed what it removes.
  EXPECT_EQ(unstamp(w.read("morvane.log")), r.err);
}

// Faulty options files: the one error each draws, with its line number, as
// the last line on standard error, and exit status 1.
TEST(Optionsfile, FaultyLinesEndTheRun) {
  const string inputs = "PREFILE a.pre\nDATFILE a.dat\n";
  const struct {
    string text, error;
  } cases[] = {
      {"", "Neither linkage inputfiles (pre/dat) or probfiles given for input on line 1"},
      {inputs + "STEPS 0\n", "Minimum number of steps is 1. on line 4"},
      {inputs + "TRAITFILE\n", "No traitfile given on line 3"},
      {inputs + "TRAITFILE t.txt\n", "Cannot open traitfile t.txt on line 3"},
      {"PREFILE a.pre b.pre\n", "Cannot open prefile b.pre on line 1"},
      {inputs + "CHROMOSOMES 1 all\n", "all used with other chromosomenames in CHROMOSOMES on line 3"},
      {inputs + "CHROMOSOMES all 1\n", "all used with other chromosomenames in CHROMOSOMES on line 3"},
      {inputs + "CHROMOSOMES 1 1\n", "Chromosome 1 named twice in CHROMOSOMES on line 3"},
      {inputs + "FAMFILES maybe\n", "Famfiles flag not regocnised 'maybe' on line 3"},
      {inputs + "MODEL mpt exp genpairs:w.txt equal\n", "Cannot open GENPAIRS weightfile w.txt on line 3"},
      {inputs + "MODEL mpt exp qtlfamily vc:0.33/0.56/0.11 equal\n",
       "Traitfile must be given when running QTL analysis on line 4"},
      {inputs + "MODEL mpt exp qtlfamily vc:0.33/0.56/0.12 equal\n",
       "Sum of variance components is greater than 1 on line 3"},
      {inputs + "MODEL spt par freq:nan pen:0/0/1\n",
       "Value nan is not a number for freq (min is 0, max is 1) on line 3"},
      {inputs + "\n\nModel mpt\n",
       "Exactly one of exp, lin, poly, par, varcomp, condlik, marker and assoc must be specified in "
       "MODEL line. on line 5"},
      {inputs + "SIMULATE perfectdata err:0.1\n",
       "Can not simulate errors/yield and perfect data at the same time on line 3"},
      {inputs + "PAIRWISEIBD mpt sibs\n",
       "Illegal type of pairwise ibd, use all, genotyped, affected, qtl or informative instead on line 3"},
      {inputs + "MONTECARLO -1\n", "Illegal number of Monte Carlo iterations -1 on line 3"},
      {inputs + "MONTECARLO 1e6\n", "Illegal number of Monte Carlo iterations 1e6 on line 3"},
      {inputs + "READPROBFILES on\nSTEPS 0\n", "The readprobfiles feature has been temporarily turned off"},
      {inputs + "MAXUNLOOP 5\n", "Illegal maximum number of bits to unloop"},
  };
  // One directory and its empty inputs serve every case; x.opt is overwritten each time.
  Workdir w;
  for (const char* f : {"a.pre", "a.dat"}) w.write(f, "");
  for (const auto& c : cases) {
    w.write("x.opt", c.text);
    RunResult r = w.run({"-n", "x.opt"});
    EXPECT_EQ(r.status, 1) << c.text;
    // Messages naming a line end with the options-file suffix; the two that name none end with a
    // bare newline.
    const string suffix = c.error.find(" on line ") != string::npos ? " in options file\n" : "\n";
    const string last = "ERROR " + c.error + suffix;
    ASSERT_GE(r.err.size(), last.size()) << c.text;
    EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last) << c.text;
    // The first ERROR is the final one, so each file draws exactly one error.
    EXPECT_EQ(r.err.find("ERROR "), r.err.size() - last.size()) << "one error only: " << c.text;
  }
}

}  // namespace
