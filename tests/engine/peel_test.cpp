// Trait-locus peeling against a brute-force sum over every assignment of
// trait alleles to the founders' alleles, for every inheritance vector, on
// a table of small pedigrees; and the parametric calculator's sum over the
// founder-couple orientations.

#include <memory>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/calc/calcparametric.h"
#include "engine/peel.h"
#include "tests/engine/testpedigree.h"
#include "tests/pedigree/pedigreebuild.h"
#include "tests/registries.h"

namespace {

using testped::Memberline;
using testped::Testfamily;

struct Pedcase {
  std::string name;
  std::vector<Memberline> members;  // sex, father, mother (indices)
  std::vector<int> status;          // 0 unknown, 1 unaffected, 2 affected
  std::vector<unsigned long> cls;   // penetrance row; empty: 0, or by sex when X-linked
  bool xlinked = false;
};

// Penetrance rows: autosomal, three liability classes.
Trait* autosomaltrait() {
  static Trait* t = [] {
    Trait* x = new Trait(0.3, 3, false);
    const double pen[3][3] = {{0.05, 0.6, 0.95}, {0.1, 0.3, 0.8}, {0.0, 0.5, 1.0}};
    for (int c = 0; c < 3; c++)
      for (int g = 0; g < 3; g++) x->penetrance[c][g] = pen[c][g];
    return x;
  }();
  return t;
}

// X-linked, two classes: rows female, male, female, male.
Trait* xtrait() {
  static Trait* t = [] {
    Trait* x = new Trait(0.25, 4, true);
    const double pen[4][3] = {{0.02, 0.5, 0.9}, {0.05, 0.85, 0}, {0.2, 0.4, 0.7}, {0.1, 0.6, 0}};
    for (int c = 0; c < 4; c++)
      for (int g = 0; g < 3; g++) x->penetrance[c][g] = pen[c][g];
    return x;
  }();
  return t;
}

// P(phenotypes | v) from the definitions.
double brute(const Testfamily& t, const Trait& tr, uint32_t v) {
  // Sums the joint probability of the recorded phenotypes given inheritance vector v. It
  // enumerates every assignment of alleles to founder slots, weights each by its allele
  // probabilities, passes alleles down through v, and multiplies in penetrances. The result is not
  // normalised, so callers compare it to peel only up to a common factor.
  const bool xl = tr.sexlinked;
  const size_t n = t.persons.size();
  // A person has one allele only when the trait is sex-linked and the person is male (sex 0).
  auto xmale = [&](size_t i) { return xl && t.persons[i]->sex == 0; };
  // Founders, meaning persons without a mother, get two slots each; an X-linked male founder gets
  // one slot used for both alleles. Nonfounders keep -1 because their alleles come from v.
  std::vector<int> slot0(n, -1), slot1(n, -1);
  int slots = 0;
  for (size_t i = 0; i < n; i++) {
    if (t.persons[i]->mother) continue;
    slot0[i] = slots++;
    slot1[i] = xmale(i) ? slot0[i] : slots++;
  }
  // Linear search for a parent pointer in persons.
  auto indexof = [&](const Person* p) {
    for (size_t i = 0; i < n; i++)
      if (t.persons[i] == p) return i;
    return n;
  };
  double total = 0.0;
  std::vector<int> pat(n), mat(n);
  // There are 2^slots assignments, so the uint32_t shift needs fewer than 32 founder slots; the
  // small pedigrees stay far below that.
  for (uint32_t a = 0; a < (uint32_t(1) << slots); a++) {
    double w = 1.0;
    // An allele coded 1 has probability 1 - freq and an allele coded 0 has probability freq.
    for (int s = 0; s < slots; s++) w *= ((a >> s) & 1) ? 1 - tr.freq : tr.freq;
    // This needs every parent to come before its children in persons, because mat[m] and pat[f]
    // are read as already filled; every table case lists parents at lower indices.
    for (size_t i = 0; i < n; i++) {
      const Person* p = t.persons[i];
      if (!p->mother) {
        pat[i] = (a >> slot0[i]) & 1;
        mat[i] = (a >> slot1[i]) & 1;
        continue;
      }
      const size_t f = indexof(p->father), m = indexof(p->mother);
      // If v has the child's maternal bit set, the child gets the mother's maternal allele,
      // otherwise her paternal one.
      mat[i] = (v & p->matbit) ? mat[m] : pat[m];
      // An X-linked male takes only his mother's allele; pat is set to the same value so a
      // daughter reading pat[f] gets his single allele.
      if (xmale(i))
        pat[i] = mat[i];
      else if (xl)
        pat[i] = pat[f];  // his one allele
      else
        pat[i] = (v & p->patbit) ? mat[f] : pat[f];
    }
    for (size_t i = 0; i < n; i++) {
      const Person* p = t.persons[i];
      // The genotype index counts alleles coded 1: 0 or 1 for an X-linked male, 0 to 2 otherwise.
      const int g = xmale(i) ? mat[i] : pat[i] + mat[i];
      const double pen = tr.penetrance[p->liability][g];
      // Status 0 (unknown) contributes a factor of 1, so untyped persons only carry their alleles
      // through.
      if (p->dstat == dsaffected) w *= pen;
      if (p->dstat == dsunaffected) w *= 1 - pen;
    }
    total += w;
  }
  return total;
}

// Status values are cast straight to Diseasestatus. Without explicit classes, X-linked males get
// row 1 (xtrait's first male row) and everyone else row 0.
void setphenotypes(Testfamily& t, const Pedcase& c) {
  for (size_t i = 0; i < t.persons.size(); i++) {
    t.persons[i]->dstat = static_cast<Diseasestatus>(c.status[i]);
    if (!c.cls.empty())
      t.persons[i]->liability = c.cls[i];
    else
      t.persons[i]->liability = c.xlinked && t.persons[i]->sex == 0 ? 1 : 0;
  }
}

// Each vector is divided by its own sum before comparing, so only the shape matters; the tolerance
// is absolute on those normalised values. An all-zero vector fails the ASSERT instead of dividing
// by zero.
void expectproportional(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
  double sg = 0, sw = 0;
  for (size_t v = 0; v < got.size(); v++) {
    sg += got[v];
    sw += want[v];
  }
  ASSERT_GT(sg, 0) << what;
  ASSERT_GT(sw, 0) << what;
  for (size_t v = 0; v < got.size(); v++) {
    ASSERT_TRUE(std::isfinite(got[v])) << what << " v=" << v;
    EXPECT_NEAR(got[v] / sg, want[v] / sw, 1e-12) << what << " v=" << v;
  }
}

// Each Memberline is sex, father index, mother index, and a trailing 0; -1 marks a missing parent.
std::vector<Pedcase> cases() {
  std::vector<Pedcase> c;
  // sex 0 male, 1 female
  c.push_back({"nuclear", {{0, -1, -1, 0}, {1, -1, -1, 0}, {0, 0, 1, 0}, {1, 0, 1, 0}, {0, 0, 1, 0}},
               {1, 2, 2, 1, 2}, {}});
  c.push_back({"three generations with unknown persons",
               {{0, -1, -1, 0}, {1, -1, -1, 0}, {0, 0, 1, 0}, {1, 0, 1, 0}, {1, -1, -1, 0}, {0, 2, 4, 0},
                {1, 2, 4, 0}, {0, -1, -1, 0}, {0, 7, 3, 0}, {1, 7, 3, 0}},
               {0, 0, 2, 1, 0, 2, 0, 0, 2, 0}, {}});
  c.push_back({"half-sibs",
               {{0, -1, -1, 0}, {1, -1, -1, 0}, {1, -1, -1, 0}, {0, 0, 1, 0}, {1, 0, 1, 0}, {0, 0, 2, 0},
                {1, 0, 2, 0}},
               {2, 1, 0, 2, 1, 2, 2}, {}});
  // Siblings 2 and 3 each marry a founder; their children 6 and 7 are first cousins, and they have
  // children 8 and 9.
  c.push_back({"first-cousin marriage (a loop)",
               {{0, -1, -1, 0}, {1, -1, -1, 0}, {0, 0, 1, 0}, {1, 0, 1, 0}, {1, -1, -1, 0}, {0, -1, -1, 0},
                {0, 2, 4, 0}, {1, 5, 3, 0}, {0, 6, 7, 0}, {1, 6, 7, 0}},
               {1, 2, 0, 2, 1, 1, 1, 2, 2, 2}, {}});
  c.push_back({"untyped founders",
               {{0, -1, -1, 0}, {1, -1, -1, 0}, {0, 0, 1, 0}, {1, -1, -1, 0}, {0, 2, 3, 0}, {1, 2, 3, 0},
                {1, 2, 3, 0}},
               {0, 0, 2, 0, 2, 1, 2}, {}});
  c.push_back({"two components after trimming",
               {{0, -1, -1, 0}, {1, -1, -1, 0}, {0, 0, 1, 0}, {1, -1, -1, 0}, {1, 0, 3, 0}, {0, -1, -1, 0},
                {0, 5, 3, 0}, {1, 5, 3, 0}},
               {2, 1, 2, 2, 0, 1, 2, 2}, {}});
  c.push_back({"liability classes", {{0, -1, -1, 0}, {1, -1, -1, 0}, {0, 0, 1, 0}, {1, 0, 1, 0}, {0, 0, 1, 0}},
               {1, 2, 2, 2, 1}, {0, 1, 2, 1, 0}});
  c.push_back({"X-linked nuclear", {{0, -1, -1, 0}, {1, -1, -1, 0}, {0, 0, 1, 0}, {1, 0, 1, 0}, {0, 0, 1, 0}},
               {1, 1, 2, 2, 2}, {}, true});
  // Class values index xtrait rows directly, for example 3 for the second class's male row and 2
  // for its female row.
  c.push_back({"X-linked three generations, two classes",
               {{0, -1, -1, 0}, {1, -1, -1, 0}, {1, 0, 1, 0}, {0, -1, -1, 0}, {0, 3, 2, 0}, {1, 3, 2, 0},
                {0, 0, 1, 0}},
               {2, 1, 1, 0, 2, 2, 1}, {1, 0, 0, 3, 3, 2, 1}, true});
  c.push_back({"X-linked loop",
               {{0, -1, -1, 0}, {1, -1, -1, 0}, {0, 0, 1, 0}, {1, 0, 1, 0}, {1, -1, -1, 0}, {0, -1, -1, 0},
                {0, 2, 4, 0}, {1, 5, 3, 0}, {0, 6, 7, 0}, {1, 6, 7, 0}},
               {1, 2, 0, 2, 1, 1, 1, 2, 2, 2}, {}, true});
  return c;
}

class Peel : public pedtest::WithOptions {};

// The fixed seed makes the random bit assignments the same on every run.
TEST_F(Peel, EveryVectorAgreesWithBruteForce) {
  std::mt19937 rng(13);
  for (const Pedcase& c : cases()) {
    // Set before building the family so the family is built under the case's X-linked setting.
    options->sexlinked = c.xlinked;
    // Each case runs with assignbits given 0.0 and then 0.3, and both bit assignments must agree
    // with brute.
    for (double fixprob : {0.0, 0.3}) {
      Testfamily t(c.members);
      setphenotypes(t, c);
      t.assignbits(rng, fixprob);
      Trait* tr = c.xlinked ? xtrait() : autosomaltrait();
      ESgraph g(*t.family, tr);
      // out starts at zero and peel writes all numiv entries into it.
      std::vector<double> out(t.family->numiv, 0.0), want(t.family->numiv);
      g.peel(out.data());
      // brute is evaluated on the untrimmed family, so trimming must not change any ratio between
      // vectors.
      for (uint32_t v = 0; v < t.family->numiv; v++) want[v] = brute(t, *tr, v);
      expectproportional(out, want, c.name);
      // Vectors that differ only in trimmed bits are equal.
      for (uint32_t v = 0; v < t.family->numiv; v++) EXPECT_EQ(out[v], out[v & ~g.removedmask]) << c.name;
    }
  }
}

TEST_F(Peel, TrimmingRemovesUninformativePersons) {
  // Unknown grandparents of one child go with their marriage; the child
  // becomes a graph founder and its bits join removedmask.
  Testfamily t({{0, -1, -1, 0}, {1, -1, -1, 0}, {0, 0, 1, 0}, {1, -1, -1, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}});
  // Persons 0 and 1 are unknown parents of affected 2; he marries unaffected founder 3 and their
  // children are affected 4 and unknown 5.
  setphenotypes(t, {"", {}, {0, 0, 2, 1, 2, 0}, {}});
  t.sequentialbits();
  ESgraph g(*t.family, autosomaltrait());
  // Only 2, 3 and 4 are left: 0 and 1 are removed with their marriage, and 5 is removed as an
  // unknown leaf.
  EXPECT_EQ(g.persons.size(), 3u);
  EXPECT_EQ(g.marriages.size(), 1u);
  // Person 2's bits go because his parents are removed, and person 5's bits go with person 5.
  EXPECT_EQ(g.removedmask, t.persons[2]->patbit | t.persons[2]->matbit | t.persons[5]->patbit | t.persons[5]->matbit);
  // Two children with two meioses each give 4, even though child 5 was trimmed.
  EXPECT_EQ(g.marriages[0]->childbits, 4);  // the trimmed child still counts
}

TEST_F(Peel, NothingToPeelGivesOne) {
  // With all three persons unknown, nothing is left in the graph and every vector gets exactly 1.
  Testfamily t({{0, -1, -1, 0}, {1, -1, -1, 0}, {0, 0, 1, 0}});
  setphenotypes(t, {"", {}, {0, 0, 0}, {}});
  t.sequentialbits();
  ESgraph g(*t.family, autosomaltrait());
  std::vector<double> out(t.family->numiv, 0.0);
  g.peel(out.data());
  for (double x : out) EXPECT_EQ(x, 1.0);
}

TEST_F(Peel, ImpossiblePhenotypeNamesPersonAndClass) {
  // Class 3 has penetrance 0 for the first genotype only; a founder of an
  // all-zero class cannot be affected.
  std::unique_ptr<Trait> owned(new Trait(0.5, 2, false));
  Trait* tr = owned.get();
  tr->penetrance[0][0] = 0.1;
  Testfamily t({{0, -1, -1, 0}, {1, -1, -1, 0}, {0, 0, 1, 0}});
  // Persons 0 and 2 are in class 0 and person 1 is in class 1; the expected message counts persons
  // and classes from 1, so index 1 appears as p2 and class 2.
  setphenotypes(t, {"", {}, {1, 2, 2}, {0, 1, 0}});
  t.sequentialbits();
  ESgraph g(*t.family, tr);
  std::vector<double> out(t.family->numiv, 0.0);
  // The death test requires exit code 1 and a stderr match; the parentheses are escaped because
  // the text is a regular expression.
  EXPECT_EXIT(g.peel(out.data()), testing::ExitedWithCode(1),
              "ERROR Person p2 of family f1 has a disease status \\(2\\) that liability class 2 of the trait "
              "model makes impossible");
}

TEST_F(Peel, NoTraitIsAnError) {
  Testfamily t({{0, -1, -1, 0}, {1, -1, -1, 0}, {0, 0, 1, 0}});
  // Building the graph itself exits, before any peel call.
  EXPECT_EXIT(ESgraph(*t.family, nullptr), testing::ExitedWithCode(1), "needs a trait model");
}

// ---- the parametric calculator ------------------------------------------------

class Parametric : public Peel {};

TEST_F(Parametric, SumsBothOrientationsOfFounderCouples) {
  // Couples whose spouses differ in status, or only in liability class, are
  // swapped; equal ones are not (either orientation gives the same values).
  struct Couplecase {
    std::string name;
    std::vector<int> status;
    std::vector<unsigned long> cls;
  };
  // GF GM | A B (their children) | W H spouses | C (A x W), D (H x B)
  const std::vector<Memberline> members{{0, -1, -1, 0}, {1, -1, -1, 0}, {1, -1, -1, 0}, {0, -1, -1, 0},
                                        {0, 0, 1, 0},   {1, 0, 1, 0},   {0, 4, 2, 0},   {1, 3, 5, 0}};
  // In the symmetric row the first couple (0 and 1) match in status and class, while the second
  // couple (3 and 2) differ in status.
  const std::vector<Couplecase> table{
      {"status differs", {2, 1, 1, 2, 2, 1, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"only the class differs", {2, 2, 1, 1, 2, 1, 2, 2}, {1, 0, 0, 2, 0, 0, 0, 0}},
      {"symmetric", {1, 1, 2, 1, 2, 1, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  std::mt19937 rng(7);
  for (const Couplecase& c : table) {
    for (int ncouples : {1, 2}) {
      Testfamily t(members);
      setphenotypes(t, {"", {}, c.status, c.cls});
      t.assignbits(rng, 0.0);
      // addcouple takes the husband first: GF with GM, and H with W.
      t.addcouple(0, 1);
      if (ncouples == 2) t.addcouple(3, 2);
      Calcparametric calc(autosomaltrait());
      // The calculator sizes its scores from the family; when only the classes differ, it asks for
      // two blocks of numiv. Only the first numiv entries are compared below.
      calc.calcnumscores(t.family, t.family->numiv);
      if (c.name == "only the class differs") {
        EXPECT_EQ(calc.numscores, 2UL * t.family->numiv);
      }
      // The calculator writes into the scores buffer set here, up to numscores entries.
      calc.scores = new double[calc.numscores];
      calc(t.family);
      std::vector<double> got(calc.scores, calc.scores + t.family->numiv), want(t.family->numiv, 0.0);
      // Every orientation, from the definitions.
      for (int o = 0; o < (1 << ncouples); o++) {
        std::vector<Foundercouple*> swapped;
        int k = 0;
        for (Foundercouple* fc = t.family->foundercouples; fc; fc = fc->next, k++)
          if ((o >> k) & 1) swapped.push_back(fc);
        // An orientation counts only if every couple it swaps differs in status or class. With
        // nothing swapped, differs stays true, so the unswapped term always counts once and a
        // symmetric couple is never counted twice.
        bool differs = true;
        for (Foundercouple* fc : swapped)
          differs &= fc->husband->dstat != fc->wife->dstat || fc->husband->liability != fc->wife->liability;
        if (!differs) continue;
        // The phenotypes are swapped for brute and then swapped back, so the family is restored
        // before the next orientation.
        for (Foundercouple* fc : swapped) fc->swapdstat();
        for (uint32_t v = 0; v < t.family->numiv; v++) want[v] += brute(t, *autosomaltrait(), v);
        for (Foundercouple* fc : swapped) fc->swapdstat();
      }
      expectproportional(got, want, c.name + " with " + std::to_string(ncouples) + " couples");
      // The calculator must leave the persons' phenotypes as they were set.
      EXPECT_EQ(t.persons[0]->dstat, c.status[0]);
      EXPECT_EQ(t.persons[1]->liability, c.cls[1]);
    }
  }
}

TEST_F(Parametric, SharedOnlyForAnEqualTrait) {
  std::vector<std::unique_ptr<Trait>> owned;  // the registered calculators only point at them
  // Declared after owned, so it is destroyed first, while the traits it points at still exist.
  Freenew<Calc> calcs(Calc::calcs);           // freed before the traits they point at
  auto make = [&owned](double pen2ndclass) {
    owned.emplace_back(new Trait(0.9, 2, false));
    Trait* t = owned.back().get();
    for (int g = 0; g < 3; g++) t->penetrance[0][g] = 0.1 * (g + 1);
    t->penetrance[1][0] = pen2ndclass;
    return t;
  };
  Trait* a = make(0.5);
  Trait* b = make(0.5);
  Trait* c = make(0.6);
  // A difference of 1e-5 in one penetrance is enough to get a separate calculator.
  Trait* d = make(0.50001);
  Calcparametric* ca = Calcparametric::getcalcparametric(a);
  EXPECT_EQ(Calcparametric::getcalcparametric(b), ca);
  EXPECT_NE(Calcparametric::getcalcparametric(c), ca);
  EXPECT_NE(Calcparametric::getcalcparametric(d), ca);
  // A Trait built with 0.9 is described with freq 0.1000; for an autosomal trait only the first
  // class row is printed.
  EXPECT_EQ(ca->describe(), "par freq:0.1000 pen:0.1000/0.2000/0.3000");
  std::unique_ptr<Trait> ownedx(new Trait(0.99, 2, true));
  Trait* x = ownedx.get();
  x->penetrance[0][2] = 1;
  x->penetrance[1][1] = 1;
  // An X-linked trait prints three female entries and then two male entries; 0.99 prints as freq
  // 0.0100.
  EXPECT_EQ(Calcparametric::description(x), "par X freq:0.0100 pen:0.0000/0.0000/1.0000/0.0000/1.0000");
  EXPECT_EQ(Calcparametric::description(nullptr), "par");
}

TEST_F(Parametric, WithoutTraitStopsTheRun) {
  Testfamily t({{0, -1, -1, 0}, {1, -1, -1, 0}, {0, 0, 1, 0}});
  t.sequentialbits();
  Calcparametric calc(nullptr);
  // The scores are sized by hand because calcnumscores is not called here.
  calc.numscores = t.family->numiv;
  calc.scores = new double[calc.numscores];
  EXPECT_EXIT(calc(t.family), testing::ExitedWithCode(1), "A parametric model has no trait model");
}

TEST_F(Parametric, ImpossibleFamilyIsReported) {
  // Fully penetrant dominant without phenocopies: an affected child of two
  // unaffected parents.
  std::unique_ptr<Trait> owned(new Trait(0.99, 1, false));
  Trait* tr = owned.get();
  // Only genotypes 1 and 2 are set to penetrance 1, so two unaffected parents must both have
  // genotype 0, and so must their child, whom the pedigree marks affected.
  tr->penetrance[0][1] = tr->penetrance[0][2] = 1;
  Testfamily t({{0, -1, -1, 0}, {1, -1, -1, 0}, {0, 0, 1, 0}});
  setphenotypes(t, {"", {}, {1, 1, 2}, {}});
  t.sequentialbits();
  Calcparametric calc(tr);
  calc.numscores = t.family->numiv;
  calc.scores = new double[calc.numscores];
  // gtest's internal capture collects the warning, because this failure is reported and flagged
  // rather than ending the run.
  testing::internal::CaptureStderr();
  calc(t.family);
  EXPECT_TRUE(calc.impossible);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("WARNING Family f1 has likelihood 0 under the trait model"),
            std::string::npos);
}

}  // namespace
