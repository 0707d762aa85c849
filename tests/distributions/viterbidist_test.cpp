// The most likely path against an exhaustive search over every path of
// inheritance vectors along the map, with transition weights taken from the
// full meioses (the best relabelling of founder phases and couple pairings),
// and the haplotypes built along it against the genotypes and the pedigree.
#include "distributions/viterbidist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "distributions/haplodist.h"
#include "tests/distributions/viterbitest.h"
#include "tests/engine/bruteforce.h"
#include "tests/engine/pedigrees.h"

using namespace enginetest;
using namespace viterbitest;

namespace {

// Best transition weight from engine vector v to engine vector u over each
// interval: the largest full transition probability from one full vector of
// v's class to any full vector of u's class.
std::vector<std::vector<std::vector<double>>> bestweights(const brute::Bruteforce& b, const Map& map) {
  const uint32_t numiv = b.family->numiv;
  std::vector<uint64_t> rep(numiv, UINT64_MAX);
  std::vector<uint32_t> folded(b.nvectors);
  for (uint64_t w = 0; w < b.nvectors; w++) {
    folded[w] = b.fold(w);
    if (rep[folded[w]] == UINT64_MAX) rep[folded[w]] = w;
  }
  std::vector<std::vector<std::vector<double>>> W;
  for (unsigned long j = 0; j + 1 < map.nmarkers; j++) {
    std::vector<double> theta(b.nfull);
    for (unsigned k = 0; k < b.nfull; k++) {
      const int m = options->sexspecific ? (b.meioses[k].male ? 1 : 2) : 0;
      theta[k] = brute::haldane(map.markerpos[m][j + 1] - map.markerpos[m][j]);
    }
    std::vector<std::vector<double>> w(numiv, std::vector<double>(numiv, 0.0));
    for (uint32_t v = 0; v < numiv; v++)
      for (uint64_t x = 0; x < b.nvectors; x++) {
        double t = 1;
        for (unsigned k = 0; k < b.nfull; k++) t *= ((rep[v] ^ x) >> k) & 1 ? theta[k] : 1 - theta[k];
        double& cell = w[v][folded[x]];
        if (t > cell) cell = t;
      }
    W.push_back(w);
  }
  return W;
}

// The best score of all paths (by dynamic programming over the markers) and
// the smallest first vector of the paths that reach it.
struct Best {
  double score = -1;
  uint32_t first = 0;
};

Best exhaustive(const std::vector<std::vector<double>>& q, const std::vector<std::vector<std::vector<double>>>& W) {
  // best[v]: the largest score of the paths from marker m on that start at v.
  const unsigned long M = q.size();
  const uint32_t numiv = static_cast<uint32_t>(q[0].size());
  std::vector<double> best = q[M - 1];
  for (unsigned long m = M - 1; m-- > 0;) {
    std::vector<double> next(numiv, 0.0);
    for (uint32_t v = 0; v < numiv; v++)
      for (uint32_t u = 0; u < numiv; u++) next[v] = std::max(next[v], q[m][v] * W[m][v][u] * best[u]);
    best = next;
  }
  Best b;
  for (double s : best) b.score = std::max(b.score, s);
  b.first = UINT32_MAX;
  for (uint32_t v = 0; v < numiv; v++)
    if (best[v] >= b.score * (1 - 1e-9)) b.first = std::min(b.first, v);
  return b;
}

double pathscore(const std::vector<uint32_t>& path, const std::vector<std::vector<double>>& q,
                 const std::vector<std::vector<std::vector<double>>>& W) {
  double s = 1;
  for (unsigned long m = 0; m < q.size(); m++) s *= q[m][path[m]] * (m > 0 ? W[m - 1][path[m - 1]][path[m]] : 1.0);
  return s;
}

class Paths : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(Paths, ThePathIsTheBestOfAllPaths) {
  const Case c = cases()[std::get<0>(GetParam())];
  Fixture s(c, std::get<1>(GetParam()));
  testdist::Cleanregistry clean;
  Leftpass left(s.family.get(), s.map.get(), s.tmp.path);
  if (s.family->bits == 0) GTEST_SKIP() << "no bits";
  brute::Bruteforce b(s.family.get(), s.map.get());
  const auto W = bestweights(b, *s.map);
  const Best best = exhaustive(left.q, W);
  ASSERT_GT(best.score, 0);

