/*
 * Checks the allele-sharing analysis in its linear ("lin") and polynomial ("poly:k") forms against
 * numbers worked out independently from toy families. Most tests build an analysis with the
 * fixture's analysis(), feed a toy chromosome through chromosome(), run compute(), and compare
 * NPL, LOD, dhat, Zlr and information, per point and per family, with grid maxima or closed
 * formulas taken from expect(). Others check the printed tables and file names, the delta-bounds
 * and family-information files, and the sharing of estimates between linear models of equal
 * likelihood. The rest cover the entropy columns, the table left the same without family tables,
 * and unwritable companion files ending the run with exit code 1.
 */
#include "analyses/asmpoly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>
#include <vector>

#include "analyses/modelweight.h"
#include "distributions/entropy.h"
#include "distributions/scoredistmoments.h"
#include "options/options.h"

#include "tests/analyses/asmharness.h"

using namespace asmharness;

namespace {

// Adds to the shared fixture a factory that sets an analysis's weights and file names in one call.
class ASMpolyTest : public ASMfixture {
 protected:
  // An analysis of the toy calculator with its weights and files.
  std::unique_ptr<ASMpoly> analysis(const string& pt, const string& type, unsigned long degree, Modelweight* w,
                                    const string& name) {
    auto a = std::make_unique<ASMpoly>(calc, pt, type, degree);
    a->setweights(w);
    // An empty name makes setupfiles build a default name from the type, the score description,
    // the weight name and the point type, as the tests' name checks show.
    a->setupfiles(name, "");
    return a;
  }
};

// Scores 0..3 over four vectors: null mean 1.5, sd sqrt(1.25).
const std::vector<double> ramp = {0, 1, 2, 3};
// A uniform posterior has the null mean as its expectation, so a family given uniform4 at a point
// has z 0 there and adds nothing to NPL or LOD.
const std::vector<double> uniform4 = {0.25, 0.25, 0.25, 0.25};

// Three families of different shapes: the first cycles three posteriors over the five points, the
// second has eight vectors (three bits, scores of mean 1 and sd sqrt(1.75)), and the third leans
// to low scores, so its z is negative.
std::vector<Toy> mixedfamilies() {
  return {
      {ramp, {{0, 0, 0.2, 0.8}, {0.1, 0.1, 0.3, 0.5}, uniform4}},
      {{0, 0, 1, 4, 1, 0, 2, 0}, {{0, 0, 0, 0.5, 0, 0, 0.5, 0}, {0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125}}},
      {ramp, {{0.7, 0.3, 0, 0}, {0.25, 0.5, 0.25, 0}}},
  };
}

TEST_F(ASMpolyTest, LinearModelAgainstBruteForce) {
  std::vector<Toy> toys = mixedfamilies();
  Expected e = expect(toys);
  // Equal weights and an empty name, so the default file names are tested at the end.
  auto a = analysis("mpt", "lin", 1, new Modelweightequal, "");
  chromosome(toys);
  compute(*a);
  const size_t nf = e.z.size();
  ASSERT_EQ(a->nfam(), nf);
  // Equal raw weights all normalise to 1.
  const std::vector<double> w = normalised(std::vector<double>(nf, 1.0));
  // Each family needs 1 + d w z > 0 for every z in [zmin, zmax], so d > -1/(w zmax) and d < -1/(w
  // zmin); with ramp (zmin = -1.342) and the second family (zmax = 3/1.3229 = 2.268) this gives
  // lower -0.441 and upper 0.745.
  double lower = -99.9, upper = 99.9;
  for (size_t f = 0; f < nf; f++) {
    lower = std::max(lower, -1 / (w[f] * e.zmax[f]));
    upper = std::min(upper, -1 / (w[f] * e.zmin[f]));
  }
  for (unsigned long p = 0; p < map.npos; p++) {
    double total = 0, ss = 0;
    for (size_t f = 0; f < nf; f++) {
      // The per-family NPL is the family's weighted posterior mean of z.
      EXPECT_NEAR(a->famnpl[f][p], w[f] * e.z[f][p], 1e-12);
      total += w[f] * e.z[f][p];
      ss += w[f] * w[f];
    }
    // The total NPL divides the weighted sum by the root of the summed squared weights, here sum z
    // / sqrt(3).
    EXPECT_NEAR(a->npl[p], total / std::sqrt(ss), 1e-12) << p;
    auto loglik = [&](double d) {
      double s = 0;
      for (size_t f = 0; f < nf; f++) s += std::log(1 + d * w[f] * e.z[f][p]);
      return s;
    };
    double dbest, lbest;
    // gridmax starts at d = 0, where the log-likelihood is 0, so lbest is never negative; the 1e-5
    // grid only locates the maximum roughly, hence the looser tolerance on dhat than on LOD.
    gridmax(loglik, lower, upper, 1e-5, dbest, lbest);
    EXPECT_NEAR(a->lod[p], lbest / std::log(10.0), 1e-6) << p;
    EXPECT_NEAR(a->dhat[p], dbest, 5e-3) << p;
    EXPECT_GE(a->dhat[p], lower);
    EXPECT_LE(a->dhat[p], upper);
    // Zlr is sqrt(2 ln10 LOD) with the sign of dhat.
    double zlr = std::sqrt(2 * std::log(10.0) * a->lod[p]);
    EXPECT_DOUBLE_EQ(a->zlr[p], a->dhat[p] < 0 ? -zlr : zlr);
    for (size_t f = 0; f < nf; f++) {
      // Each family LOD is its own term of the log-likelihood at dhat, in base 10.
      EXPECT_NEAR(a->famlod[f][p], std::log10(1 + a->dhat[p] * w[f] * e.z[f][p]), 1e-12);
      // The family information is 1 minus the posterior variance of z (E[z^2] - E[z]^2), z having
      // variance 1 under the null.
      EXPECT_NEAR(a->familyinfo[f][p], 1 - (e.z2[f][p] - e.z[f][p] * e.z[f][p]), 1e-12);
    }
  }
  // The default name joins the type and the score description directly.
  EXPECT_EQ(a->totfile.name, "lin" + calc->describe() + ".equal.mpt");
  EXPECT_EQ(a->infofile.name, "ilin" + calc->describe() + ".equal.mpt");
}

// Families of one weight and mean share a logarithm; the sum is still
// taken family by family in order, so it is the plain sum to the last bit.
TEST_F(ASMpolyTest, LinearLikelihoodSharesTermsAndKeepsTheFamilyOrder) {
  const std::vector<Toy> three = mixedfamilies();
  std::vector<Toy> toys;
  // Copies of the three families (three, two and four of them), so identical families must
  // collapse into at most three weighted terms.
  for (int k : {0, 1, 2, 0, 2, 0, 1, 2, 2}) toys.push_back(three[k]);
  auto a = analysis("mpt", "lin", 1, new Modelweightequal, "");
  chromosome(toys);
  compute(*a);
  // f_lin is static and takes only delta and the point, so polycaller must name the analysis it
  // reads.
  polycaller = a.get();
  for (unsigned long p = 0; p < map.npos; p++) {
    a->gatherlinear(p);
    ASSERT_EQ(a->linpoint, p);
    EXPECT_LE(a->linweight.size(), 3u) << "one term per distinct family";
    EXPECT_GE(a->linpair.size(), 2 * a->linweight.size()) << "each contributing family comes twice or more";
    // The weight row used at p; the sum below takes its weights from the same row.
    const unsigned long r = a->row(p);
    for (double d : {-0.7, -0.01, 0.0, 0.3, 1.9}) {
      double plain = 0;
      for (unsigned long f = 0; f < a->nfam(); f++) {
        const double z = a->postmoments(f, p)[0];
        // Constant-score families and families with z 0 add nothing, as the analysis skips them.
        if (a->constantscore(r, f) || z == 0) continue;
        const double num = 1.0 + d * a->famweight[r][f] * z;
        // A non-positive argument counts as -infinity instead of letting log give NaN.
        plain += num > 0 ? std::log(num) : -std::numeric_limits<double>::infinity();
      }
      // Exact equality: grouping terms must not change the order of the additions.
      EXPECT_EQ(ASMpoly::f_lin(d, p), plain) << p << " " << d;
    }
  }
}

// A later linear model whose weights and moments are those of one already
// maximised (here the same score) takes its estimates, also once the first
// has written its tables; one of other weights maximises its own.
TEST_F(ASMpolyTest, EqualLikelihoodsShareTheirEstimates) {
  const std::vector<Toy> toys = mixedfamilies();
  auto first = analysis("mpt", "lin", 1, new Modelweightequal, "first.mpt");
  chromosome(toys);
  compute(*first);
  const std::vector<double> dhat = first->dhat, lod = first->lod;
  // After cleanup the first model's estimates stay available for later models to take.
  first->cleanup();
  // Marked, the first model's estimates show which ones a later one takes.
  for (double& d : first->rawdhat) d += 1000;
  auto same = analysis("mpt", "lin", 1, new Modelweightequal, "same.mpt");
  compute(*same);
  // Weights 1, 3, 1 change the likelihood, so this model must maximise its own.
  dir.write("w.txt", "F1 1\nF2 3\nF3 1\n");
  auto other = analysis("mpt", "lin", 1, new Modelweightfile(dir.path() + "/w.txt"), "other.mpt");
  compute(*other);
  // Alone, the third maximises the same.
  first->beforechromosome();
  same->beforechromosome();
  auto alone = analysis("mpt", "lin", 1, new Modelweightfile(dir.path() + "/w.txt"), "alone.mpt");
  compute(*alone);
  for (unsigned long p = 0; p < map.npos; p++) {
    EXPECT_EQ(same->dhat[p], dhat[p] + 1000) << p;
    EXPECT_EQ(same->lod[p], lod[p]) << p;
    EXPECT_EQ(other->dhat[p], alone->dhat[p]) << p;
    EXPECT_EQ(other->lod[p], alone->lod[p]) << p;
    // The model with other weights must not have taken the marked estimates.
    EXPECT_NE(other->dhat[p], dhat[p] + 1000) << p;
  }
}

TEST_F(ASMpolyTest, PowerWeightsAndDeltaBoundsFile) {
  std::vector<Toy> toys = mixedfamilies();
  Expected e = expect(toys);
  // The bounds file must be open before compute so the linear bounds are written into it.
  options->deltabounds.setname("bounds.txt");
  options->deltabounds.open();
  auto a = analysis("mpt", "lin", 1, new Modelweightpower(1), "npl.mpt");
  chromosome(toys);
  compute(*a);
  const size_t nf = e.z.size();
  // Power 1 makes the weights the null sds normalised: sds 1.118, 1.323, 1.118 have root mean
  // square 1.190, giving weights 0.939, 1.111, 0.939.
  const std::vector<double> w = normalised(e.sd);
  double lower = -99.9, upper = 99.9;
  for (size_t f = 0; f < nf; f++) {
    EXPECT_NEAR(a->famweight[0][f], w[f], 1e-12);
    lower = std::max(lower, -1 / (w[f] * e.zmax[f]));
    upper = std::min(upper, -1 / (w[f] * e.zmin[f]));
  }
  double l, u;
  // linearbounds must give the same limits as the zmin/zmax rule above.
  a->linearbounds(l, u);
  EXPECT_NEAR(l, lower, 1e-12);
  EXPECT_NEAR(u, upper, 1e-12);
  for (unsigned long p = 0; p < map.npos; p++) {
    double total = 0, ss = 0;
    for (size_t f = 0; f < nf; f++) {
      total += w[f] * e.z[f][p];
      ss += w[f] * w[f];
    }
    EXPECT_NEAR(a->npl[p], total / std::sqrt(ss), 1e-12);
    double dbest, lbest;
    gridmax(
        [&](double d) {
          double s = 0;
          for (size_t f = 0; f < nf; f++) s += std::log(1 + d * w[f] * e.z[f][p]);
          return s;
        },
        lower, upper, 1e-5, dbest, lbest);
    EXPECT_NEAR(a->lod[p], lbest / std::log(10.0), 1e-6) << p;
  }
  // Closing the file flushes it before it is read back.
  options->deltabounds.close();
  char want[200];
  // One line: the score description, a tab and a blank, then both bounds to 12 decimals.
  std::snprintf(want, sizeof want, "%s\t %13.12f %13.12f\n", calc->describe().c_str(), lower, upper);
  EXPECT_EQ(dir.read("bounds.txt"), want);
}

TEST_F(ASMpolyTest, BoundBindsWhenEveryFamilySharesMost) {
  // Every family's posterior sits on its highest score: the likelihood
  // still rises at the upper bound, which is where delta stops.
  std::vector<Toy> toys = {{ramp, {{0, 0, 0, 1}}}, {{0, 0, 0, 2}, {{0, 0, 0, 1}}}};
  Expected e = expect(toys);
  auto a = analysis("mpt", "lin", 1, new Modelweightequal, "");
  chromosome(toys);
  compute(*a);
  // Ramp gives upper 1/1.342 = 0.745, the second family (sd 0.866, zmin -0.577) 1.732; both z are
  // positive, so the likelihood keeps rising until the smaller bound, 0.745.
  double upper = std::min(-1 / e.zmin[0], -1 / e.zmin[1]);
  for (unsigned long p = 0; p < map.npos; p++) {
    EXPECT_NEAR(a->dhat[p], upper, 1e-12);
    double ll = std::log(1 + upper * e.z[0][p]) + std::log(1 + upper * e.z[1][p]);
    EXPECT_NEAR(a->lod[p], ll / std::log(10.0), 1e-9);
  }
}

TEST_F(ASMpolyTest, NegativeDeltaSignsTheFamilyColumns) {
  // Less sharing than expected everywhere: dhat < 0, the Zlr and every
  // family's LOD are negative; a family of weight 0 (missing from the
  // weight file) shows its unweighted contribution 0 as its NPL.
  dir.write("w.txt", "F1 1\nF2 2\n");
  std::vector<Toy> toys = {{ramp, {{0.6, 0.4, 0, 0}}}, {ramp, {{0.3, 0.3, 0.2, 0.2}}}, {ramp, {{1, 0, 0, 0}}}};
  Expected e = expect(toys);
  // A family table (file name prefixed by f) is written only with famfiles 1.
  options->famfiles = 1;
  // Stderr is captured only to keep the run's messages out of the test log.
  testing::internal::CaptureStderr();
  auto a = analysis("mpt", "lin", 1, new Modelweightfile(dir.path() + "/w.txt"), "neg.mpt");
  chromosome(toys);
  compute(*a);
  a->Output::output();
  testing::internal::GetCapturedStderr();
  // Weights 1, 2, 0 have root mean square sqrt(5/3), so they normalise to 0.775, 1.549, 0.
  const std::vector<double> w = normalised({1, 2, 0});
  std::vector<std::string> fam = splitlines(dir.read("fneg.mpt"));
  // A header and then one block of npos lines per family, families in order.
  ASSERT_EQ(fam.size(), 1 + 3 * map.npos);
  for (unsigned long p = 0; p < map.npos; p++) {
    ASSERT_LT(a->dhat[p], 0);
    EXPECT_LT(a->zlr[p], 0);
    for (size_t f = 0; f < 3; f++) {
      std::vector<double> v = numbers(fam[1 + f * map.npos + p]);
      ASSERT_EQ(v.size(), 5u);  // location, LOD, NPL, Zlr, info
      double lodf = std::log10(1 + a->dhat[p] * w[f] * e.z[f][p]);
      // With dhat < 0 the family LOD is printed negated; 5.01e-5 allows for rounding to four
      // decimals.
      EXPECT_NEAR(v[1], -lodf, 5.01e-5);
      // The family NPL column shows the unweighted z, or 0 for a family of weight 0.
      EXPECT_NEAR(v[2], w[f] == 0 ? 0.0 : e.z[f][p], 5.01e-5);
      double zf = std::sqrt(2 * std::log(10.0) * std::fabs(lodf));
      EXPECT_NEAR(v[3], -lodf < 0 ? -zf : zf, 5.01e-5);
    }
  }
  std::vector<std::string> tot = splitlines(dir.read("neg.mpt"));
  ASSERT_EQ(tot.size(), 1 + map.npos);
  for (unsigned long p = 0; p < map.npos; p++) {
    std::vector<double> v = numbers(tot[1 + p]);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_NEAR(v[0], map.position[0][p], 5e-4);
    EXPECT_NEAR(v[1], a->lod[p], 5.01e-5);
    EXPECT_NEAR(v[2], a->dhat[p], 5.01e-5);
    // The total NPL leaves out F3, whose weight is 0.
    double total = w[0] * e.z[0][p] + w[1] * e.z[1][p];
    EXPECT_NEAR(v[3], total / std::sqrt(w[0] * w[0] + w[1] * w[1]), 5.01e-5);
    EXPECT_NEAR(v[4], a->zlr[p], 5.01e-5);
  }
}

TEST_F(ASMpolyTest, EveryWeightZeroGivesZeroStatistics) {
  // F3 is not listed, so every family has weight 0.
  dir.write("w.txt", "F1 0 F2 0");
  std::vector<Toy> toys = mixedfamilies();
  auto a = analysis("mpt", "lin", 1, new Modelweightfile(dir.path() + "/w.txt"), "zero.mpt");
  chromosome(toys);
  testing::internal::CaptureStderr();
  compute(*a);
  a->Output::output();
  testing::internal::GetCapturedStderr();
  for (unsigned long p = 0; p < map.npos; p++) {
    EXPECT_EQ(a->npl[p], 0.0);
    EXPECT_EQ(a->lod[p], 0.0);
    EXPECT_EQ(a->dhat[p], 0.0);
    EXPECT_EQ(a->zlr[p], 0.0);
  }
  std::string t = dir.read("zero.mpt");
  EXPECT_EQ(t.find("nan"), std::string::npos);
  EXPECT_EQ(t.find("inf"), std::string::npos);
  // The four statistic columns all print as zeros, with no NaN or infinity.
  EXPECT_NE(t.find("   0.0000   0.0000   0.0000   0.0000   "), std::string::npos);
}

TEST_F(ASMpolyTest, FamilyWhoseScoreCannotVary) {
  // The second family scores 2 on every vector: null sd 0, NPL 0, no
  // likelihood contribution, no bound, zmin and zmax 0 in the information
  // file.
  options->faminfo = true;
  std::vector<Toy> toys = {{ramp, {{0, 0, 0.2, 0.8}}}, {{2, 2, 2, 2}, {{0, 0, 0, 1}}}};
  Expected e = expect(toys);
  // The same checks hold for the linear type and for a degree-3 polynomial.
  for (const char* type : {"lin", "poly:3"}) {
    ASMpoly a(calc, "mpt", type, type[0] == 'l' ? 1 : 3);
    a.setweights(new Modelweightequal);
    a.setupfiles(std::string(type) + ".mpt", "");
    chromosome(toys);
    compute(a);
    double l, u;
    a.linearbounds(l, u);
    // Equal raw weights normalise to 1.
    EXPECT_NEAR(l, -1 / e.zmax[0], 1e-12);
    EXPECT_NEAR(u, -1 / e.zmin[0], 1e-12);
    for (unsigned long p = 0; p < map.npos; p++) {
      EXPECT_EQ(a.famnpl[1][p], 0.0);
      EXPECT_EQ(a.famlod[1][p], 0.0);
      // F2 still counts in the denominator: weights 1 and 1 give sqrt(2); with z = 1.163 at the
      // first point NPL is 0.822.
      EXPECT_NEAR(a.npl[p], e.z[0][p] / std::sqrt(2.0), 1e-12);
      EXPECT_TRUE(std::isfinite(a.lod[p]));
      EXPECT_TRUE(std::isfinite(a.info[p]));
    }
    // The information file holds the weight name, a header, and per family its weight, zmin and
    // zmax; its name is the table name prefixed by i.
    a.printfaminfo();
    std::ostringstream want;
    want << "equal\nFamily\tweight\tzmin\tzmax\n"
         << "F1\t1\t" << e.zmin[0] << '\t' << e.zmax[0] << "\nF2\t1\t0\t0\n";
    EXPECT_EQ(dir.read("i" + std::string(type) + ".mpt"), want.str());
    // Cleanup before the next loop pass reuses the fixture's calculator and files.
    a.cleanup();
  }
}

TEST_F(ASMpolyTest, PolynomialModelAgainstBruteForce) {
  std::vector<Toy> toys = mixedfamilies();
  Expected e = expect(toys);
  auto a = analysis("mpt", "poly:2", 2, new Modelweightequal, "");
  chromosome(toys);
  compute(*a);
  const size_t nf = e.z.size();
  const std::vector<double> w = normalised(std::vector<double>(nf, 1.0));
  for (unsigned long p = 0; p < map.npos; p++) {
    // (1 + a E[Z] + a^2/2 E[Z^2]) / (1 + a^2/2), a = delta w: E0[Z] = 0, E0[Z^2] = 1.
    auto loglik = [&](double d) {
      double s = 0;
      for (size_t f = 0; f < nf; f++) {
        double x = d * w[f];
        s += std::log((1 + x * e.z[f][p] + x * x / 2 * e.z2[f][p]) / (1 + x * x / 2));
      }
      return s;
    };
    double dbest, lbest;
    // No linear bounds limit the degree-2 search, so the grid spans [-30, 30].
    gridmax(loglik, -30, 30, 1e-4, dbest, lbest);
    EXPECT_NEAR(a->lod[p], lbest / std::log(10.0), 1e-6) << p;
    EXPECT_NEAR(a->dhat[p], dbest, 1e-2) << p;
    // Expected information at dhat: sum of a T / B - ln B over the families.
    double t = 0;
    for (size_t f = 0; f < nf; f++) {
      double x = a->dhat[p] * w[f], b = 1 + x * x / 2;
      t += x * x / b - std::log(b);
    }
    // A near-zero denominator gives information 0 and no division.
    EXPECT_NEAR(a->info[p], std::fabs(t) < 1e-8 ? 0.0 : a->lod[p] * std::log(10.0) / t, 1e-9) << p;
  }
  EXPECT_EQ(a->totfile.name, "poly:2" + calc->describe() + ".equal.mpt");
}

TEST_F(ASMpolyTest, PolynomialModelMayLeaveItsStartInterval) {
  // Posterior on the highest score of a 0/1 score with mean 1/16 (z^2 = 15):
  // the degree-2 ratio (1 + d z + d^2 z^2/2) / (1 + d^2/2) is largest where
  // d^2 z/2 - d (z^2 - 1) - z = 0, beyond 5.
  std::vector<double> s(16, 0.0);
  s[15] = 1;
  std::vector<double> post(16, 0.0);
  post[15] = 1;
  std::vector<Toy> toys = {{s, {post}}};
  Expected e = expect(toys);
  auto a = analysis("mpt", "poly:2", 2, new Modelweightequal, "");
  chromosome(toys);
  compute(*a);
  const double z = e.z[0][0];
  EXPECT_NEAR(z * z, 15, 1e-9);
  // The larger root of the quadratic above: (14 + sqrt(196 + 30)) / 3.873 = 7.50.
  const double best = ((z * z - 1) + std::sqrt((z * z - 1) * (z * z - 1) + 2 * z * z)) / z;
  EXPECT_GT(best, 5);
  EXPECT_NEAR(a->dhat[0], best, 0.02);
  EXPECT_NEAR(a->lod[0], std::log10((1 + best * z + best * best * z * z / 2) / (1 + best * best / 2)), 1e-6);
}

TEST_F(ASMpolyTest, NullVaryingAlongTheMap) {
  // Pseudoautosomal data: each point has its own null mean and sd, so its
  // own power weights and NPL denominator.
  Distribution::nullconstant = false;
  auto a = analysis("mpt", "lin", 1, new Modelweightpower(1), "");
  auto t1 = std::make_unique<Testfamily>(
      std::vector<Memberline>{{0, -1, -1, true}, {1, -1, -1, false}, {0, 0, 1, true}, {1, 0, 1, false}}, "A");
  auto t2 = std::make_unique<Testfamily>(
      std::vector<Memberline>{{0, -1, -1, true}, {1, -1, -1, false}, {0, 0, 1, true}, {1, 0, 1, false}}, "B");
  t1->setbits(2);
  t2->setbits(2);
  // The families are linked only while Calc::reset sizes its storage from the list.
  t1->family->next = t2->family;
  Calc::reset(t1->family, 4);
  t1->family->next = nullptr;
  Distribution::reset(map);
  // Feeding the distribution directly lets each point take its own null through nextfam.
  Scoredistmoments* d = static_cast<Scoredistmoments*>(a->distribution);
  std::vector<std::vector<double>> nulls = {uniform4, {0.5, 0, 0, 0.5}, {0.1, 0.2, 0.3, 0.4},
                                            {0.4, 0.3, 0.2, 0.1}, uniform4};
  std::vector<double> post = {0, 0.2, 0.3, 0.5};
  std::vector<std::vector<double>> scores = {ramp, {0, 0, 1, 3}};
  for (int f = 0; f < 2; f++) {
    calc->given = scores[f];
    Calc::calculate((f == 0 ? t1 : t2)->family);
    d->families.push_back((f == 0 ? t1 : t2)->family);
    d->inactive = 0;
    // Every point's null must reach the family before its posteriors are set.
    for (unsigned long p = 0; p < map.npos; p++) d->nextfam(p, nulls[p].data());
    for (unsigned long p = 0; p < map.npos; p++) d->set(post.data(), p);
  }
  compute(*a);
  ASSERT_EQ(a->nullsd.size(), map.npos);
  for (unsigned long p = 0; p < map.npos; p++) {
    std::vector<double> sd, z;
    for (int f = 0; f < 2; f++) {
      double m = 0, m2 = 0;
      for (int j = 0; j < 4; j++) {
        m += nulls[p][j] * scores[f][j];
        m2 += nulls[p][j] * scores[f][j] * scores[f][j];
      }
      // At p = 0 (uniform null) family A has sd 1.118, B (mean 1, second moment 2.5) sd 1.225; at
      // p = 1 both have sd 1.5, so equal weights.
      double s = std::sqrt(m2 - m * m);
      double zz = 0;
      for (int j = 0; j < 4; j++) zz += post[j] * (scores[f][j] - m) / s;
      sd.push_back(s);
      z.push_back(zz);
    }
    std::vector<double> w = normalised(sd);
    EXPECT_NEAR(a->famweight[p][0], w[0], 1e-12);
    EXPECT_NEAR(a->npl[p], (w[0] * z[0] + w[1] * z[1]) / std::sqrt(w[0] * w[0] + w[1] * w[1]), 1e-12);
  }
}

TEST_F(ASMpolyTest, TableLayout) {
  // The analysis's columns as the tables print them, from values set here.
  ASMpoly a(calc, "mpt", "lin", 1);
  a.setweights(new Modelweightequal);
  std::vector<Toy> toys = {{ramp, {uniform4}}, {ramp, {uniform4}}};
  chromosome(toys);
  a.initialize();
  // F2 gets weight 0 to show its NPL printed undivided.
  a.famweight[0] = {1.0, 0.0};
  for (unsigned long p = 0; p < map.npos; p++) {
    a.lod[p] = 1.23456;
    a.dhat[p] = -0.5;
    // A value that rounds to zero prints as 0.0000 with no minus sign.
    a.npl[p] = -0.00004;
    a.zlr[p] = -2.5;
    a.info[p] = 0.5;
    a.famlod[0][p] = 0.1;
    a.famlod[1][p] = -0.2;
    a.famnpl[0][p] = 1.5;
    a.famnpl[1][p] = 0.25;
    a.familyinfo[0][p] = 0.75;
    a.familyinfo[1][p] = -99;
  }
  // Clearing M2's marker step drops the 10.000 line from both tables.
  map.markerstep[1] = false;
  std::ostringstream tot, fam;
  a.out(tot, false);
  a.out(fam, true);
  EXPECT_EQ(tot.str(),
            "location     LOD     dhat      NPL      Zlr     marker\n"
            "  0.000    1.2346  -0.5000   0.0000  -2.5000   M1\n"
            "  5.000    1.2346  -0.5000   0.0000  -2.5000   -\n"
            " 15.000    1.2346  -0.5000   0.0000  -2.5000   -\n"
            " 20.000    1.2346  -0.5000   0.0000  -2.5000   M3\n");
  std::vector<std::string> f = splitlines(fam.str());
  // A header and two blocks of four lines.
  ASSERT_EQ(f.size(), 9u);
  EXPECT_EQ(f[0], "family   location     LOD      NPL      Zlr     info    marker");
  // Family LOD negated with dhat < 0; Zlr carries the LOD's sign; NPL divided
  // by the weight unless it is 0.
  double z1 = std::sqrt(2 * std::log(10.0) * 0.1), z2 = std::sqrt(2 * std::log(10.0) * 0.2);
  char want[200];
  std::snprintf(want, sizeof want, "F1         0.000   -0.1000   1.5000 %8.4f   0.7500   M1", -z1);
  EXPECT_EQ(f[1], want);
  std::snprintf(want, sizeof want, "F2        20.000    0.2000   0.2500 %8.4f -99.0000   M3", z2);
  EXPECT_EQ(f[8], want);

  // Exact p-value columns, information and entropy columns in the header.
  a.nplexactp = a.lodexactp = true;
  a.type = "poly:2";
  a.nplpvalue.assign(map.npos, 0.0005);
  a.lodpvalue.assign(map.npos, 0.001);
  a.nplpvalue[4] = 0.002;
  a.lodpvalue[4] = 0;
  std::ostringstream both;
  a.out(both, false);
  std::vector<std::string> b = splitlines(both.str());
  EXPECT_EQ(b[0], "location     LOD     dhat      NPL      Zlr  nplexactp lodexactp    info    marker");
  // These p-values print in exponent form and the fourth point's in fixed form, as the two lines
  // show.
  EXPECT_EQ(b[1], "  0.000    1.2346  -0.5000   0.0000  -2.5000  5.00e-04  1.00e-03   0.5000   M1");
  EXPECT_EQ(b[4], " 20.000    1.2346  -0.5000   0.0000  -2.5000  0.002000  0.000000   0.5000   M3");
  a.cleanup();
}

TEST_F(ASMpolyTest, EntropyColumnsFindEachFamily) {
  // The information content takes every family with bits, the score
  // distribution only those with two affected members: indices differ.
  options->entropy = true;
  // The information content for point type mpt.
  Entropy* ent = Entropy::getentropy("mpt");
  auto a = analysis("mpt", "lin", 1, new Modelweightequal, "ent.mpt");
  // The first toy has one affected member, so only the entropy counts it.
  std::vector<Toy> toys = {{ramp, {uniform4}, false}, {ramp, {{1, 0, 0, 0}}}, {ramp, {{0.5, 0.5, 0, 0}}}};
  chromosome(toys);
  ASSERT_EQ(ent->nfam(), 3u);
  ASSERT_EQ(a->nfam(), 2u);
  options->famfiles = 1;
  a->output();
  std::vector<std::string> tot = splitlines(dir.read("ent.mpt"));
  EXPECT_EQ(tot[0], "location     LOD     dhat      NPL      Zlr    entropy   marker");
  // Bits 2 each: values 0, 1 and 0.5 average to 0.5.
  EXPECT_NEAR(numbers(tot[1]).back(), 0.5, 1e-12);
  std::vector<std::string> fam = splitlines(dir.read("fent.mpt"));
  EXPECT_EQ(fam[0], "family   location     LOD      NPL      Zlr     info   entropy   marker");
  // The first family row is the second toy (posterior on one vector), so the entropy column must
  // be found by family, not by the analysis's index.
  EXPECT_EQ(numbers(fam[1]).back(), 1.0);
  EXPECT_EQ(numbers(fam[1 + map.npos]).back(), 0.5);
}

// Without a family table the run keeps neither the family x point tables
// nor, for "lin", the posterior variance: the total table is the same to
// the byte as with one.
TEST_F(ASMpolyTest, TotalTableTheSameWithoutFamilyTable) {
  for (auto [type, degree] : {std::pair<const char*, unsigned long>{"lin", 1}, {"poly:2", 2}}) {
    const std::string name = "t" + std::to_string(degree) + ".mpt";
    auto a = analysis("mpt", type, degree, new Modelweightequal, name);
    auto* moments = static_cast<Scoredistmoments*>(a->distribution);
    std::string without;
    // famfiles 2 writes no family table, 1 writes one; the total table from the first pass is kept
    // for comparison.
    for (int famfiles : {2, 1}) {
      options->famfiles = famfiles;
      Scoredist::resetdegrees();
      // The moment width is recomputed from the options before each chromosome.
      Model::preparemodels();
      chromosome(mixedfamilies());
      // Two moments are kept only for the family table; otherwise only as many as the degree.
      EXPECT_EQ(moments->width(), famfiles == 1 ? 2 : degree) << type;
      a->output();
      EXPECT_EQ(dir.exists("f" + name), famfiles == 1) << type;
      if (famfiles == 2) without = dir.read(name);
    }
    // The total table must match byte for byte.
    EXPECT_EQ(dir.read(name), without) << type;
    EXPECT_GT(without.size(), 100u) << type;
  }
}

TEST_F(ASMpolyTest, LogLineAndFileNames) {
  options->faminfo = true;
  options->famfiles = 0;
  ASMpoly a(calc, "spt", "lin", 1);
  a.setweights(new Modelweightpower(0.5));
  // The results folder must exist for the files to open.
  ASSERT_EQ(mkdir((dir.path() + "/res").c_str(), 0755), 0);
  a.setupfiles("res/npl.spt", "");
  testing::internal::CaptureStderr();
  // print writes one MODEL line to stderr: point type, type, score, weight name, total file, then
  // the information file (faminfo) or the family file (famfiles 1).
  a.print();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "MODEL spt lin " + calc->describe() + " power:0.50 res/npl.spt res/inpl.spt\n");
  // The prefix goes on the file name, after the folder.
  EXPECT_EQ(a.famfile.name, "res/fnpl.spt");
  options->famfiles = 1;
  options->faminfo = false;
  testing::internal::CaptureStderr();
  a.print();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "MODEL spt lin " + calc->describe() + " power:0.50 res/npl.spt res/fnpl.spt\n");
}

