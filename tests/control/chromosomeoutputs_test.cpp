// With several chromosomes every output name of the options file is written
// inside each chromosome's folder: an absolute name is refused when the
// options are read, and a folder part is checked inside every chromosome's
// folder before the first chromosome.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/runbinary.h"

namespace {

const std::string fixture = std::string(MORVANE_TEST_DATA) + "/control/twochromosomes/";

// The two-chromosome fixture, the folders given, and an options file
// whose analysis lines follow the CHROMOSOMES line (line 8).
void prepare(const Workdir& w, const std::string& chromosomes, const std::string& analyses,
             const std::vector<std::string>& folders) {
  for (const char* f : {"ped.txt", "aff.txt", "chrom.txt", "map.txt", "freq.txt", "geno.txt"})
    std::filesystem::copy_file(fixture + f, w.path() + "/" + f);
  for (const std::string& f : folders) ASSERT_EQ(mkdir((w.path() + "/" + f).c_str(), 0755), 0) << f;
  w.write("run.opt",
          "PREFILE ped.txt\nGENOTYPEFILE geno.txt\nMAPFILE map.txt\nFREQFILE freq.txt\n"
          "CHROMOSOMEFILE chrom.txt\nAFFECTIONFILE aff.txt\nMAXSTEPLENGTH 10\nCHROMOSOMES " +
              chromosomes + "\n" + analyses);
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The run stopped before the first chromosome, its last line "ERROR The " +
// error.
void expectrefused(const RunResult& r, const std::string& error, const std::string& label) {
  EXPECT_EQ(r.status, 1) << label;
  const std::string last = "ERROR The " + error;
  ASSERT_GE(r.err.size(), last.size()) << label << "\n" << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last) << label << "\n" << r.err;
  EXPECT_FALSE(has(r.err, "Analysing chromosome")) << label;
}

// Every output named by an absolute path would be written by chromosome 1,
// then replaced by chromosome 2's: refused on its line, before any
// chromosome is analysed. One chromosome keeps it.
TEST(Chromosomeoutputs, AbsoluteNamesAreRefusedWithSeveralChromosomes) {
  // The line ("@" stands for the absolute folder) and what the refusal names.
  const std::pair<const char*, const char*> cases[] = {
      {"MODEL mpt lin all equal @/npl.mpt", "allele sharing model output file @/npl.mpt"},
      {"MODEL mpt lin all equal npl.mpt @/fnpl.mpt", "family file @/fnpl.mpt"},
      {"CALCLIKELIHOOD @/like.out", "calclikelihood @/like.out"},
      {"FOUNDERCOUNT @/fc.out", "Founder count file @/fc.out"},
      {"HAPLOTYPE @/h.out", "haplotype output @/h.out"},
  };
  for (const auto& [line, what] : cases) {
    Workdir w;
    const std::string abs = w.path() + "/abs";
    auto place = [&](std::string s) {
      for (std::string::size_type at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, abs);
      return s;
    };
    prepare(w, "1 2", place(line) + "\n", {"abs"});
    const RunResult r = w.run({"-n", "run.opt"});
    EXPECT_EQ(r.status, 1) << line;
    EXPECT_TRUE(has(r.err, place(what) + " would be written by every chromosome in turn")) << r.err;
    EXPECT_TRUE(has(r.err, "give a relative name on line 9 in options file\n")) << r.err;
    EXPECT_FALSE(has(r.err, "Analysing chromosome")) << r.err;
    EXPECT_FALSE(w.exists("1")) << line;
  }
  Workdir w;
  prepare(w, "1", "MODEL mpt lin all equal " + w.path() + "/abs/npl.mpt\n", {"abs"});
  const RunResult r = w.run({"-n", "run.opt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(w.read("abs/npl.mpt").empty());
}

// A name with a folder part goes to <chromosome>/<folder>: that folder is
// what must exist, in every chromosome analysed, before the first one
// starts; the working folder's own is not asked for.
TEST(Chromosomeoutputs, FolderPartsAreCheckedInEveryChromosomeFolder) {
  const struct {
    const char* chromosomes;
    std::vector<std::string> folders;
    const char* error;  // empty: the run completes
  } cases[] = {
      {"1 2", {"1", "1/sub"}, "folder 2/sub, which does not exist"},
      {"1 2", {"sub"}, "folder 1/sub, which does not exist"},
      {"1 2", {"sub", "2", "2/sub"}, "folder 1/sub, which does not exist"},
      {"1 2", {"1", "1/sub", "2", "2/sub", "2/sub/npl.mpt"}, "chromosome 2 cannot write 2/sub/npl.mpt"},
      {"1 2", {"1", "1/sub", "2", "2/sub"}, ""},
      {"all", {"1", "1/sub", "2", "2/sub"}, ""},
      // One chromosome writes into the working folder, as it always has.
      {"1", {"1", "1/sub"}, "Cannot open allele sharing model output file sub/npl.mpt on line 9 in options file"},
      {"1", {"sub"}, ""},
  };
  for (const auto& c : cases) {
    Workdir w;
    prepare(w, c.chromosomes, "MODEL mpt lin all equal sub/npl.mpt\n", c.folders);
    const RunResult r = w.run({"-n", "run.opt"});
    const std::string error = c.error;
    const std::string label = std::string(c.chromosomes) + " " + (error.empty() ? "runs" : error);
    if (error.empty()) {
      ASSERT_EQ(r.status, 0) << label << "\n" << r.err;
      const bool folders = std::string(c.chromosomes) != "1";
      for (const std::string& table : folders ? std::vector<std::string>{"1/sub/npl.mpt", "2/sub/npl.mpt"}
                                              : std::vector<std::string>{"sub/npl.mpt"})
        EXPECT_FALSE(w.read(table).empty()) << label << ": " << table;
      continue;
    }
    EXPECT_EQ(r.status, 1) << label;
    EXPECT_TRUE(has(r.err, error)) << label << "\n" << r.err;
    EXPECT_FALSE(has(r.err, "Analysing chromosome")) << label << "\n" << r.err;
    if (error.find("chromosome") != std::string::npos) {
      EXPECT_TRUE(has(r.err, "ERROR Cannot open allele sharing model output file sub/npl.mpt on line 9 in "
                             "options file: chromosome "))
          << r.err;
    }
  }
}

// A name leading out of the chromosome's folder lands where every
// chromosome writes it in turn; an output landing on the run's own files of
// a chromosome, on an input or on another chromosome's output (through a
// link) would replace it. Each is refused on its line before the first
// chromosome, also on the first run, when no chromosome folder exists yet;
// names that stay inside the folder run.
TEST(Chromosomeoutputs, OutputsLandingOnAnotherFileAreRefused) {
  const std::string turn =
      " would be written by every chromosome in turn: with several chromosomes each writes into its own folder, "
      "which a name leading out of it with \"..\" leaves; give a name inside the folder on line 9 in options file\n";
  const std::string apart = ": name them apart on line 9 in options file\n";
  const struct {
    const char* chromosomes;
    const char* lines;
    std::vector<std::string> folders;
    std::string error;  // the whole last line; empty: the run completes
  } cases[] = {
      {"1 2", "MODEL mpt lin all equal ../npl.mpt", {}, "allele sharing model output file ../npl.mpt" + turn},
      {"1 2", "MODEL mpt lin all equal ../npl.mpt", {"1", "2"}, "allele sharing model output file ../npl.mpt" + turn},
      {"1 2", "MODEL mpt lin all equal ../2/npl.mpt", {"1", "2"},
       "allele sharing model output file ../2/npl.mpt" + turn},
      {"all", "UNINFORMATIVE sub/../../u.out", {"1", "1/sub", "2", "2/sub"},
       "uninformative marker file sub/../../u.out" + turn},
      {"1 2", "MODEL mpt lin all equal map", {},
       "allele sharing model output file map and the map file map of chromosome 1 would both be written; both "
       "land on 1/map" + apart},
      {"1 2", "CALCLIKELIHOOD ./pre", {"1", "2"},
       "calclikelihood ./pre and the pedigree file pre of chromosome 1 would both be written; both land on "
       "1/pre" + apart},
      {"1 2", "MAPFILE 2/map", {"2"},
       "map file map of chromosome 2 would be written over the MAPFILE 2/map, which this run reads; both land on "
       "2/map" + apart},
      {"1 2", "MODEL mpt lin all equal sub/npl.mpt", {"1", "2", "2/sub", "1/sub -> ../2/sub"},
       "allele sharing model output file sub/npl.mpt and the allele sharing model output file sub/npl.mpt would "
       "both be written; both land on 2/sub/npl.mpt" + apart},
      {"1 2", "MODEL mpt lin all equal ./npl.mpt", {}, ""},
      {"1 2", "MODEL mpt lin all equal ./npl.mpt\nMODEL spt lin pairs equal sub/../pairs.spt",
       {"1", "1/sub", "2", "2/sub"}, ""},
  };
  for (const auto& c : cases) {
    Workdir w;
    std::vector<std::string> folders;
    for (const std::string& f : c.folders)
      if (f.find(" -> ") == std::string::npos) folders.push_back(f);
    prepare(w, c.chromosomes, std::string(c.lines) + "\n", folders);
    for (const std::string& f : c.folders) {
      if (auto at = f.find(" -> "); at != std::string::npos) {
        ASSERT_EQ(symlink(f.substr(at + 4).c_str(), (w.path() + "/" + f.substr(0, at)).c_str()), 0) << f;
      }
    }
    if (has(c.lines, "MAPFILE 2/map")) std::filesystem::copy_file(fixture + "map.txt", w.path() + "/2/map");
    const RunResult r = w.run({"-n", "run.opt"});
    const std::string label = std::string(c.chromosomes) + ": " + c.lines;
    if (c.error.empty()) {
      ASSERT_EQ(r.status, 0) << label << "\n" << r.err;
      EXPECT_FALSE(w.read("1/npl.mpt").empty()) << label;
      EXPECT_FALSE(w.read("2/npl.mpt").empty()) << label;
      if (has(c.lines, "pairs.spt")) {
        EXPECT_FALSE(w.read("2/pairs.spt").empty()) << label;
      }
      continue;
    }
    expectrefused(r, c.error, label);
    EXPECT_FALSE(w.exists("npl.mpt")) << label;
    if (has(c.lines, "MAPFILE 2/map")) {
      EXPECT_EQ(w.read("2/map"), w.read("map.txt"));
    }
  }
}

// hodge.weights is written where the chromosome's tables are: a table or an
// input that would be the same file is refused on its line before the first
// chromosome, as for the run's other own files.
TEST(Chromosomeoutputs, HodgeWeightsLandBesideTheTables) {
  const std::string apart = ": name them apart on line 9 in options file\n";
  const std::string hodge = "MODEL mpt lin all hodge npl.mpt\n";
  const struct {
    const char* chromosomes;
    std::string lines;
    const char* weightfile;  // written before the run; empty: none
    std::string error;       // the whole last line; empty: the run completes
  } cases[] = {
      {"1 2", "MODEL mpt lin all hodge hodge.weights", "",
       "allele sharing model output file hodge.weights and the hodge weights file hodge.weights would both be "
       "written; both land on 1/hodge.weights" + apart},
      {"1", hodge + "MODEL spt lin all weights:hodge.weights w.spt", "hodge.weights",
       "hodge weights file hodge.weights would be written over the ASM weight file hodge.weights, which this run "
       "reads" + apart},
      {"1 2", hodge + "MODEL spt lin all weights:2/hodge.weights w.spt", "2/hodge.weights",
       "hodge weights file hodge.weights would be written over the ASM weight file 2/hodge.weights, which this "
       "run reads; both land on 2/hodge.weights" + apart},
      // Read from the working folder, written in each chromosome's.
      {"1 2", hodge + "MODEL spt lin all weights:hodge.weights w.spt", "hodge.weights", ""},
      // Every hodge line writes the same weights.
      {"all", hodge + "MODEL spt lin pairs hodge", "", ""},
  };
  for (const auto& c : cases) {
    Workdir w;
    const std::string weightfile = c.weightfile;
    std::vector<std::string> folders;
    if (weightfile.find('/') != std::string::npos) folders.push_back(weightfile.substr(0, weightfile.rfind('/')));
    prepare(w, c.chromosomes, c.lines + "\n", folders);
    if (!weightfile.empty()) w.write(weightfile, "F1 1\nF2 2\n");
    const RunResult r = w.run({"-n", "run.opt"});
    const std::string label = std::string(c.chromosomes) + ": " + c.lines;
    if (!weightfile.empty()) {
      EXPECT_EQ(w.read(weightfile), "F1 1\nF2 2\n") << label;
    }
    if (c.error.empty()) {
      ASSERT_EQ(r.status, 0) << label << "\n" << r.err;
      EXPECT_EQ(w.read("1/hodge.weights"), "F1\t1\t1\nF2\t1\t1\n") << label;
      EXPECT_EQ(w.read("2/hodge.weights"), "F1\t1\t1\nF2\t1\t1\n") << label;
      if (weightfile.empty()) {
        EXPECT_FALSE(w.exists("hodge.weights")) << label;
      }
      continue;
    }
    expectrefused(r, c.error, label);
  }
}

}  // namespace