  Pathonly& d = *new Pathonly;  // owned by the registry
  feed(d, s.family.get(), *s.map, left.q);
  ASSERT_TRUE(d.haspath);
  EXPECT_NEAR(pathscore(d.path, left.q, W), best.score, 1e-9 * best.score);
  // Ties in the last maximum go to the smallest vector.
  EXPECT_EQ(d.path[0], best.first);

  // The fewest crossovers between two vectors is what the best weight pays
  // for; with one map for both sexes, weight = (1 - theta)^meioses r^count.
  if (!c.sexspecific)
    for (unsigned long j = 0; j + 1 < s.map->nmarkers; j++) {
      const double theta = s.map->theta[0][j], r = theta / (1 - theta);
      for (uint32_t v = 0; v < s.family->numiv; v++)
        for (uint32_t u = 0; u < s.family->numiv; u++) {
          const double want = std::pow(1 - theta, b.nfull) * std::pow(r, d.countrecombs(s.family.get(), v, u));
          ASSERT_NEAR(W[j][v][u], want, 1e-12) << "interval " << j << ", " << v << " to " << u;
        }
    }
}

// The haplotypes along the path: every typed genotype is the person's two
// alleles; every child's allele is the parent's allele named by the
// inheritance value, founder labels likewise; meioses from nonfounder
// parents take their values from the path; and between markers the
// inheritance values change in exactly the fewest crossovers the path needs.
TEST_P(Paths, HaplotypesFollowThePathAndTheGenotypes) {
  const Case c = cases()[std::get<0>(GetParam())];
  Fixture s(c, std::get<1>(GetParam()));
  testdist::Cleanregistry clean;
  Leftpass left(s.family.get(), s.map.get(), s.tmp.path);
  Haplodist::graph = Probability::graph;
  Recorder& d = *new Recorder;  // owned by the registry
  feed(d, s.family.get(), *s.map, left.q);
  ASSERT_TRUE(d.haspath);
  ASSERT_EQ(d.alleles.size(), s.map->nmarkers);
  Family* f = s.family.get();
  const bool xl = options->sexlinked;
  // Rows of the tables: the nonfounders in order, then the founders.
  std::map<const Person*, int> row;
  for (Person* p = f->firstnonfounder; p; p = p->next) row[p] = static_cast<int>(row.size());
  for (Person* p = f->first; p != f->firstnonfounder; p = p->next) row[p] = static_cast<int>(row.size());
  for (unsigned long k = 0; k < s.map->nmarkers; k++) {
    const auto& A = d.alleles[k];
    const auto& I = d.inheritance[k];
    const auto& L = d.founders[k];
    for (Person* p = f->first; p; p = p->next) {
      const int x = row[p];
      if (typedat(p, k)) {
        const bool same = (A[x][0] == p->a1[k] && A[x][1] == p->a2[k]) || (A[x][0] == p->a2[k] && A[x][1] == p->a1[k]);
        EXPECT_TRUE(same) << p->id << " at marker " << k;
      }
      if (!p->mother) continue;
      const int fa = row[p->father], mo = row[p->mother];
      EXPECT_EQ(A[x][1], A[mo][I[x][1]]) << p->id << " maternal at " << k;
      EXPECT_EQ(L[x][1], L[mo][I[x][1]]) << p->id << " maternal label at " << k;
      if (xl && p->sex != 1) {
        EXPECT_EQ(A[x][0], A[x][1]);
      } else {
        EXPECT_EQ(A[x][0], A[fa][I[x][0]]) << p->id << " paternal at " << k;
        EXPECT_EQ(L[x][0], L[fa][I[x][0]]) << p->id << " paternal label at " << k;
      }
      // Meioses from nonfounder parents outside the couples are the path's bits.
      if (p->father->mother && !p->father->foundercouple && p->patbit) {
        EXPECT_EQ(I[x][0], (d.path[k] & p->patbit) ? 1 : 0);
      }
      if (p->mother->mother && !p->mother->foundercouple && p->matbit) {
        EXPECT_EQ(I[x][1], (d.path[k] & p->matbit) ? 1 : 0);
      }
    }
    if (k == 0) continue;
    unsigned long changes = 0;
    for (Person* p = f->firstnonfounder; p; p = p->next)
      for (int col = 0; col < 2; col++) {
        if (col == 0 && xl) continue;
        changes += d.inheritance[k][row[p]][col] != d.inheritance[k - 1][row[p]][col];
      }
    EXPECT_EQ(changes, d.countrecombs(f, d.path[k - 1], d.path[k])) << "interval " << k - 1;
  }
}

// The forward vector belongs to a family only from its last marker on: a
// step for another marker before it would read what the previous family or
// chromosome left there.
TEST(Paths, AStepBeforeTheLastMarkerIsAnInternalError) {
  const Case c = cases()[1];
  Fixture s(c, false);
  testdist::Cleanregistry clean;
  Leftpass left(s.family.get(), s.map.get(), s.tmp.path);
  ASSERT_GT(s.map->nmarkers, 1u);
  Pathonly& d = *new Pathonly;  // owned by the registry
  Distribution::map = s.map.get();
  sizecalc(d, *s.map, s.family->numiv);
  d.reset(s.map->nmarkers);
  d.families.push_back(s.family.get());
  d.inactive = 0;
  d.nextfam(0, nullptr);
  std::vector<double> v = left.q[0];
  EXPECT_EXIT(d.set(v.data(), 0), testing::ExitedWithCode(1), "internal error");
}

string pathname(const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
  return testdist::casename(cases()[std::get<0>(info.param)].name, std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Pedigrees, Paths,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(cases().size())), ::testing::Bool()),
                         pathname);

}  // namespace

