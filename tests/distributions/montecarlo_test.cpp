// Monte Carlo paths: the frequencies of the sampled vectors at every marker,
// informative or filled in, against the engine's exact posterior there, on
// the engine's table of pedigrees (founder couples, X-linked data,
// sex-specific maps, an untyped marker).
#include "distributions/montecarlo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <tuple>

#include "pedigree/numeric/rgamma.h"
#include "tests/distributions/testdist.h"
#include "tests/distributions/viterbitest.h"
#include "tests/engine/pedigrees.h"

using namespace enginetest;

namespace {

const unsigned long NSAMPLES = 4000;

// Chi-square of the sample counts against n times the probabilities; cells
// expected below 5 are pooled. Returns the statistic and its degrees of
// freedom.
std::pair<double, int> chisquare(const std::vector<double>& counts, const std::vector<double>& p, double n) {
  double chi = 0, pooledcount = 0, pooledexpected = 0;
  int cells = 0;
  for (size_t v = 0; v < p.size(); v++) {
    const double e = n * p[v];
    if (e < 5) {
      pooledcount += counts[v];
      pooledexpected += e;
      continue;
    }
    chi += (counts[v] - e) * (counts[v] - e) / e;
    cells++;
  }
  if (pooledexpected > 0) {
    chi += (pooledcount - pooledexpected) * (pooledcount - pooledexpected) / pooledexpected;
    cells++;
  } else {
    EXPECT_EQ(pooledcount, 0);
  }
  return {chi, cells - 1};
}

// One family through the run driver's own passes, multipoint, with the
// Monte Carlo rows handed to a sampler of n paths. check sees the sampler,
// the engine (alive, before its graph is deleted) and what was handed over;
// a family without informative markers is skipped.
template <class Check>
void sample(const Case& c, unsigned long n, const Check& check, bool untypedfirst = false,
            const Maplayout* layout = nullptr) {
  std::unique_ptr<Fixture> owned(layout ? new Fixture(c.members, *layout, c.sexlinked) : new Fixture(c));
  Fixture& fx = *owned;
  if (layout) options->multipoint = options->dpt = true;
  if (untypedfirst)
    for (Person* p = fx.family->first; p; p = p->next)
      if (p->genotyped) p->a1[0] = p->a2[0] = p->typed[0] = 0;
  testdist::Cleanregistry clean;
  options->montecarlo = true;
  Family* family = fx.family.get();
  Map* map = fx.map.get();
  const uint32_t numiv = family->numiv;
  const string dir = fx.tmp.path + "/";
  // Owned by the registry.
  Montecarlo& mc = *new Montecarlo(n, dir + "h", dir + "i", dir + "ih", dir + "f", "");

  Caught caught;
  caught.numiv = numiv;
  enginetest::caught = &caught;
  handover.set = catchset;
  handover.recombset = catchrecomb;
  Stores s(0, map->nmarkers, numiv, fx.tmp.path);
  Probability e(s.q.get(), s.lq.get(), s.lqhat.get(), s.work.data(), family, map);
  s.attach(&e);
  Probability::checkcount = 10;
  // The run driver's own passes, multipoint, handing over the Monte Carlo rows.
  const bool multipoint = options->multipoint, calcinheritance = options->calcinheritance;
  options->multipoint = true;
  options->calcinheritance = true;
  Passoptions po;
  po.montecarlo = true;
  enginetest::Catchsink sink{caught, s, *map, po};
  std::vector<double> posterior(numiv), forcedrow(numiv);
  const int informative = ::leftpass(family, e, sink, *map, s.q.get(), s.lq.get(), s.lqhat.get(), s.work.data());
  if (informative) ::rightpass(e, sink, *map, s.q.get(), s.lq.get(), family, posterior.data(), forcedrow.data());
  options->multipoint = multipoint;
  options->calcinheritance = calcinheritance;
  if (!informative) {
    e.deletefoundergraph();
    enginetest::caught = nullptr;
    return;
  }

  Distribution::map = map;
  viterbitest::sizecalc(mc, *map, numiv);
  mc.reset(map->npos);
  mc.families.push_back(family);
  mc.inactive = 0;
  Haplodist::graph = Probability::graph;
  Montecarlo::prob = &e;
  mc.nextfam(0, nullptr);
  check(mc, e, caught, *map);
  e.deletefoundergraph();
  enginetest::caught = nullptr;
}

// Hands the rows over as the right pass does, informative marker by
// informative marker from right to left.
void feed(Montecarlo& mc, const Caught& caught) {
  for (auto it = caught.cptleft.rbegin(); it != caught.cptleft.rend(); ++it) {
    std::vector<double> left = it->second, marker = caught.cptmarker.at(it->first);
    mc.set(left.data(), it->first);
    mc.set(marker.data(), it->first);
  }
}

TEST(Montecarlo, SampledVectorsFollowTheExactPosterior) {
  // Untyped at the first marker too: the two markers left of the first
  // informative one are filled in outwards.
  for (bool untypedfirst : {false, true})
  for (const Case& c : cases()) {
    sample(c, NSAMPLES, [&](Montecarlo& mc, Probability& e, Caught& caught, const Map& map) {
      feed(mc, caught);
      for (unsigned long a = 0; a < map.npos; a++) {
        if (map.between[a]) continue;
        const unsigned long m = map.leftmarker[a];
        // The engine forms no posterior at a marker without information
        // that is not asked for.
        if (!e.informative[m] && !map.markerstep[m]) continue;
        std::vector<double> counts(mc.curfamily()->numiv, 0);
        for (const auto& s : mc.samples) counts[s.path[m]]++;
        auto [chi, df] = chisquare(counts, caught.mpt.at(a), NSAMPLES);
        // Far beyond the 0.9999 quantile of any of these degrees of freedom.
        EXPECT_LT(chi, df + 10 * std::sqrt(2.0 * df) + 15) << c.name << " marker " << m << " df " << df;
      }
    }, untypedfirst);
  }
}

// The engine's transition from x over fractions t (male or sex-averaged)
// and tf, as probabilities: K[w] = P(w | x).
std::vector<double> enginekernel(Probability& e, uint32_t x, double t, double tf) {
  const uint32_t n = e.numiv;
  std::vector<double> v(n, 0.0), h(n);
  v[x] = 1;
  fft(v.data(), v.data(), n, e.bits);
  e.Ttrans(h.data(), v.data(), t, t, tf);
  fft(v.data(), h.data(), n, e.bits);
  double sum = 0;
  for (double a : v) sum += a;
  for (double& a : v) a /= sum;
  return v;
}

TEST(Montecarlo, SamplingWeighsEveryChangeAsTheEngineMovesVectors) {
  for (const Case& c : cases()) {
    sample(c, 1, [&](Montecarlo& mc, Probability& e, Caught&, const Map&) {
      for (uint32_t x = 0; x < e.numiv; x++) {
        const std::vector<double> k = enginekernel(e, x, 0.13, 0.21);
        for (uint32_t w = 0; w < e.numiv; w++)
          ASSERT_NEAR(mc.transition(w, x, 0.13, 0.21), k[w], 1e-12) << c.name << " " << x << " -> " << w;
      }
    });
  }
}

// The sampler written out plainly, drawing from its own copy of the random
// stream: transitions from the engine, the change patterns ordered by count
// and then by their bit positions, the fill-in's couple part as the
// engine's transition summed over the rest of the vector.
struct Reference {
  Probability& e;
  Family* family;
  const Map& map;
  std::vector<std::vector<uint32_t>> paths;
  unsigned short state[3];
  std::vector<uint32_t> changes;

