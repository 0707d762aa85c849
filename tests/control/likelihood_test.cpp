// The family log-likelihoods of the end-to-end case "calclikelihood",
// computed here by brute force and compared with what the program writes.
//
// The brute force knows nothing of the program: it reads the case's files
// with a parser of its own, gives every meiosis of every nonfounder a bit
// (no symmetry is used), sums over every assignment of alleles to the
// founders for each inheritance vector and marker, and runs the Markov
// chain of the inheritance vectors along the map (Haldane fractions, a
// recombination in each meiosis independently). The program's number must
// agree to the last digits that double precision allows.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/control/linkagefiles.h"
#include "tests/runbinary.h"

namespace {

using namespace linkagefiles;

const std::string casedir = std::string(MORVANE_TEST_DATA) + "/../e2e/cases/calclikelihood";

double bruteforceloglik(const Pedigree& ped, const Model& m) {
  int n = 0;
  for (const Member& p : ped.members) n += p.father == "0" ? 0 : 2;
  const size_t nvec = size_t(1) << n;
  std::vector<double> alpha = markerprob(ped, m.freq[0], 0);
  for (double& x : alpha) x /= static_cast<double>(nvec);
  for (size_t k = 1; k < m.freq.size(); k++) {
    const double t = m.theta[k - 1];
    std::vector<double> g = markerprob(ped, m.freq[k], static_cast<int>(k));
    std::vector<double> next(nvec, 0.0);
    for (size_t w = 0; w < nvec; w++) {
      double s = 0;
      for (size_t v = 0; v < nvec; v++) {
        const int d = __builtin_popcountll(v ^ w);
        s += alpha[v] * std::pow(t, d) * std::pow(1 - t, n - d);
      }
      next[w] = s * g[w];
    }
    alpha = next;
  }
  double total = 0;
  for (double x : alpha) total += x;
  return std::log(total);
}

TEST(FamilyLoglikelihood, AgreesWithBruteForce) {
  const Model model = readmodel(readfile(casedir + "/input/fam.dat"));
  ASSERT_EQ(model.freq.size(), 3u);
  ASSERT_EQ(model.theta.size(), 2u);
  const std::map<std::string, Pedigree> peds =
      readpedigrees(readfile(casedir + "/input/fam.pre"), model.freq.size());

  Workdir w;
  for (const char* f : {"run.opt", "fam.dat", "fam.pre"})
    w.write(f, readfile(casedir + "/input/" + f));
  RunResult r = w.run({"run.opt"});
  ASSERT_EQ(r.status, 0) << r.err;

  std::istringstream lines(w.read("like.out"));
  int n = 0;
  for (std::string l; std::getline(lines, l); n++) {
    const size_t tab = l.find("\t ");
    ASSERT_NE(tab, std::string::npos) << l;
    const std::string fam = l.substr(0, tab);
    ASSERT_EQ(l.size(), tab + 2 + 23) << l;
    const double written = std::stod(l.substr(tab + 2));
    const double want = bruteforceloglik(peds.at(fam), model);
    EXPECT_NEAR(written, want, 1e-12 * std::fabs(want)) << "family " << fam;
  }
  EXPECT_EQ(n, 5);
  // The expected file of the end-to-end case is this run's output.
  EXPECT_EQ(w.read("like.out"), readfile(casedir + "/expected/files/like.out"));
}

}  // namespace
