/*
 * Feeds options text to Options one line at a time and checks either the fields it leaves or,
 * through death tests, that a fault exits with status 1 and prints a message ending with its
 * options-file line. readtext returns what the reading wrote as warnings, so a test can compare it
 * with text built by warningon. readlines is the variant that death tests expect to end the
 * process. The InWorkdir fixture supplies w, which writes and probes files by relative name, so
 * the keywords that check file names can be tested against what exists. The analysis-line parsers
 * are called directly on a stream holding only the words after their keyword.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "options/options.h"
#include "options/table.h"
#include "pedigree/warning.h"
#include "tests/options/optionstest.h"

namespace {

string warningon(const string& text, int line) {
  return "WARNING " + text + " on line " + std::to_string(line) + " in options file\n";
}

using Filelines = InWorkdir;

// Names append in order across lines, so a.pre and b.pre stay ahead of c.pre, and a bare PREFILE
// adds nothing. Keyword case is ignored, and the trailing comment is not part of the name. a.pre,
// b.pre and a.dat are not written here, yet no fault is expected, while an unopenable prefile does
// stop the run (see FaultyLinesStop).
TEST_F(Filelines, PrefileAndDatfileAppendInOrder) {
  w.write("c.pre", "");
  w.write("Fam.pre", "");
  Options o;
  EXPECT_EQ(readtext(o, "PREFILE a.pre b.pre\nDATFILE a.dat\nprefile c.pre\nPREFILE\nPREFILE Fam.pre  % last\n"),
            "");
  EXPECT_EQ(o.prefile, (std::vector<string>{"a.pre", "b.pre", "c.pre", "Fam.pre"}));
  EXPECT_EQ(o.datfile, (std::vector<string>{"a.dat"}));
}

// Every case here stops the run. An "all" in any case mixed with other names is refused. Repeats
// are compared as spelled, so "all ALL" names ALL twice. The FAMFILES message quotes the word
// lowercased, whatever its spelling.
TEST_F(Filelines, FaultyLinesStop) {
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"PREFILE a.pre missing.pre", "Cannot open prefile missing.pre"},
      {"DATFILE A.dat", "Cannot open datfile A.dat"},
      {"CHROMOSOMES", "At least one chromosome (or all) must be specified in CHROMOSOMES option"},
      {"CHROMOSOMES  % none", "At least one chromosome (or all) must be specified in CHROMOSOMES option"},
      {"CHROMOSOMES 1 All", "all used with other chromosomenames in CHROMOSOMES"},
      {"CHROMOSOMES all 1", "all used with other chromosomenames in CHROMOSOMES"},
      {"CHROMOSOMES 1 1", "Chromosome 1 named twice in CHROMOSOMES"},
      {"CHROMOSOMES X 2 X", "Chromosome X named twice in CHROMOSOMES"},
      {"CHROMOSOMES all ALL", "Chromosome ALL named twice in CHROMOSOMES"},
      {"CHROMOSOMES 1\nCHROMOSOMES 2", "Only one CHROMOSOMES option allowed"},
      {"CHROMOSOMES all\nchromosomes all", "Only one CHROMOSOMES option allowed"},
      {"PRINTORIGINALALLELES NA 7abc", "Illegal number 7abc in PRINTORIGINALALLELES"},
      {"PRINTORIGINALALLELES NA 99999999999", "Illegal number 99999999999 in PRINTORIGINALALLELES"},
      {"PRINTORIGINALALLELES NA -1", "Illegal number -1 in PRINTORIGINALALLELES"},
      {"FAMFILES maybe", "Famfiles flag not regocnised 'maybe'"},
      {"FAMFILES MayBe", "Famfiles flag not regocnised 'maybe'"},
      {"FAMFILES off\nFAMFILES on", "Famfiles flag set twice in option file"},
      {"FAMFILES\nFAMFILES", "Famfiles flag set twice in option file"},
      {"ALLOWINCONSISTENT nodir/x.out", "Cannot open inconsistent marker file nodir/x.out"},
      {"UNINFORMATIVEFILE nodir/", "Cannot open uninformative marker file nodir/"},
      {"NULLFILENAME pairs", "NULLFILENAME pairs matches no analysis of an earlier line"},
      {"PROBFILENAME mpt pairs x.prob", "PROBFILENAME mpt pairs matches no analysis of an earlier line"},
  };
  // A fresh Options per case, because a second CHROMOSOMES or FAMFILES line is itself a fault and
  // would poison later cases.
  for (const auto& c : cases) {
    Options o;
    const string text = string("% first\n") + c.line;
    const int line = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_EXIT(readlines(o, text), testing::ExitedWithCode(1), fatalonline(c.message, line)) << c.line;
  }
}

// Walks the o.chromosomes list through next. ALL is stored as lowercase "all", with isall set on
// its node. Other names keep their spelling and leave isall false.
TEST_F(Filelines, Chromosomes) {
  const struct {
    const char* line;
    std::vector<string> names;
    bool isall;
  } cases[] = {
      {"CHROMOSOMES 1 2 X", {"1", "2", "X"}, false},
      {"CHROMOSOMES ALL", {"all"}, true},
      {"CHROMOSOMES chrAll  % the names keep their case", {"chrAll"}, false},
  };
  for (const auto& c : cases) {
    Options o;
    EXPECT_EQ(readtext(o, c.line), "") << c.line;
    std::vector<string> names;
    for (const Chromosomename* n = o.chromosomes; n; n = n->next) {
      names.push_back(n->name);
      EXPECT_EQ(n->isall, c.isall) << c.line;
    }
    EXPECT_EQ(names, c.names) << c.line;
  }
}

// famfiles is 1 for a bare FAMFILES, on or YES, and 2 for No or off. Value words ignore case, and
// trailing blanks are dropped.
TEST_F(Filelines, Famfiles) {
  const struct {
    const char* line;
    int famfiles;
  } cases[] = {{"FAMFILES", 1}, {"FAMFILES on", 1}, {"famfiles YES", 1}, {"FAMFILES No", 2}, {"FAMFILES off  ", 2}};
  for (const auto& c : cases) {
    Options o;
    EXPECT_EQ(readtext(o, c.line), "") << c.line;
    EXPECT_EQ(o.famfiles, c.famfiles) << c.line;
  }
}

// The first word is the missing-allele text and the optional second a number, defaulting to 0. The
// largest int, 2147483647, is still taken. The fault table shows 99999999999 and -1 refused.
TEST_F(Filelines, PrintOriginalAlleles) {
  const struct {
    const char* line;
    string missing;
    int number;
  } cases[] = {{"PRINTORIGINALALLELES", "", 0},
               {"PRINTORIGINALALLELES -  % dash", "-", 0},
               {"PRINTORIGINALALLELES x 12", "x", 12},
               {"PRINTORIGINALALLELES NA 2147483647", "NA", 2147483647}};
  for (const auto& c : cases) {
    Options o;
    EXPECT_EQ(readtext(o, c.line), "") << c.line;
    EXPECT_TRUE(o.printoriginalalleles);
    EXPECT_EQ(o.originalallelemissing, c.missing) << c.line;
    EXPECT_EQ(o.originalallelenumber, c.number) << c.line;
  }
}

// "out" exists so that out/bad.txt has its folder. A bare UNINFORMATIVE takes the name
// uninformative.out, and UninformativeFile sets the same field, so the later read overrides it.
// The final check proves that naming a marker file creates nothing.
TEST_F(Filelines, MarkerFilesAreNamedNotOpened) {
  mkdir("out", 0755);
  Options o;
  EXPECT_EQ(readtext(o, "UNINFORMATIVE   \nALLOWINCONSISTENT out/bad.txt % kept\n"), "");
  EXPECT_EQ(o.uninformative.name, "uninformative.out");
  EXPECT_EQ(o.allowinconsistent.name, "out/bad.txt");
  EXPECT_EQ(readtext(o, "UninformativeFile u.txt\n"), "");
  EXPECT_EQ(o.uninformative.name, "u.txt");
  EXPECT_FALSE(w.exists("uninformative.out") || w.exists("out/bad.txt") || w.exists("u.txt"));
}

// Without a description these lines only warn, each on its own line. FaultyLinesStop shows a
// description that matches no earlier analysis stopping the run instead.
TEST_F(Filelines, FileNamingLinesWithoutDescriptionWarn) {
  Options o;
  EXPECT_EQ(readtext(o, "NULLFILENAME\nPROBFILENAME mpt\n"),
            warningon("Illegal nullfile option, use e.g. 'NULLFILENAME pairs'", 1) +
                warningon("Illegal probfile option, use e.g. 'PROBFILENAME mpt pairs'", 2));
}

using Analysislines = InWorkdir;

// One refused input for a parser: the words after the keyword, and the message the run must stop
// with.
struct Fault {
  const char* words;
  const char* message;
};

// Each line of words, given to the parse, stops the run with its message.
template <class Request>
void expectfaults(Request (Options::*parse)(std::istream&), std::initializer_list<Fault> faults) {
  for (const Fault& c : faults) {
    Options o;
    std::istringstream in(c.words);
    EXPECT_EXIT((o.*parse)(in), testing::ExitedWithCode(1), fatalonline(c.message, 1)) << c.words;
  }
}

// With no file words, the prior and posterior files are named prior.<point> and posterior.<point>.
// mpt sets multipoint, while spt sets only calcinheritance. Only the first four words are
// consumed.
TEST_F(Analysislines, PairwiseIbd) {
  Options o;
  std::istringstream in("mpt all");
  Pairwiseibdrequest r = o.parsepairwiseibd(in);
  EXPECT_EQ(r.pointtype, "mpt");
  EXPECT_EQ(r.pairtype, "all");
  EXPECT_EQ(r.priorfile, "prior.mpt");
  EXPECT_EQ(r.posteriorfile, "posterior.mpt");
  EXPECT_TRUE(o.calcinheritance && o.multipoint);

  Options s;
  std::istringstream spt("spt affected a b extra");
  r = s.parsepairwiseibd(spt);
  EXPECT_EQ(r.priorfile, "a");
  EXPECT_EQ(r.posteriorfile, "b");
  EXPECT_TRUE(s.calcinheritance);
  EXPECT_FALSE(s.multipoint);
  EXPECT_FALSE(atend(spt)) << "a fifth word is left for the reader's warning";
  EXPECT_FALSE(o.dpt || s.dpt);

  // dpt is the one point type that sets o.dpt, and it also sets multipoint.
  Options d;
  std::istringstream dpt("dpt qtl");
  r = d.parsepairwiseibd(dpt);
  EXPECT_TRUE(d.dpt && d.multipoint) << "the engine hands over deleted-point vectors only when asked";
}

// The pair type is checked before the point type: "xpt sibs" reports the pair type, and only "xpt
// qtl" reaches the point check. Pair types are case-sensitive, since "All" is refused. The prior
// file is opened before the posterior.
TEST_F(Analysislines, PairwiseIbdChecksInOrder) {
  expectfaults(&Options::parsepairwiseibd, {
      {"", "Illegal type of pairwise ibd, use all, genotyped, affected, qtl or informative instead"},
      {"xpt sibs", "Illegal type of pairwise ibd, use all, genotyped, affected, qtl or informative instead"},
      {"mpt All", "Illegal type of pairwise ibd, use all, genotyped, affected, qtl or informative instead"},
      {"xpt qtl", "Illegal point value xpt should be either mpt, spt or dpt"},
      {"hpt all", "Illegal point value hpt should be either mpt, spt or dpt"},
      {"fpt all", "Illegal point value fpt should be either mpt, spt or dpt"},
      {"mpt informative nodir/p", "Cannot open pairwise prior IBD probability file nodir/p"},
      {"dpt genotyped p nodir/q", "Cannot open pairwise posterior probability IBD file nodir/q"},
  });
}

// The trailing blanks after the two crossover names are consumed too, so the stream ends.
// CROSSOVER turns on multipoint, crossoverrate and calcinheritance, but none of the other
// analyses.
TEST_F(Analysislines, CrossoverHaplotypeForcedFoundercount) {
  Options o;
  std::istringstream x("a.out b.out  ");
  Crossoverrequest xr = o.parsecrossover(x);
  EXPECT_EQ(xr.file, "a.out");
  EXPECT_EQ(xr.famfile, "b.out");
  EXPECT_TRUE(atend(x));
  EXPECT_TRUE(o.multipoint && o.crossoverrate && o.calcinheritance);
  EXPECT_FALSE(o.haplotype || o.forcedxovers || o.montecarlo);

  Options h;
  // Missing haplotype words leave their names empty; HAPLOTYPE sets haplotype and calcinheritance
  // without multipoint.
  std::istringstream hl("h i");
  Haplotyperequest hr = h.parsehaplotype(hl);
  EXPECT_EQ(hr.haplofile, "h");
  EXPECT_EQ(hr.inherfile, "i");
  EXPECT_EQ(hr.ihaplofile, "");
  EXPECT_EQ(hr.founderfile, "");
  EXPECT_TRUE(h.haplotype && h.calcinheritance);
  EXPECT_FALSE(h.multipoint);

  Options f;
  std::istringstream fl("");
  Forcedxoversrequest fr = f.parseforcedxovers(fl);
  EXPECT_EQ(fr.file, "");
  EXPECT_TRUE(f.forcedxovers && f.calcinheritance);
  EXPECT_FALSE(f.multipoint);

  // ordered is a flag only as the exact lowercase first word: after a file name, or as "Ordered",
  // it is taken as a name or ignored.
  const struct {
    const char* words;
    bool ordered;
    const char* file;
  } counts[] = {{"", false, ""}, {"ordered", true, ""}, {"ordered o.out", true, "o.out"},
                {"f.out ordered", false, "f.out"}, {"Ordered", false, "Ordered"}};
  for (const auto& c : counts) {
    Options n;
    std::istringstream in(c.words);
    Foundercountrequest r = n.parsefoundercount(in);
    EXPECT_EQ(r.ordered, c.ordered) << c.words;
    EXPECT_EQ(r.file, c.file) << c.words;
    EXPECT_FALSE(n.calcinheritance || n.multipoint) << "FOUNDERCOUNT sets no flag";
  }
}

// parsemontecarlo writes its warnings to standard error itself, hence the capture around each
// call. MONTECARLO turns on multipoint, calcinheritance and montecarlo.
TEST_F(Analysislines, MonteCarlo) {
  Options o;
  std::istringstream empty("");
  testing::internal::CaptureStderr();
  Montecarlorequest r = o.parsemontecarlo(empty);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            warningon("Only one iteration will be performed in Monte Carlo", 1));
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(r.haplofile + r.inherfile + r.ihaplofile + r.founderfile + r.markerfile, "");
  EXPECT_TRUE(o.calcinheritance && o.multipoint && o.montecarlo);

  // A count of 0 is one sample, as no count is.
  std::istringstream zero("0 h.out");
  testing::internal::CaptureStderr();
  r = o.parsemontecarlo(zero);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            warningon("Only one iteration will be performed in Monte Carlo", 1));
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(r.haplofile, "h.out");

  // No output this program writes selects markers.
  const string nomarkers = warningon("markers: has no effect: no Monte Carlo output uses the marker list", 1);
  // markers: may sit before or after the count. The words that follow the count fill haplofile,
  // inherfile, ihaplofile and founderfile in that order; here only "a" is given.
  std::istringstream words("100 markers:m.txt a");
  testing::internal::CaptureStderr();
  r = o.parsemontecarlo(words);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), nomarkers);
  EXPECT_EQ(r.count, 100u);
  EXPECT_EQ(r.haplofile, "a");
  EXPECT_EQ(r.inherfile, "");
  EXPECT_EQ(r.markerfile, "m.txt");
  EXPECT_TRUE(atend(words));

  std::istringstream all("markers:m 7 h i ih f further");
  testing::internal::CaptureStderr();
  r = o.parsemontecarlo(all);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), nomarkers);
  EXPECT_EQ(r.count, 7u);
  EXPECT_EQ(r.founderfile, "f");

  // The count must be a whole decimal word that fits 32 bits unsigned: 4294967296 is one past the
  // largest and is refused.
  expectfaults(&Options::parsemontecarlo, {
      {"markers:a 3 markers:b", "Keyword markers used twice."},
      {"-5", "Illegal number of Monte Carlo iterations -5"},
      {"-0x", "Illegal number of Monte Carlo iterations -0x"},
      {"4294967296", "Illegal number of Monte Carlo iterations 4294967296"},
      // Not the digits before the first other character: 1, 2 and 10.
      {"1e6", "Illegal number of Monte Carlo iterations 1e6"},
      {"2.5 h.out", "Illegal number of Monte Carlo iterations 2.5"},
      {"10k", "Illegal number of Monte Carlo iterations 10k"},
      {"mhaplo.out", "Illegal number of Monte Carlo iterations mhaplo.out"},
  });
}

// With no words, the settings hold their defaults: dloc -1, one prefile, one replicate, no error,
// full yield, and both interference values 1.
TEST_F(Analysislines, Simulate) {
  Options o;
  std::istringstream none("");
  Simulationsettings s = o.parsesimulate(none);
  EXPECT_EQ(s.dloc, -1);
  EXPECT_EQ(s.npre, 1u);
  EXPECT_EQ(s.rep, 1u);
  EXPECT_EQ(s.err, 0);
  EXPECT_EQ(s.yield, 1);
  EXPECT_EQ(s.het, 0);
  EXPECT_FALSE(s.perfectdata);
  EXPECT_EQ(s.interf[0], 1);
  EXPECT_EQ(s.interf[1], 1);

  // Only the first two interf values are kept; the third, 9, draws no fault.
  std::istringstream all("interf:2/3/9 het:0.5 dloc:-5 npre:2 rep:100000 err:0.01 yield:0.9");
  s = o.parsesimulate(all);
  EXPECT_EQ(s.dloc, -5);
  EXPECT_EQ(s.npre, 2u);
  EXPECT_EQ(s.rep, 100000u);
  EXPECT_EQ(s.err, 0.01);
  EXPECT_EQ(s.yield, 0.9);
  EXPECT_EQ(s.het, 0.5);
  EXPECT_EQ(s.interf[0], 2);
  EXPECT_EQ(s.interf[1], 3);

  std::istringstream perfect("perfectdata err:0 yield:1");
  EXPECT_TRUE(o.parsesimulate(perfect).perfectdata);

  // The largest npre and rep, and the interf bounds, are all accepted inclusively.
  std::istringstream bounds("npre:10000 rep:100000 interf:0.01/1000000");
  s = o.parsesimulate(bounds);
  EXPECT_EQ(s.npre, 10000u);
  EXPECT_EQ(s.rep, 100000u);
  EXPECT_EQ(s.interf[0], 0.01);
  EXPECT_EQ(s.interf[1], 1000000);
}

// A range fault stops the run even after an unknown word, so "repp:3 npre:0" reports npre. When no
// range fault occurs, the first unknown word is the one named. A keyword word without its colon
// counts as unknown.
TEST_F(Analysislines, SimulateChecksInOrder) {
  expectfaults(&Options::parsesimulate, {
      {"repp:3 npre:0", "Value 0 too low for npre (min is 1)"},
      {"repp:3 dloc", "Illegal option in SIMULATE: repp:3"},
      {"dloc", "Illegal option in SIMULATE: dloc"},
      {"rep:0", "Value 0 too low for rep (min is 1)"},
      {"npre:4294967296", "Value 4294967296 too high for npre (max is 10000)"},
      // Bounded when read: a run's files and replicates, and the cost of
      // the crossover process (about 1/f draws per Morgan; none at 0).
      {"npre:10001", "Value 10001 too high for npre (max is 10000)"},
      {"rep:100001", "Value 100001 too high for rep (max is 100000)"},
      {"rep:4294967295", "Value 4294967295 too high for rep (max is 100000)"},
      {"interf:0/1", "Value 0 too low for interf (min is 0.01)"},
      {"interf:1/1e-10", "Value 1e-10 too low for interf (min is 0.01)"},
      {"interf:0.009/4", "Value 0.009 too low for interf (min is 0.01)"},
      {"err:nan", "Value nan is not a number for err (min is 0, max is 1)"},
      {"perfectdata err:0.01", "Can not simulate errors/yield and perfect data at the same time"},
      {"yield:0.9 perfectdata", "Can not simulate errors/yield and perfect data at the same time"},
      {"interf:2", "Too few arguments to interf"},
      {"interf:2/3 interf:1/1", "Keyword interf used twice."},
  });
  // A settings object already on o marks an earlier SIMULATE, so the next simulateline is fatal.
  Options o;
  o.simulationsettings = new Simulationsettings;
  std::istringstream in("");
  EXPECT_EXIT(o.simulateline(in), testing::ExitedWithCode(1),
              fatalonline("Only one simulation can be performed each run", 1));
}

// A fault anywhere in an analysis line stops the run at that line.
TEST_F(Analysislines, LinesStopOnTheirFaults) {
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"MODEL mpt exp genpairs:w.txt equal", "Cannot open GENPAIRS weightfile w.txt"},
      {"model mpt exp pairs", "Exactly one of equal, power, hodge and weights must be specified in MODEL line."},
      {"SIMULATE npre", "Illegal option in SIMULATE: npre"},
  };
  for (const auto& c : cases) {
    Options o;
    EXPECT_EXIT(readlines(o, string("STEPS 3\n") + c.line + "\n"), testing::ExitedWithCode(1),
                fatalonline(c.message, 2))
        << c.line;
  }
}

}  // namespace