  Reference(Probability& engine, const Map& m, unsigned long n)
      : e(engine), family(engine.family), map(m), paths(n, std::vector<uint32_t>(m.nmarkers, 0)) {
    std::copy(options->seed, options->seed + 3, state);
    for (uint32_t v = 0; v < e.numiv; v++) changes.push_back(v);
    auto positions = [](uint32_t v) {
      std::vector<int> p;
      for (int b = 0; b < 32; b++)
        if (v >> b & 1) p.push_back(b);
      return p;
    };
    std::stable_sort(changes.begin(), changes.end(), [&](uint32_t a, uint32_t b) {
      if (__builtin_popcount(a) != __builtin_popcount(b)) return __builtin_popcount(a) < __builtin_popcount(b);
      return positions(a) < positions(b);
    });
  }
  double u() { return erand48(state); }

  static uint32_t first(double r, const std::vector<double>& w) {
    double sum = 0;
    uint32_t last = 0;
    for (uint32_t c = 0; c < w.size(); c++) {
      sum += w[c];
      if (w[c] > 0) {
        last = c;
        if (r <= sum) return c;
      }
    }
    return last;
  }

  void sample(const Caught& caught) {
    std::vector<double> th(paths.size());
    for (auto it = caught.cptleft.rbegin(); it != caught.cptleft.rend(); ++it) {
      const unsigned long a = it->first;
      const std::vector<double>& L = it->second;
      const std::vector<double>& q = caught.cptmarker.at(a);
      const int left = e.leftinformative[a], right = e.rightinformative[a];
      double U = 0;
      for (double x : L) U += x;
      if (right < 0) {
        for (double& t : th) t = u() * U;
        for (size_t s = 0; s < paths.size(); s++) {
          std::vector<double> w(e.numiv);
          for (uint32_t v = 0; v < e.numiv; v++) w[v] = q[v] != 0 ? L[v] : 0;
          paths[s][left] = first(th[s], w);
        }
      } else {
        for (size_t s = 0; s < paths.size(); s++) {
          const uint32_t w = paths[s][right];
          const std::vector<double> k = enginekernel(e, w, e.theta[left], e.thetaf[left]);
          std::vector<double> weight;
          for (uint32_t V : changes) weight.push_back(q[w ^ V] != 0 ? k[w ^ V] * L[w ^ V] : 0);
          paths[s][left] = w ^ changes[first(th[s] * U, weight)];
        }
      }
      if (a > 0 && e.leftinformative[a - 1] >= 0)
        for (size_t s = 0; s < paths.size(); s++) {
          const uint32_t v = paths[s][left];
          th[s] = u() * L[v] / (e.scale[left] * q[v]);
        }
    }
  }

