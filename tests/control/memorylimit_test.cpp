// A genome-scan-sized run under MAXMEMORY: every memory plan keeps the peak
// resident memory near what it announced, gives byte-identical tables, and
// leaves no swap folder or temporary file behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <dirent.h>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "pedigree/basic.h"
#include "tests/runbinary.h"

namespace {

const int nmarkers = 20;

// Nuclear families with untyped founders now and then and genotypes missing
// at random; children take one allele of each parent, so the genotypes are
// consistent. 2 founders and k children are 2k bits less the founder couple.
std::string pedigree(const std::string& id, int children, std::mt19937& rng) {
  std::uniform_int_distribution<int> allele(1, 4);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<std::array<int, 2>> father(nmarkers), mother(nmarkers);
  for (int m = 0; m < nmarkers; m++) {
    father[m] = {allele(rng), allele(rng)};
    mother[m] = {allele(rng), allele(rng)};
  }
  std::string text;
  auto line = [&](int person, int fa, int mo, int sex, int status, const std::vector<std::array<int, 2>>& g,
                  double missing) {
    text += id + " " + std::to_string(person) + " " + std::to_string(fa) + " " + std::to_string(mo) + " " +
            std::to_string(sex) + " " + std::to_string(status);
    for (int m = 0; m < nmarkers; m++) {
      if (u(rng) < missing)
        text += "  0 0";
      else
        text += "  " + std::to_string(g[m][0]) + " " + std::to_string(g[m][1]);
    }
    text += "\n";
  };
  line(1, 0, 0, 1, 1, father, 0.5);
  line(2, 0, 0, 2, 0, mother, 0.5);
  for (int k = 0; k < children; k++) {
    std::vector<std::array<int, 2>> g(nmarkers);
    for (int m = 0; m < nmarkers; m++) g[m] = {father[m][rng() % 2], mother[m][rng() % 2]};
    line(3 + k, 1, 2, 1 + k % 2, k % 3 == 0 ? 1 : 2, g, 0.15);
  }
  return text;
}

std::string locusfile() {
  std::string s = std::to_string(nmarkers + 1) + " 0 0 5\n0 0.0 0.0 0\n";
  for (int k = 1; k <= nmarkers + 1; k++) s += std::to_string(k) + (k <= nmarkers ? " " : "\n");
  s += "1 2\n0.99 0.01\n1\n0.01 0.5 0.9\n";
  for (int k = 1; k <= nmarkers; k++) s += "3 4 # M" + std::to_string(k) + "\n0.25 0.25 0.25 0.25\n";
  s += "0 0\n0.0";
  for (int k = 1; k < nmarkers; k++) s += " 5.0";
  return s + "\n1 0.1 0.45\n";
}

// Names in the folder, hidden ones included, but for the captured output.
std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != ".." && n != ".stdout" && n != ".stderr") names.insert(n);
  }
  closedir(d);
  return names;
}

bool instrumented() { return checkedaccesses(); }

