#include "engine/findassoc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>

#include "tests/engine/testpedigree.h"

using namespace testped;

namespace {

const unsigned long kMarker = 1;  // the marker the persons are typed at

struct Sexlinked {
  explicit Sexlinked(bool on) { testoptions()->sexlinked = on; }
  ~Sexlinked() { testoptions()->sexlinked = false; }
};

// Typed at kMarker (and not at marker 0) where typed[i] is set.
void settyped(Testfamily& t, const std::vector<bool>& typed) {
  for (size_t i = 0; i < t.persons.size(); i++) {
    Person* p = t.persons[i];
    p->typed.assign(2, 0);
    p->typed[kMarker] = typed[i];
    p->genotyped = typed[i];
  }
}

// The kernel's chain in family order, or as makechain orders it; weights
// by person.
struct Chain {
  std::unique_ptr<Calcassocperson> head;
  Chain(Testfamily& t, const std::vector<double>& w, bool made = false) {
    if (made) {
      head.reset(Calcassocperson::makechain(t.family->first));
    } else {
      Calcassocperson* h = nullptr;
      for (Person* p = t.family->first; p; p = p->next) {
        Calcassocperson* n = new Calcassocperson(p, h);
        if (!h) head.reset(h = n);
      }
    }
    for (Calcassocperson* n = head.get(); n; n = n->nextperson())
      for (size_t i = 0; i < t.persons.size(); i++)
        if (t.persons[i] == n->person) n->weight = w[i];
  }
};

void setfreqs(const std::vector<double>& f) {
  Calcassocnode::pA2.clear();
  Calcassocnode::pA3.clear();
  for (double p : f) {
    Calcassocnode::pA2.push_back(p * (1 - p));
    Calcassocnode::pA3.push_back(p * (1 - p) * (1 - 2 * p));
  }
}

// The sums from the definition: founder alleles of every person decoded
// from the bits, W_g summed over the typed persons carrying g.
void bruteforce(const Testfamily& t, const std::vector<double>& w, const std::vector<double>& pi,
                const std::vector<double>& f, std::vector<double>& out2, std::vector<double>& out3) {
  out2.assign(f.size(), 0.0);
  out3.assign(f.size(), 0.0);
  std::vector<int> pat, mat;
  for (uint32_t v = 0; v < t.family->numiv; v++) {
    decode(t, v, true, pat, mat);
    std::map<int, double> W;
    for (size_t i = 0; i < t.persons.size(); i++) {
      if (!t.persons[i]->typed[kMarker]) continue;
      W[pat[i]] += w[i];
      W[mat[i]] += w[i];
    }
    double s2 = 0, s3 = 0;
    for (auto& e : W) {
      s2 += e.second * e.second;
      s3 += e.second * e.second * e.second;
    }
    const double g = pi.empty() ? 1.0 : pi[v];
    for (size_t k = 0; k < f.size(); k++) {
      out2[k] += g * f[k] * (1 - f[k]) * s2;
      out3[k] += g * f[k] * (1 - f[k]) * (1 - 2 * f[k]) * s3;
    }
  }
}

void checkagainstbruteforce(Testfamily& t, std::mt19937& rng, const std::string& what) {
  std::uniform_real_distribution<double> u(0, 1);
  const size_t n = t.persons.size();
  std::vector<bool> typed(n);
  std::vector<double> w(n);
  for (size_t i = 0; i < n; i++) {
    typed[i] = u(rng) < 0.75;
    // Weights of both signs, some 0; an untyped person's weight is ignored.
    const double x = u(rng);
    w[i] = x < 0.2 ? 0.0 : (x < 0.6 ? 0.25 + u(rng) : -0.5 * u(rng));
  }
  settyped(t, typed);
  const std::vector<double> f{0.1, 0.35, 0.55};
  setfreqs(f);
  std::vector<double> pi(t.family->numiv);
  for (double& x : pi) x = u(rng);
  for (int run = 0; run < 4; run++) {
    const bool weighted = run & 1, made = run & 2;
    Chain c(t, w, made);
    if (made) {
      // Parents before children, every person once.
      std::vector<Person*> seen;
      for (Calcassocperson* n = c.head.get(); n; n = n->nextperson()) {
        if (n->person->mother) {
          EXPECT_NE(std::find(seen.begin(), seen.end(), n->person->mother), seen.end()) << what;
          EXPECT_NE(std::find(seen.begin(), seen.end(), n->person->father), seen.end()) << what;
        }
        seen.push_back(n->person);
      }
      EXPECT_EQ(seen.size(), t.persons.size()) << what;
    }
    std::vector<double> got2(3, 0.5), got3(3, -0.25), want2, want3;
    Calcassocperson::resetETM(3);
    c.head->calcmoments(0, weighted ? pi.data() : nullptr, got2.data(), got3.data(), 3, kMarker);
    bruteforce(t, w, weighted ? pi : std::vector<double>(), f, want2, want3);
    for (size_t k = 0; k < 3; k++) {
      // The kernel adds to what is there.
      EXPECT_NEAR(got2[k] - 0.5, want2[k], 1e-10 * (1 + std::fabs(want2[k]))) << what << " allele " << k;
      EXPECT_NEAR(got3[k] + 0.25, want3[k], 1e-10 * (1 + std::fabs(want3[k]))) << what << " allele " << k;
    }
    // The running sums come back where they started.
    EXPECT_EQ(Calcassocperson::ETM2, 0.0) << what;
    EXPECT_EQ(Calcassocperson::ETM3, 0.0) << what;
  }
}

TEST(Assocmoments, RandomPedigreesMatchBruteForce) {
  Sexlinked off(false);
  std::mt19937 rng(17);
  for (int trial = 0; trial < 60; trial++) {
    Testfamily t(randommembers(rng, 2 + rng() % 4, 2 + rng() % 5, 0.5));
    t.assignbits(rng, 0.2);
    checkagainstbruteforce(t, rng, "trial " + std::to_string(trial));
  }
}

TEST(Assocmoments, XLinkedMatchesBruteForce) {
  Sexlinked on(true);
  std::mt19937 rng(19);
  for (int trial = 0; trial < 60; trial++) {
    Testfamily t(randommembers(rng, 2 + rng() % 4, 2 + rng() % 6, 0.5));
    t.count();
    t.assignbits(rng, 0.1);
    checkagainstbruteforce(t, rng, "x-linked trial " + std::to_string(trial));
  }
}

// Realistic size: 17 bits, three generations with loops.
TEST(Assocmoments, LargePedigreeMatchesBruteForce) {
  Sexlinked off(false);
  std::mt19937 rng(31);
  Testfamily t(randommembers(rng, 5, 9, 0.4));
  t.assignbits(rng, 0.05);
  ASSERT_GE(t.family->bits, 13u);
  checkagainstbruteforce(t, rng, "large");
}

TEST(Assocmoments, FirstCousinMarriageMatchesBruteForce) {
  Sexlinked off(false);
  std::vector<Memberline> members{{0, -1, -1, true}, {1, -1, -1, false}, {1, -1, -1, false}, {0, -1, -1, false},
                                  {0, 0, 1, false},  {1, 0, 1, false},   {0, 4, 2, false},   {1, 3, 5, false},
                                  {0, 6, 7, true},   {1, 6, 7, true}};
  Testfamily t(members);
  t.sequentialbits();
  std::mt19937 rng(23);
  checkagainstbruteforce(t, rng, "cousins");
}

// One kernel call on a family with the given weights (all typed), per
// allele frequency f.
std::vector<double> variances(Testfamily& t, const std::vector<double>& w, double f) {
  settyped(t, std::vector<bool>(t.persons.size(), true));
  setfreqs({f});
  Chain c(t, w);
  std::vector<double> out2(1, 0.0), out3(1, 0.0);
  Calcassocperson::resetETM(1);
  c.head->calcmoments(0, nullptr, out2.data(), out3.data(), 1, kMarker);
  return {out2[0], out3[0]};
}

TEST(Assocmoments, HandWorkedFamilies) {
  Sexlinked off(false);
  // Two untyped founders, one typed child of weight w: 2p(1 - p)w^2 per
  // vector.
  {
    Testfamily t({{0, -1, -1, false}, {1, -1, -1, false}, {0, 0, 1, true}});
    t.sequentialbits();
    std::vector<double> v = variances(t, {0, 0, 0.5}, 0.25);
    EXPECT_DOUBLE_EQ(v[0], 4 * 2 * 0.25 * 0.75 * 0.25);
    EXPECT_DOUBLE_EQ(variances(t, {0, 0, 0}, 0.25)[0], 0.0);
  }
  // Full sibs of weight 1: of the 16 vectors, 4 share both alleles (W = 2
  // on two alleles: 8), 8 share one (4 + 1 + 1 = 6), 4 share none (4).
  {
    Testfamily t({{0, -1, -1, false}, {1, -1, -1, false}, {0, 0, 1, true}, {1, 0, 1, true}});
    t.sequentialbits();
    const double f = 0.3, a = f * (1 - f);
    std::vector<double> v = variances(t, {0, 0, 1, 1}, f);
    EXPECT_NEAR(v[0], a * (4 * 8 + 8 * 6 + 4 * 4), 1e-12);
    // Sharing raises the variance over that of two unrelated persons.
    EXPECT_GT(v[0] / 16, a * 4);
  }
}

TEST(Assocmoments, XLinkedSonCarriesHisWeightTwiceOnOneAllele) {
  Sexlinked on(true);
  Testfamily t({{0, -1, -1, false}, {1, -1, -1, false}, {0, 0, 1, true}});
  t.count();
  t.persons[2]->patbit = 0;
  t.persons[2]->matbit = 1;
  t.setbits(1);
  const double f = 0.2;
  // W = 2w on one maternal allele in both vectors.
  EXPECT_NEAR(variances(t, {0, 0, 1.5}, f)[0], 2 * f * (1 - f) * 9, 1e-12);
}

}  // namespace
