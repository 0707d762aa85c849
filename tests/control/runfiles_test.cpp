// Every file a run promises is on disk when it ends with status 0, the
// outputs kept open across families and chromosomes included (trace files,
// family log-likelihoods, pair scores, probability and null files, Monte
// Carlo, haplotype, forced-crossover and founder-count files), and no
// temporary file is left beside them.

#include <gtest/gtest.h>

#include <csignal>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/control/heldrun.h"
#include "tests/runbinary.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

long count(const std::string& text, const std::string& what) {
  long n = 0;
  for (std::string::size_type at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST(Runfiles, EveryPromisedFileIsOnDisk) {
  Workdir w;
  w.write("q.dat",
          "3 0 0 5\n0 0.0 0.0 0\n1 2 3\n1 2\n0.990 0.010\n1\n0.00 0.00 1.00\n"
          "3 4 # M1\n0.25 0.25 0.25 0.25\n3 4 # M2\n0.25 0.25 0.25 0.25\n0 0\n0.0 10.0\n1 0.1 0.45\n");
  w.write("q.pre",
          "A a1 0 0 1 1 1 2 1 2\nA a2 0 0 2 1 3 4 3 4\nA a3 a1 a2 1 2 1 3 1 3\nA a4 a1 a2 2 2 1 4 2 3\n"
          "B b1 0 0 1 1 1 1 2 2\nB b2 0 0 2 2 2 3 3 4\nB b3 b1 b2 1 2 1 2 2 3\nB b4 b1 b2 2 2 1 3 2 4\n");
  w.write("t.txt", "a3 1.2\na4 -0.5\nb1 0.3\nb3 -1\nb4 0.8\n");
  w.write("q.opt",
          "PREFILE q.pre\nDATFILE q.dat\nTRAITFILE t.txt\nUNIT centimorgans\n"
          "QFILE q.trace\nLFILE l.trace\nRFILE r.trace\nPFILE p.trace\nCALCLIKELIHOOD like.out\n"
          "UNINFORMATIVE\nALLOWINCONSISTENT\nDELTABOUNDS delta.out\nFAMFILES on\nPRINTPAIRSCORES\n"
          "WRITEPROBFILES on\nMODEL mpt lin qtlhe equal\nMODEL mpt exp pairs equal\nMODEL mpt lin all equal\n"
          "HAPLOTYPE\nFORCEDXOVERS\nCROSSOVERRATE\nFOUNDERCOUNT\nPAIRWISEIBD mpt all\nMONTECARLO 5\n");
  RunResult r = w.run({"-n", "q.opt"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Both families in every per-family output written across the loop.
  for (const char* f : {"like.out", "qtlhe 0.00.sc", "founder.out", "mfounder.out", "fforced.out", "foundercount.out"}) {
    const std::string text = w.read(f);
    EXPECT_NE(text.find("A"), std::string::npos) << f;
    EXPECT_NE(text.find("B"), std::string::npos) << f;
  }
  for (const char* f : {"q.trace", "l.trace", "r.trace", "p.trace", "delta.out", "exppairs.equal.mpt",
                        "fexppairs.equal.mpt", "linall.equal.mpt", "flinall.equal.mpt", "linqtlhe.0.00.equal.mpt",
                        "haplo.out", "ihaplo.out", "inher.out", "forced.out", "xover.dat", "fxover.dat",
                        "prior.mpt", "posterior.mpt", "mhaplo.out", "mihaplo.out", "minher.out", "probpairs.mpt",
                        "nullpairs.dat"})
    EXPECT_FALSE(w.read(f).empty()) << f;
  // Nothing uninformative or inconsistent to report: the files are empty.
  for (const char* f : {"uninformative.out", "inconsistent.out"}) EXPECT_TRUE(w.exists(f)) << f;
  EXPECT_TRUE(w.hidden().empty()) << w.hidden().front();
}

// A run that only states its memory plan (-m) writes none of its files, the
// trace files included, although the exponential model's scores of every
// family are counted before the plan.
TEST(Runfiles, MemoryCheckLeavesEarlierFilesAsTheyWere) {
  Workdir w;
  w.write("q.dat",
          "2 0 0 5\n0 0.0 0.0 0\n1 2\n1 2\n0.990 0.010\n1\n0.00 0.00 1.00\n3 4 # M1\n0.25 0.25 0.25 0.25\n"
          "0 0\n0.0\n1 0.1 0.45\n");
  w.write("q.pre", "A a1 0 0 1 1 1 2\nA a2 0 0 2 1 3 4\nA a3 a1 a2 1 2 1 3\nA a4 a1 a2 2 2 1 4\n");
  w.write("q.trace", "earlier\n");
  w.write("q.opt", "PREFILE q.pre\nDATFILE q.dat\nQFILE q.trace\nMODEL mpt exp pairs equal\n");
  RunResult r = w.run({"-n", "-m", "q.opt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(w.read("q.trace"), "earlier\n");
  EXPECT_TRUE(w.hidden().empty()) << w.hidden().front();
}

const std::string exampledir = std::string(MORVANE_TEST_DATA) + "/../../examples/vardun/";

// -m after a complete run: the founder counts, opened as each chromosome
// starts, and every other output stay as the complete run left them, in
// every chromosome folder too.
TEST(Runfiles, MemoryCheckAfterACompleteRunChangesNoFile) {
  Workdir linkage, vardun;
  linkage.write("q.dat",
                "3 0 0 5\n0 0.0 0.0 0\n1 2 3\n1 2\n0.990 0.010\n1\n0.00 0.00 1.00\n"
                "3 4 # M1\n0.25 0.25 0.25 0.25\n3 4 # M2\n0.25 0.25 0.25 0.25\n0 0\n0.0 10.0\n1 0.1 0.45\n");
  linkage.write("q.pre",
                "A a1 0 0 1 1 1 2 1 2\nA a2 0 0 2 1 3 4 3 4\nA a3 a1 a2 1 2 1 3 1 3\nA a4 a1 a2 2 2 1 4 2 3\n"
                "B b1 0 0 1 1 1 1 2 2\nB b2 0 0 2 2 2 3 3 4\nB b3 b1 b2 1 2 1 2 2 3\nB b4 b1 b2 2 2 1 3 2 4\n");
  const std::string analyses =
      "FOUNDERCOUNT fc.out\nFOUNDERCOUNT ordered ofc.out\nHAPLOTYPE\nPRINTPAIRSCORES\nWRITEPROBFILES on\n"
      "QFILE q.trace\nCALCLIKELIHOOD like.out\nMODEL mpt lin all equal\n";
  linkage.write("q.opt", "PREFILE q.pre\nDATFILE q.dat\n" + analyses);
  for (const char* f : {"ped.txt", "aff.txt", "geno.txt", "map.txt", "freq.txt", "chrom.txt"})
    vardun.write(f, slurp(exampledir + f));
  vardun.write("q.opt",
               "PREFILE ped.txt\nGENOTYPEFILE geno.txt\nMAPFILE map.txt\nFREQFILE freq.txt\n"
               "CHROMOSOMEFILE chrom.txt\nAFFECTIONFILE aff.txt\nCHROMOSOMES all\n" +
                   analyses);
  for (const Workdir* w : {&linkage, &vardun}) {
    RunResult r = w->run({"-n", "q.opt"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto before = w->files();
    const std::string folder = w == &vardun ? "1/" : "";
    for (const std::string f : {"fc.out", "ofc.out", "q.trace", "like.out", "linall.equal.mpt", "haplo.out"})
      ASSERT_FALSE(before.at(folder + f).empty()) << folder << f;
    r = w->run({"-n", "-m", "q.opt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Processing family"), std::string::npos) << r.err;
    const auto after = w->files();
    EXPECT_EQ(after.size(), before.size());
    for (const auto& f : before) EXPECT_EQ(after.count(f.first) ? after.at(f.first) : "(gone)", f.second) << f.first;
  }
}

// Several chromosomes, each in a folder of its name: the trace files,
// per-chromosome outputs and pair scores in every folder, each with that
// chromosome's families only.
TEST(Runfiles, EveryChromosomeKeepsItsFiles) {
  Workdir w;
  for (const char* f : {"ped.txt", "aff.txt", "geno.txt", "map.txt", "freq.txt", "chrom.txt"})
    w.write(f, slurp(exampledir + f));
  w.write("w.txt", "F01_1 F01_3 0.5\nF01_3 F01_5 1\n");
  w.write("v.opt",
          "PREFILE ped.txt\nGENOTYPEFILE geno.txt\nMAPFILE map.txt\nFREQFILE freq.txt\nCHROMOSOMEFILE chrom.txt\n"
          "AFFECTIONFILE aff.txt\nCHROMOSOMES all\nRFILE r.trace\nPFILE p.trace\nCALCLIKELIHOOD like.out\n"
          "FORCEDXOVERS\nPRINTPAIRSCORES\nMODEL mpt lin genpairs:w.txt equal\n");
  RunResult r = w.run({"-n", "v.opt"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string chromosome : {"1", "2", "X"}) {
    for (const char* f : {"r.trace", "p.trace", "like.out", "forced.out", "fforced.out", "lingenpairs.w.txt.equal.mpt"})
      EXPECT_FALSE(w.read(chromosome + "/" + f).empty()) << chromosome << "/" << f;
    EXPECT_TRUE(w.hidden(chromosome).empty()) << chromosome;
    const std::string scores = w.read(chromosome + "/genpairs w.txt.sc");
    // The pair once; on X the family is split off as F01_split0.
    EXPECT_EQ(count(scores, "\tF01_1\tF01_3\t 0.5000000 1.0000000\n"), 1) << chromosome << "\n" << scores;
    EXPECT_EQ(count(scores, chromosome == "X" ? "F01_split0\t" : "F01\t"), count(scores, "\n")) << scores;
  }
  EXPECT_TRUE(w.hidden().empty());
}

const char* const varcompdat =
    "3 0 0 5\n0 0.0 0.0 0\n1 2 3\n1 2\n0.990 0.010\n1\n0.00 0.00 1.00\n3 4 # M1\n0.25 0.25 0.25 0.25\n"
    "3 4 # M2\n0.25 0.25 0.25 0.25\n0 0\n0.0 10.0\n1 0.1 0.45\n";

// A varcomp run of two families, the first with this id, its family
// log-likelihoods written under this name.
void writevarcomprun(const Workdir& w, const std::string& family, const std::string& likelihoods) {
  w.write("q.dat", varcompdat);
  std::string pre;
  for (const char* line : {" a1 0 0 1 1 1 2 1 2\n", " a2 0 0 2 1 3 4 3 4\n", " a3 a1 a2 1 2 1 3 1 3\n",
                           " a4 a1 a2 2 2 1 4 2 3\n"})
    pre += family + line;
  pre += "B b1 0 0 1 1 1 1 2 2\nB b2 0 0 2 2 2 3 3 4\nB b3 b1 b2 1 2 1 2 2 3\nB b4 b1 b2 2 2 1 3 2 4\n";
  w.write("q.pre", pre);
  w.write("t.txt", "a3 1.2\na4 -0.5\nb1 0.3\nb3 -1\nb4 0.8\n");
  w.write("q.opt", "PREFILE q.pre\nDATFILE q.dat\nTRAITFILE t.txt\nUNIT centimorgans\nCALCLIKELIHOOD " + likelihoods +
                       "\nUNINFORMATIVE\nALLOWINCONSISTENT\nMODEL mpt lin qtlhe equal\nMODEL mpt varcomp additive\n");
}

// A family id of 300 characters (its vector files would pass the longest
// name a folder takes if named after it) and an output name of 250 (its
// temporary name likewise): the run gives the tables of short names.
TEST(Runfiles, LongFamilyIdsAndOutputNamesAreUsed) {
  Workdir shortnames, longnames;
  const std::string family(300, 'F'), likelihoods(250, 'l');
  writevarcomprun(shortnames, "A", "like.out");
  writevarcomprun(longnames, family, likelihoods);
  const RunResult s = shortnames.run({"-n", "q.opt"});
  ASSERT_EQ(s.status, 0) << s.err;
  const RunResult l = longnames.run({"-n", "q.opt"});
  ASSERT_EQ(l.status, 0) << l.err;
  for (const char* table : {"varcomp.-1.0.mpt", "linqtlhe.0.00.equal.mpt"}) {
    EXPECT_FALSE(shortnames.read(table).empty()) << table;
    EXPECT_EQ(longnames.read(table), shortnames.read(table)) << table;
  }
  std::string like = longnames.read(likelihoods);
  ASSERT_EQ(like.find(family), 0u) << like;
  EXPECT_EQ(like.replace(0, family.size(), "A"), shortnames.read("like.out"));
  EXPECT_TRUE(longnames.hidden().empty()) << longnames.hidden().front();
  EXPECT_FALSE(longnames.exists("inhervecs"));
}

// Runs stopped by a signal at every message of their start, held there by
// their log, up to the first family's, where the output names have been
// tried and the vector folder and the temporary outputs made: each says so
// and ends by that signal, and none leaves a hidden file or a vector folder.
TEST(Runfiles, ASignalAtStartLeavesNothing) {
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  for (const std::string optionsfile : {"q.opt", "vardun.opt"}) {
    auto prepare = [&](const Workdir& w) {
      if (optionsfile == "q.opt") {
        writevarcomprun(w, "A", "like.out");
        return;
      }
      for (const char* f : {"ped.txt", "aff.txt", "geno.txt", "map.txt", "freq.txt", "chrom.txt", "vardun.opt"})
        w.write(f, slurp(exampledir + f));
    };
    Workdir probe;
    prepare(probe);
    const std::vector<Logline> log = loglines(probe, optionsfile);
    bool family = false;
    for (size_t k = 1; k < log.size() && !family; k++) {
      family = log[k].text.find("> Processing family ") != std::string::npos;
      const std::string where = optionsfile + ", held at: " + log[k].text;
      const int sig = signals[k % 3];
      Workdir w;
      prepare(w);
      Heldrun run(w, optionsfile, log[k].start);
      ASSERT_TRUE(run.held()) << where;
      if (family && optionsfile == "q.opt") {
        ASSERT_TRUE(w.exists("inhervecs") && !w.hidden().empty()) << where << "nothing made yet";
      }
      kill(run.pid, sig);
      const RunResult r = run.release();
      EXPECT_EQ(r.signal, sig) << where << r.err;
      EXPECT_NE(r.err.find("ERROR Run stopped by signal "), std::string::npos) << where << r.err;
      for (const char* folder : {".", "1", "2", "X"})
        EXPECT_TRUE(w.hidden(folder).empty()) << where << folder << "/" << w.hidden(folder).front();
      EXPECT_FALSE(w.exists("inhervecs")) << where;
    }
    EXPECT_TRUE(family) << optionsfile << ": no family's line in the log";
  }
}

}  // namespace
