// The variance-component and conditional-likelihood analyses against a
// direct computation of the same likelihood (covariances built from the
// decoded founder alleles of every vector, densities by Gaussian
// elimination) and against a grid search of its maximum.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>

#include "analyses/condlikmodel.h"
#include "analyses/varcompmodel.h"
#include "distributions/inherdist.h"
#include "tests/analyses/tablemap.h"
#include "tests/engine/enginetest.h"
#include "tests/engine/normaldensity.h"

using normaldensity::Components;
using testped::Memberline;
using testped::Testfamily;

namespace {

// Marks an absent trait value: the member counts as unphenotyped, and pihatloglik skips any person
// whose value equals it.
const double M = MISSING;

// Each test gets a fresh global Options, empty model and distribution lists, a three-row map, the
// five families below and three inheritance-vector distributions per family. TearDown undoes all
// of this and restores the saved options.
class QTLanalysis : public ::testing::Test {
 protected:
  enginetest::Tempdir dir;
  // Holds the process-wide options pointer that SetUp replaces, so TearDown can delete the test's
  // copy and put it back.
  Options* saved = nullptr;
  Map map;
  std::vector<std::unique_ptr<Testfamily>> fams;
  // dists[f][row]: the family's inheritance-vector distribution at the row.
  std::vector<std::vector<std::vector<double>>> dists;

  void SetUp() override {
    saved = options;
    options = new Options();
    // Inheritance-distribution files go into the temporary directory, which the fixture removes.
    options->inherdistfolder = dir.file("iv");
    while (!Model::models.empty()) delete Model::models.back();
    // The loop above ends only because deleting a model takes it off Model::models. Distributions
    // are cleared after their models.
    Distribution::cleanup();
    setoptlinenum(3);
    // Markers M1 and M2 at 0 and 10 cM with rows at 0, 5 and 10. These three rows match reset(3)
    // in feed and every three-row loop below.
    settablemap(map, {0, 10}, {"M1", "M2"}, {0, 5, 10});
    Output::map = &map;
    // A fixed seed makes the random row, and with it every expected LOD, reproducible.
    std::mt19937 rng(11);
    // Three sibs of unphenotyped parents; two sibs and a phenotyped
    // father; a three-generation family; a family without trait values;
    // the same with a value for the child alone (no pairs).
    const std::vector<std::vector<Memberline>> members = {
        {{0, -1, -1, false, M}, {1, -1, -1, false, M}, {0, 0, 1, false, 1.4}, {1, 0, 1, false, 0.9},
         {0, 0, 1, false, 1.1}},
        {{0, -1, -1, false, -0.5}, {1, -1, -1, false, M}, {0, 0, 1, false, -1.2}, {1, 0, 1, false, 0.3}},
        {{0, -1, -1, false, 0.2}, {1, -1, -1, false, M}, {1, -1, -1, false, M}, {1, 0, 1, false, -0.8},
         {0, 2, 3, false, -1.5}, {1, 2, 3, false, 0.4}},
        {{0, -1, -1, false, M}, {1, -1, -1, false, M}, {0, 0, 1, false, M}},
        {{0, -1, -1, false, M}, {1, -1, -1, false, M}, {0, 0, 1, false, 0.7}}};
    // Each family's nqtl is its count of phenotyped members. brute skips families where this is 0,
    // so family F4 (index 3) adds nothing.
    for (size_t f = 0; f < members.size(); f++) {
      fams.push_back(std::make_unique<Testfamily>(members[f], "F" + std::to_string(f + 1)));
      fams.back()->sequentialbits();
      fams.back()->family->nqtl = FindNormalLoglik::phenotyped(fams.back()->family).size();
    }
    // Row 0 leans towards sharing, row 1 is uniform (no linkage), row 2
    // random.
    for (auto& t : fams) {
      const uint32_t n = t->family->numiv;
      std::vector<std::vector<double>> rows;
      std::vector<double> lean(n), flat(n, 1.0 / n), random(n);
      std::uniform_real_distribution<double> u(0, 1);
      for (uint32_t v = 0; v < n; v++) {
        // The weight falls with the number of set bits of v: 1 for v = 0, about 0.223 for one bit
        // and 0.050 for two.
        lean[v] = std::exp(-1.5 * __builtin_popcount(v));
        random[v] = u(rng);
      }
      normal(lean.data(), n);
      normal(random.data(), n);
      // The order lean, flat, random is the row order 0, 1, 2 used by feed and brute.
      dists.push_back({lean, flat, random});
    }
  }
  void TearDown() override {
    while (!Model::models.empty()) delete Model::models.back();
    Distribution::cleanup();
    Output::map = nullptr;
    delete options;
    options = saved;
  }

