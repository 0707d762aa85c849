// Allele-sharing runs of the built binary on simulated three-generation
// pedigrees of 12 to 18 bits with missing genotypes, several steps per
// interval and every point type: what a new user tries first.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/control/pedigreemaker.h"
#include "tests/runbinary.h"

namespace {

const int nmarkers = 8;

// Grandparents untyped; `children` children, the first `married` of them
// with a spouse and `grandchildren` children each; affected: the
// grandchildren and every second child.
std::string threegenerations(const std::string& fam, unsigned seed, int children, int married, int grandchildren) {
  pedigreemaker::Pedigreemaker p(nmarkers, seed);
  p.founder("a", 1, 1);
  p.founder("b", 2, 1);
  p.untype("a");
  p.untype("b");
  // Odd children are sons, even ones daughters; spouses the other sex.
  for (int c = 1; c <= children; c++) p.child("c" + std::to_string(c), "a", "b", c % 2 ? 1 : 2, c % 2 + 1);
  for (int c = 1; c <= married; c++) {
    const std::string spouse = "s" + std::to_string(c);
    p.founder(spouse, c % 2 ? 2 : 1, 0);
    if (c == 2) p.untype(spouse);
    for (int g = 1; g <= grandchildren; g++)
      p.child("g" + std::to_string(c) + std::to_string(g), c % 2 ? "c" + std::to_string(c) : spouse,
              c % 2 ? spouse : "c" + std::to_string(c), g % 2 + 1, 2);
  }
  return p.lines(fam, 3);
}

// Two affected siblings typed for nothing: no informative marker.
std::string untypedfamily(const std::string& fam) {
  pedigreemaker::Pedigreemaker p(nmarkers, 7);
  p.founder("f", 1, 0);
  p.founder("m", 2, 0);
  p.child("k1", "f", "m", 1, 2);
  p.child("k2", "f", "m", 2, 2);
  for (const char* id : {"f", "m", "k1", "k2"}) p.untype(id);
  return p.lines(fam, -1);
}

std::string locusfile() {
  std::string s = std::to_string(nmarkers + 1) + " 0 0 5\n0 0.0 0.0 0\n";
  for (int k = 1; k <= nmarkers + 1; k++) s += std::to_string(k) + " ";
  s += "\n1 2\n0.99 0.01\n1\n0 0 1\n";
  for (int k = 1; k <= nmarkers; k++) s += "3 4 # D" + std::to_string(k) + "\n0.1 0.2 0.3 0.4\n";
  s += "0 0\n0.0";
  for (int k = 1; k < nmarkers; k++) s += " 10.0";
  return s + "\n1 0.1 0.45\n";
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream is(line);
  std::vector<std::string> w;
  std::string x;
  while (is >> x) w.push_back(x);
  return w;
}

std::vector<std::string> splitlines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream is(text);
  std::string l;
  while (std::getline(is, l)) v.push_back(l);
  return v;
}

class Sharingrun : public testing::Test {
 protected:
  Workdir w;
  void SetUp() override {
    w.write("ped.dat", locusfile());
    w.write("ped.pre", threegenerations("big", 11, 4, 3, 2) + untypedfamily("none") +
                           threegenerations("wide", 12, 5, 3, 2) + threegenerations("small", 13, 4, 3, 2));
  }
};

