// Likelihood-ratio distributions: the ratio per point, the families they
// take, and null values that never outlive their family.

#include <gtest/gtest.h>

#include <cmath>

#include "distributions/markerdist.h"
#include "distributions/paramdist.h"
#include "engine/transition.h"
#include "tests/distributions/testdist.h"
#include "tests/pedigree/pedigreebuild.h"

namespace {

using testped::Testfamily;

// Hands out the given likelihoods for any family. Calculators and
// distributions live in their registries, as in a run: made with new.
class Fixedlikelihood : public Calclinkage {
 public:
  std::vector<double> given;
  bool sexlinked;
  Fixedlikelihood(std::vector<double> g, bool sl) : Calclinkage("fixed"), given(g), sexlinked(sl) {}
  void operator()(Family*) override {
    // Copies the given likelihoods into scores, which must already hold at least given.size()
    // entries; size() gives four, one per vector of the two-bit family.
    for (size_t i = 0; i < given.size(); i++) scores[i] = given[i];
    // A family whose copied scores are all zero is marked impossible, and the all-zero row of
    // FamiliesTaken expects such a family to be refused.
    impossible = allzero(scores, given.size());
  }
  bool getsexlinked() const override { return sexlinked; }
};

class Linkage : public pedtest::WithOptions {
 protected:
  testdist::Cleanregistry clean;
  // A two-bit family (nuclear, two children).
  std::unique_ptr<Testfamily> family(const std::vector<int>& status = {2, 1, 2, 2}) {
    std::unique_ptr<Testfamily> t(new Testfamily({{0, -1, -1, false}, {1, -1, -1, false}, {0, 0, 1, false},
                                                  {1, 0, 1, false}}));
    for (size_t i = 0; i < status.size(); i++) t->persons[i]->dstat = static_cast<Diseasestatus>(status[i]);
    // Child 2 carries paternal bit 1 and child 3 maternal bit 2, so the family has two bits and
    // four inheritance vectors.
    t->persons[2]->patbit = 1;
    t->persons[3]->matbit = 2;
    t->setbits(2);
    return t;
  }
  void size(Calc& c) {
    // Frees the calculator's own score array and replaces it with room for four scores.
    delete[] c.scores;
    c.numscores = 4;
    c.scores = new double[4];
  }
  // Does nothing, so takefamily moves no vectors while the family is taken.
  static void nostep(double*, double*, double, double) {}
};

TEST_F(Linkage, RatioOverTheNullMean) {
  Fixedlikelihood& calc = *new Fixedlikelihood({1, 2, 3, 4}, false);
  size(calc);
  Linkagedist& d = *new Linkagedist(&calc, "spt");
  // Two positions, matching the set calls at 0 and 1 below.
  d.reset(2);
  auto t = family();
  Distribution::takefamily(t->family, nullptr, nostep);
  double post[4] = {0.7, 0.1, 0.1, 0.1};
  double flat[4] = {0.25, 0.25, 0.25, 0.25};
  d.set(post, 0);
  d.set(flat, 1);
  std::vector<double*> lr = d.getresult();
  ASSERT_EQ(lr.size(), 1u);
  // The posterior weighs the likelihoods 1 to 4 to 0.7 + 0.2 + 0.3 + 0.4 = 1.6, and the flat
  // null's mean is 2.5, giving 0.64. At position 1 the posterior equals the null, so the ratio is
  // 1.
  EXPECT_DOUBLE_EQ(lr[0][0], (0.7 + 0.2 + 0.3 + 0.4) / 2.5);
  EXPECT_DOUBLE_EQ(lr[0][1], 1.0);
  d.skipfam();
  // After skipfam no result is left for the skipped family.
  EXPECT_TRUE(d.getresult().empty());
}

TEST_F(Linkage, NullValuesBelongToOneFamily) {
  // A null that varies along the map: each family's values start afresh.
  Distribution::nullconstant = false;
  Fixedlikelihood& calc = *new Fixedlikelihood({1, 2, 3, 4}, false);
  size(calc);
  Linkagedist& d = *new Linkagedist(&calc, "spt");
  d.reset(2);
  auto t = family();
  calc(t->family);
  d.families.push_back(t->family);
  // null0 puts all weight on vector 0 (likelihood 1) and null1 on vector 3 (likelihood 4); post
  // puts it on vector 2 (likelihood 3). The ratios are therefore 3 / 1 = 3 and 3 / 4 = 0.75.
  double null0[4] = {1, 0, 0, 0}, null1[4] = {0, 0, 0, 1}, post[4] = {0, 0, 1, 0};
  d.nextfam(0, null0);
  d.nextfam(1, null1);
  d.set(post, 0);
  d.set(post, 1);
  EXPECT_DOUBLE_EQ(d.getresult()[0][0], 3.0);
  EXPECT_DOUBLE_EQ(d.getresult()[0][1], 0.75);
  d.families.push_back(t->family);
  d.nextfam(0, null0);
  // -1 marks position 1's null as not yet set for the second family.
  EXPECT_EQ(d.nulllik[1], -1.0);  // not the first family's 4
}

TEST_F(Linkage, FamiliesTaken) {
  struct Row {
    std::string what;
    std::vector<double> lik;
    bool sexlinked;
    std::vector<int> status;
    bool param, marker;  // taken by a Paramdist, by a Markerdist
  };
  // A status of 0 counts as unknown: the second row keeps only one known status, and the fourth
  // has zero likelihood for every vector.
  const std::vector<Row> rows{
      {"two known statuses", {1, 2, 3, 4}, false, {2, 0, 1, 0}, true, true},
      {"one known status", {1, 2, 3, 4}, false, {2, 0, 0, 0}, false, true},
      {"X-linked model in an autosomal run", {1, 2, 3, 4}, true, {2, 1, 2, 2}, false, false},
      {"likelihood 0 for every vector", {0, 0, 0, 0}, false, {2, 1, 2, 2}, false, false},
  };
  for (const Row& r : rows) {
    auto t = family(r.status);
    Fixedlikelihood& calc = *new Fixedlikelihood(r.lik, r.sexlinked);
    size(calc);
    calc(t->family);
    // A Paramdist asks its calculator only for the kind and impossibility.
    Linkagedist& marker = *new Linkagedist(&calc, "mpt");
    EXPECT_EQ(marker.usefamily(t->family), r.marker) << r.what;
    unsigned long known = 0;
    for (Person* p : t->persons) known += p->dstat != dsunknown;
    // The parametric expectation adds the two-known-statuses rule on top of the marker rule,
    // without building a Paramdist.
    EXPECT_EQ(known >= 2 && marker.usefamily(t->family), r.param) << r.what;
  }
  // The parametric rule itself.
  Trait* tr = new Trait(0.9, 1, false);
  Paramdist* p = Paramdist::getparamdist("mpt", tr);
  auto one = family({2, 0, 0, 0});
  auto two = family({2, 0, 1, 0});
  EXPECT_FALSE(p->usefamily(one->family));
  EXPECT_TRUE(p->usefamily(two->family));
  // The registries return the same object for the same key. The X-linked flag gives a separate
  // calculator, and describe shows it as X.
  EXPECT_EQ(Paramdist::getparamdist("mpt", tr), p);
  EXPECT_NE(Paramdist::getparamdist("spt", tr), p);
  EXPECT_EQ(Markerdist::getmarkerdist("mpt", "D1", false), Markerdist::getmarkerdist("mpt", "D1", false));
  EXPECT_NE(Markerdist::getmarkerdist("mpt", "D1", false)->calc, Markerdist::getmarkerdist("mpt", "D1", true)->calc);
  EXPECT_EQ(Markerdist::getmarkerdist("mpt", "D1", true)->describe(), "marker:D1 X");
}

TEST_F(Linkage, TraitGivenOnce) {
  Paramdist* p = Paramdist::getparamdist("mpt", nullptr);
  EXPECT_EQ(p->describe(), "par");
  Trait* tr = new Trait(0.9, 1, false);
  p->settrait(tr);
  EXPECT_EQ(p->gettrait(), tr);
  // A second settrait on the same distribution ends the process with exit code 1.
  EXPECT_EXIT(p->settrait(tr), testing::ExitedWithCode(1), "internal error");
}

}  // namespace