TEST(MemoryLimit, EveryPlanKeepsItsFigureAndItsResults) {
  std::mt19937 rng(20261214);
  // 18, 13 and 3 bits.
  const std::string pre = pedigree("big", 10, rng) + pedigree("mid", 7, rng) + pedigree("small", 2, rng);
  // MAXMEMORY (megabytes) that forces each plan, and the plan's text.
  const std::vector<std::pair<int, std::string>> plans = {
      {400, "Keeping all calculations in memory"},
      {110, "Recalculating lq, keeping other in memory"},
      {70, "Recalculating lq and q, keeping other in memory"},
      {25, "Recalculating lq and q, swapping lqhat to disk"},
  };
  const std::vector<std::string> tables = {"npl.mpt", "fnpl.mpt", "poly.mpt", "npl.spt"};
  std::vector<std::string> first;
  for (const auto& plan : plans) {
    Workdir w;
    w.write("scan.dat", locusfile());
    w.write("scan.pre", pre);
    w.write("run.opt",
            "PREFILE scan.pre\nDATFILE scan.dat\nMAXSTEPLENGTH 1\nFAMINFO on\nENTROPY on\n"
            "MODEL mpt lin all equal npl.mpt fnpl.mpt\nMODEL mpt poly:2 all equal poly.mpt\n"
            "MODEL spt lin all equal npl.spt\nMAXMEMORY " +
                std::to_string(plan.first) + "\n");
    RunResult r = w.run({"-n", "run.opt"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex("\n" + plan.second + " \\(~([0-9]+)Mb\\)\n"))) << r.err;
    EXPECT_NE(r.err.find("the largest is 18 bits(big)"), std::string::npos) << r.err;
    const double planned = std::stod(m[1]) * 1048576, peak = r.maxrsskb * 1024.0;
    // The program itself and its libraries: a few megabytes whatever the plan.
    const double allowance = 12 * 1048576;
    if (!instrumented()) {
      EXPECT_LE(peak, planned * 1.15 + allowance) << plan.second;
      EXPECT_GE(peak, planned * 0.85 - allowance) << plan.second;
    }
    EXPECT_LE(planned, plan.first * 1048576.0);
    // Only what the run was asked to write: no swap folder, no temporary file.
    std::vector<std::string> got;
    for (const std::string& t : tables) got.push_back(w.read(t));
    std::set<std::string> want = {"run.opt", "scan.dat", "scan.pre"};
    want.insert(tables.begin(), tables.end());
    want.insert({"inpl.mpt", "ipoly.mpt", "inpl.spt"});
    EXPECT_EQ(listing(w.path()), want) << plan.second;
    if (first.empty()) {
      first = got;
      EXPECT_GT(first[0].size(), 1000u);
      for (const std::string& t : first) EXPECT_EQ(t.find("nan"), std::string::npos) << t;
    } else {
      for (size_t k = 0; k < got.size(); k++) EXPECT_EQ(got[k], first[k]) << plan.second << " " << tables[k];
    }
  }
}

