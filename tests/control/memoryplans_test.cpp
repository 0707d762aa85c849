// One input run under every memory plan: the family log-likelihoods, the
// trace vectors and the pairwise IBD tables must not depend on where the
// rows were kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tests/control/pedigreemaker.h"
#include "tests/runbinary.h"

namespace {

const int nmarkers = 5;

struct Pedigreemaker : pedigreemaker::Pedigreemaker {
  Pedigreemaker() : pedigreemaker::Pedigreemaker(nmarkers, 20240611) {}
};

// Three generations: two founders, four children, three of them with a
// spouse and two children each: 2 * 10 - 5 = 15 bits. With a founder and a
// spouse untyped, the markers rule out vectors whose left rows, rebuilt
// from their transforms, used to carry rounding residues where the kept
// rows hold exact zeros: p(IBD=2) of 2e-17 against 0 at a marker.
std::string largefamily() {
  Pedigreemaker p;
  p.founder("a", 1, 1);
  p.founder("b", 2, 1);
  for (int c = 1; c <= 4; c++) p.child("c" + std::to_string(c), "a", "b", c == 4 ? 2 : 1, c % 2 + 1);
  for (int c = 1; c <= 3; c++) {
    const std::string s = "s" + std::to_string(c);
    p.founder(s, 2, 0);
    for (int g = 1; g <= 2; g++)
      p.child("g" + std::to_string(c) + std::to_string(g), "c" + std::to_string(c), s, g, 2);
  }
  p.untype("b");
  p.untype("s2");
  return p.lines("large", 2);
}

std::string nuclearfamily(const std::string& fam) {
  Pedigreemaker p;
  p.founder("f", 1, 1);
  p.founder("m", 2, 1);
  p.child("k1", "f", "m", 1, 2);
  p.child("k2", "f", "m", 2, 2);
  return p.lines(fam, -1);
}

std::string locusfile() {
  std::string s = "6 0 0 5\n0 0.0 0.0 0\n1 2 3 4 5 6\n1 2\n0.99 0.01\n1\n0 0 1\n";
  for (int k = 1; k <= nmarkers; k++) s += "3 4 # D" + std::to_string(k) + "\n0.1 0.2 0.3 0.4\n";
  return s + "0 0\n0.0 12.5 7.5 20.0 10.0\n1 0.1 0.45\n";
}

TEST(MemoryPlans, SameResultsInEveryPlan) {
  // 2^15 vectors, 5 markers, no calculators: 16, 12, 8 and 4 doubles per
  // vector in the plans, 2.25 beside them: 4.6, 3.6, 2.6 and 1.6 megabytes.
  const std::vector<std::pair<int, std::string>> plans = {
      {5, "Keeping all calculations in memory (~5Mb)"},
      {4, "Recalculating lq, keeping other in memory (~4Mb)"},
      {3, "Recalculating lq and q, keeping other in memory (~3Mb)"},
      {2, "Recalculating lq and q, swapping lqhat to disk (~2Mb)"},
  };
  const std::string pedigrees = nuclearfamily("small1") + largefamily() + nuclearfamily("small2");
  std::string like, posterior, right, ibdprior, ibdposterior;
  for (const auto& plan : plans) {
    Workdir w;
    w.write("big.dat", locusfile());
    w.write("big.pre", pedigrees);
    // Markers at 0, 12.5, 20, 40 and 50 cM, all reported; two positions
    // beyond the last.
    w.write("steps.txt", "0 5 12.5 20 40 45 50 55 60\n");
    w.write("run.opt",
            "PREFILE big.pre\nDATFILE big.dat\nCALCLIKELIHOOD like.out\nPFILE posterior.out\n"
            "RFILE right.out\nSTEPFILE steps.txt\nMAXLOCUSFOROUTPUT 1\nPAIRWISEIBD mpt all\nMAXMEMORY " +
                std::to_string(plan.first) + "\n");
    RunResult r = w.run({"-n", "run.opt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Analysing 3 families, the largest is 15 bits(large)\n" + plan.second + "\n"),
              std::string::npos)
        << r.err;
    if (plan.first == 2) {
      EXPECT_NE(r.err.find("\nSWAPDIRNAME ./"), std::string::npos);
    }
    // The swap directory is gone with the run.
    EXPECT_EQ(std::system(("test $(ls -A '" + w.path() + "' | wc -l) -eq 9").c_str()), 0);
    if (like.empty()) {
      like = w.read("like.out");
      posterior = w.read("posterior.out");
      right = w.read("right.out");
      ibdprior = w.read("prior.mpt");
      ibdposterior = w.read("posterior.mpt");
      EXPECT_EQ(std::count(like.begin(), like.end(), '\n'), 3);
      EXPECT_GT(posterior.size(), 100000u);
      // Pairs who can share an allele: 5 in each nuclear family, and in the
      // large one 105 less the 10 pairs of founders, the 12 of a spouse and
      // a child of a and b, and the 12 of a spouse and another couple's
      // child; 9 positions each.
      EXPECT_EQ(std::count(ibdposterior.begin(), ibdposterior.end(), '\n'), 1 + (5 + 71 + 5) * 9);
    } else {
      EXPECT_EQ(w.read("like.out"), like) << plan.second;
      EXPECT_EQ(w.read("posterior.out"), posterior) << plan.second;
      EXPECT_EQ(w.read("right.out"), right) << plan.second;
      EXPECT_EQ(w.read("prior.mpt"), ibdprior) << plan.second;
      EXPECT_EQ(w.read("posterior.mpt"), ibdposterior) << plan.second;
    }
  }
}

}  // namespace
