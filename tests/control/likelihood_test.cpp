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

#include "tests/runbinary.h"

namespace {

const std::string casedir = std::string(MORVANE_TEST_DATA) + "/../e2e/cases/calclikelihood";

std::string readfile(const std::string& name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Member {
  std::string id, father, mother;
  std::vector<std::array<int, 2>> genotype;  // per marker, 0 0 untyped
};

struct Pedigree {
  std::vector<Member> members;  // parents before children
};

struct Model {
  std::vector<std::vector<double>> freq;  // per marker
  std::vector<double> theta;              // per interval
};

// Locus file of the case: trait locus first, then markers of type 3.
Model readmodel(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  Model m;
  const int nmarkers = std::stoi(lines[0]) - 1;
  for (int k = 0; k < nmarkers; k++) {
    std::istringstream f(lines[8 + 2 * k]);
    std::vector<double> v;
    for (double x; f >> x;) v.push_back(x);
    m.freq.push_back(v);
  }
  std::istringstream d(lines[7 + 2 * nmarkers + 1]);
  double cm;
  d >> cm;  // trait to first marker
  while (d >> cm) m.theta.push_back((1 - std::exp(-2 * cm / 100)) / 2);
  return m;
}

std::map<std::string, Pedigree> readpedigrees(const std::string& text, unsigned long nmarkers) {
  std::map<std::string, Pedigree> peds;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    std::istringstream w(l);
    std::string fam;
    Member p;
    int sex, status;
    if (!(w >> fam >> p.id >> p.father >> p.mother >> sex >> status)) continue;
    for (unsigned long k = 0; k < nmarkers; k++) {
      std::array<int, 2> g;
      w >> g[0] >> g[1];
      p.genotype.push_back(g);
    }
    peds[fam].members.push_back(p);
  }
  return peds;
}

// P(genotypes at marker k | v) for every full inheritance vector v: bit 2j
// of v is nonfounder j's paternal meiosis, bit 2j+1 its maternal one (0 the
// parent's paternal allele).
std::vector<double> markerprob(const Pedigree& ped, const std::vector<double>& freq, int k) {
  std::vector<int> founders, nonfounders;
  std::map<std::string, int> index;
  for (size_t i = 0; i < ped.members.size(); i++) {
    index[ped.members[i].id] = static_cast<int>(i);
    (ped.members[i].father == "0" ? founders : nonfounders).push_back(static_cast<int>(i));
  }
  const int nalleles = static_cast<int>(freq.size());
  const size_t nvec = size_t(1) << (2 * nonfounders.size());
  size_t nassign = 1;
  for (size_t f = 0; f < 2 * founders.size(); f++) nassign *= nalleles;
  std::vector<double> p(nvec, 0.0);
  std::vector<std::array<int, 2>> allele(ped.members.size());
  for (size_t v = 0; v < nvec; v++) {
    for (size_t a = 0; a < nassign; a++) {
      size_t rest = a;
      double weight = 1;
      for (int f : founders)
        for (int h = 0; h < 2; h++) {
          allele[f][h] = static_cast<int>(rest % nalleles) + 1;
          rest /= nalleles;
          weight *= freq[allele[f][h] - 1];
        }
      bool ok = true;
      for (size_t j = 0; j < nonfounders.size(); j++) {
        const Member& c = ped.members[nonfounders[j]];
        allele[nonfounders[j]][0] = allele[index[c.father]][(v >> (2 * j)) & 1];
        allele[nonfounders[j]][1] = allele[index[c.mother]][(v >> (2 * j + 1)) & 1];
      }
      for (size_t i = 0; i < ped.members.size() && ok; i++) {
        const std::array<int, 2>& g = ped.members[i].genotype[k];
        if (g[0] == 0) continue;
        ok = (allele[i][0] == g[0] && allele[i][1] == g[1]) ||
             (allele[i][0] == g[1] && allele[i][1] == g[0]);
      }
      if (ok) p[v] += weight;
    }
  }
  return p;
}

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
