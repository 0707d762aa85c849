// One step of the most likely path (the transition over one marker
// interval, as HAPLOTYPE and FORCEDXOVERS run it per marker) on
// three-generation families of 16, 20 and 24 bits: a founder couple whose
// children marry founders and have children. The kernels (vector width
// chosen at run time) against the plain pair steps, one sweep per bit,
// that they replaced; both start from the same vector, and the counter
// plain_over_kernels is their time ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/benchmap.h"
#include "distributions/viterbidist.h"
#include "engine/probability.h"

namespace {

class Benchpath : public Viterbidist {
 public:
  Benchpath() : Viterbidist("hpt") {}
  string describe() const override { return "benchpath"; }
};

// Grandchildren are added round the children until the family has bits
// bits; aborts when it cannot have exactly that many.
std::unique_ptr<Family> threegenerations(unsigned bits) {
  const unsigned nchildren = 3;
  for (unsigned grandchildren = nchildren;; grandchildren++) {
    std::unique_ptr<Family> family(new Family("bench", 0));
    std::vector<std::string> fathers, mothers;
    auto add = [&](const std::string& id, int sex, const std::string& fa, const std::string& mo) {
      family->addperson(id, sex, dsunknown, 0, MISSING);
      fathers.push_back(fa);
      mothers.push_back(mo);
    };
    add("GF", 0, "0", "0");
    add("GM", 1, "0", "0");
    for (unsigned c = 0; c < nchildren; c++) {
      const std::string child = "C" + std::to_string(c), spouse = "S" + std::to_string(c);
      const int sex = static_cast<int>(c & 1);
      add(child, sex, "GF", "GM");
      add(spouse, 1 - sex, "0", "0");
      for (unsigned g = c; g < grandchildren; g += nchildren)
        add("G" + std::to_string(g), static_cast<int>(g % 3 == 0), sex == 0 ? child : spouse,
            sex == 0 ? spouse : child);
    }
    family->organize(fathers, mothers);
    family->countbits();
    if (family->bits == bits) return family;
    if (family->bits > bits) std::abort();
  }
}

struct Setup {
  std::unique_ptr<Family> family;
  std::unique_ptr<Map> map;
  std::vector<double> qbuf, lqbuf, lqhatbuf, work, start;
  std::vector<uint32_t> psistart;
  std::unique_ptr<Rowstore> q, lq, lqhat;
  explicit Setup(unsigned bits) {
    if (!options) options = new Options();
    options->nosplitting = true;
    family = threegenerations(bits);
    map = benchmarkers(2);
    const uint32_t n = family->numiv;
    qbuf.assign(n, 0);
    lqbuf.assign(n, 0);
    lqhatbuf.assign(n, 0);
    work.assign(n, 0);
    q.reset(new Rowstore(qbuf.data(), n, 2));
    lq.reset(new Rowstore(lqbuf.data(), n, 3));
    lqhat.reset(new Rowstore(lqhatbuf.data(), n, 0));
    // A forward vector as the recursion meets it: a few distinct values.
    std::mt19937 gen(bits);
    start.resize(n);
    psistart.resize(n);
    for (uint32_t v = 0; v < n; v++) {
      start[v] = 1.0 / (1 + gen() % 16);
      psistart[v] = v;
    }
  }
};

void BM_pathstep(benchmark::State& state) {
  Setup s(static_cast<unsigned>(state.range(0)));
  // The engine lays out the bits.
  Probability engine(s.q.get(), s.lq.get(), s.lqhat.get(), s.work.data(), s.family.get(), s.map.get());
  static Benchpath* path = new Benchpath;  // owned by the distribution registry
  const double r = 0.05 / 0.95;
  std::vector<double> d;
  std::vector<uint32_t> p;
  double kernels = 1e30, plain = 1e30;
  for (auto _ : state) {
    d = s.start;
    p = s.psistart;
    auto t0 = std::chrono::steady_clock::now();
    path->transition(s.family.get(), d.data(), p.data(), r, r);
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(d.data());
    d = s.start;
    p = s.psistart;
    auto t2 = std::chrono::steady_clock::now();
    path->plaintransition(s.family.get(), d.data(), p.data(), r, r);
    auto t3 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(d.data());
    kernels = std::min(kernels, std::chrono::duration<double>(t1 - t0).count());
    plain = std::min(plain, std::chrono::duration<double>(t3 - t2).count());
  }
  state.counters["kernels_ms"] = kernels * 1e3;
  state.counters["plain_ms"] = plain * 1e3;
  state.counters["plain_over_kernels"] = plain / kernels;
  state.counters["ns_per_vector"] = kernels * 1e9 / s.family->numiv;
}

}  // namespace

BENCHMARK(BM_pathstep)->Arg(16)->Arg(20)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(5);