TEST_F(ASMpolyTest, ScoreDescriptionBlanksBecomeDots) {
  std::string s = "ps 1.00 0.50 0.00";
  spacetodot(s);
  EXPECT_EQ(s, "ps.1.00.0.50.0.00");
  // This score's description holds blanks, which the file name turns into dots.
  Calcscore* ps = Calcparentspecificscore::getcalcparentspecificscore("ps", 1, 0.5, 0);
  ASMpoly a(ps, "dpt", "lin", 1);
  a.setweights(new Modelweightequal);
  a.setupfiles("", "");
  std::string d = ps->describe();
  spacetodot(d);
  EXPECT_NE(d.find('.'), std::string::npos);
  EXPECT_EQ(a.totfile.name, "lin" + d + ".equal.dpt");
  Calcscore* pairs = Calcqualitativescore::getcalcqualitativescore("pairs");
  ASMpoly b(pairs, "mpt", "lin", 1);
  b.setweights(new Modelweightequal);
  b.setupfiles("", "");
  EXPECT_EQ(b.totfile.name, "linpairs.equal.mpt");
  // The fixture clears the model list, so only these two analyses are registered.
  EXPECT_EQ(Model::models.size(), 2u);
  // The score distribution reports degree 2 even for the linear type.
  EXPECT_EQ(static_cast<Scoredist*>(a.distribution)->degree, 2u);
}

}  // namespace