// ENTROPY with multipoint and deleted-point analyses: the information
// content between markers has no NaN, an uninformative family reaches the
// deleted-point information content by marker, and every table holds finite
// numbers only. WRITEPROBFILES writes the full distributions' prob and null
// files.
TEST_F(Sharingrun, EntropyAndEveryPointTypeWithoutNan) {
  w.write("run.opt",
          "PREFILE ped.pre\nDATFILE ped.dat\nSTEPS 5\nENTROPY on\nFAMINFO on\nFAMFILES on\n"
          "WRITEPROBFILES on\nNPLEXACTP on\nLODEXACTP on\n"
          "MODEL mpt lin all equal\nMODEL mpt exp all equal\nMODEL dpt exp all equal\n"
          "MODEL dpt lin pairs equal\nMODEL spt exp pairs hodge\n");
  RunResult r = w.run({"run.opt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("none has no informative markers"), std::string::npos);
  const std::vector<std::string> tables = {"linall.equal.mpt",  "explall.equal.mpt", "expall.equal.mpt",
                                           "expall.equal.dpt",  "linpairs.equal.dpt", "exppairs.hodge.spt"};
  for (const std::string& name : tables) {
    if (!w.exists(name)) continue;
    for (const std::string& file : {name, "f" + name}) {
      const std::string text = w.read(file);
      EXPECT_EQ(text.find("nan"), std::string::npos) << file;
      EXPECT_EQ(text.find("-0.0000 "), std::string::npos) << file;
      std::vector<std::string> lines = splitlines(text);
      ASSERT_GT(lines.size(), 1u) << file;
      EXPECT_NE(lines[0].find("entropy"), std::string::npos) << file;
      for (size_t i = 1; i < lines.size(); i++)
        for (const std::string& x : words(lines[i])) {
          char* end;
          double v = std::strtod(x.c_str(), &end);
          if (*end == 0) {
            EXPECT_TRUE(std::isfinite(v)) << file << ": " << lines[i];
          }
        }
    }
  }
  for (const char* name : {"linall.equal.mpt", "expall.equal.mpt", "expall.equal.dpt", "linpairs.equal.dpt",
                           "exppairs.hodge.spt"})
    EXPECT_TRUE(w.exists(name)) << name;
  // Positions: 7 intervals of 5 steps and the last marker; the total tables
  // of "mpt" list every one, the "dpt" tables every marker.
  EXPECT_EQ(splitlines(w.read("expall.equal.mpt")).size(), 1u + 7 * 5 + 1);
  EXPECT_EQ(splitlines(w.read("expall.equal.dpt")).size(), 1u + nmarkers);
  // The family "none" has two affected members but nothing informative: the
  // score distributions drop it.
  EXPECT_EQ(w.read("fexpall.equal.mpt").find("none "), std::string::npos);

  // Null file: per family and distinct score, the number of vectors, which
  // add up to the family's vector count.
  std::map<std::string, double> counts;
  for (const std::string& line : splitlines(w.read("nullall.dat"))) {
    std::vector<std::string> x = words(line);
    ASSERT_EQ(x.size(), 3u) << line;
    counts[x[0]] += std::stod(x[1]);
  }
  ASSERT_EQ(counts.size(), 3u);
  for (auto& c : counts) {
    const double bits = std::log2(c.second);
    EXPECT_EQ(bits, std::floor(bits)) << c.first;
    EXPECT_GE(bits, 12) << c.first;
    EXPECT_LE(bits, 20) << c.first;
  }
  // Prob files: per family and reported point the probabilities of the
  // distinct scores, adding up to 1.
  for (const char* name : {"proball.mpt", "proball.dpt", "probpairs.spt"}) {
    std::map<std::string, double> total;
    for (const std::string& line : splitlines(w.read(name))) {
      std::vector<std::string> x = words(line);
      ASSERT_EQ(x.size(), 4u) << name << ": " << line;
      total[x[0] + " " + x[1]] += std::stod(x[3]);
    }
    const size_t points = std::string(name) == "proball.mpt" ? 36 : nmarkers;
    EXPECT_EQ(total.size(), 3 * points) << name;
    for (auto& t : total) EXPECT_NEAR(t.second, 1, 1e-8) << name << " " << t.first;
  }
  EXPECT_TRUE(w.exists("nullpairs.dat"));
}

// PROBFILENAME and NULLFILENAME name the files of the exponential
// analyses' distributions, which replace what the files held; the null
// file lists the same families as the
// prob file.
TEST_F(Sharingrun, NamedProbAndNullFiles) {
  // Named files must exist when the line is read.
  w.write("pairs.prob", "");
  w.write("pairs.null", "");
  w.write("run.opt",
          "PREFILE ped.pre\nDATFILE ped.dat\nSTEPS 5\nWRITEPROBFILES on\nMODEL mpt exp pairs equal\n"
          "PROBFILENAME mpt pairs pairs.prob\nNULLFILENAME pairs pairs.null\n");
  RunResult r = w.run({"run.opt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("PROBFILENAME mpt pairs pairs.prob"), std::string::npos) << r.err;
  EXPECT_FALSE(w.exists("probpairs.mpt"));
  EXPECT_FALSE(w.exists("nullpairs.dat"));
  std::map<std::string, int> inprob, innull;
  for (const std::string& line : splitlines(w.read("pairs.prob"))) inprob[words(line).at(0)]++;
  for (const std::string& line : splitlines(w.read("pairs.null"))) innull[words(line).at(0)]++;
  ASSERT_EQ(inprob.size(), 3u);
  ASSERT_EQ(innull.size(), 3u);
  for (auto& f : innull) {
    // Every position (36) lists each distinct score of the family.
    EXPECT_EQ(inprob[f.first], 36 * f.second) << f.first;
  }
}

// No family with two affected members: the analyses say so, naming
// themselves and the chromosome, and write no table.
TEST_F(Sharingrun, AnalysisWithoutFamiliesWarns) {
  pedigreemaker::Pedigreemaker p(nmarkers, 5);
  p.founder("f", 1, 1);
  p.founder("m", 2, 1);
  p.child("k1", "f", "m", 1, 2);
  p.child("k2", "f", "m", 2, 1);
  w.write("one.pre", p.lines("one", -1));
  w.write("run.opt", "PREFILE one.pre\nDATFILE ped.dat\nMODEL mpt exp all equal\nMODEL spt lin pairs equal t.spt\n");
  RunResult r = w.run({"run.opt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("WARNING No family for the analysis of expall.equal.mpt on chromosome ped.dat: its "
                       "tables are not written\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("WARNING No family for the analysis of t.spt on chromosome ped.dat"), std::string::npos);
  EXPECT_FALSE(w.exists("expall.equal.mpt"));
  EXPECT_FALSE(w.exists("t.spt"));
}

}  // namespace
