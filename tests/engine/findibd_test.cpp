// Pairwise IBD against the full space of meioses: every meiosis gets its
// own bit, and a pair's sharing is read off the founder alleles each person
// carries. The engine's vector of a full vector weighs it in the posterior.
#include "engine/findibd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "tests/engine/bruteforce.h"
#include "tests/engine/enginetest.h"
#include "tests/engine/pedigrees.h"

using namespace enginetest;

namespace {

// A family with the engine's bits on it.
struct Built : Fixture {
  std::unique_ptr<Stores> stores;
  std::unique_ptr<Probability> engine;
  Graph* graph = nullptr;
  Built(const std::vector<Member>& members, bool foundercouples, bool sexlinked = false)
      : Fixture(Case{"", members, sexlinked}, foundercouples) {
    stores.reset(new Stores(1, map->nmarkers, family->numiv, tmp.path));
    engine.reset(new Probability(stores->q.get(), stores->lq.get(), stores->lqhat.get(), stores->work.data(),
                                 family.get(), map.get()));
    graph = Probability::graph;
  }
  // The graph is the engine's static one: free the one this engine made,
  // even if a later engine has taken the static slot since.
  ~Built() {
    if (Probability::graph == graph) Probability::graph = nullptr;
    delete graph;
  }
  Person* person(const string& id) const { return family->findperson(id); }
};

// Founder alleles shared: the best pairing of the two persons' alleles. An
// X-linked male has one allele and shares it or not.
int shared(bool xa, bool xb, int pa, int ma, int pb, int mb) {
  if (xa) return pa == pb || pa == mb;
  if (xb) return pb == pa || pb == ma;
  return std::max((pa == pb) + (ma == mb), (pa == mb) + (ma == pb));
}

struct Pairprobs {
  std::vector<double> p1, p2;
};

// Prior (dist empty) or posterior sharing of every selected pair, in pair
// order, over the full space.
Pairprobs brute(const Built& b, const std::vector<bool>& selected, const std::vector<double>& dist) {
  Map nomarkers;  // the marker likelihoods of the full space are not needed
  brute::Bruteforce bf(b.family.get(), &nomarkers);
  std::vector<size_t> sel;
  for (size_t i = 0; i < bf.persons.size(); i++)
    if (selected[i]) sel.push_back(i);
  Pairprobs r;
  const size_t npairs = sel.size() * (sel.size() - (sel.empty() ? 0 : 1)) / 2;
  r.p1.assign(npairs, 0.0);
  r.p2.assign(npairs, 0.0);
  std::vector<int> pat, mat;
  double total = 0.0;
  for (uint64_t w = 0; w < bf.nvectors; w++) {
    const double weight = dist.empty() ? 1.0 : dist[bf.fold(w)];
    total += weight;
    bf.route(w, pat, mat);
    size_t j = 0;
    for (size_t x = 0; x < sel.size(); x++)
      for (size_t y = 0; y < x; y++, j++) {
        const size_t a = sel[x], c = sel[y];
        const bool xa = options->sexlinked && bf.persons[a]->sex != 1;
        const bool xc = options->sexlinked && bf.persons[c]->sex != 1;
        const int s = shared(xa, xc, pat[a], mat[a], pat[c], mat[c]);
        if (s == 1) r.p1[j] += weight;
        if (s == 2) r.p2[j] += weight;
      }
  }
  for (size_t j = 0; j < npairs; j++) {
    r.p1[j] /= total;
    r.p2[j] /= total;
  }
  return r;
}

Pairprobs kernel(FindIBD& f, const std::vector<double>& dist) {
  Pairprobs r;
  r.p1.assign(f.countpairs(), -1.0);
  r.p2.assign(f.countpairs(), -1.0);
  if (dist.empty())
    f.findprior(r.p1.data(), r.p2.data());
  else
    f.findposterior(dist.data(), r.p1.data(), r.p2.data());
  return r;
}

void expectsame(const Pairprobs& got, const Pairprobs& want, const string& what) {
  ASSERT_EQ(got.p1.size(), want.p1.size()) << what;
  for (size_t j = 0; j < got.p1.size(); j++) {
    EXPECT_NEAR(got.p1[j], want.p1[j], 1e-12) << what << " pair " << j;
    EXPECT_NEAR(got.p2[j], want.p2[j], 1e-12) << what << " pair " << j;
  }
}

// Relationships, each pedigree with founder couples where the rules make
// them (founders married only to each other, with grandchildren).
std::vector<Member> relatives() {
  return {{"GF", "0", "0", 0, {}}, {"GM", "0", "0", 1, {}},  {"S1", "0", "0", 1, {}},
          {"S2", "0", "0", 0, {}}, {"A", "GF", "GM", 0, {}}, {"B", "GF", "GM", 1, {}},
          {"C1", "A", "S1", 0, {}}, {"C2", "S2", "B", 1, {}}, {"H", "0", "0", 0, {}},
          {"W2", "0", "0", 1, {}}, {"K1", "H", "C2", 1, {}}, {"K2", "H", "W2", 0, {}}};
}

std::vector<Member> doublecousins() {
  return {{"GF", "0", "0", 0, {}},   {"GM", "0", "0", 1, {}},   {"HF", "0", "0", 0, {}},
          {"HM", "0", "0", 1, {}},   {"A1", "GF", "GM", 0, {}}, {"A2", "GF", "GM", 0, {}},
          {"B1", "HF", "HM", 1, {}}, {"B2", "HF", "HM", 1, {}}, {"C1", "A1", "B1", 0, {}},
          {"C2", "A2", "B2", 1, {}}};
}

// A brother and sister with a child: the child is inbred.
std::vector<Member> sibmating() {
  return {{"GF", "0", "0", 0, {}}, {"GM", "0", "0", 1, {}}, {"A", "GF", "GM", 0, {}},
          {"B", "GF", "GM", 1, {}}, {"C", "A", "B", 1, {}},  {"D", "A", "B", 0, {}}};
}

std::vector<std::vector<Member>> pedigreetable() {
  std::vector<std::vector<Member>> t = {relatives(), doublecousins(), sibmating()};
  for (const Case& c : cases())
    if (!c.sexlinked && !c.sexspecific) t.push_back(c.members);
  return t;
}

std::vector<double> randomdist(std::mt19937& rng, uint32_t n) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> d(n);
  for (double& x : d) x = u(rng) * u(rng);
  return d;
}