  // The couple's part of the transition from a to b: the engine's, summed
  // over the rest of the vector.
  std::map<std::tuple<uint32_t, uint32_t, double>, std::vector<double>> couplekernels;
  double couplepart(uint32_t mask, uint32_t a, uint32_t b, double t) {
    std::vector<double>& sums = couplekernels[{mask, a & mask, t}];
    if (sums.empty()) {
      const std::vector<double> k = enginekernel(e, a & mask, t, t);
      sums.assign(e.numiv, 0.0);
      for (uint32_t w = 0; w < e.numiv; w++) sums[w & mask] += k[w];
    }
    return sums[b & mask];
  }
  static double tf(double t, unsigned n, unsigned k) {
    return std::pow(t, k) * std::pow(1 - t, n + 1 - k) + std::pow(t, n + 1 - k) * std::pow(1 - t, k);
  }

  // Fills in target from known alone (right = -1) or from left and right.
  void fill(long known, long target, long right, double t1, double t1f, double t2, double t2f) {
    const bool sexspecific = options->sexspecific;
    const double t12 = t1 + t2 - 2 * t1 * t2, t12f = t1f + t2f - 2 * t1f * t2f;
    uint32_t femalemask = 0;
    for (Person* p = family->firstnonfounder; p; p = p->next)
      if (p->mother->mother) femalemask |= p->matbit;
    std::vector<uint32_t> out(paths.size(), 0);
    for (size_t s = 0; s < paths.size(); s++)
      for (Foundercouple* fc = family->foundercouples; fc; fc = fc->next) {
        const uint32_t mask = fc->couplemask | fc->grandchildmask;
        std::vector<uint32_t> patterns;
        for (uint32_t b = 0; b < e.numiv; b++)
          if ((b & ~mask) == 0) patterns.push_back(b);  // increasing
        const uint32_t x = paths[s][known];
        std::vector<double> w;
        double z = 0;
        for (uint32_t b : patterns) {
          w.push_back(couplepart(mask, x, b, t1) * (right < 0 ? 1.0 : couplepart(mask, b, paths[s][right], t2)));
          z += w.back();
        }
        const double r = u();
        out[s] |= patterns[first(right < 0 ? r : r * z, w)];
      }
    for (size_t s = 0; s < paths.size(); s++) {
      const uint32_t x = paths[s][known], y = right < 0 ? 0 : paths[s][right];
      for (Person* f = family->first; f != family->firstnonfounder; f = f->next) {
        if (f->foundercouple) continue;
        const bool female = sexspecific && f->sex == 1;
        const double a = female ? t1f : t1, b = female ? t2f : t2, ab = female ? t12f : t12;
        const uint32_t m = f->childrenmask;
        const unsigned n = __builtin_popcount(m), low = m ? __builtin_ctz(m) : 0;
        const uint32_t xc = (x & m) >> low, yc = (y & m) >> low;
        std::vector<double> w;
        for (uint32_t c = 0; c < (1u << n); c++)
          w.push_back(right < 0 ? tf(a, n, __builtin_popcount(c))
                                : tf(a, n, __builtin_popcount(c ^ xc)) * tf(b, n, __builtin_popcount(c ^ yc)));
        const double r = right < 0 ? u() : u() * tf(ab, n, __builtin_popcount(xc ^ yc));
        const uint32_t c = first(r, w);
        out[s] |= right < 0 ? (x & m) ^ (c << low) : c << low;
      }
      for (uint32_t bit = 1; bit <= family->nonfoundermask; bit <<= 1) {
        if (!(bit & family->nonfoundermask)) continue;
        const bool female = sexspecific && (bit & femalemask);
        const double a = female ? t1f : t1, b = female ? t2f : t2, ab = female ? t12f : t12;
        if (right < 0) {
          out[s] |= (u() < a ? ~x : x) & bit;
        } else {
          const double d = (x ^ y) & bit ? ab : 1 - ab;
          if (u() * d < (x & bit ? 1 - a : a) * (y & bit ? 1 - b : b)) out[s] |= bit;
        }
      }
    }
    for (size_t s = 0; s < paths.size(); s++) paths[s][target] = out[s];
  }