namespace {

TEST_F(ASMpolyTest, TruncatedSeriesBelowZeroIsNoLikelihood) {
  // A skewed score (one vector of 16 scores high) with the posterior on the
  // low scores: the degree-3 series turns negative for large |delta|, where
  // the search may go; every statistic stays a number.
  std::vector<double> s(16, 0.0);
  s[15] = 4;
  std::vector<double> low(16, 1.0 / 15);
  low[15] = 0;
  // Two equal families with a score high on one vector in 16 and posteriors on the low vectors.
  auto a = analysis("mpt", "poly:3", 3, new Modelweightequal, "skew.mpt");
  chromosome({{s, {low}}, {s, {low}}});
  compute(*a);
  for (unsigned long p = 0; p < map.npos; p++) {
    EXPECT_TRUE(std::isfinite(a->lod[p]));
    EXPECT_TRUE(std::isfinite(a->dhat[p]));
    EXPECT_TRUE(std::isfinite(a->info[p]));
    // LOD stays non-negative, as delta 0 gives 0.
    EXPECT_GE(a->lod[p], 0.0);
  }
  // A delta where the posterior series is negative has no likelihood.
  const double z1 = a->postmoments(0, 0)[0], z2 = a->postmoments(0, 0)[1], z3 = a->postmoments(0, 0)[2];
  double d = -1;
  while (1 + d * z1 + d * d / 2 * z2 + d * d * d / 6 * z3 > 0 && d > -1e6) d *= 2;
  polycaller = a.get();
  EXPECT_EQ(ASMpoly::f_lin(d / std::sqrt(1.0), 0), -std::numeric_limits<double>::infinity());
  a->Output::output();
  std::string t = dir.read("skew.mpt");
  // The header holds the word info, which contains "inf", so it is skipped.
  t = t.substr(t.find('\n'));  // the header holds the word info
  EXPECT_EQ(t.find("nan"), std::string::npos) << t;
  EXPECT_EQ(t.find("inf"), std::string::npos) << t;
}

using ASMpolyDeathTest = ASMpolyTest;

TEST_F(ASMpolyDeathTest, CompanionFilesThatCannotBeWrittenStopTheRun) {
  std::vector<Toy> toys = mixedfamilies();
  auto a = analysis("mpt", "lin", 1, new Modelweightequal, "t.mpt");
  chromosome(toys);
  compute(*a);
  // Writes to /dev/full fail for lack of space, so printing the information file must end the run.
  a->infofile.setname("/dev/full");
  EXPECT_EXIT(a->printfaminfo(), testing::ExitedWithCode(1), "ERROR Cannot write family information file /dev/full");
  options->deltabounds.setname("/dev/full");
  options->deltabounds.open();
  // Writing the delta bounds to /dev/full must end the run the same way.
  EXPECT_EXIT(a->morvanelinear(), testing::ExitedWithCode(1), "ERROR Cannot write delta bounds file /dev/full");
  options->deltabounds.close();
  // The name is cleared so no later call writes bounds.
  options->deltabounds.setname("");
  // hodge.weights is written in the working directory.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // hodge.weights points at /dev/full, so the hodge weights cannot be written.
  ASSERT_EQ(symlink("/dev/full", "hodge.weights"), 0);
  Modelweighthodge h;
  std::vector<Family*> list = {fams[0]->family};
  EXPECT_EXIT(h.initialize(list), testing::ExitedWithCode(1), "ERROR Cannot write hodge.weights");
  // Back to the folder the test started in.
  ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