TEST(MemoryLimit, LikelihoodOnlyRunKeepsOneRowPerStore) {
  std::mt19937 rng(20261214);
  const std::string pre = pedigree("big", 10, rng) + pedigree("mid", 7, rng) + pedigree("small", 2, rng);
  auto run = [&](const std::string& extra, const std::string& plan) {
    Workdir w;
    w.write("scan.dat", locusfile());
    w.write("scan.pre", pre);
    w.write("run.opt", "PREFILE scan.pre\nDATFILE scan.dat\nMAXSTEPLENGTH 1\nCALCLIKELIHOOD like.out\n" + extra);
    RunResult r = w.run({"-n", "run.opt"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::smatch m;
    EXPECT_TRUE(std::regex_search(r.err, m, std::regex("\n" + plan + " \\(~([0-9]+)Mb\\)\n"))) << r.err;
    if (extra.find("MODEL") == std::string::npos) {
      // Nothing reads a row of the left pass again: one row per store, far
      // below what the plans that keep rows have room for, and no swap file.
      if (!instrumented() && m.size() > 1 && std::stod(m[1]) > 50) {
        EXPECT_LT(r.maxrsskb * 1024.0, std::stod(m[1]) * 1048576 / 3) << plan;
      }
      EXPECT_EQ(listing(w.path()), (std::set<std::string>{"run.opt", "scan.dat", "scan.pre", "like.out"}))
          << plan;
    }
    return w.read("like.out");
  };
  // The same log-likelihoods as a run whose analysis keeps every row.
  const std::string want = run("MODEL mpt lin pairs equal\n", "Keeping all calculations in memory");
  ASSERT_EQ(std::count(want.begin(), want.end(), '\n'), 3) << want;
  const std::vector<std::pair<int, std::string>> plans = {
      {400, "Keeping all calculations in memory"},
      {70, "Recalculating lq and q, keeping other in memory"},
      {25, "Recalculating lq and q, swapping lqhat to disk"},
  };
  for (const auto& plan : plans)
    EXPECT_EQ(run("MAXMEMORY " + std::to_string(plan.first) + "\n", plan.second), want) << plan.second;
}

TEST(MemoryLimit, FailedSwappingRunLeavesOnlyItsInput) {
  std::mt19937 rng(20261214);
  // The 18-bit family swaps; the family after it has a child whose genotype
  // neither parent can give, which stops the run in the middle of the loop.
  auto typed = [](const std::string& genotype) {
    std::string s;
    for (int m = 0; m < nmarkers; m++) s += "  " + genotype;
    return s + "\n";
  };
  const std::string pre = pedigree("big", 10, rng) + "bad 1 0 0 1 1" + typed("1 1") + "bad 2 0 0 2 1" +
                          typed("1 1") + "bad 3 1 2 1 2" + typed("2 2");
  Workdir w;
  w.write("scan.dat", locusfile());
  w.write("scan.pre", pre);
  w.write("run.opt",
          "PREFILE scan.pre\nDATFILE scan.dat\nMODEL mpt lin all equal npl.mpt\n"
          "CALCLIKELIHOOD like.out\nMAXMEMORY 25\n");
  RunResult r = w.run({"-n", "run.opt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("swapping lqhat to disk"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("SWAPDIRNAME ./"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ERROR Family bad has inconsistent genotypes"), std::string::npos) << r.err;
  // No swap folder, no swap file, no half-written likelihood file.
  EXPECT_EQ(listing(w.path()), (std::set<std::string>{"run.opt", "scan.dat", "scan.pre"}));
}

TEST(MemoryLimit, ManyPositionsOfSmallFamiliesCount) {
  // Ten small families and 5000 steps per interval: the tables per family
  // and position, not the vectors, fill the memory; a family table asks
  // for more of them (the posterior variance, the family statistics).
  std::mt19937 rng(7);
  std::string pre;
  // Three children, two of them affected: 5 bits.
  for (int f = 0; f < 10; f++) pre += pedigree("f" + std::to_string(f), 3, rng);
  struct Case {
    std::string model;
    int refused;  // a MAXMEMORY (MB) below the need
  };
  for (const Case& c : {Case{"npl.mpt", 10}, Case{"npl.mpt fnpl.mpt", 20}}) {
    for (int limit : {c.refused, 200}) {
      Workdir w;
      w.write("scan.dat", locusfile());
      w.write("scan.pre", pre);
      w.write("run.opt", "PREFILE scan.pre\nDATFILE scan.dat\nSTEPS 5000\nMODEL mpt lin all equal " + c.model +
                             "\nMAXMEMORY " + std::to_string(limit) + "\n");
      RunResult r = w.run({"-n", "run.opt"});
      if (limit == c.refused) {
        // Refused before any family is processed.
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("ERROR Morvane does not have permission to allocate enough memory."), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("Processing family"), std::string::npos);
        continue;
      }
      ASSERT_EQ(r.status, 0) << r.err;
      std::smatch m;
      ASSERT_TRUE(std::regex_search(r.err, m, std::regex("Keeping all calculations in memory \\(~([0-9]+)Mb\\)")))
          << r.err;
      const double planned = std::stod(m[1]) * 1048576, peak = r.maxrsskb * 1024.0;
      EXPECT_GT(planned, c.refused * 1048576.0) << c.model;
      if (!instrumented()) {
        EXPECT_LE(peak, planned * 1.15 + 12 * 1048576) << planned << " " << c.model;
        EXPECT_GE(peak, planned * 0.85 - 12 * 1048576) << r.err;
      }
    }
  }
}

TEST(MemoryLimit, LinkageIBDAndPathStoresCount) {
  // Likelihood ratios and pairwise IBD per family and position, and the
  // path scratch: an 18-bit family beside many small ones fills a plan; on
  // small families alone and 5000 steps per interval, the IBD stores alone
  // exceed the limit and the run is refused before any family.
  std::mt19937 rng(12);
  std::string small, ten;
  // Three children: 5 bits, 5 persons, 10 pairs.
  for (int f = 0; f < 40; f++) {
    small += pedigree("s" + std::to_string(f), 3, rng);
    if (f == 9) ten = small;
  }
  const std::string big = pedigree("big", 10, rng);
  struct Case {
    std::string pre;
    int steps, limit;
    bool runs;
  };
  const std::vector<Case> cases = {{big + small, 100, 90, true}, {ten, 5000, 100, false}};
  for (const Case& c : cases) {
    Workdir w;
    w.write("scan.dat", locusfile());
    w.write("scan.pre", c.pre);
    w.write("run.opt", "PREFILE scan.pre\nDATFILE scan.dat\nSTEPS " + std::to_string(c.steps) +
                           "\nMODEL mpt par het freq:0.01 pen:0.01/0.9/0.9 dom.mpt\nPAIRWISEIBD mpt all prior.mpt "
                           "post.mpt\nHAPLOTYPE\nMAXMEMORY " +
                           std::to_string(c.limit) + "\n");
    RunResult r = w.run({"-n", "run.opt"});
    std::smatch m;
    if (!c.runs) {
      // Ten families of 10 pairs, 2 x 95001 positions: 152 Mb of IBD alone.
      EXPECT_EQ(r.status, 1);
      ASSERT_TRUE(std::regex_search(
          r.err, m, std::regex("ERROR Morvane does not have permission to allocate enough memory.\nRequires at least "
                               "([0-9.e+]+) bytes")))
          << r.err;
      EXPECT_GT(std::stod(m[1]), 10 * 10 * 2 * 95001 * 8.0);
      EXPECT_EQ(r.err.find("Processing family"), std::string::npos);
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex("\n(Recalculating|Keeping)[^\n]* \\(~([0-9]+)Mb\\)\n")))
        << r.err;
    const double planned = std::stod(m[2]) * 1048576, peak = r.maxrsskb * 1024.0;
    EXPECT_LE(planned, c.limit * 1048576.0);
    if (!instrumented()) {
      EXPECT_LE(peak, planned * 1.15 + 12 * 1048576) << r.err;
      EXPECT_GE(peak, planned * 0.85 - 12 * 1048576) << r.err;
    }
    for (const char* t : {"dom.mpt", "post.mpt"}) EXPECT_EQ(w.read(t).find("nan"), std::string::npos) << t;
    EXPECT_GT(w.read("post.mpt").size(), 1000000u);
  }
}

