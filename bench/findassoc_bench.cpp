// The association moment kernel: one walk over every inheritance vector of
// a family, as the family and linkage corrections make at every marker, for
// sibships of 16, 20 and 24 bits (two typed parents and 8, 10 or 12 typed
// children, weights of both signs, 6 alleles). "Peralleles" is the same walk
// keeping one running sum per allele, updated at every move and read at
// every vector, in family order; the kernel keeps two allele-free sums and
// multiplies once, and its chain (makechain) puts the persons with the
// lowest bits last, so that the vector weights are read nearly in order.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/findassoc.h"
#include "tests/engine/testpedigree.h"

namespace {

const unsigned long kAlleles = 6;

struct Sibship {
  std::unique_ptr<testped::Testfamily> t;
  std::unique_ptr<Calcassocperson> head;
  std::vector<double> pi;

  // The chain in family order, later children owning higher bits.
  static Calcassocperson* familyorder(Person* first) {
    Calcassocperson* h = nullptr;
    for (Person* p = first; p; p = p->next) {
      Calcassocperson* n = new Calcassocperson(p, h);
      if (!h) h = n;
    }
    return h;
  }

  Sibship(int bits, bool inorder) {
    std::vector<testped::Memberline> m{{0, -1, -1, true}, {1, -1, -1, false}};
    for (int i = 0; i < bits / 2; i++) m.push_back({i % 2, 0, 1, i % 3 == 0});
    t = std::make_unique<testped::Testfamily>(m);
    t->sequentialbits();
    for (Person* p = t->family->first; p; p = p->next) p->typed.assign(1, 1);
    head.reset(inorder ? Calcassocperson::makechain(t->family->first) : familyorder(t->family->first));
    for (Calcassocperson* n = head.get(); n; n = n->nextperson())
      n->weight = n->person->dstat == dsaffected ? 1.0 : -0.5;
    std::mt19937 rng(3);
    pi.resize(t->family->numiv);
    for (double& x : pi) x = std::uniform_real_distribution<double>(0, 1)(rng);
    Calcassocnode::pA2.assign(kAlleles, 0.1);
    Calcassocnode::pA3.assign(kAlleles, 0.05);
  }
};

// The walk with per-allele running sums.
struct Peralleles {
  std::vector<double> etm2, etm3;
  const double* pi;
  double* out2;
  double* out3;

  void move(Calcassocnode* r, double w) {
    for (unsigned long k = 0; k < kAlleles; k++) {
      etm2[k] -= Calcassocnode::pA2[k] * r->sumw2;
      etm3[k] -= Calcassocnode::pA3[k] * r->sumw3;
    }
    r->sumw += w;
    r->sumw2 = r->sumw * r->sumw;
    r->sumw3 = r->sumw * r->sumw2;
    for (unsigned long k = 0; k < kAlleles; k++) {
      etm2[k] += Calcassocnode::pA2[k] * r->sumw2;
      etm3[k] += Calcassocnode::pA3[k] * r->sumw3;
    }
  }
  void walk(Calcassocperson* N, uint32_t iv) {
    Person* P = N->person;
    for (int bm = 0; bm < (P->matbit ? 2 : 1); bm++) {
      const uint32_t ivm = bm ? iv | P->matbit : iv;
      if (N->mother) N->matallele = bm ? N->mother->matallele : N->mother->patallele;
      move(N->matallele, N->weight);
      for (int bp = 0; bp < (P->patbit ? 2 : 1); bp++) {
        const uint32_t ivp = bp ? ivm | P->patbit : ivm;
        if (N->father) N->patallele = bp ? N->father->matallele : N->father->patallele;
        move(N->patallele, N->weight);
        if (N->next) {
          walk(N->nextperson(), ivp);
        } else {
          for (unsigned long k = 0; k < kAlleles; k++) {
            out2[k] += etm2[k] * pi[ivp];
            out3[k] += etm3[k] * pi[ivp];
          }
        }
        move(N->patallele, -N->weight);
      }
      move(N->matallele, -N->weight);
    }
  }
};

void Kernel(benchmark::State& state) {
  Sibship s(static_cast<int>(state.range(0)), state.range(1) != 0);
  std::vector<double> out2(kAlleles), out3(kAlleles);
  for (auto _ : state) {
    Calcassocperson::resetETM(kAlleles);
    s.head->calcmoments(0, s.pi.data(), out2.data(), out3.data(), kAlleles, 0);
    benchmark::DoNotOptimize(out2.data());
  }
  state.SetItemsProcessed(state.iterations() * s.t->family->numiv);
}

void Peralleles_(benchmark::State& state) {
  Sibship s(static_cast<int>(state.range(0)), false);
  std::vector<double> out2(kAlleles), out3(kAlleles);
  for (auto _ : state) {
    Peralleles w{std::vector<double>(kAlleles), std::vector<double>(kAlleles), s.pi.data(), out2.data(), out3.data()};
    w.walk(s.head.get(), 0);
    benchmark::DoNotOptimize(out2.data());
  }
  state.SetItemsProcessed(state.iterations() * s.t->family->numiv);
}

}  // namespace

// Second argument 1: the chain of makechain, 0: family order.
BENCHMARK(Kernel)->Args({16, 0})->Args({16, 1})->Args({20, 0})->Args({20, 1})->Args({24, 0})->Args({24, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Peralleles_)->Name("Peralleles")->Arg(16)->Arg(20)->Arg(24)->Unit(benchmark::kMillisecond);
