#ifndef MORVANE_TESTS_DISTRIBUTIONS_TESTDIST_H
#define MORVANE_TESTS_DISTRIBUTIONS_TESTDIST_H

// Helpers of the distribution tests: a calculator that hands out given
// scores, and a small map.

#include <cctype>
#include <string>
#include <vector>

#include "distributions/distribution.h"
#include "engine/calc/calcscore.h"
#include "tests/engine/testpedigree.h"
#include "tests/registries.h"

namespace testdist {

// Writes the given scores (every block) for any family.
class Fixedscore : public Calcscore {
 public:
  std::vector<double> given;
  bool discrete;
  Fixedscore(const string& name, std::vector<double> s, bool d) : Calcscore(name), given(s), discrete(d) {}
  void operator()(Family*) override {
    for (size_t i = 0; i < given.size() && i < numscores; i++) scores[i] = given[i];
  }
  void setupscorefamily(Family*) override {}
  void calc(double*, Family*) override {}
  bool isdiscrete() const override { return discrete; }
};

// Markers at the given cM, every marker a requested position, k positions
// per interval (the marker and k - 1 between), then the last marker.
inline void makemap(Map& m, const std::vector<double>& markers, int k) {
  m.nmarkers = markers.size();
  for (int s = 0; s < 3; s++) {
    m.markerpos[s] = markers;
    m.position[s].clear();
  }
  m.markerstep.assign(markers.size(), true);
  m.leftmarker.clear();
  m.between.clear();
  for (size_t j = 0; j + 1 < markers.size(); j++)
    for (int t = 0; t < k; t++) {
      for (int s = 0; s < 3; s++) m.position[s].push_back(markers[j] + (t * (markers[j + 1] - markers[j])) / k);
      m.leftmarker.push_back(static_cast<int>(j));
      m.between.push_back(t > 0);
    }
  for (int s = 0; s < 3; s++) m.position[s].push_back(markers.back());
  m.leftmarker.push_back(static_cast<int>(markers.size() - 1));
  m.between.push_back(false);
  m.npos = m.position[0].size();
}

// A test name from a pedigree case's name and its founder-couple setting.
inline string casename(const string& name, bool couples) {
  string s;
  for (char ch : name) s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return s + (couples ? "_couples" : "_nocouples");
}

// Fresh registries around each test.
class Cleanregistry {
 public:
  Cleanregistry() {
    Distribution::cleanup();
    Distribution::nullconstant = true;
  }
  ~Cleanregistry() {
    Distribution::cleanup();
    Distribution::nullconstant = true;
  }

 private:
  // Calc::reset and the analyses' runs reach every registered one.
  Setaside<Calc> calcs{Calc::calcs};
  Setaside<Model> models{Model::models};
};

}  // namespace testdist

#endif