TEST(MemoryLimit, PathStoresCountAndLeaveNoSwapFolder) {
  // The most likely paths of the 18-bit family: the q store and a 32-bit
  // back-pointer per vector and marker for each path store are in the plan,
  // every plan writes the same files, and a swapping plan takes its swap
  // folder and the path stores' swap files with it.
  std::mt19937 rng(20261214);
  const std::string pre = pedigree("big", 10, rng) + pedigree("mid", 7, rng) + pedigree("small", 2, rng);
  struct Case {
    std::string analyses;
    int limit;
    std::string plan;
  };
  const std::string both = "HAPLOTYPE\nFORCEDXOVERS\n";
  const std::vector<Case> cases = {
      {both, 200, "Keeping all calculations in memory"},
      {both, 60, "Recalculating lq and q, keeping other in memory"},
      {both, 20, "Recalculating lq and q, swapping lqhat to disk"},
      {"HAPLOTYPE\n", 80, "Keeping all calculations in memory"},
      {"FORCEDXOVERS\n", 40, "Recalculating lq and q, keeping other in memory"},
      {"FORCEDXOVERS\n", 10, "Recalculating lq and q, swapping lqhat to disk"},
  };
  const std::vector<std::string> haplotypes = {"haplo.out", "ihaplo.out", "inher.out", "founder.out"};
  const std::vector<std::string> forced = {"forced.out", "fforced.out"};
  std::map<std::string, std::string> first;
  for (const Case& c : cases) {
    Workdir w;
    w.write("scan.dat", locusfile());
    w.write("scan.pre", pre);
    w.write("run.opt", "PREFILE scan.pre\nDATFILE scan.dat\nSEED 18\n" + c.analyses + "MAXMEMORY " +
                           std::to_string(c.limit) + "\n");
    RunResult r = w.run({"-n", "run.opt"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex("\n" + c.plan + " \\(~([0-9]+)Mb\\)\n"))) << r.err;
    const double planned = std::stod(m[1]) * 1048576, peak = r.maxrsskb * 1024.0;
    EXPECT_LE(planned, c.limit * 1048576.0);
    if (!instrumented()) {
      EXPECT_LE(peak, planned * 1.15 + 12 * 1048576) << c.analyses << c.plan;
      EXPECT_GE(peak, planned * 0.85 - 12 * 1048576) << c.analyses << c.plan;
    }
    std::set<std::string> want = {"run.opt", "scan.dat", "scan.pre"};
    std::vector<std::string> written;
    if (c.analyses.find("HAPLOTYPE") != std::string::npos) written = haplotypes;
    if (c.analyses.find("FORCEDXOVERS") != std::string::npos) {
      written.insert(written.end(), forced.begin(), forced.end());
    }
    want.insert(written.begin(), written.end());
    EXPECT_EQ(listing(w.path()), want) << c.analyses << c.plan;
    for (const std::string& t : written) {
      const std::string got = w.read(t);
      if (!first.count(t)) {
        first[t] = got;
        // Every family has its block or its lines.
        if (t != "forced.out") {
          for (const char* family : {"big", "mid", "small"}) EXPECT_NE(got.find(family), std::string::npos) << t;
        }
      } else {
        EXPECT_EQ(got, first[t]) << c.analyses << c.plan << " " << t;
      }
    }
  }
}