  // Hands every family's vectors to the analysis's distribution, as the
  // run driver does.
  void feed(Model* m) {
    // Clearing the families first lets a test feed more than one model without duplicates. Each
    // family is pushed before its three rows are handed over.
    Distribution* d = m->distribution;
    d->families.clear();
    d->reset(3);
    for (size_t f = 0; f < fams.size(); f++) {
      d->families.push_back(fams[f]->family);
      for (unsigned long r = 0; r < 3; r++) d->set(dists[f][r].data(), r);
    }
  }

  // log10 likelihood of every family at a row, directly.
  double brute(const Components& c, unsigned long row, bool condlik, bool pihat) {
    // Sums over families log10 of Σ p[v]·L(v), with L(v) the direct density given vector v. For
    // condlik this is divided by the mean of L over all vectors. With every L(v) equal, for
    // example no locus component, the ratio is exactly 1 and the family adds 0.
    double total = 0;
    for (size_t f = 0; f < fams.size(); f++) {
      const Testfamily& t = *fams[f];
      if (t.family->nqtl == 0) continue;
      const std::vector<double>& p = dists[f][row];
      if (pihat) {
        // pihatloglik returns a natural log, so dividing by ln 10 converts it to log10 like the
        // other branch.
        total += pihatloglik(t, p, c) / std::log(10.0);
        continue;
      }
      double num = 0, mean = 0;
      for (uint32_t v = 0; v < t.family->numiv; v++) {
        double l = std::exp(normaldensity::bruteloglik(t, v, c));
        num += p[v] * l;
        mean += l / t.family->numiv;
      }
      total += std::log10(condlik ? num / mean : num);
    }
    return total;
  }

  // The density with each phenotyped pair's expected sharing.
  double pihatloglik(const Testfamily& t, const std::vector<double>& p, const Components& c) {
    // q lists the indices of phenotyped persons, so the matrices below cover only those.
    std::vector<int> q;
    for (size_t i = 0; i < t.persons.size(); i++)
      if (t.persons[i]->qtl != M) q.push_back(static_cast<int>(i));
    size_t n = q.size();
    std::vector<std::vector<double>> p1(n, std::vector<double>(n)), p2 = p1;
    // p1 and p2 accumulate, over the row's distribution, the probability that each pair shares one
    // or two alleles. The expected proportion shared is p1/2 + p2.
    for (uint32_t v = 0; v < t.family->numiv; v++) {
      std::vector<int> pat, mat;
      testped::decode(t, v, true, pat, mat);
      for (size_t a = 0; a < n; a++)
        for (size_t b = 0; b < n; b++) {
          int s = normaldensity::sharing(pat, mat, q[a], q[b]);
          p1[a][b] += (s == 1) * p[v];
          p2[a][b] += (s == 2) * p[v];
        }
    }
    // Kinship coefficients scale the G component. A uses the expected proportion shared and D the
    // probability of sharing two.
    const Kinship& k = Kinship::of(t.family);
    std::vector<std::vector<double>> V(n, std::vector<double>(n));
    std::vector<double> y;
    // The diagonal is the total variance S + G + A + D. With the components used below, which sum
    // to 1, every diagonal entry is 1.
    for (size_t a = 0; a < n; a++) {
      y.push_back(t.persons[q[a]]->qtl);
      for (size_t b = 0; b < n; b++)
        V[a][b] = a == b ? c.S + c.G + c.A + c.D
                         : c.G * k.getkinship(q[a], q[b]) + c.A * (p1[a][b] / 2 + p2[a][b]) + c.D * p2[a][b];
    }
    return normaldensity::directloglik(V, y);
  }