namespace {

// A three-generation family of 14 bits (a founder couple, three married
// children, seven grandchildren) typed at 30 markers of four alleles with
// a fifth of the genotypes missing, simulated along the map.
struct Bigfamily {
  std::vector<Member> members;
  Maplayout layout;
  Bigfamily() {
    const unsigned long M = 30;
    std::mt19937 rng(18);
    std::uniform_real_distribution<double> u(0, 1);
    for (unsigned long m = 0; m < M; m++) {
      layout.markers.push_back(m * 4.0 + (m % 3));
      layout.freqs.push_back({0.4, 0.3, 0.2, 0.1});
    }
    struct Sim {
      string id, father, mother;
      int sex;
      std::vector<std::pair<int, int>> h;  // paternal, maternal allele per marker
    };
    std::vector<Sim> sims;
    auto founder = [&](const string& id, int sex) {
      Sim s{id, "0", "0", sex, {}};
      for (unsigned long m = 0; m < M; m++) s.h.push_back({1 + int(u(rng) * 4), 1 + int(u(rng) * 4)});
      sims.push_back(s);
    };
    auto gamete = [&](const Sim& p, unsigned long m, int& strand) {
      if (m > 0 && u(rng) < haldane(layout.markers[m] - layout.markers[m - 1])) strand = !strand;
      return strand ? p.h[m].second : p.h[m].first;
    };
    auto child = [&](const string& id, const string& fa, const string& mo, int sex) {
      const Sim* f = nullptr;
      const Sim* mm = nullptr;
      for (const Sim& s : sims) {
        if (s.id == fa) f = &s;
        if (s.id == mo) mm = &s;
      }
      Sim c{id, fa, mo, sex, {}};
      int sf = u(rng) < 0.5, sm = u(rng) < 0.5;
      for (unsigned long m = 0; m < M; m++) c.h.push_back({gamete(*f, m, sf), gamete(*mm, m, sm)});
      sims.push_back(c);
    };
    founder("GF", 0);
    founder("GM", 1);
    for (int i = 1; i <= 3; i++) {
      founder("S" + std::to_string(i), i == 2 ? 0 : 1);
      child("A" + std::to_string(i), "GF", "GM", i == 2 ? 1 : 0);
    }
    child("B1", "A1", "S1", 0);
    child("B2", "A1", "S1", 1);
    child("B3", "A1", "S1", 1);
    child("B4", "S2", "A2", 0);
    child("B5", "S2", "A2", 1);
    child("B6", "A3", "S3", 1);
    child("B7", "A3", "S3", 0);
    for (const Sim& s : sims) {
      Member m{s.id, s.father, s.mother, s.sex, {}};
      const bool untyped = s.id == "GF" || s.id == "GM";
      for (unsigned long k = 0; k < M; k++)
        m.g.push_back(untyped || u(rng) < 0.2 ? Genotype{0, 0} : Genotype{s.h[k].first, s.h[k].second});
      members.push_back(m);
    }
  }
};

// At a realistic size: the haplotypes keep every guarantee of the small
// pedigrees, and a traceback kept in swap files gives the same path.
TEST(Largefamily, FourteenBitsThirtyMarkers) {
  Bigfamily big;
  Fixture s(big.members, big.layout);
  testdist::Cleanregistry clean;
  ASSERT_EQ(s.family->bits, 14u);
  Leftpass left(s.family.get(), s.map.get(), s.tmp.path);
  Haplodist::graph = Probability::graph;
  Recorder& d = *new Recorder;
  feed(d, s.family.get(), *s.map, left.q);
  ASSERT_TRUE(d.haspath);
  Family* f = s.family.get();
  std::map<const Person*, int> row;
  for (Person* p = f->firstnonfounder; p; p = p->next) row[p] = static_cast<int>(row.size());
  for (Person* p = f->first; p != f->firstnonfounder; p = p->next) row[p] = static_cast<int>(row.size());
  unsigned long total = 0;
  for (unsigned long k = 0; k < s.map->nmarkers; k++) {
    for (Person* p = f->first; p; p = p->next) {
      const auto& A = d.alleles[k];
      const int x = row[p];
      if (typedat(p, k)) {
        EXPECT_TRUE((A[x][0] == p->a1[k] && A[x][1] == p->a2[k]) || (A[x][0] == p->a2[k] && A[x][1] == p->a1[k]));
      }
      if (!p->mother) continue;
      EXPECT_EQ(A[x][0], A[row[p->father]][d.inheritance[k][x][0]]);
      EXPECT_EQ(A[x][1], A[row[p->mother]][d.inheritance[k][x][1]]);
    }
    if (k == 0) continue;
    unsigned long changes = 0;
    for (Person* p = f->firstnonfounder; p; p = p->next)
      for (int col = 0; col < 2; col++) changes += d.inheritance[k][row[p]][col] != d.inheritance[k - 1][row[p]][col];
    EXPECT_EQ(changes, d.countrecombs(f, d.path[k - 1], d.path[k])) << "interval " << k - 1;
    total += changes;
  }
  EXPECT_GT(total, 0u);

  const std::vector<uint32_t> inmemory = d.path;
  options->swaplqhat = true;
  options->swapdirname = s.tmp.path;
  Pathonly& swapped = *new Pathonly;
  feed(swapped, f, *s.map, left.q);
  EXPECT_FALSE(swapped.calc->psi->inmemory);
  EXPECT_EQ(swapped.path, inmemory);
}

}  // namespace