TEST(MemoryLimit, TwoExponentialModelsRunWithinThePlanOrAreRefusedFirst) {
  // Families of up to 10 bits with the distinct scores of two exponential
  // models and their exact p-value tables: every limit either gives a plan
  // the run keeps to the end, or is refused before the first family.
  std::mt19937 rng(25);
  const std::string pre = pedigree("a", 6, rng) + pedigree("b", 6, rng) + pedigree("c", 5, rng) +
                          pedigree("d", 6, rng) + pedigree("e", 4, rng);
  bool ran = false, refused = false;
  for (int limit = 2; limit <= 8; limit++) {
    Workdir w;
    w.write("scan.dat", locusfile());
    w.write("scan.pre", pre);
    w.write("run.opt",
            "PREFILE scan.pre\nDATFILE scan.dat\nMAXSTEPLENGTH 0.5\nNPLEXACTP on\nLODEXACTP on\n"
            "MODEL mpt exp all equal all.mpt\nMODEL dpt exp pairs equal pairs.dpt\nMAXMEMORY " +
                std::to_string(limit) + "\n");
    RunResult r = w.run({"-n", "run.opt"});
    EXPECT_NE(r.err.find("the largest is 10 bits"), std::string::npos) << r.err;
    if (r.status != 0) {
      refused = true;
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("ERROR Morvane does not have permission to allocate enough memory."), std::string::npos)
          << r.err;
      EXPECT_EQ(r.err.find("Processing family"), std::string::npos) << limit << "\n" << r.err;
      continue;
    }
    ran = true;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex("\n(Recalculating|Keeping)[^\n]* \\(~([0-9]+)Mb\\)\n")))
        << r.err;
    const double planned = std::stod(m[2]) * 1048576, peak = r.maxrsskb * 1024.0;
    EXPECT_LE(planned, limit * 1048576.0);
    if (!instrumented()) {
      EXPECT_LE(peak, planned * 1.15 + 12 * 1048576) << r.err;
    }
    EXPECT_GT(w.read("all.mpt").size(), 1000u);
    EXPECT_GT(w.read("pairs.dpt").size(), 100u);
  }
  EXPECT_TRUE(ran);
  EXPECT_TRUE(refused);
}

