#ifndef MORVANE_TESTS_ANALYSES_ASMHARNESS_H
#define MORVANE_TESTS_ANALYSES_ASMHARNESS_H

// Toy chromosomes for the allele-sharing analyses: families given as a
// score per inheritance vector and a posterior per point, run through the
// score distributions, with what the analyses should find worked out from
// the definitions alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "analyses/asmmodel.h"
#include "analyses/model.h"
#include "engine/calc/calc.h"
#include "options/options.h"
#include "tests/distributions/testdist.h"
#include "tests/registries.h"
#include "tests/runbinary.h"

namespace asmharness {

using namespace testped;
using namespace testdist;


// One family of a toy chromosome: a score per inheritance vector and a
// posterior per point (all of one length, a power of two).
struct Toy {
  std::vector<double> scores;
  std::vector<std::vector<double>> post;
  bool affected = true;  // two affected members; else the score distribution refuses it
};

// What the analysis should find, worked out here from the definitions alone.
struct Expected {
  std::vector<double> mean, sd;  // null mean and sd of each family's score
  std::vector<double> zmin, zmax;
  std::vector<std::vector<double>> z;  // z[f][p]: E[(S - mean)/sd | data]
  std::vector<std::vector<double>> z2;  // second moment
};

// Per point p of npos, the family's posterior is post[p % post.size()].
inline Expected expect(const std::vector<Toy>& toys, unsigned long npos = 5) {
  Expected e;
  for (const Toy& t : toys) {
    if (!t.affected) continue;
    const double n = t.scores.size();
    double m = 0, s2 = 0;
    for (double s : t.scores) m += s;
    m /= n;
    for (double s : t.scores) s2 += (s - m) * (s - m);
    double sd = std::sqrt(s2 / n);
    if (s2 / n < 1e-8) sd = 0;
    e.mean.push_back(m);
    e.sd.push_back(sd);
    double lo = *std::min_element(t.scores.begin(), t.scores.end());
    double hi = *std::max_element(t.scores.begin(), t.scores.end());
    e.zmin.push_back(sd == 0 ? 0 : (lo - m) / sd);
    e.zmax.push_back(sd == 0 ? 0 : (hi - m) / sd);
    std::vector<double> z, z2;
    for (unsigned long p = 0; p < npos; p++) {
      const std::vector<double>& post = t.post[p % t.post.size()];
      double a = 0, b = 0;
      for (size_t j = 0; j < post.size() && sd > 0; j++) {
        double zz = (t.scores[j] - m) / sd;
        a += post[j] * zz;
        b += post[j] * zz * zz;
      }
      z.push_back(a);
      z2.push_back(b);
    }
    e.z.push_back(z);
    e.z2.push_back(z2);
  }
  return e;
}

// Normalised weights: raw / sqrt(mean square of raw).
inline std::vector<double> normalised(std::vector<double> raw) {
  double ss = 0;
  for (double r : raw) ss += r * r;
  double s = std::sqrt(ss / raw.size());
  if (s != 0)
    for (double& r : raw) r /= s;
  return raw;
}

// Brute force: the largest of f on an even grid of step h over [lo, hi].
inline void gridmax(const std::function<double(double)>& f, double lo, double hi, double h, double& argmax,
             double& max) {
  argmax = 0;
  max = f(0);
  for (double d = lo; d <= hi + 1e-12; d += h) {
    double v = f(d);
    if (v > max) {
      max = v;
      argmax = d;
    }
  }
}

// Numbers of one table line (the words that read as numbers).
inline std::vector<double> numbers(const std::string& line) {
  std::vector<double> v;
  std::istringstream is(line);
  std::string w;
  while (is >> w) {
    char* end;
    double x = std::strtod(w.c_str(), &end);
    if (*end == 0 && end != w.c_str()) v.push_back(x);
  }
  return v;
}

inline std::vector<std::string> splitlines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream is(text);
  std::string l;
  while (std::getline(is, l)) v.push_back(l);
  return v;
}

// Every test runs in its own folder (the hodge weights go to the working
// directory) with registries of its own: calculators that earlier tests
// left registered may not take its families, and it leaves none behind.
class ASMfixture : public testing::Test {
 protected:
  Map map;
  Workdir dir;
  std::vector<std::unique_ptr<Testfamily>> fams;
  Fixedscore* calc = nullptr;
  std::string savedcwd;
  std::unique_ptr<Emptyregistries> registries;

  void SetUp() override {
    registries = std::make_unique<Emptyregistries>();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    savedcwd = cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    delete options;
    options = new Options();
    options->famidwidth = 7;
    Distribution::cleanup();
    Distribution::nullconstant = true;
    Model::models.clear();
    File::subdir = dir.path();
    makemap(map, {0, 10, 20}, 2);  // positions 0, 5, 10, 15, 20
    map.markername = {"M1", "M2", "M3"};
    Output::map = &map;
    static int serial = 0;
    calc = new Fixedscore("toy" + std::to_string(serial++), {}, false);
  }
  void TearDown() override {
    Distribution::cleanup();
    Distribution::nullconstant = true;
    Model::models.clear();
    delete calc;
    File::subdir.clear();
    Output::map = nullptr;
    registries.reset();
    ASSERT_EQ(chdir(savedcwd.c_str()), 0);
  }

  // Runs the families of one chromosome through the score distributions
  // (every point gets the family's posterior of that point modulo its list).
  void chromosome(const std::vector<Toy>& toys) {
    fams.clear();
    uint32_t largest = 1;
    for (size_t f = 0; f < toys.size(); f++) {
      auto t = std::make_unique<Testfamily>(std::vector<Memberline>{{0, -1, -1, toys[f].affected},
                                                              {1, -1, -1, false},
                                                              {0, 0, 1, true},
                                                              {1, 0, 1, false}},
                                            "F" + std::to_string(f + 1));
      uint32_t bits = 0;
      while ((size_t(1) << bits) < toys[f].scores.size()) bits++;
      t->setbits(bits);
      largest = std::max(largest, t->family->numiv);
      if (!fams.empty()) fams.back()->family->next = t->family;
      fams.push_back(std::move(t));
    }
    Calc::reset(fams[0]->family, largest);
    Distribution::reset(map);
    for (size_t f = 0; f < toys.size(); f++) {
      calc->given = toys[f].scores;
      Distribution::takefamily(fams[f]->family, nullptr, nullptr);
      for (unsigned long p = 0; p < map.npos; p++) {
        std::vector<double> v = toys[f].post[p % toys[f].post.size()];
        Distribution::set(v.data(), p, "mpt");
      }
    }
    for (auto& t : fams) t->family->next = nullptr;
  }

  // The analysis computed, tables not yet written.
  void compute(ASMmodel& a) {
    a.initialize();
    a.assignweights();
    a.run();
    a.compute_fam_info();
  }
};

}  // namespace asmharness

#endif