  // fam selects the family table instead of the total table.
  std::string table(QTLmodel* m, bool fam) {
    std::ostringstream os;
    m->out(os, fam);
    return os.str();
  }
};

TEST_F(QTLanalysis, FamilyLikelihoodsAgainstDirectDensity) {
  for (bool pihat : {false, true}) {
    // The sixth argument switches to the expected-sharing density, matched by brute's last
    // argument.
    Varcompmodel* v = new Varcompmodel("mpt", true, true, true, -1, pihat, dir.file(pihat ? "p.mpt" : "v.mpt"), "");
    feed(v);
    v->initialize();
    std::vector<double> fam(fams.size());
    for (unsigned long r = 0; r < 3; r++) {
      const Components c{0.3, 0.2, 0.35, 0.15};
      EXPECT_NEAR(v->calculate(fam.data(), c.S, c.G, c.A, c.D, r), brute(c, r, false, pihat), 1e-10)
          << "pihat " << pihat << " row " << r;
      // Family F4 has no trait values, so its entry stays 0 rather than taking the log of an empty
      // density.
      EXPECT_EQ(fam[3], 0.0);  // no trait values: left out
    }
  }
  // D is 0 in the components below, so this density has no dominance term.
  Condlikmodel* c = new Condlikmodel("mpt", true, true, false, -1, dir.file("c.mpt"), "");
  feed(c);
  c->initialize();
  std::vector<double> fam(fams.size());
  for (unsigned long r = 0; r < 3; r++) {
    const Components comps{0.4, 0.25, 0.35, 0};
    EXPECT_NEAR(c->calculate(fam.data(), comps.S, comps.G, comps.A, comps.D, r), brute(comps, r, true, false), 1e-10);
    // Without a locus component every conditional family value is exactly 0.
    EXPECT_EQ(c->calculate(fam.data(), 0.6, 0.4, 0, 0, r), 0.0);
  }
}

// Without residual, sibs sharing both alleles have equal covariance and
// variance: the family is reported once and left out, never NaN.
TEST_F(QTLanalysis, NotPositiveDefiniteLeftOut) {
  // Each pair shares at least one allele under any vector here, so the A and D parts are the whole
  // variance.
  Varcompmodel* v = new Varcompmodel("mpt", true, true, true, -1, false, dir.file("v.mpt"), "");
  feed(v);
  v->initialize();
  std::vector<double> fam(fams.size());
  testing::internal::CaptureStderr();
  double total = v->calculate(fam.data(), 0, 0, 0.5, 0.5, 0);
  // Row 1 is evaluated too, so that the single-warning check below covers repeated calls.
  v->calculate(fam.data(), 0, 0, 0.5, 0.5, 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::isfinite(total));
  // The singular family F1 adds 0 to the family array.
  EXPECT_EQ(fam[0], 0.0);
  const std::string warning = "WARNING Covariance of the trait values of family F1 is not positive definite";
  ASSERT_NE(err.find(warning), std::string::npos) << err;
  // A second search from just past the first match must find nothing: the warning appears only
  // once.
  EXPECT_EQ(err.find(warning, err.find(warning) + 1), std::string::npos) << err;
}

// Maximum over a grid of (G, A) with step 0.005, S = 1 - G - A.
double gridmax(const std::function<double(double, double)>& f, double gfixed = -1) {
  // g starts at one step, not 0, unless gfixed pins it. For g = 0.5, a runs 0 to 0.495 and then
  // the edge value 0.5 − 1e-6 is tried.
  double best = -HUGE_VAL;
  const double step = 0.005;
  for (double g = (gfixed < 0 ? step : gfixed); g < 1; g += step) {
    for (double a = 0; g + a < 1 - 1e-9; a += step) best = std::max(best, f(g, a));
    best = std::max(best, f(g, 1 - g - 1e-6));  // the maximum may lie on the edge S = 0
    if (gfixed >= 0) break;
  }
  return best;
}

TEST_F(QTLanalysis, LODAgainstGridSearch) {
  // A fixed shared value is also passed to gridmax as gfixed, so the alternative searches A alone.
  struct Case {
    const char* what;
    bool condlik;
    double shared;  // -1: estimated
  };
  const Case cases[] = {{"varcomp", false, -1}, {"condlik", true, -1}, {"varcomp shared:0.3", false, 0.3}};
  for (const Case& k : cases) {
    QTLmodel* m;
    if (k.condlik)
      m = new Condlikmodel("mpt", k.shared < 0, true, false, k.shared, dir.file(std::string(k.what) + ".c"), "");
    else
      m = new Varcompmodel("mpt", k.shared < 0, true, false, k.shared, false, dir.file(std::string(k.what) + ".v"), "");
    feed(m);
    m->initialize();
    m->run();
    // The null fits S and G only, and its one value at row 0 is compared against every row. With a
    // fixed shared value it is a single evaluation.
    double null = k.shared < 0 ? gridmax([&](double g, double) { return brute({1 - g, g, 0, 0}, 0, k.condlik, false); }, -1)
                               : brute({1 - k.shared, k.shared, 0, 0}, 0, k.condlik, false);
    if (k.condlik) {
      // Without a locus component every L(v) is equal, so the conditional null is exactly 0.
      EXPECT_NEAR(null, 0.0, 1e-12);
    }
    for (unsigned long r = 0; r < 3; r++) {
      double alt = gridmax([&](double g, double a) { return brute({1 - g - a, g, a, 0}, r, k.condlik, false); },
                           k.shared);
      // 2e-3 allows for the 0.005 grid. The next check requires the model's maximum to be no worse
      // than the grid's beyond 1e-4.
      EXPECT_NEAR(m->lod[r], alt - null, 2e-3) << k.what << " row " << r;
      EXPECT_GE(m->lod[r], alt - null - 1e-4) << k.what << " row " << r;
      // The alternative contains the null model: up to the searches' precision.
      EXPECT_GE(m->lod[r], -1e-4) << k.what << " row " << r;
      // The family table adds up to the total.
      double sum = 0;
      // famlod is indexed by family, then row.
      for (size_t f = 0; f < fams.size(); f++) sum += m->famlod[f][r];
      EXPECT_NEAR(sum, m->lod[r], 1e-9) << k.what << " row " << r;
    }
    // The tables include the singular and empty families, so NaN would show up here.
    std::string tot = table(m, false), fam = table(m, true);
    EXPECT_EQ(tot.find("nan"), std::string::npos);
    EXPECT_EQ(fam.find("nan"), std::string::npos);
  }
}

TEST_F(QTLanalysis, TablesNamesAndLogLines) {
  // Empty file names give defaults: the point type is the suffix, -1 stands for an estimated
  // shared value, and the last digit follows the sixth argument. condlik names have no such digit,
  // and the family table adds an f prefix.
  Varcompmodel* v = new Varcompmodel("mpt", true, true, false, -1, false, "", "");
  EXPECT_EQ(v->totfile.name, "varcomp.-1.0.mpt");
  EXPECT_EQ(v->famfile.name, "fvarcomp.-1.0.mpt");
  Varcompmodel* w = new Varcompmodel("spt", false, true, true, 0.3, true, "", "");
  EXPECT_EQ(w->totfile.name, "varcomp.0.3.1.spt");
  Condlikmodel* c = new Condlikmodel("mpt", false, true, false, 0.25, "", "");
  EXPECT_EQ(c->totfile.name, "condlik.0.25.mpt");
  Condlikmodel* d = new Condlikmodel("mpt", true, true, false, -1, "", "");
  EXPECT_EQ(d->totfile.name, "condlik.-1.mpt");
  testing::internal::CaptureStderr();
  v->print();
  w->print();
  c->print();
  d->print();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "MODEL mpt varcomp shared:max admix varcomp.-1.0.mpt fvarcomp.-1.0.mpt\n"
            "MODEL spt varcomp shared:0.3 pihat varcomp.0.3.1.spt fvarcomp.0.3.1.spt\n"
            "MODEL condlik mpt shared:0.25 condlik.0.25.mpt fcondlik.0.25.mpt\n"
            "MODEL condlik mpt shared:max condlik.-1.mpt fcondlik.-1.mpt\n");
  // Header and one row of each table.
  feed(v);
  v->initialize();
  v->run();
  std::string tot = table(v, false);
  // The first row is location 0.000 at marker M1, formatted to the widths below.
  EXPECT_EQ(tot.substr(0, tot.find('\n')), "location    LOD     shared   additive   shrnull  marker");
  std::istringstream rows(tot);
  std::string header, row;
  std::getline(rows, header);
  std::getline(rows, row);
  char expect[200];
  std::snprintf(expect, sizeof expect, "  0.000 %8.4f %9.4f %9.4f %9.4f   M1", zerorule(v->lod[0], 4),
                zerorule(v->sharedest[0], 4), zerorule(v->additiveest[0], 4), zerorule(v->nullshared, 4));
  EXPECT_EQ(row, expect);
  std::string fam = table(v, true);
  EXPECT_EQ(fam.substr(0, fam.find('\n')), "familylocation    LOD    marker");
  // Family rows start with the family id, here F1.
  std::snprintf(expect, sizeof expect, "F1  0.000 %8.4f   M1\n", zerorule(v->famlod[0][0], 4));
  EXPECT_NE(fam.find(expect), std::string::npos) << fam;
}

TEST_F(QTLanalysis, OptionsErrors) {
  EXPECT_EXIT(new Varcompmodel("hpt", true, true, false, -1, false, "", ""), testing::ExitedWithCode(1),
              "ERROR Illegal point value hpt should be either mpt, spt or dpt on line 3 in options file");
  EXPECT_EXIT(new Condlikmodel("fpt", true, true, false, -1, "", ""), testing::ExitedWithCode(1),
              "ERROR Illegal point value fpt should be either mpt, spt or dpt on line 3");
  EXPECT_EXIT(new Varcompmodel("mpt", false, true, false, 1.0, false, "", ""), testing::ExitedWithCode(1),
              "ERROR Fixed shared variance component must be below 1 on line 3");
}

}  // namespace
