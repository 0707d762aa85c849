// The run's files as the binary meets them: an output that would land on an
// input or on another writer's output is refused before anything is
// written, the log included; the workflows that reuse a run's own files
// still run.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/runbinary.h"

namespace {

const std::string fixture = std::string(MORVANE_TEST_DATA) + "/control/twochromosomes/";
const char* const inputs[] = {"ped.txt", "aff.txt", "chrom.txt", "map.txt", "freq.txt", "geno.txt"};

// The two-chromosome fixture and an options file whose lines after the
// CHROMOSOMES line (line 8) are given.
void prepare(const Workdir& w, const std::string& chromosomes, const std::string& lines) {
  for (const char* f : inputs)
    if (!w.exists(f)) std::filesystem::copy_file(fixture + f, w.path() + "/" + f);
  w.write("run.opt",
          "PREFILE ped.txt\nGENOTYPEFILE geno.txt\nMAPFILE map.txt\nFREQFILE freq.txt\n"
          "CHROMOSOMEFILE chrom.txt\nAFFECTIONFILE aff.txt\nMAXSTEPLENGTH 10\nCHROMOSOMES " +
              chromosomes + "\n" + lines);
}

std::string lastline(const std::string& text) {
  const size_t end = text.size() > 0 && text.back() == '\n' ? text.size() - 1 : text.size();
  const size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// A control.frq written by an earlier run, given as OLDFREQFILE, keeps that
// run's allele numbering: the new control.frq takes its place, and another
// name of the old file keeps the old content.
TEST(Runfilecheck, OldFrequenciesOfAnEarlierRunAreReadAgain) {
  const struct {
    const char* chromosomes;
    const char* oldfreq;
    const char* setup;  // a hard link made of the first run's file
  } cases[] = {
      {"1", "control.frq", ""},
      {"1", "old.frq", "control.frq"},
      {"1 2", "1/control.frq", ""},
  };
  for (const auto& c : cases) {
    Workdir w;
    prepare(w, c.chromosomes, "MODEL mpt lin all equal npl.mpt\n");
    ASSERT_EQ(w.run({"-n", "run.opt"}).status, 0) << c.oldfreq;
    if (*c.setup) {
      ASSERT_EQ(link((w.path() + "/" + c.setup).c_str(), (w.path() + "/" + c.oldfreq).c_str()), 0);
    }
    const std::string old = w.read(c.oldfreq);
    ASSERT_FALSE(old.empty());
    prepare(w, c.chromosomes, "MODEL mpt lin all equal npl.mpt\nOLDFREQFILE " + std::string(c.oldfreq) + "\n");
    const RunResult r = w.run({"-n", "run.opt"});
    EXPECT_EQ(r.status, 0) << c.oldfreq << "\n" << r.err;
    const std::string written = std::string(c.chromosomes) == "1" ? "control.frq" : "1/control.frq";
    EXPECT_EQ(w.read(written), old) << c.oldfreq;
    if (*c.setup) {
      EXPECT_EQ(w.read(c.oldfreq), old);
    }
  }
}

// Two writers never share a name: the later line is refused before any
// file is written. One line's own files, and the weights every hodge
// weighting writes alike, are one writer.
TEST(Runfilecheck, OutputsOfTwoWritersNamedAlikeAreRefused) {
  const std::string apart = ": name them apart on line ";
  const struct {
    std::string lines;
    std::string error;  // the last line's text after "ERROR The "; empty: the run completes
    const char* link;   // "name -> target", made first
  } cases[] = {
      {"PAIRWISEIBD mpt all\nPAIRWISEIBD mpt affected\n",
       "pairwise prior IBD probability file prior.mpt and the pairwise prior IBD probability file prior.mpt "
       "would both be written" + apart + "10 in options file",
       ""},
      {"PAIRWISEIBD mpt all a.out b.out\nPAIRWISEIBD spt affected c.out b.out\n",
       "pairwise posterior probability IBD file b.out and the pairwise posterior probability IBD file b.out "
       "would both be written" + apart + "10 in options file",
       ""},
      {"HAPLOTYPE\nMONTECARLO 2 haplo.out inher.out ihaplo.out founder.out\n",
       "haplotype output haplo.out and the haplotype output haplo.out would both be written" + apart +
           "10 in options file",
       ""},
      {"HAPLOTYPE h.out h.out h.out h.out\n",
       "haplotype output h.out and the haplotype output h.out would both be written" + apart + "9 in options file",
       ""},
      {"FORCEDXOVERS f.out f.out\n",
       "forced crossover output f.out and the forced crossover output f.out would both be written" + apart +
           "9 in options file",
       ""},
      {"NPLEXACTP on\nNPLPFILE on\nMODEL mpt exp all equal e.mpt\nMODEL mpt lin all equal pe.mpt\n",
       "allele sharing model output file pe.mpt and the exact p-value file pe.mpt would both be written" + apart +
           "12 in options file",
       ""},
      {"MODEL mpt lin all equal a.mpt\nMODEL mpt lin pairs equal b.mpt\n",
       "allele sharing model output file b.mpt and the allele sharing model output file a.mpt would both be "
       "written; both land on b.mpt" + apart + "10 in options file",
       "a.mpt -> b.mpt"},
      {"PAIRWISEIBD mpt all\n", "", ""},
      {"MODEL mpt lin all hodge a.mpt\nMODEL mpt lin pairs hodge b.mpt\n", "", ""},
      {"NPLEXACTP on\nNPLPFILE on\nMODEL mpt exp all equal e.mpt\n", "", ""},
      // Without NPLPFILE no p-value file is written.
      {"NPLEXACTP on\nMODEL mpt exp all equal e.mpt\nMODEL mpt lin all equal pe.mpt\n", "", ""},
  };
  for (const auto& c : cases) {
    Workdir w;
    prepare(w, "1", c.lines);
    if (*c.link) {
      const std::string l = c.link;
      const size_t at = l.find(" -> ");
      ASSERT_EQ(symlink(l.substr(at + 4).c_str(), (w.path() + "/" + l.substr(0, at)).c_str()), 0);
    }
    const auto before = w.files();
    const RunResult r = w.run({"-n", "run.opt"});
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 0) << c.lines << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1) << c.lines;
    EXPECT_EQ(lastline(r.err), "ERROR The " + c.error) << c.lines;
    EXPECT_EQ(w.files(), before) << c.lines;
  }
}

