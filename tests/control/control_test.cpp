/*
 * Tests the run driver: choosing a memory plan and its message, the family log-likelihood line,
 * plural endings, reading trait values, building and counting the working families, the checks
 * made while one chromosome is analysed, and the buffer registry. Most Driver tests read a small
 * data text and pedigree text through readdattext and readpretext, then call setupfamilies before
 * findnums, or analyzechromosome for the whole chromosome. Each test sets the shared options
 * fields before it builds its Control, and the death tests check the last error line the run
 * prints.
 */
#include "control/control.h"

#include <gtest/gtest.h>

#include <bitset>
#include <memory>
#include <sys/stat.h>

#include "control/passes.h"
#include "control/registry.h"
#include "control/simulation.h"
#include "tests/control/controltest.h"
#include "tests/runbinary.h"

namespace {

// The fixture supplies the shared options and the wt bit-count table that these tests read.
typedef DriverTest Driver;

TEST(MemoryPlan, FirstPlanThatFits) {
  // V = 2^10 vectors, 20 markers, calculators needing one array (K = 2).
  struct Case {
    // The budget in bytes given to choosememoryplan.
    uint64_t maxmemory;
    bool multipoint, h, f;
    // The plan expected: 1 to 4, or 0 when none fits.
    int plan;
    // Doubles needed per inheritance vector by the chosen plan, or by the last plan tried when
    // none fits.
    double need;
    std::string message;
  };
  // Each budget sits at or just below a plan's edge, at V * need * 8 bytes. Plan 1 needs 1024 * 62
  // * 8 = 507904 bytes, so 507903 drops to plan 2 (43, 352256 bytes), 352255 to plan 3 (24) and
  // 196607 to plan 4 (5, 40960 bytes). With h and f set, plan 1 grows to 72 and plan 4 to 6; with
  // only one of them, plan 4 needs 5.5.
  const std::vector<Case> cases = {
      {1048576, true, false, false, 1, 62, "Keeping all calculations in memory (~1Mb)"},
      {507904, true, false, false, 1, 62, "Keeping all calculations in memory (~1Mb)"},
      {507903, true, false, false, 2, 43, "Recalculating lq, keeping other in memory (~1Mb)"},
      {352255, true, false, false, 3, 24, "Recalculating lq and q, keeping other in memory (~1Mb)"},
      // Plan 4 counts the calculators' buffers and the work vector too (K).
      {196607, true, false, false, 4, 5, "Recalculating lq and q, swapping lqhat to disk (~1Mb)"},
      {40960, true, false, false, 4, 5, "Recalculating lq and q, swapping lqhat to disk (~1Mb)"},
      {40959, true, false, false, 0, 5, ""},
      {1048576, true, true, true, 1, 72, "Keeping all calculations in memory (~1Mb)"},
      {49152, true, true, true, 4, 6, "Recalculating lq and q, swapping lqhat to disk (~1Mb)"},
      {45056, true, true, false, 4, 5.5, "Recalculating lq and q, swapping lqhat to disk (~1Mb)"},
      {45056, true, false, true, 4, 5.5, "Recalculating lq and q, swapping lqhat to disk (~1Mb)"},
      // Without multipoint: the q store's rows (19 beside the one in K) and
      // half a double per vector and marker for each path store.
      {1000000, false, true, true, 1, 41, "Keeping all calculations in memory (~1Mb)"},
      {335872, false, true, true, 1, 41, "Keeping all calculations in memory (~1Mb)"},
      {335871, false, true, true, 3, 22, "Recalculating lq and q, keeping other in memory (~1Mb)"},
      {180224, false, true, true, 3, 22, "Recalculating lq and q, keeping other in memory (~1Mb)"},
      {180223, false, true, true, 4, 3, "Recalculating lq and q, swapping lqhat to disk (~1Mb)"},
      {253952, false, true, false, 1, 31, "Keeping all calculations in memory (~1Mb)"},
      {253951, false, true, false, 3, 12, "Recalculating lq and q, keeping other in memory (~1Mb)"},
      {98304, false, true, false, 3, 12, "Recalculating lq and q, keeping other in memory (~1Mb)"},
      {98303, false, false, true, 4, 2.5, "Recalculating lq and q, swapping lqhat to disk (~1Mb)"},
      {20479, false, false, true, 0, 2.5, ""},
  };
  for (const Case& c : cases) {
    // The arguments are 1024 vectors, 20 markers and one calculator, followed by the budget and
    // the three switches.
    Memoryplan p = choosememoryplan(1024, 20, 1, c.maxmemory, c.multipoint, c.h, c.f);
    EXPECT_EQ(p.plan, c.plan) << c.maxmemory;
    EXPECT_EQ(p.need, c.need) << c.maxmemory;
    // The message is only asked for when a plan was chosen; case 0 has no message.
    if (p.plan) {
      EXPECT_EQ(memoryplanmessage(p, 1024), c.message) << c.maxmemory;
    }
  }
}

TEST(MemoryPlan, VectorsBesideAndFixedBytesCount) {
  // Two more doubles per vector and 1000 bytes: plan 1 needs
  // 1024 * 64 * 8 + 1000 bytes.
  Memoryplan p = choosememoryplan(1024, 20, 1, 525288, true, false, false, 2, 1000);
  EXPECT_EQ(p.plan, 1);
  EXPECT_EQ(planbytes(p, 1024), 525288.0);
  p = choosememoryplan(1024, 20, 1, 525287, true, false, false, 2, 1000);
  // One byte less falls to plan 2, whose need of 43 grows by the same two doubles to 45.
  EXPECT_EQ(p.plan, 2);
  EXPECT_EQ(p.need, 45);
  // The fixed part alone can leave no plan.
  p = choosememoryplan(1024, 20, 1, 1 << 20, true, false, false, 0, 1 << 20);
  EXPECT_EQ(p.plan, 0);
}

TEST(MemoryPlan, BufferSizes) {
  const unsigned long all = 1024 * 20, one = 1024;
  // Buffer sizes for plans 1 to 4, as q, lq, lqhat. A full buffer holds every marker's row (1024 *
  // 20); each recalculated or swapped store keeps one row (1024).
  const unsigned long want[5][3] = {{0, 0, 0}, {all, all, all}, {all, one, all}, {one, one, all},
                                    {one, one, one}};
  // Each budget is the largest one at which plan k is still chosen, taken from the edges above.
  const uint64_t budget[5] = {0, 507904, 507903, 352255, 196607};
  for (int k = 1; k <= 4; k++) {
    Memoryplan p = choosememoryplan(1024, 20, 1, budget[k], true, false, false);
    ASSERT_EQ(p.plan, k);
    EXPECT_EQ(p.qsize, want[k][0]) << k;
    EXPECT_EQ(p.lqsize, want[k][1]) << k;
    EXPECT_EQ(p.lqhatsize, want[k][2]) << k;
  }
  // Rounded up to whole megabytes: 13 prints as 13.
  Memoryplan p = choosememoryplan(1 << 16, 8, 0, uint64_t(1) << 40, true, false, false);
  EXPECT_EQ(memoryplanmessage(p, 1 << 16), "Keeping all calculations in memory (~13Mb)");
}

TEST(LogLikelihoodLine, Formats) {
  // The value follows "\t " in a field 23 characters wide. Nonzero finite values use scientific
  // notation with 16 decimals.
  EXPECT_EQ(loglikelihoodline("F7", -123.456), "F7\t -1.2345600000000000e+02");
  // Zero prints in fixed notation with 20 decimals, right-aligned in the same width.
  EXPECT_EQ(loglikelihoodline("F7", 0), "F7\t  0.00000000000000000000");
  EXPECT_EQ(loglikelihoodline("F", 2.5), "F\t  2.5000000000000000e+00");
  // -inf is right-aligned: 19 spaces and "-inf" make 23 characters.
  EXPECT_EQ(loglikelihoodline("F", -HUGE_VAL), "F\t " + std::string(19, ' ') + "-inf");
  // -1e301 prints in fixed notation, "-1" followed by 301 zeros (303 characters), then a point and
  // 20 zeros. With the three characters of "F\t " that gives the size checked below.
  const std::string huge = loglikelihoodline("F", -1e301);
  EXPECT_EQ(huge.substr(0, 6), "F\t -10");
  EXPECT_EQ(huge.size(), 3 + 303 + 21u);
  EXPECT_EQ(huge.substr(huge.size() - 21), ".00000000000000000000");
}

TEST(Plurals, OneIsSingular) {
  // Only a count other than 1 gets an "s"; -1 counts as singular here.
  EXPECT_EQ(plurals(-1), "");
  EXPECT_EQ(plurals(1), "");
  EXPECT_EQ(plurals(2), "s");
}

TEST_F(Driver, TraitValues) {
  Control c{Control::Noinput()};
  // Identifiers and values pair up across spaces, tabs and newlines, and blank lines are skipped.
  // p1 appears twice, and its later value 7 replaces 1.5.
  std::istringstream in("p1 1.5 p2 2\n  p3\t-4e-3\np1 7\n\n");
  c.readtraitvalues(in);
  EXPECT_EQ(c.traitvalues.size(), 3u);
  EXPECT_EQ(c.traitvalues["p1"], 7);
  EXPECT_EQ(c.traitvalues["p2"], 2);
  EXPECT_EQ(c.traitvalues["p3"], -0.004);
  // The number counted is the pair's.
  const std::vector<std::pair<std::string, int>> faults = {
      {"", 1}, {"  \n", 1}, {"p1 1\np2 NA\n", 2}, {"p1 1 p2", 2}, {"p1 1e999", 1}, {"p1 nan", 1}};
  for (const auto& k : faults) {
    Control d{Control::Noinput()};
    std::istringstream bad(k.first);
    EXPECT_EXIT(d.readtraitvalues(bad), testing::ExitedWithCode(1),
                "^ERROR Illegal trait value in trait value file at line " +
                    std::to_string(k.second) + "\n$")
        << k.first;
  }
}

// One marker of two alleles; X-linked when sexlinked.
std::string onemarker(bool sexlinked) {
  // A LINKAGE-style data text. The third number of the first line is the sex-linked flag, and with
  // sexlinked the lines from the eighth onward are the same lines, shifted one place later.
  return joinlines({std::string("2 0 ") + (sexlinked ? "1" : "0") + " 5", "0 0 0 0", "2", "1 2",
                    "0.99 0.01", "1", "0 0 1", sexlinked ? "0 1" : "3 2 # A",
                    sexlinked ? "3 2 # A" : "0.5 0.5", sexlinked ? "0.5 0.5" : "0", sexlinked ? "0" : "",
                    sexlinked ? "" : "1 0.1 0.45", sexlinked ? "1 0.1 0.45" : ""});
}

// A nuclear family of two bits.
std::string nuclear(const std::string& id) {
  // Persons 1 and 2 are founders and 3 and 4 are their children. Each line ends with the one
  // marker's genotype.
  return id + " 1 0 0 1 1 1 2\n" + id + " 2 0 0 2 1 1 2\n" + id + " 3 1 2 1 2 1 1\n" + id +
         " 4 1 2 2 2 1 2\n";
}

// Reads the pedigree text, sets up the working families and counts them;
// returns the messages. Death tests capture the messages themselves.
std::string countfamilies(Control& c, const std::string& pre, bool sexlinked = false,
                          bool capture = true) {
  // A fresh reading state, so each call reads the data text from its start.
  Linkagestate s;
  readdattext(c, s, onemarker(sexlinked));
  if (capture) testing::internal::CaptureStderr();
  readpretext(c, s, pre);
  // findnums counts bits and sizes, so it must follow setupfamilies, which builds the working
  // families it counts.
  c.setupfamilies();
  c.findnums();
  return capture ? testing::internal::GetCapturedStderr() : "";
}

TEST_F(Driver, SummaryNamesTheLargestFamily) {
  {
    Control c{Control::Noinput()};
    // Two children give 2 bits, so maxnumiv is 2^2 = 4 inheritance vectors.
    EXPECT_EQ(lastline(countfamilies(c, nuclear("F1"))), "Analysing 1 family (F1, 2 bits)");
    EXPECT_EQ(c.nfamilies, 1u);
    EXPECT_EQ(c.maxnumiv, 4u);
  }
  {
    Control c{Control::Noinput()};
    // The one-person family S counts among the three. The largest family is named after its bit
    // count.
    EXPECT_EQ(lastline(countfamilies(c, "S 1 0 0 1 2 1 2\n" + nuclear("F2") + nuclear("F3"))),
              "Analysing 3 families, the largest is 2 bits(F2)");
  }
  {
    // Mother, father and two sons with X-linked data: one bit.
    Control c{Control::Noinput()};
    EXPECT_EQ(lastline(countfamilies(c, "X m 0 0 2 1 1 2\nX f 0 0 1 1 1 1\nX s1 f m 1 2 1 1\n"
                                        "X s2 f m 1 2 2 2\n",
                                     true)),
              "Analysing 1 family (X, 1 bit)");
  }
}

TEST_F(Driver, NameWidthsAndBitCounts) {
  Control c{Control::Noinput()};
  countfamilies(c, nuclear("F1"));
  // The family name width is at least 7 even for "F1"; the person width follows the longest
  // identifier, here "1".
  EXPECT_EQ(options->famidwidth, 7u);
  EXPECT_EQ(options->personidwidth, 1u);
  // Counting a second pedigree widens both: 12 for "twelve_chars" and 14 for "long_person_id".
  countfamilies(c, nuclear("twelve_chars") + "S long_person_id 0 0 1 2 1 2\n");
  EXPECT_EQ(options->famidwidth, 12u);
  EXPECT_EQ(options->personidwidth, 14u);
  ASSERT_NE(wt, nullptr);
  // wt[i] is the number of set bits of i, for every vector index below maxnumiv.
  for (unsigned long i = 0; i < c.maxnumiv; i++) EXPECT_EQ(wt[i], std::bitset<32>(i).count()) << i;
}

TEST_F(Driver, WorkingFamiliesLeaveOutEmptyOnes) {
  Control c{Control::Noinput()};
  Linkagestate s;
  readdattext(c, s, onemarker(false));
  testing::internal::CaptureStderr();
  readpretext(c, s, nuclear("A") + nuclear("B"));
  // An empty family is linked in right after the first read family, between A and B.
  Family* empty = new Family("E", 0);
  empty->next = c.readfamilies->next;
  c.readfamilies->next = empty;
  c.setupfamilies();
  testing::internal::GetCapturedStderr();
  std::vector<Family*> fams = familylist(c.families);
  ASSERT_EQ(fams.size(), 2u);
  EXPECT_EQ(fams[0]->id, "A");
  EXPECT_EQ(fams[1]->id, "B");
  // The working list holds its own family objects, apart from the read list.
  EXPECT_NE(fams[0], c.readfamilies);
  // Built anew for every chromosome.
  c.setupfamilies();
  EXPECT_EQ(familylist(c.families).size(), 2u);
}

TEST_F(Driver, UnconnectedFamilyIsSplitBehindItself) {
  Control c{Control::Noinput()};
  Linkagestate s;
  readdattext(c, s, onemarker(false));
  testing::internal::CaptureStderr();
  // Person 5 of A has no tie to the rest of A.
  readpretext(c, s, nuclear("A") + "A 5 0 0 1 2 1 2\n" + nuclear("B"));
  c.setupfamilies();
  testing::internal::GetCapturedStderr();
  std::vector<Family*> fams = familylist(c.families);
  ASSERT_EQ(fams.size(), 3u);
  EXPECT_EQ(fams[0]->id, "A");
  // The split-off part keeps A's name as its prefix and follows A directly, before B.
  EXPECT_EQ(fams[1]->id.substr(0, 7), "A_split");
  EXPECT_EQ(fams[2]->id, "B");
}

TEST_F(Driver, TooManyBitsForMemory) {
  Control c{Control::Noinput()};
  Linkagestate s;
  readdattext(c, s, onemarker(false));
  // Below the vector count, 4; the map's one position was made before.
  options->maxmemory = 4;
  EXPECT_EXIT(
      {
        readpretext(c, s, nuclear("F1"));
        c.setupfamilies();
        c.findnums();
      },
      testing::ExitedWithCode(1), "ERROR Way to many bits\\(2\\) for current MAXMEMORY\n$");
}

TEST_F(Driver, NothingToBeDone) {
  Control c{Control::Noinput()};
  // The only family has no members, so no working family is left. This ends with exit status 0 and
  // a warning, not an error.
  c.readfamilies = new Family("E", 0);
  EXPECT_EXIT({
    c.setupfamilies();
    c.findnums();
  }, testing::ExitedWithCode(0), "^WARNING Nothing to be done\n$");
}

// Reads a nuclear family of 2 bits on a map of one marker and runs the
// chromosome up to where the given options stop it.
void analyze(Control& c) {
  Linkagestate s;
  readdattext(c, s, onemarker(false));
  readpretext(c, s, nuclear("F1"));
  c.analyzechromosome();
}

TEST_F(Driver, MemoryCheckStopsAfterThePlan) {
  options->multipoint = true;
  options->memorycheck = true;
  struct Case {
    uint64_t maxmemory;
    std::string plan;
  };
  // V = 4, M = 1, K = 1: every plan needs 4 doubles per vector, and 2.25
  // beside the stores; 48 bytes for the one position: 248 bytes.
  for (const Case& k : std::vector<Case>{{1048576, "Keeping all calculations in memory (~1Mb)"},
                                         {248, "Keeping all calculations in memory (~1Mb)"}}) {
    options->maxmemory = k.maxmemory;
    Control c{Control::Noinput()};
    testing::internal::CaptureStderr();
    analyze(c);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Analysing 1 family (F1, 2 bits)\n" + k.plan + "\n");
    EXPECT_FALSE(options->swaplqhat);
  }
}

TEST_F(Driver, MemoryFaults) {
  {
    options->multipoint = true;
    // One byte below the 248 needed. The 200 bytes named are (4 + 2.25) * 4 * 8.
    options->maxmemory = 247;
    Control c{Control::Noinput()};
    EXPECT_EXIT(analyze(c), testing::ExitedWithCode(1),
                "ERROR Morvane does not have permission to allocate enough memory.\nRequires at "
                "least 248 bytes, but MAXMEMORY is set to 247\nMost of it, 200 bytes, is for the "
                "inheritance vectors of the largest family \\(2 bits\\)\n\n$");
  }
  {
    // Only single-point distributions: no plan, but the q rows must fit.
    options->multipoint = false;
    // (2 + 0.25) * 4 * 8 bytes and 48 for the position.
    options->maxmemory = 119;
    Control c{Control::Noinput()};
    EXPECT_EXIT(analyze(c), testing::ExitedWithCode(1),
                "ERROR Morvane does not have permission to allocate enough memory.\nRequires at "
                "least 120 bytes, but maxmem is set to 119\nMost of it, 72 bytes, is for the inheritance "
                "vectors of the largest family \\(2 bits\\)\n\n$");
    // A simulation is held to the same limit before any file is written.
    std::unique_ptr<Simulation> simulation(createsimulation(Simulationsettings()));
    options->simulation = simulation.get();
    Control s{Control::Noinput()};
    EXPECT_EXIT(analyze(s), testing::ExitedWithCode(1),
                "ERROR Morvane does not have permission to allocate enough memory.\nRequires at "
                "least 120 bytes, but maxmem is set to 119\nMost of it, 72 bytes, is for the inheritance "
                "vectors of the largest family \\(2 bits\\)\n\n$");
    options->simulation = nullptr;
  }
}

TEST_F(Driver, RunWithoutAnyResultStops) {
  // Neither an analysis nor CALCLIKELIHOOD; -m does not shorten a run
  // without a plan.
  options->memorycheck = true;
  Control c{Control::Noinput()};
  // memorycheck is set, yet the run still reaches the check for a result, because without
  // multipoint there is no plan to stop after.
  EXPECT_EXIT(analyze(c), testing::ExitedWithCode(1),
              "ERROR Nothing to compute: the options file names no analysis and no "
              "CALCLIKELIHOOD file\n$");
}

TEST_F(Driver, ExistingSwapDirectoryStops) {
  Workdir w;
  options->multipoint = true;
  // Three markers, five positions: plan 3 needs 504 bytes, plan 4 440.
  options->maxmemory = 470;
  // The swap folder named is the Workdir, which already exists.
  options->swapdirname = w.path();
  options->calclikelihood.setname(w.path() + "/like.out");
  Control c{Control::Noinput()};
  auto threemarkers = [&] {
    Linkagestate s;
    readdattext(c, s,
                joinlines({"4 0 0 5", "0 0 0 0", "1 2 3 4", "1 2", "0.99 0.01", "1", "0 0 1", "3 2 # A",
                           "0.5 0.5", "3 2 # B", "0.5 0.5", "3 2 # C", "0.5 0.5", "0 0", "0 10 10",
                           "1 0.1 0.45"}));
    readpretext(c, s,
                "F1 1 0 0 1 1 1 2 1 2 1 2\nF1 2 0 0 2 1 1 2 1 2 1 2\nF1 3 1 2 1 2 1 1 1 1 1 1\n"
                "F1 4 1 2 2 2 1 2 1 2 1 2\n");
    c.analyzechromosome();
  };
  EXPECT_EXIT(threemarkers(), testing::ExitedWithCode(1),
              "SWAPDIRNAME " + literal(w.path()) + "\n\\s*ERROR Unable to creat swap directory or "
              "it already exists!\n$");
  // The run stops before the likelihood file is opened.
  EXPECT_FALSE(w.exists("like.out"));
}

TEST_F(Driver, ChromosomeRunsToTheEnd) {
  Workdir w;
  options->multipoint = options->calcinheritance = true;
  options->calclikelihood.setname(w.path() + "/like.out");
  const unsigned long lent = registry::nlentbuffers();
  Control c{Control::Noinput()};
  testing::internal::CaptureStderr();
  analyze(c);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("\nProcessing family F1 (2 bits)\n\nAll families processed\n\n"), std::string::npos)
      << err;
  const std::string like = w.read("like.out");
  EXPECT_EQ(like.substr(0, 4), "F1\t ");
  // "F1\t " is followed by the 23-character value and a newline.
  EXPECT_EQ(like.size(), 4u + 23 + 1);
  // The half of the lqhat buffer lent for the chromosome went back with it.
  EXPECT_EQ(registry::nlentbuffers(), lent);
  EXPECT_FALSE(options->calclikelihood.is_open());
}