TEST(FindIBD, StandardRelationshipsHaveTheirPriorSharing) {
  const struct {
    std::vector<Member> (*pedigree)();
    const char *a, *b;
    double p1, p2;
  } cases[] = {
      {relatives, "A", "B", 0.5, 0.25},     // full sibs
      {relatives, "K1", "K2", 0.5, 0.0},    // half sibs
      {relatives, "GF", "A", 1.0, 0.0},     // parent and child
      {relatives, "GM", "C1", 0.5, 0.0},    // grandparent and grandchild
      {relatives, "GF", "K1", 0.25, 0.0},   // great-grandparent
      {relatives, "C1", "C2", 0.25, 0.0},   // first cousins
      {relatives, "A", "C2", 0.5, 0.0},     // uncle and niece
      {relatives, "GF", "GM", 0.0, 0.0},    // spouses
      {relatives, "S1", "S2", 0.0, 0.0},    // unrelated
      {doublecousins, "C1", "C2", 6.0 / 16, 1.0 / 16},
      {sibmating, "A", "C", 0.75, 0.25},    // parent and inbred child
      {sibmating, "C", "D", 9.0 / 16, 9.0 / 32},  // inbred full sibs
  };
  for (bool couples : {true, false}) {
    for (const auto& c : cases) {
      Built b(c.pedigree(), couples);
      if (c.pedigree == relatives && couples) {
        ASSERT_GE(b.family->nfoundercouples, 1u);
      }
      FindIBD f(b.family.get(), "all");
      f.findprior(nullptr, nullptr);
      double p1 = -1, p2 = -1;
      f.priorresult(b.person(c.a), b.person(c.b), p1, p2);
      EXPECT_NEAR(p1, c.p1, 1e-12) << c.a << "-" << c.b << (couples ? " with" : " without") << " founder couples";
      EXPECT_NEAR(p2, c.p2, 1e-12) << c.a << "-" << c.b << (couples ? " with" : " without") << " founder couples";
      f.priorresult(b.person(c.b), b.person(c.a), p1, p2);
      EXPECT_NEAR(p1, c.p1, 1e-12) << "either order";
    }
  }
}