// The exponential model's scores are counted before the plan, and the
// calculators set up for that count once more for the families: every
// warning of theirs comes once, after the plan, as the families are taken.
TEST(MemoryLimit, CountBeforeThePlanWarnsNothingTwice) {
  Workdir w;
  w.write("q.dat",
          "3 0 0 5\n0 0.0 0.0 0\n1 2 3\n1 2\n0.990 0.010\n1\n0.00 0.00 1.00\n"
          "3 4 # M1\n0.25 0.25 0.25 0.25\n3 4 # M2\n0.25 0.25 0.25 0.25\n0 0\n0.0 10.0\n1 0.1 0.45\n");
  // No affected child is typed at M2.
  w.write("q.pre",
          "A a1 0 0 1 1 1 2 1 2\nA a2 0 0 2 1 3 4 3 4\nA a3 a1 a2 1 2 1 3 0 0\nA a4 a1 a2 2 2 1 4 0 0\n"
          "B b1 0 0 1 1 1 1 2 2\nB b2 0 0 2 1 2 3 3 4\nB b3 b1 b2 1 2 1 2 0 0\nB b4 b1 b2 2 2 1 3 0 0\n");
  w.write("q.opt", "PREFILE q.pre\nDATFILE q.dat\nMODEL mpt exp pairs equal\nMODEL mpt assoc\n");
  RunResult r = w.run({"-n", "q.opt"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string warning =
      "\nWARNING No affecteds genotyped at M2 so that fraction of alleles can not be used in association\n";
  const auto at = r.err.find(warning);
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(warning, at + 1), std::string::npos) << r.err;
  EXPECT_LT(r.err.find("Keeping all calculations in memory"), at) << r.err;
  EXPECT_GT(r.err.find("Processing family A"), at) << r.err;
}

TEST(MemoryLimit, CountsOfTheOptionsFileAreRefusedBeforeTheyAreMade) {
  // Monte Carlo paths and analysis positions from the options file: refused
  // by the memory plan, naming them, before their memory is touched.
  std::mt19937 rng(3);
  const std::string pre = pedigree("a", 3, rng) + pedigree("b", 2, rng);
  struct Case {
    std::string line, what;
  };
  const std::vector<Case> cases = {
      {"MONTECARLO 20000000", "is for the paths of MONTECARLO 20000000\n"},
      {"MONTECARLO 1000000000", "is for the paths of MONTECARLO 1000000000\n"},
      {"STEPS 10000000", "is for the 190000001 analysis positions\n"},
      {"MAXSTEPLENGTH 0.00001", "analysis positions\n"},
  };
  for (const Case& c : cases) {
    Workdir w;
    w.write("scan.dat", locusfile());
    w.write("scan.pre", pre);
    w.write("run.opt", "PREFILE scan.pre\nDATFILE scan.dat\nMODEL mpt lin all equal npl.mpt\n" + c.line +
                           "\nMAXMEMORY 100\n");
    RunResult r = w.run({"-n", "run.opt"});
    EXPECT_EQ(r.status, 1) << c.line;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        r.err, m,
        std::regex("\nERROR Morvane does not have permission to allocate enough memory.\nRequires at least "
                   "([0-9.e+]+) bytes, but MAXMEMORY is set to 104857600\nMost of it, [0-9.e+]+ bytes, ")))
        << c.line << "\n" << r.err;
    EXPECT_GT(std::stod(m[1]), 104857600.0) << c.line;
    EXPECT_NE(r.err.find(c.what), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Out of memory"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Processing family"), std::string::npos) << r.err;
    if (!instrumented()) {
      EXPECT_LT(r.maxrsskb * 1024.0, 50 * 1048576.0) << c.line;
    }
    EXPECT_EQ(listing(w.path()), (std::set<std::string>{"run.opt", "scan.dat", "scan.pre"})) << c.line;
  }
}

}  // namespace