  void fillin(const std::vector<bool>& sampled) {
    const bool sexspecific = options->sexspecific;
    const long M = static_cast<long>(map.nmarkers);
    long i = 0, j = M - 1;
    while (!sampled[i]) i++;
    while (!sampled[j]) j--;
    auto theta = [&](long interval, int k) { return map.theta[k][interval]; };
    const int male = sexspecific ? 1 : 0;
    for (long t = i - 1; t >= 0; t--) fill(t + 1, t, -1, theta(t, male), theta(t, 2), 0, 0);
    for (long t = i + 1; t < j; t++) {
      if (sampled[t]) continue;
      long r = t + 1;
      while (!sampled[r]) r++;
      auto h = [&](int k) { return (1 - std::exp(-2 * std::fabs(map.markerpos[k][r] - map.markerpos[k][t]) / 100)) / 2; };
      fill(t - 1, t, r, theta(t - 1, male), theta(t - 1, 2), h(male), h(2));
    }
    for (long t = j + 1; t < M; t++) fill(t - 1, t, -1, theta(t - 1, male), theta(t - 1, 2), 0, 0);
  }
};

// Four generations of 14 bits: an untyped founder couple with two
// children and four grandchildren through them, a grandson with three
// children, 12 markers 4 cM apart with 10 % of the genotypes missing, the
// first and the sixth marker typed in nobody.
Case fourgenerations(Maplayout& layout) {
  std::mt19937 gen(14);
  const unsigned long M = 12;
  for (unsigned long m = 0; m < M; m++) {
    layout.markers.push_back(4.0 * m);
    std::vector<double> f(4);
    double sum = 0;
    for (double& x : f) sum += x = 0.2 + std::uniform_real_distribution<double>(0, 1)(gen);
    for (double& x : f) x /= sum;
    layout.freqs.push_back(f);
  }
  layout.extra = {at(6), at(30)};
  Case c{"four generations", {}};
  struct Personrow {
    string id, father, mother;
    int sex;
    bool typed;
  };
  const std::vector<Personrow> rows = {
      {"GF", "0", "0", 0, false}, {"GM", "0", "0", 1, false}, {"A", "GF", "GM", 0, true},
      {"B", "GF", "GM", 1, true}, {"WA", "0", "0", 1, true},  {"HB", "0", "0", 0, false},
      {"A1", "A", "WA", 0, true}, {"A2", "A", "WA", 1, true}, {"A3", "A", "WA", 0, true},
      {"B1", "HB", "B", 1, true}, {"B2", "HB", "B", 0, true}, {"S", "0", "0", 1, false},
      {"S1", "A1", "S", 0, true}, {"S2", "A1", "S", 1, true}, {"S3", "A1", "S", 1, true}};
  std::map<string, std::vector<Genotype>> haps;
  std::uniform_real_distribution<double> u(0, 1);
  auto allele = [&](const std::vector<double>& f) {
    double r = u(gen);
    int a = 1;
    for (double x : f) {
      if (r < x) break;
      r -= x;
      a++;
    }
    return std::min(a, static_cast<int>(f.size()));
  };
  for (const Personrow& p : rows) {
    std::vector<Genotype> h;
    for (unsigned long m = 0; m < M; m++) {
      if (p.father == "0") {
        h.push_back({allele(layout.freqs[m]), allele(layout.freqs[m])});
      } else {
        const Genotype& f = haps[p.father][m];
        const Genotype& mo = haps[p.mother][m];
        h.push_back({u(gen) < 0.5 ? f.first : f.second, u(gen) < 0.5 ? mo.first : mo.second});
      }
    }
    haps[p.id] = h;
    std::vector<Genotype> g;
    if (p.typed)
      for (unsigned long m = 0; m < M; m++) g.push_back(m == 0 || m == 5 || u(gen) < 0.1 ? U : h[m]);
    c.members.push_back({p.id, p.father, p.mother, p.sex, g});
  }
  return c;
}

TEST(Montecarlo, DrawsComeInTheirFixedOrder) {
  // Paths of every family of the table from a fixed stream, against the
  // plain sampler; then the haplotype draws, sample by sample. Last a
  // family of 14 bits: several blocks of change patterns.
  Maplayout layout;
  const Case large = fourgenerations(layout);
  for (int variant = 0; variant < 3; variant++)
  for (const Case& c : variant < 2 ? cases() : std::vector<Case>{large}) {
    sample(c, variant < 2 ? 40 : 20, [&](Montecarlo& mc, Probability& e, Caught& caught, const Map& map) {
      if (variant == 2) {
        EXPECT_EQ(e.bits, 14u);
        EXPECT_EQ(e.family->nfoundercouples, 1u);
      }
      const unsigned short seed[3] = {7, 11, 13};
      std::copy(seed, seed + 3, options->seed);
      Reference ref(e, map, mc.nsamples);
      std::vector<bool> sampled(map.nmarkers, false);
      for (const auto& row : caught.cptleft) sampled[e.leftinformative[row.first]] = true;
      ref.sample(caught);
      ref.fillin(sampled);
      feed(mc, caught);
      for (size_t s = 0; s < mc.nsamples; s++)
        for (unsigned long m = 0; m < map.nmarkers; m++)
          ASSERT_EQ(mc.samples[s].path[m], ref.paths[s][m]) << c.name << " sample " << s << " marker " << m;
      std::vector<unsigned short> after(options->seed, options->seed + 3);
      std::copy(ref.state, ref.state + 3, options->seed);
      for (auto& s : mc.samples) mc.ivout(s.path, false);
      EXPECT_EQ(std::vector<unsigned short>(options->seed, options->seed + 3), after) << c.name;
    }, variant == 1, variant == 2 ? &layout : nullptr);
  }
}

}  // namespace