// Every pair, prior and posterior under random distributions, for every
// selection of one in three persons and for all, founder couples on and off.
TEST(FindIBD, EveryPairMatchesTheFullSpaceOfMeioses) {
  std::mt19937 rng(15);
  const auto table = pedigreetable();
  for (size_t t = 0; t < table.size(); t++) {
    for (bool couples : {true, false}) {
      for (int selection = 0; selection < 4; selection++) {
        Built b(table[t], couples);
        std::vector<bool> selected;
        int i = 0;
        for (Person* p = b.family->first; p; p = p->next, i++) {
          // Selection 0 is "all"; the others mark every third person from
          // a shifted start as affected, which leaves single spouses of
          // founder couples selected.
          const bool s = selection == 0 || i % 3 == selection - 1;
          p->dstat = s ? dsaffected : dsunaffected;
          selected.push_back(s);
        }
        const string type = selection == 0 ? "all" : "affected";
        const string what = "pedigree " + std::to_string(t) + (couples ? " couples " : " ") + type +
                            std::to_string(selection);
        FindIBD f(b.family.get(), type);
        expectsame(kernel(f, {}), brute(b, selected, {}), what + " prior");
        for (int k = 0; k < 2; k++) {
          const std::vector<double> d = randomdist(rng, b.family->numiv);
          expectsame(kernel(f, d), brute(b, selected, d), what + " posterior");
        }
      }
    }
  }
}

TEST(FindIBD, XLinkedSharingCountsTheMalesOneAllele) {
  std::mt19937 rng(5);
  for (const Case& c : cases()) {
    if (!c.sexlinked) continue;
    Built b(c.members, true, true);
    std::vector<bool> all(b.family->npersons, true);
    FindIBD f(b.family.get(), "all");
    expectsame(kernel(f, {}), brute(b, all, {}), "prior");
    const std::vector<double> d = randomdist(rng, b.family->numiv);
    expectsame(kernel(f, d), brute(b, all, d), "posterior");
    f.findprior(nullptr, nullptr);
    double p1, p2;
    f.priorresult(b.person("F"), b.person("D1"), p1, p2);  // father and daughter
    EXPECT_EQ(p1, 1.0);
    EXPECT_EQ(p2, 0.0);
    f.priorresult(b.person("F"), b.person("S1"), p1, p2);  // father and son
    EXPECT_EQ(p1 + p2, 0.0);
  }
  // Brother and sister of a sib mating: a male never shares two alleles, in
  // whichever order the two come.
  Built b({{"F", "0", "0", 0, {}}, {"M", "0", "0", 1, {}}, {"S", "F", "M", 0, {}}, {"D", "F", "M", 1, {}},
           {"X", "S", "D", 1, {}}, {"Y", "S", "D", 0, {}}},
          false, true);
  std::vector<bool> all(6, true);
  FindIBD f(b.family.get(), "all");
  expectsame(kernel(f, {}), brute(b, all, {}), "inbred X-linked prior");
  f.findprior(nullptr, nullptr);
  double p1, p2;
  f.priorresult(b.person("S"), b.person("X"), p1, p2);
  EXPECT_EQ(p2, 0.0);
  EXPECT_EQ(p1, 1.0);
}

TEST(FindIBD, SelectionsPairOrderAndEdges) {
  Built b(relatives(), true);
  Family* fam = b.family.get();
  // Genotyped: nobody; qtl: A, C2, K2 in list order.
  b.person("A")->qtl = 1.5;
  b.person("C2")->qtl = 0.0;
  b.person("K2")->qtl = -2.0;
  FindIBD none(fam, "genotyped");
  EXPECT_EQ(none.countpairs(), 0u);
  none.findprior(nullptr, nullptr);
  none.findposterior(std::vector<double>(fam->numiv, 1.0).data(), nullptr, nullptr);

  FindIBD q(fam, "qtl");
  ASSERT_EQ(q.countpairs(), 3u);
  string first[3], second[3];
  q.collectpairs(first, second);
  std::vector<string> order;  // the qtl persons in list order
  for (Person* p = fam->first; p; p = p->next)
    if (p->qtl != MISSING) order.push_back(p->id);
  ASSERT_EQ(order.size(), 3u);
  const string want[3][2] = {{order[1], order[0]}, {order[2], order[0]}, {order[2], order[1]}};
  for (int j = 0; j < 3; j++) {
    EXPECT_EQ(first[j], want[j][0]);
    EXPECT_EQ(second[j], want[j][1]);
  }
  double p1, p2;
  q.findprior(nullptr, nullptr);
  q.priorresult(b.person("GF"), b.person("A"), p1, p2);
  EXPECT_EQ(p1 + p2, 0.0) << "unselected person";

  // One vector only: sharing 0 or 1 (no founder couple in this family).
  Built s(sibmating(), false);
  FindIBD all(s.family.get(), "all");
  std::vector<double> d(s.family->numiv, 0.0);
  d[s.family->numiv / 3] = 2.5;
  Pairprobs r = kernel(all, d);
  for (size_t j = 0; j < r.p1.size(); j++) {
    EXPECT_TRUE(r.p1[j] == 0.0 || r.p1[j] == 1.0);
    EXPECT_TRUE(r.p2[j] == 0.0 || r.p2[j] == 1.0);
  }

  EXPECT_DEATH(FindIBD(fam, "sibs"), "internal error");
  EXPECT_DEATH(q.priorresult(b.person("A"), b.person("A"), p1, p2), "internal error");
  Person stranger("Z", 0, dsunknown, 0, MISSING);
  EXPECT_DEATH(q.priorresult(b.person("A"), &stranger, p1, p2), "internal error");
}

