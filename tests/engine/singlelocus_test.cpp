// Single-locus vectors and the marker classification: the likelihood
// fromhere returns, flat and inconsistent markers with their files, and the
// haplotype mode of the founder-allele graph.
#include "engine/singlelocus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>

#include "engine/probability.h"
#include "tests/engine/bruteforce.h"
#include "tests/engine/enginetest.h"
#include "tests/engine/pedigrees.h"

using namespace enginetest;

namespace {

// One pairs a Fixture with a Stores built for one row and a Probability engine over the fixture's
// family and map, so each test can read a marker's single-locus vector straight from fromhere.
struct One : Fixture {
  std::unique_ptr<Stores> stores;
  std::unique_ptr<Probability> engine;
  One(const std::vector<Member>& members, const Maplayout& layout, bool sexlinked = false)
      : Fixture(members, layout, sexlinked) {
    build();
  }
  // build runs after the Fixture constructor because it reads map->nmarkers, family->numiv and
  // tmp.path; the engine is made before attach because attach takes it, and reset frees any
  // earlier pair if build is called again.
  void build() {
    stores.reset(new Stores(1, map->nmarkers, family->numiv, tmp.path));
    engine.reset(new Probability(stores->q.get(), nullptr, nullptr, nullptr, family.get(), map.get()));
    stores->attach(engine.get());
  }
  // vec sizes the output to numiv entries and fills it through fromhere at zero-based marker m, so
  // vec(1) is the second marker; the likelihood goes back through result only when a pointer is
  // given.
  std::vector<double> vec(unsigned long m, double* result = nullptr) {
    std::vector<double> p(family->numiv);
    const double r = engine->fromhere(m, p.data());
    if (result) *result = r;
    return p;
  }
};

// Marker i sits at position 10 i with frequencies freqs[i]; three lists give positions 0, 10 and
// 20.
Maplayout markers(std::vector<std::vector<double>> freqs) {
  Maplayout s;
  for (size_t i = 0; i < freqs.size(); i++) s.markers.push_back(10.0 * i);
  s.freqs = freqs;
  return s;
}

TEST(Singlelocus, LikelihoodIsNumivTimesTheProbabilityOfTheGenotypes) {
  for (const Case& c : cases()) {
    if (c.sexspecific) continue;  // the same pedigree as the three generations
    One t(c.members, fourmarkers(), c.sexlinked);
    brute::Bruteforce b(t.family.get(), t.map.get());
    for (unsigned long m = 0; m < 4; m++) {
      double r;
      t.vec(m, &r);
      double total = 0;
      for (double x : b.lik[m]) total += x;
      // The brute force's per-vector likelihoods summed and divided by nvectors give their mean,
      // and fromhere's result is numiv times that mean; for example, numiv 16 and mean 0.01 give
      // 0.16. The tolerance scales with want.
      const double want = t.family->numiv * total / double(b.nvectors);
      EXPECT_NEAR(r, want, 1e-12 * want) << c.name << ", marker " << m;
    }
  }
}

TEST(Singlelocus, NobodyTypedGivesAFlatVectorAndLikelihoodNumiv) {
  One t(cases()[3].members, fourmarkers());
  double r;
  auto p = t.vec(1, &r);  // marker 2: typed in nobody
  // With nobody typed every vector scores alike, so the vector is flat at 1/numiv and the
  // likelihood carries the scale as numiv times one.
  EXPECT_EQ(r, double(t.family->numiv));
  for (double x : p) EXPECT_EQ(x, 1.0 / t.family->numiv);
  EXPECT_FALSE(t.engine->informative[1]);
  EXPECT_TRUE(t.engine->informative[0]);
}

TEST(Singlelocus, LoneHeterozygousFounder) {
  One t({{"F", "0", "0", 0, {{1, 2}}}, {"M", "0", "0", 1, {}}, {"C1", "F", "M", 0, {}}, {"C2", "F", "M", 0, {}}},
        markers({{0.3, 0.7}}));
  double r;
  auto p = t.vec(0, &r);
  // Only F is typed, as 1/2 with frequencies 0.3 and 0.7, so every vector has probability 2 times
  // 0.3 times 0.7, which is 0.42; the likelihood is numiv times 0.42 and the vector stays flat.
  EXPECT_NEAR(r, t.family->numiv * 2 * 0.3 * 0.7, 1e-15);
  for (double x : p) EXPECT_EQ(x, p[0]);
}

TEST(Singlelocus, TwoTypedChildrenOfUntypedParentsTellSharingApart) {
  // Both children 1/2 with equal frequencies: sharing both parental alleles
  // (vector 0) gives 2pq = 1/2, sharing one or none 1/4.
  One t({{"F", "0", "0", 0, {}}, {"M", "0", "0", 1, {}}, {"C1", "F", "M", 0, {{1, 2}}}, {"C2", "F", "M", 0, {{1, 2}}}},
        markers({{0.5, 0.5}}));
  // Two nonfounders with two meioses each give two bits and four vectors.
  ASSERT_EQ(t.family->bits, 2u);
  auto p = t.vec(0);
  // Entries are normalised to sum to one: 1/2 plus three times 1/4 is 1.25, so vector 0 gets
  // 0.5/1.25 = 0.4 and the others 0.25/1.25 = 0.2.
  EXPECT_NEAR(p[0], 0.4, 1e-15);
  for (int v = 1; v < 4; v++) EXPECT_NEAR(p[v], 0.2, 1e-15);
  brute::Bruteforce b(t.family.get(), t.map.get());
  auto want = b.singlepoint(0);
  for (int v = 0; v < 4; v++) EXPECT_NEAR(p[v], want[v], 1e-15);
}

// A man typed heterozygous on X is an inconsistency like any other: the
// message names family and marker, and ALLOWINCONSISTENT lists it and goes on.
TEST(Singlelocus, HemizygousFounderTypedHeterozygousIsInconsistent) {
  Freshoptions o;
  options->sexlinked = true;
  std::unique_ptr<Family> f(makefamily(
      "F1", {{"F", "0", "0", 0, {{1, 2}}}, {"M", "0", "0", 1, {}}, {"D", "F", "M", 1, {{1, 1}}}, {"D2", "F", "M", 1, {{1, 2}}}}));
  std::unique_ptr<Map> map(makemap(markers({{0.5, 0.5}})));
  // The engine is built with no stores here, and fromhere still works on the family and map alone.
  Probability e(nullptr, nullptr, nullptr, nullptr, f.get(), map.get());
  std::vector<double> p(f->numiv);
  // EXPECT_EXIT runs the call in a child process, so its exit leaves this test running; after
  // allowinconsistent is opened, the same call returns numiv and a flat vector instead of
  // stopping.
  EXPECT_EXIT(e.fromhere(0, p.data()), ::testing::ExitedWithCode(1),
              "ERROR Family F1 has inconsistent genotypes at marker M1\n");
  Tempdir tmp;
  options->allowinconsistent.setname(tmp.file("inconsistent"));
  options->allowinconsistent.open();
  EXPECT_EQ(e.fromhere(0, p.data()), double(f->numiv));
  for (double x : p) EXPECT_EQ(x, 1.0 / f->numiv);
  options->allowinconsistent.close();
  std::ifstream in(tmp.file("inconsistent"));
  std::string line;
  std::getline(in, line);
  // The file's first line holds the marker name and family id, separated by a tab.
  EXPECT_EQ(line, "M1\tF1");
}

// At marker 1 both parents are 1/1 yet C2 is 2/2, which cannot be inherited. Marker 2 is typed
// only in F, and marker 3 is consistent.
const std::vector<Member> inconsistent = {{"F", "0", "0", 0, {{1, 1}, {1, 2}, {1, 2}}},
                                          {"M", "0", "0", 1, {{1, 1}, U, {1, 2}}},
                                          {"C1", "F", "M", 0, {{1, 1}, U, {1, 2}}},
                                          {"C2", "F", "M", 1, {{2, 2}, U, {2, 2}}}};

TEST(Singlelocus, InconsistentGenotypesStopTheRun) {
  One t(inconsistent, markers({{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}}));
  std::vector<double> p(t.family->numiv);
  EXPECT_EXIT(t.engine->fromhere(0, p.data()), ::testing::ExitedWithCode(1),
              "ERROR Family F1 has inconsistent genotypes at marker M1\n");
}

TEST(Singlelocus, HemizygousSonTypedHeterozygousIsInconsistent) {
  Freshoptions o;
  options->sexlinked = true;
  std::unique_ptr<Family> f(makefamily(
      "F1", {{"F", "0", "0", 0, {}}, {"M", "0", "0", 1, {}}, {"S", "F", "M", 0, {{1, 2}}}, {"D", "F", "M", 1, {{1, 2}}}}));
  std::unique_ptr<Map> map(makemap(markers({{0.5, 0.5}})));
  Probability e(nullptr, nullptr, nullptr, nullptr, f.get(), map.get());
  std::vector<double> p(f->numiv);
  EXPECT_EXIT(e.fromhere(0, p.data()), ::testing::ExitedWithCode(1),
              "ERROR Family F1 has inconsistent genotypes at marker M1\n");
}

TEST(Singlelocus, AllowedInconsistencyIsWrittenOnceAndLeavesTheLikelihoodFinite) {
  Freshoptions o;
  Tempdir tmp;
  options->multipoint = true;
  options->allowinconsistent.setname(tmp.file("inconsistent.out"));
  options->uninformative.setname(tmp.file("uninformative.out"));
  options->allowinconsistent.open();
  options->uninformative.open();
  std::unique_ptr<Family> f(makefamily("F1", inconsistent));
  Maplayout layout = markers({{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}});
  layout.extra = {at(5), at(15)};
  std::unique_ptr<Map> map(makemap(layout));
  // Memory plan 3, and the driver reads every marker's single-locus vector
  // in the right pass: each is computed again.
  Passoptions po;
  po.forcedrows = true;
  Caught got = runfamily(f.get(), map.get(), 3, tmp.path, po);
  options->allowinconsistent.close();
  options->uninformative.close();
  EXPECT_EQ(tmp.read("inconsistent.out"), "M1\tF1\n");
  // M1 appears in the uninformative file as well, after its inconsistency flattens it, and M2
  // appears because only one person is typed there.
  EXPECT_EQ(tmp.read("uninformative.out"), "M1\tF1\nM2\tF1\n");
  for (double x : got.spt[0]) EXPECT_EQ(x, 1.0 / f->numiv);
  ASSERT_TRUE(std::isfinite(got.loglik));
  // The marker leaves the family: the likelihood of the other two.
  brute::Bruteforce b(f.get(), map.get());
  // Skipping marker 0 in the brute force gives the reference likelihood and posteriors at every
  // position, extras included.
  b.skipmarker[0] = true;
  EXPECT_NEAR(got.loglik, b.loglikelihood(), 1e-12 * std::fabs(b.loglikelihood()));
  auto post = b.posteriors();
  for (unsigned long a = 0; a < map->npos; a++)
    for (uint32_t v = 0; v < f->numiv; v++) EXPECT_NEAR(got.mpt[a][v], post[a][v], 1e-12);
}

TEST(Singlelocus, UninformativeMarkerIsWrittenOncePerFamily) {
  Freshoptions o;
  Tempdir tmp;
  options->uninformative.setname(tmp.file("u.out"));
  options->uninformative.open();
  std::unique_ptr<Family> f(makefamily("Fam2", cases()[2].members));
  std::unique_ptr<Map> map(makemap(fourmarkers()));
  // The inner block ends the engine's lifetime before the file is closed and read.
  Stores s(3, map->nmarkers, f->numiv, tmp.path);
  {
    Probability e(s.q.get(), nullptr, nullptr, nullptr, f.get(), map.get());
    s.attach(&e);
    std::vector<double> p(f->numiv);
    // fromhere runs three times on marker 2, yet the file must list it once.
    for (int k = 0; k < 3; k++) e.fromhere(1, p.data());
    EXPECT_TRUE(e.checkq(0, s.q->getrow(0, true)));
  }
  options->uninformative.close();
  EXPECT_EQ(tmp.read("u.out"), "M2\tFam2\n");
}

TEST(Singlelocus, DescendantsDecideRelevance) {
  One t(cases()[7].members, fourmarkers());  // the loop: A and B untyped, grandchildren typed
  for (Person* p = t.family->first; p; p = p->next) {
    if (p->id == "A" || p->id == "B" || p->id == "C" || p->id == "GF") {
      EXPECT_TRUE(hasgenotypeddesc(p, 0)) << p->id;
    }
    if (p->id == "E") {
      EXPECT_FALSE(hasgenotypeddesc(p, 0));
    }
    // Marker index 2 is typed in nobody, so no person has a typed descendant there.
    EXPECT_FALSE(hasgenotypeddesc(p, 2)) << p->id;  // marker 3 typed in nobody here
  }
}

TEST(Haplotypemode, AllelesAlongOnePathAgreeWithEveryGenotype) {
  One t(cases()[2].members, fourmarkers());
  // Probability::graph is static and shared, so the test resets it before use and again at the
  // end.
  Graph* g = Probability::graph;
  ASSERT_TRUE(g);
  std::vector<double> p(t.family->numiv);
  t.engine->fromhere(0, p.data());
  // v is the vector with the largest single-locus probability; the strict comparison keeps the
  // first one on ties.
  uint32_t v = 0;
  for (uint32_t i = 0; i < t.family->numiv; i++)
    if (p[i] > p[v]) v = i;
  // Route the founders' nodes along v and join every typed person's nodes.
  g->haploreset();
  g->freq = t.map->freq[0][0].data();
  for (Person* c = t.family->firstnonfounder; c; c = c->next) {
    // A child's paternal node is its father's maternal node when its patbit is set in v, otherwise
    // his paternal node, and the maternal side works the same way. The walk from firstnonfounder
    // on needs every later person to have parents placed earlier.
    c->patwork = (v & c->patbit) ? c->father->matwork : c->father->patwork;
    c->matwork = (v & c->matbit) ? c->mother->matwork : c->mother->patwork;
  }
  for (Person* c = t.family->first; c; c = c->next)
    if (typedat(c, 0)) {
      // addgenotype must accept each typed person's genotype on the two nodes that person inherits
      // along v.
      EXPECT_TRUE(g->addgenotype(c->patwork, c->matwork, c->a1[0], c->a2[0])) << c->id;
    }
  g->assignalleles(true);
  for (Person* c = t.family->first; c; c = c->next) {
    if (!typedat(c, 0)) continue;
    const int x = c->patwork->allele, y = c->matwork->allele;
    // The alleles assigned to a typed person's two nodes must match the genotype in either order.
    EXPECT_TRUE((x == c->a1[0] && y == c->a2[0]) || (x == c->a2[0] && y == c->a1[0])) << c->id;
  }
  g->haploreset();
}

TEST(Haplotypemode, ATieKeepsTheSecondAllele) {
  One t({{"F", "0", "0", 0, {{1, 2}}}, {"M", "0", "0", 1, {}}, {"C1", "F", "M", 0, {}}, {"C2", "F", "M", 0, {}}},
        markers({{0.5, 0.5}}));
  Graph* g = Probability::graph;
  g->haploreset();
  g->freq = t.map->freq[0][0].data();
  Person* f = t.family->first;
  while (f->id != "F") f = f->next;
  ASSERT_TRUE(g->addgenotype(f->patwork, f->matwork, 1, 2));
  g->assignalleles(true);
  // The first unassigned node of the list is the most recent one; equal
  // likelihoods keep its link's second allele.
  Node* first = g->first;
  while (!first->links) first = first->next;
  EXPECT_EQ(first->allele, first->links->second);
  g->haploreset();
}

}  // namespace

namespace {

TEST(Singlelocus, HomozygousFounderOfAnAlleleOfFrequencyZeroIsInconsistent) {
  One t({{"F", "0", "0", 0, {{3, 3}}}, {"M", "0", "0", 1, {}}, {"C1", "F", "M", 0, {{1, 3}}}, {"C2", "F", "M", 0, {{2, 3}}}},
        markers({{0.5, 0.5, 0.0}}));
  std::vector<double> p(t.family->numiv);
  // Allele 3 has frequency 0, so a 3/3 founder has probability 0 times 0. The call with explicit
  // frequencies and family returns 0 with a zero vector, while the two-argument call stops the
  // run.
  EXPECT_EQ(t.engine->fromhere(0, p.data(), t.map->freq[0][0].data(), t.family.get()), 0.0);
  for (double x : p) EXPECT_EQ(x, 0.0);
  EXPECT_EXIT(t.engine->fromhere(0, p.data()), ::testing::ExitedWithCode(1),
              "ERROR Family F1 has inconsistent genotypes at marker M1\n");
}

}  // namespace
