#ifndef MORVANE_TESTS_DISTRIBUTIONS_VITERBITEST_H
#define MORVANE_TESTS_DISTRIBUTIONS_VITERBITEST_H

// Helpers of the most-likely-path tests: a family's single-locus vectors
// from the engine (the engine kept alive, so that its founder-allele graph
// serves the haplotypes), and the path distributions fed with them in the
// right pass's order.

#include <memory>
#include <vector>

#include "distributions/haplodist.h"
#include "distributions/viterbidist.h"
#include "engine/probability.h"
#include "tests/distributions/testdist.h"
#include "tests/engine/enginetest.h"

namespace viterbitest {

using enginetest::Caught;
using enginetest::Stores;

// The engine of one family after its left pass; q[m] is marker m's vector.
struct Leftpass {
  Stores stores;
  std::unique_ptr<Probability> engine;
  Caught caught;
  std::vector<std::vector<double>> q;
  Leftpass(Family* family, Map* map, const string& swapdir)
      : stores(0, map->nmarkers, family->numiv, swapdir) {
    engine.reset(new Probability(stores.q.get(), stores.lq.get(), stores.lqhat.get(), stores.work.data(), family, map));
    stores.attach(engine.get());
    caught.numiv = family->numiv;
    // The run driver's own left pass, single point.
    const bool multipoint = options->multipoint, calcinheritance = options->calcinheritance;
    options->multipoint = false;
    options->calcinheritance = true;
    enginetest::Passoptions po;
    po.multipoint = false;
    enginetest::Catchsink sink{caught, stores, *map, po};
    ::leftpass(family, *engine, sink, *map, stores.q.get(), stores.lq.get(), stores.lqhat.get(), stores.work.data());
    options->multipoint = multipoint;
    options->calcinheritance = calcinheritance;
    for (unsigned long m = 0; m < map->nmarkers; m++) q.push_back(caught.spt[m]);
  }
};

// The path alone.
class Pathonly : public Viterbidist {
 public:
  Pathonly() : Viterbidist("hpt") {}
  string describe() const override { return "path"; }
};

// The haplotype output with its tables kept instead of written.
class Recorder : public Haplodist {
 public:
  std::vector<std::vector<std::vector<int>>> inheritance, alleles, founders;  // [marker][index][column]
  unsigned long nnonfounders = 0, npersons = 0;
  Recorder() : Haplodist("", "", "", "", "hpt") {}
  void reset(unsigned long points) override { Viterbidist::reset(points); }
  static std::vector<std::vector<std::vector<int>>> copy(const std::vector<int**>& t, unsigned long rows) {
    std::vector<std::vector<std::vector<int>>> out;
    for (int** m : t) {
      std::vector<std::vector<int>> k;
      for (unsigned long i = 0; i < rows; i++) k.push_back({m[i][0], m[i][1]});
      out.push_back(k);
    }
    return out;
  }
  void printresults(const std::vector<int**>& inh, std::vector<int**>& all, std::vector<int**> fnd) override {
    Family* f = curfamily();
    nnonfounders = npersons = 0;
    for (Person* p = f->first; p; p = p->next) {
      npersons++;
      if (p->mother) nnonfounders++;
    }
    inheritance = copy(inh, nnonfounders);
    alleles = copy(all, npersons);
    founders = copy(fnd, npersons);
  }
};

// Room for the forward vector and the traceback rows of one family.
inline void sizecalc(Viterbidist& d, const Map& map, uint32_t numiv) {
  Calcviterbi* c = d.calc;
  delete[] c->scores;
  c->scores = new double[numiv];
  c->numscores = numiv;
  c->size(map.nmarkers, numiv);
}

// Takes the family and hands over the marker vectors from the last marker
// to the first.
inline void feed(Viterbidist& d, Family* family, const Map& map, const std::vector<std::vector<double>>& q) {
  Distribution::map = &map;
  sizecalc(d, map, family->numiv);
  d.reset(map.nmarkers);
  d.families.push_back(family);
  d.inactive = 0;
  d.nextfam(0, nullptr);
  for (unsigned long m = map.nmarkers; m-- > 0;) {
    std::vector<double> v = q[m];
    d.set(v.data(), m);
  }
}

}  // namespace viterbitest

#endif