// The log is compared with the options file and every input before it is
// opened: a clash leaves every file as it was. A log of its own still
// takes an error of the options file.
TEST(Runfilecheck, TheLogIsCheckedBeforeItIsOpened) {
  const std::string reads = ", which this run reads";
  const struct {
    std::vector<std::string> args;
    const char* chromosomes;
    std::string error;
  } cases[] = {
      {{"-t", "-l", "ped.txt", "run.opt"},
       "1",
       "ERROR The log file ped.txt would be written over the PREFILE ped.txt" + reads +
           ": name them apart on line 1 in options file"},
      {{"-l", "run.opt", "run.opt"},
       "1",
       "ERROR The log file run.opt would be written over the options file run.opt" + reads + ": name them apart"},
      {{"-l", "./geno.txt", "run.opt"},
       "1 2",
       "ERROR The log file ./geno.txt would be written over the GENOTYPEFILE geno.txt" + reads +
           "; both land on geno.txt: name them apart on line 2 in options file"},
  };
  for (const auto& c : cases) {
    Workdir w;
    prepare(w, c.chromosomes, "MODEL mpt lin all equal npl.mpt\n");
    const auto before = w.files();
    const RunResult r = w.run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[2];
    EXPECT_EQ(lastline(r.err), c.error);
    EXPECT_EQ(w.files(), before) << c.args[2];
  }
  Workdir w;
  prepare(w, "1", "MODEL mpt lin all equal npl.mpt\nSTEPS x\n");
  const RunResult r = w.run({"-l", "my.log", "run.opt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lastline(unstamp(w.read("my.log"))), lastline(r.err));
}

// ".." is taken as the system takes it, after the link before it.
TEST(Runfilecheck, DotDotAfterALinkIsTakenAsTheSystemTakesIt) {
  Workdir w;
  prepare(w, "1", "MODEL mpt lin all equal npl.mpt\n");
  std::filesystem::create_directories(w.path() + "/other/sub");
  std::filesystem::create_directories(w.path() + "/w");
  std::filesystem::copy_file(fixture + "ped.txt", w.path() + "/other/ped.txt");
  ASSERT_EQ(symlink("other/sub", (w.path() + "/link").c_str()), 0);
  ASSERT_EQ(symlink("..", (w.path() + "/w/up").c_str()), 0);
  // link/../ped.txt is other/ped.txt: a table ped.txt here replaces no input.
  std::string opt = w.read("run.opt");
  w.write("run.opt", "PREFILE link/../ped.txt\n" + opt.substr(opt.find('\n') + 1) + "UNINFORMATIVE ped.txt\n");
  RunResult r = w.run({"-n", "run.opt"});
  EXPECT_EQ(r.status, 0) << r.err;
  // w/up/geno.txt is geno.txt.
  prepare(w, "1", "MODEL mpt lin all equal w/up/geno.txt\n");
  r = w.run({"-n", "run.opt"});
  EXPECT_EQ(lastline(r.err),
            "ERROR The allele sharing model output file w/up/geno.txt would be written over the GENOTYPEFILE "
            "geno.txt, which this run reads; both land on geno.txt: name them apart on line 9 in options file");
}

// A table name as long as a file name may be: the family table of its
// default name, one character longer, is not written without FAMFILES.
TEST(Runfilecheck, TheLongestFileNameIsUsable) {
  Workdir w;
  const std::string name(255, 'a');
  prepare(w, "1", "MODEL mpt lin all equal " + name + "\n");
  const RunResult r = w.run({"-n", "run.opt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(w.read(name).empty());
  prepare(w, "1", "FAMFILES on\nMODEL mpt lin all equal " + name + "\n");
  EXPECT_EQ(lastline(w.run({"-n", "run.opt"}).err),
            "ERROR Cannot open allele sharing model output family file f" + name + " on line 10 in options file");
}

}  // namespace