#include <fstream>
#include <sstream>

#include "tests/runbinary.h"

namespace {

TEST(Montecarlo, HalfRecombinationFillsInEveryVectorAlikeWithOneDrawPerPart) {
  // At t = 0.5 every founder pattern, couple pattern and nonfounder meiosis
  // is a fair coin whatever the known vector, so the filled-in vector is
  // uniform. One draw per couple, per founder outside the couples (with or
  // without bits) and per nonfounder meiosis.
  const unsigned long n = 6000;
  for (const Case& c : cases()) {
    sample(c, n, [&](Montecarlo& mc, Probability& e, Caught&, const Map&) {
      Family* f = e.family;
      unsigned long draws = f->nfoundercouples + __builtin_popcount(f->nonfoundermask);
      for (Person* p = f->first; p != f->firstnonfounder; p = p->next) draws += !p->foundercouple;
      for (auto [known, target] : {std::pair<unsigned long, unsigned long>{0, 1}, {3, 2}}) {
        for (auto& s : mc.samples) s.path[known] = e.numiv - 1;
        unsigned short expected[3];
        std::copy(options->seed, options->seed + 3, expected);
        for (unsigned long k = 0; k < n * draws; k++) erand48(expected);
        mc.simulateend(known, target, 0.5, 0.5);
        EXPECT_TRUE(std::equal(expected, expected + 3, options->seed)) << c.name;
        std::vector<double> counts(e.numiv, 0);
        for (const auto& s : mc.samples) counts[s.path[target]]++;
        auto [chi, df] = chisquare(counts, std::vector<double>(e.numiv, 1.0 / e.numiv), n);
        EXPECT_LT(chi, df + 10 * std::sqrt(2.0 * df) + 15) << c.name;
      }
    });
  }
}

TEST(Montecarlo, AFamilyTakenWithoutNextfamIsPreparedAtItsFirstMarker) {
  // As the per-family driver does with pseudo-autosomal data.
  const Case c = cases()[5];  // two founder couples
  sample(c, 30, [&](Montecarlo& mc, Probability&, Caught& caught, const Map&) {
    const unsigned short seed[3] = {3, 5, 8};
    std::copy(seed, seed + 3, options->seed);
    feed(mc, caught);
    Montecarlo* other = new Montecarlo(30, mc.haplofile.name + "2", mc.inherfile.name + "2",
                                       mc.ihaplofile.name + "2", mc.founderfile.name + "2", "");
    other->reset(Distribution::map->npos);
    other->families.push_back(mc.curfamily());
    other->inactive = 0;
    std::copy(seed, seed + 3, options->seed);
    feed(*other, caught);
    for (size_t s = 0; s < 30; s++) EXPECT_EQ(other->samples[s].path, mc.samples[s].path) << s;
    other->inactive = 1;
  });
}

TEST(Montecarlo, AThresholdBeyondTheTotalTakesTheLastCandidateOfPositiveWeight) {
  // A quarter of the scale makes the thresholds at the next marker to the
  // left four times too large: most samples pass every candidate.
  const Case c = cases()[4];  // three generations, founder couple
  sample(c, 200, [&](Montecarlo& mc, Probability& e, Caught& caught, const Map&) {
    Reference ref(e, *Distribution::map, 0);
    auto it = caught.cptleft.rbegin();
    const int right = e.leftinformative[it->first];
    e.scale[right] *= 0.25;
    const unsigned long a = std::next(it)->first;
    const int left = e.leftinformative[a];
    const std::vector<double>& L = caught.cptleft.at(a);
    const std::vector<double>& q = caught.cptmarker.at(a);
    feed(mc, caught);
    unsigned long last = 0;
    for (const auto& s : mc.samples) {
      const uint32_t w = s.path[right], x = s.path[left];
      const std::vector<double> k = enginekernel(e, w, e.theta[left], e.thetaf[left]);
      EXPECT_GT(k[x] * L[x], 0);
      uint32_t candidate = e.numiv;
      for (uint32_t V : ref.changes)
        if (q[w ^ V] != 0 && k[w ^ V] * L[w ^ V] > 0) candidate = w ^ V;
      last += x == candidate;
    }
    EXPECT_GT(last, 100u);
  });
}

TEST(Montecarlo, FormatsThatSelectMarkersTakeTheListedOnesOrAllButTheEnds) {
  Freshoptions o;
  testdist::Cleanregistry clean;
  Tempdir tmp;
  std::ofstream(tmp.file("markers")) << "M3 nosuch\n M1  M3\n";
  std::unique_ptr<Map> map(makemap(fourmarkers()));
  Distribution::map = map.get();
  options->compresshaplotypes = true;
  struct Row {
    string list;
    bool addendmarkers;
    std::vector<unsigned long> selected;
  };
  for (const Row& r : std::vector<Row>{{"markers", false, {2, 0, 2}}, {"", true, {1, 2}}, {"", false, {0, 1, 2, 3}}}) {
    options->addendmarkers = r.addendmarkers;
    Montecarlo* mc = new Montecarlo(2, tmp.file("h"), tmp.file("i"), tmp.file("ih"), tmp.file("f"),
                                    r.list.empty() ? "" : tmp.file(r.list));
    mc->reset(map->npos);
    EXPECT_EQ(mc->selectedmarkers, r.selected) << r.list;
    EXPECT_FALSE(mc->haplofile.is_open());
    Distribution::cleanup();
  }
}

TEST(Montecarlo, FamiliesOfMoreThan24BitsAreRefusedFirst) {
  Freshoptions o;
  testdist::Cleanregistry clean;
  Tempdir tmp;
  Montecarlo* mc = new Montecarlo(3, tmp.file("h"), tmp.file("i"), tmp.file("ih"), tmp.file("f"), "");
  Family big("BIG", 0);
  big.bits = 25;
  big.numiv = uint32_t(1) << 25;
  mc->families.push_back(&big);
  EXPECT_EXIT(mc->nextfam(0, nullptr), testing::ExitedWithCode(1),
              "Family BIG has 25 bits; Monte Carlo sampling takes families of at most 24 bits");
  mc->families.clear();
}

TEST(Montecarlo, DrawFallsBackToTheLastPositiveWeight) {
  Freshoptions o;
  // A candidate of weight zero is never taken, also not as the fallback when
  // rounding lets the draw pass the running sum at the end.
  const double w[4] = {0.25, 0.25, 0.5, 0.0};
  auto weight = [&w](uint32_t c) { return w[c]; };
  for (int k = 0; k < 200; k++) EXPECT_LT(Montecarlo::pick(runif() * 1.5, 4, weight), 3u);
  EXPECT_EQ(Montecarlo::pick(1.0 + 1e-15, 4, weight), 2u);
  EXPECT_EQ(Montecarlo::pick(0.0, 4, weight), 0u);
  const double z[3] = {0.0, 0.5, 0.5};
  EXPECT_EQ(Montecarlo::pick(0.0, 3, [&z](uint32_t c) { return z[c]; }), 1u);
}

string readfile(const string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Montecarlo, RunsWriteTheSameSamplesForTheSameSeed) {
  const string input = string(MORVANE_TEST_DATA) + "/../e2e/cases/calclikelihood/input/";
  Workdir w;
  w.write("fam.pre", readfile(input + "fam.pre"));
  w.write("fam.dat", readfile(input + "fam.dat"));
  w.write("run.opt", "PREFILE fam.pre\nDATFILE fam.dat\nSEED 11\nMONTECARLO 5\n");
  RunResult r = w.run({"run.opt"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<string> files = {"minher.out", "mhaplo.out", "mihaplo.out", "mfounder.out"};
  std::vector<string> first;
  for (const string& f : files) first.push_back(w.read(f));
  ASSERT_EQ(w.run({"run.opt"}).status, 0);
  for (size_t k = 0; k < files.size(); k++) EXPECT_EQ(w.read(files[k]), first[k]) << files[k];
  // Another seed draws other samples.
  w.write("other.opt", "PREFILE fam.pre\nDATFILE fam.dat\nSEED 12\nMONTECARLO 5\n");
  ASSERT_EQ(w.run({"other.opt"}).status, 0);
  EXPECT_NE(w.read("minher.out"), first[0]);

  for (const char* option : {"HAPASSHAPLOTYPES on", "COMPRESSHAPLOTYPES on"}) {
    w.write("bad.opt", "PREFILE fam.pre\nDATFILE fam.dat\nMONTECARLO 5\n" + string(option) + "\n");
    RunResult bad = w.run({"bad.opt"});
    EXPECT_EQ(bad.status, 1) << option;
    EXPECT_NE(bad.err.find("define no Monte Carlo output"), string::npos) << bad.err;
  }
}

// The samples are made under the memory plan that counts them: a count
// that MAXMEMORY refuses stops the run before its 2 gigabytes are held.
TEST(Montecarlo, ACountThatMaxmemoryRefusesIsNeverHeld) {
  const string input = string(MORVANE_TEST_DATA) + "/../e2e/cases/calclikelihood/input/";
  Workdir w;
  w.write("fam.pre", readfile(input + "fam.pre"));
  w.write("fam.dat", readfile(input + "fam.dat"));
  w.write("run.opt", "PREFILE fam.pre\nDATFILE fam.dat\nMONTECARLO 40000000\nMAXMEMORY 100\n");
  RunResult r = w.run({"-n", "run.opt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("but MAXMEMORY is set to 104857600\n"), string::npos) << r.err;
  EXPECT_LT(r.maxrsskb, 512 * 1024);
}

}  // namespace
