#ifndef MORVANE_TESTS_ENGINE_CALC_ASSOCTEST_H
#define MORVANE_TESTS_ENGINE_CALC_ASSOCTEST_H

// Helpers of the association tests: a map with allele frequencies, families
// with genotypes and affection statuses, and a guard that takes the
// calculators a test made out of the run-wide registry again.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/calc/calcassoc.h"
#include "pedigree/map.h"
#include "tests/engine/testpedigree.h"

namespace assoctest {

// Markers 1 cM apart named M1, M2, ...; k positions per interval (the
// marker and k - 1 between); every marker a requested position.
inline std::unique_ptr<Map> makemap(const std::vector<std::vector<double>>& freqs, int k = 1) {
  auto m = std::make_unique<Map>();
  const unsigned long n = freqs.size();
  m->nmarkers = n;
  m->freq.assign(1, freqs);
  for (unsigned long i = 0; i < n; i++) {
    m->nalleles.push_back(freqs[i].size());
    m->markername.push_back("M" + std::to_string(i + 1));
    std::vector<int> orig;
    for (size_t a = 0; a < freqs[i].size(); a++) orig.push_back(static_cast<int>(10 * (a + 1)));
    m->origalleles.push_back(orig);
    for (int s = 0; s < 3; s++) m->markerpos[s].push_back(static_cast<double>(i));
  }
  m->markerstep.assign(n, true);
  for (unsigned long i = 0; i < n; i++)
    for (int t = 0; t < (i + 1 < n ? k : 1); t++) {
      for (int s = 0; s < 3; s++) m->position[s].push_back(i + static_cast<double>(t) / k);
      m->leftmarker.push_back(static_cast<int>(i));
      m->between.push_back(t > 0);
    }
  m->npos = m->leftmarker.size();
  return m;
}

typedef std::pair<int, int> G;  // (0, 0): untyped
const G U{0, 0};

// Genotypes per marker; a person with no typed marker is not genotyped.
inline void genotype(Person* p, const std::vector<G>& g) {
  std::vector<int> a, b;
  for (const G& x : g) {
    a.push_back(x.first);
    b.push_back(x.second);
  }
  p->setgenotypes(a.data(), b.data(), a.size());
  p->genotyped = 0;
  for (int t : p->typed) p->genotyped |= t;
}

inline void setstatus(Person* p, Diseasestatus d) { p->dstat = p->origdstat = d; }

// Links the families of the list through next (the working family list).
inline Family* chain(const std::vector<testped::Testfamily*>& fams) {
  for (size_t i = 0; i + 1 < fams.size(); i++) fams[i]->family->next = fams[i + 1]->family;
  if (!fams.empty()) fams.back()->family->next = nullptr;
  return fams.empty() ? nullptr : fams.front()->family;
}

// Unlinks the families again, so that each Testfamily frees only its own.
inline void unchain(const std::vector<testped::Testfamily*>& fams) {
  for (testped::Testfamily* t : fams) t->family->next = nullptr;
}

// Takes the calculators made during its life out of Calc::calcs (their
// owners free them), so that later Calc::reset calls never reach them or
// their map.
class Calcguard {
 public:
  size_t before;
  Calcguard() : before(Calc::calcs.size()) {}
  ~Calcguard() {
    if (Calc::calcs.size() > before) Calc::calcs.resize(before);
    Calcassoc::map = nullptr;
  }
};

}  // namespace assoctest

#endif