// A distribution without weight (every vector ruled out) must not give NaN.
TEST(FindIBD, ADistributionWithoutWeightGivesThePrior) {
  Built b(relatives(), true);
  FindIBD f(b.family.get(), "all");
  Pairprobs prior = kernel(f, {});
  Pairprobs zero = kernel(f, std::vector<double>(b.family->numiv, 0.0));
  expectsame(zero, prior, "zero distribution");
}

// Realistic size: a three-generation pedigree of 18 bits without founder
// couples, against the sharing decoded vector by vector.
TEST(FindIBD, EighteenBitsAgainstEveryVectorDecoded) {
  std::vector<Member> m = {{"F1", "0", "0", 0, {}}, {"M1", "0", "0", 1, {}}, {"F2", "0", "0", 0, {}},
                           {"M2", "0", "0", 1, {}}};
  const char* kids1[] = {"A1", "A2", "A3"};
  const char* kids2[] = {"B1", "B2", "B3"};
  for (const char* k : kids1) m.push_back({k, "F1", "M1", k[1] == '2' ? 1 : 0, {}});
  for (const char* k : kids2) m.push_back({k, "F2", "M2", k[1] == '1' ? 1 : 0, {}});
  // A1 x B1 and A3 x ... with children; B3's children with A2.
  for (int i = 1; i <= 3; i++) m.push_back({"G" + std::to_string(i), "A1", "B1", i % 2, {}});
  for (int i = 1; i <= 2; i++) m.push_back({"H" + std::to_string(i), "B3", "A2", i % 2, {}});
  Built b(m, false);
  ASSERT_EQ(b.family->bits, 18u);
  Family* fam = b.family.get();
  std::mt19937 rng(18);
  std::vector<double> d = randomdist(rng, fam->numiv);
  FindIBD f(fam, "all");
  Pairprobs got = kernel(f, d);

  std::vector<Person*> ps;
  for (Person* p = fam->first; p; p = p->next) ps.push_back(p);
  const size_t n = ps.size();
  Pairprobs want;
  want.p1.assign(n * (n - 1) / 2, 0.0);
  want.p2.assign(n * (n - 1) / 2, 0.0);
  std::vector<int> pat(n), mat(n);
  double total = 0;
  for (uint32_t v = 0; v < fam->numiv; v++) {
    int id = 0;
    for (size_t i = 0; i < n; i++) {
      Person* p = ps[i];
      if (!p->mother) {
        pat[i] = id++;
        mat[i] = id++;
        continue;
      }
      size_t fi = std::find(ps.begin(), ps.end(), p->father) - ps.begin();
      size_t mi = std::find(ps.begin(), ps.end(), p->mother) - ps.begin();
      pat[i] = (v & p->patbit) ? mat[fi] : pat[fi];
      mat[i] = (v & p->matbit) ? mat[mi] : pat[mi];
    }
    total += d[v];
    size_t j = 0;
    for (size_t x = 0; x < n; x++)
      for (size_t y = 0; y < x; y++, j++) {
        const int s = shared(false, false, pat[x], mat[x], pat[y], mat[y]);
        if (s == 1) want.p1[j] += d[v];
        if (s == 2) want.p2[j] += d[v];
      }
  }
  for (size_t j = 0; j < want.p1.size(); j++) {
    want.p1[j] /= total;
    want.p2[j] /= total;
  }
  expectsame(got, want, "18 bits");
}

}  // namespace