TEST_F(Driver, OutputFilesThatCannotBeOpenedStop) {
  Workdir w;
  options->multipoint = options->calcinheritance = true;
  // Each of these output files in turn gets a path inside a folder that does not exist.
  const std::vector<Outfile Options::*> files = {
      &Options::uninformative, &Options::allowinconsistent, &Options::calclikelihood,
      &Options::rfile,         &Options::pfile,             &Options::lfile,
      &Options::deltabounds};
  const std::string bad = w.path() + "/missing/out.txt";
  for (Outfile Options::*f : files) {
    // calclikelihood is named again on every pass, so the run has a result to compute. When it is
    // the file under test, the next line overrides this name.
    options->calclikelihood.setname(w.path() + "/like.out");
    (options->*f).setname(bad);
    Control c{Control::Noinput()};
    EXPECT_EXIT(analyze(c), testing::ExitedWithCode(1), "ERROR Cannot open " + literal(bad) + "\n$");
    (options->*f).setname("");
  }
}

TEST_F(Driver, FailedWriteOfTheLikelihoodFileStops) {
  options->multipoint = options->calcinheritance = true;
  // Opening /dev/full succeeds but writing to it fails, so the error comes from the write.
  options->calclikelihood.setname("/dev/full");
  Control c{Control::Noinput()};
  EXPECT_EXIT(analyze(c), testing::ExitedWithCode(1),
              "ERROR Unable to write family log-likelihood file /dev/full\n$");
}

TEST(Registry, LentBuffersAreWithdrawn) {
  uint32_t a[4], b[4];
  const unsigned long before = registry::nlentbuffers();
  registry::registerbuf(a, 4);
  registry::registerbuf(b, 4);
  // Each withdrawal lowers the lent count by one, whatever order the buffers are withdrawn in.
  registry::withdrawbuf(a);
  EXPECT_EQ(registry::nlentbuffers(), before + 1);
  registry::withdrawbuf(b);
  EXPECT_EQ(registry::nlentbuffers(), before);
}

TEST(Registry, UnknownPointTypeIsAnInternalError) {
  double v = 1;
  // A "cpt" point type is accepted, while "rpt" ends the run as an internal error.
  registry::set(&v, 0, "cpt");
  EXPECT_EXIT(registry::set(&v, 0, "rpt"), testing::ExitedWithCode(1),
              "^ERROR internal error!!\n$");
}

}  // namespace
