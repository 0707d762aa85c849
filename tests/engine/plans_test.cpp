// What must not change a result: the memory plan (rows kept, recomputed or
// swapped, with the run driver's repeated reads and writes in between),
// naming the trace files, and how often the passes renormalise.
#include "engine/probability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "tests/engine/bruteforce.h"
#include "tests/engine/enginetest.h"
#include "tests/engine/pedigrees.h"

using namespace enginetest;

namespace {

// Bit for bit when exact, else within rel of the largest entry.
void same(const std::vector<double>& a, const std::vector<double>& b, bool exact, const string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  if (exact) {
    EXPECT_EQ(a, b) << what;
    return;
  }
  double m = 0;
  for (double x : b) m = std::max(m, std::fabs(x));
  for (size_t i = 0; i < a.size(); i++) EXPECT_NEAR(a[i], b[i], 1e-12 * m) << what << ", vector " << i;
}

void sameresults(Caught& a, Caught& b, bool exact, const string& what) {
  if (exact)
    EXPECT_EQ(a.loglik, b.loglik) << what;
  else
    EXPECT_NEAR(a.loglik, b.loglik, 1e-12 * std::fabs(b.loglik)) << what;
  ASSERT_EQ(a.mpt.size(), b.mpt.size()) << what;
  ASSERT_EQ(a.dpt.size(), b.dpt.size()) << what;
  ASSERT_EQ(a.rpt.size(), b.rpt.size()) << what;
  for (auto& x : b.spt) same(a.spt[x.first], x.second, exact, what + ": spt " + std::to_string(x.first));
  for (auto& x : b.mpt) same(a.mpt[x.first], x.second, exact, what + ": mpt " + std::to_string(x.first));
  for (auto& x : b.dpt) same(a.dpt[x.first], x.second, exact, what + ": dpt " + std::to_string(x.first));
  // Transforms: their scale follows the renormalisations; coefficient 0 is
  // the total.
  auto bytotal = [exact](std::vector<double> t) {
    const double total = t[0];
    if (!exact)
      for (double& x : t) x /= total;
    return t;
  };
  for (auto& x : b.rpt) {
    same(bytotal(a.rpt[x.first].work), bytotal(x.second.work), exact, what + ": rpt work");
    same(bytotal(a.rpt[x.first].lqhat), bytotal(x.second.lqhat), exact, what + ": rpt lqhat");
  }
  EXPECT_EQ(a.order, b.order) << what;
}

class Plans : public ::testing::TestWithParam<int> {};

// Plans 2 to 4 rebuild the left vectors the right pass reads; plans 0 and
// 1 keep them as computed. A rebuilt row is the kept row bit for bit, so
// every plan gives the same posteriors bit for bit: a rounding residue
// where one plan has an exact 0 would print as a tiny number in one plan
// and as 0 in another.
TEST_P(Plans, EveryMemoryPlanGivesTheSameResults) {
  Fixture f(cases()[GetParam()]);
  if (f.family->bits == 0) return;
  options->montecarlo = true;
  options->forcedxovers = true;
  Passoptions po;
  po.montecarlo = po.forcedrows = po.scribble = true;
  Caught ref = f.run(2, po);
  for (int plan : {3, 4, 2, 0, 1}) {
    Caught r = f.run(plan, po);
    sameresults(r, ref, true, "plan " + std::to_string(plan));
  }
  // And all of them are right.
  options->montecarlo = options->forcedxovers = false;
  brute::Bruteforce b(f.family.get(), f.map.get());
  auto post = b.posteriors();
  for (auto& x : ref.mpt) {
    const int m = f.map->leftmarker[x.first];
    if (!f.map->between[x.first] && !f.map->markerstep[m]) continue;
    for (uint32_t v = 0; v < f.family->numiv; v++) EXPECT_NEAR(x.second[v], post[x.first][v], 1e-10);
  }
}

// The rows the Monte Carlo sampler reads before each informative marker's
// posterior are the same in every plan when the posterior has a buffer of
// its own (with lq row M-1 as the posterior buffer, rows kept in memory
// lose that row to the posteriors of the positions beyond the last marker).
TEST_P(Plans, MonteCarloRowsAreTheSameInEveryPlan) {
  Fixture f(cases()[GetParam()]);
  if (f.family->bits == 0) return;
  options->montecarlo = true;
  Passoptions po;
  po.montecarlo = po.ownoutput = true;
  Caught ref = f.run(2, po);
  for (int plan : {0, 1, 3, 4}) {
    Caught r = f.run(plan, po);
    for (auto& x : ref.cptleft) same(r.cptleft[x.first], x.second, true, "lq row at position " + std::to_string(x.first));
    for (auto& x : ref.cptmarker) same(r.cptmarker[x.first], x.second, true, "q row");
  }
}

INSTANTIATE_TEST_SUITE_P(Engine, Plans, ::testing::Range(0, static_cast<int>(cases().size())));

TEST(Plans, OnlyTheFirstMarkerInformativeWithOneRowBuffers) {
  // The right pass starts at marker 0, the row the driver claimed first.
  Freshoptions o;
  Tempdir tmp;
  options->multipoint = options->dpt = true;
  std::unique_ptr<Family> f(makefamily("F1", {{"F", "0", "0", 0, {}},
                                              {"M", "0", "0", 1, {}},
                                              {"C1", "F", "M", 0, {{1, 2}, U, U}},
                                              {"C2", "F", "M", 1, {{1, 2}, U, U}},
                                              {"C3", "F", "M", 1, {{1, 1}, U, U}}}));
  Maplayout layout;
  layout.markers = {0, 10, 20};
  layout.freqs = {{0.2, 0.8}, {0.5, 0.5}, {0.5, 0.5}};
  layout.extra = {at(5), at(15)};
  std::unique_ptr<Map> map(makemap(layout));
  options->montecarlo = true;
  Passoptions po;
  po.montecarlo = true;  // the sampler reads lq row 0 after the posteriors to its right
  for (int plan : {1, 2, 3, 4}) {
    Caught got = runfamily(f.get(), map.get(), plan, tmp.path, po);
    brute::Bruteforce b(f.get(), map.get());
    auto post = b.posteriors();
    for (unsigned long a = 0; a < map->npos; a++)
      for (uint32_t v = 0; v < f->numiv; v++) EXPECT_NEAR(got.mpt[a][v], post[a][v], 1e-12) << "plan " << plan;
    if (plan == 1) continue;  // lq row M-1 is the posterior buffer there
    std::vector<double> row = got.cptleft[0];
    normal(row.data(), row.size());
    for (uint32_t v = 0; v < f->numiv; v++) EXPECT_NEAR(row[v], got.spt[0][v], 1e-14) << "plan " << plan;
  }
}

// ---- trace files ------------------------------------------------------------

struct Traces {
  Tempdir& tmp;
  explicit Traces(Tempdir& t) : tmp(t) {
    options->qfile.setname(tmp.file("q.out"));
    options->lfile.setname(tmp.file("l.out"));
    options->rfile.setname(tmp.file("r.out"));
    options->pfile.setname(tmp.file("p.out"));
    options->rfile.open();  // the run driver's, once per chromosome
    options->pfile.open();
  }
  ~Traces() {
    options->rfile.close();
    options->pfile.close();
    for (Outfile* f : {&options->qfile, &options->lfile, &options->rfile, &options->pfile}) f->setname("");
  }
};

std::vector<std::vector<string>> lines(const string& text) {
  std::vector<std::vector<string>> out;
  std::istringstream is(text);
  string line;
  while (std::getline(is, line)) {
    std::vector<string> f;
    std::istringstream ls(line);
    string w;
    while (std::getline(ls, w, '\t')) f.push_back(w);
    out.push_back(f);
  }
  return out;
}

TEST(Traces, NamingTheTraceFilesChangesNoResult) {
  for (int k : {4, 8, 9}) {  // founder couple, X-linked, sex-specific
    Fixture f(cases()[k]);
    Caught plain = f.run(3);
    Caught traced;
    {
      Traces t(f.tmp);
      traced = f.run(3);
    }
    sameresults(traced, plain, true, cases()[k].name);
    options->montecarlo = true;  // the trace values are then not normalised
    Caught mc = f.run(3);
    {
      Traces t(f.tmp);
      traced = f.run(3);
    }
    sameresults(traced, mc, true, cases()[k].name + " with Monte Carlo");
    options->montecarlo = false;
  }
}

TEST(Traces, FileContents) {
  Fixture f(cases()[4]);  // markers 0, 2 and 3 informative; positions -4, M1, 5, M2, ...
  Caught got;
  {
    Traces t(f.tmp);
    got = f.run(1);
  }
  const uint32_t V = f.family->numiv;
  auto q = lines(f.tmp.read("q.out"));
  ASSERT_EQ(q.size(), 4 * V);  // markers 0 to 3, MAXLOCUSFOROUTPUT 3
  for (uint32_t k = 0; k < 4 * V; k++) {
    ASSERT_EQ(q[k].size(), 3u);
    EXPECT_EQ(q[k][0], std::to_string(k / V));
    EXPECT_EQ(q[k][1], std::to_string(k % V));
    char b[40];
    std::snprintf(b, sizeof b, "%.12e", got.spt[k / V][k % V]);
    EXPECT_EQ(q[k][2], b);
  }
  auto l = lines(f.tmp.read("l.out"));  // informative markers after the first: 2 and 3
  ASSERT_EQ(l.size(), 2 * V);
  EXPECT_EQ(l[0][0], "2");
  EXPECT_EQ(l[V][0], "3");
  double sum = 0;
  for (uint32_t k = 0; k < V; k++) sum += std::stod(l[k][2]);
  EXPECT_NEAR(sum, 1.0, 1e-11);
  auto r = lines(f.tmp.read("r.out"));  // informative markers with one to their right: 2, then 0
  ASSERT_EQ(r.size(), 2 * V);
  EXPECT_EQ(r[0][0], "2");
  EXPECT_EQ(r[V][0], "0");
  auto p = lines(f.tmp.read("p.out"));  // positions 3 down to 0
  ASSERT_EQ(p.size(), 4 * V);
  for (int pos = 3, k = 0; pos >= 0; pos--, k++) {
    EXPECT_EQ(p[k * V][0], std::to_string(pos));
    for (uint32_t v = 0; v < V; v++) {
      char b[40];
      std::snprintf(b, sizeof b, "%.12e", got.mpt[pos][v]);
      EXPECT_EQ(p[k * V + v][2], b);
    }
  }
}

TEST(Renormalisation, HowOftenChangesNothingButRounding) {
  for (int k : {3, 5, 7}) {
    Fixture f(cases()[k]);
    Caught ref = f.run(2);
    for (uint32_t cc : {0u, 1u, 2u, 7u}) {
      options->checkcondition = cc;
      Caught r = f.run(2);
      sameresults(r, ref, false, cases()[k].name + ", CHECKCONDITION " + std::to_string(cc));
    }
  }
}

// A left row rebuilt for the right pass carries the factor its
// renormalisation put on the kept row.
TEST(Renormalisation, EveryMemoryPlanGivesTheSameResultsWhereverItRenormalises) {
  for (int k : {3, 5, 7}) {
    Fixture f(cases()[k]);
    for (uint32_t cc : {1u, 2u, 3u}) {
      options->checkcondition = cc;
      Caught ref = f.run(1);
      for (int plan : {0, 2, 3, 4}) {
        Caught r = f.run(plan);
        sameresults(r, ref, true, cases()[k].name + ", CHECKCONDITION " + std::to_string(cc) + ", plan " +
                                      std::to_string(plan));
      }
    }
  }
}

TEST(Renormalisation, MonteCarloScaleIsTheTotalBeforeTheMarker) {
  Fixture f(cases()[4]);  // one founder couple; markers 0, 2 and 3 informative
  options->montecarlo = true;
  options->checkcondition = 0;
  Stores s(1, f.map->nmarkers, f.family->numiv, f.tmp.path);
  Probability e(s.q.get(), s.lq.get(), s.lqhat.get(), s.work.data(), f.family.get(), f.map.get());
  s.attach(&e);
  Caught c;
  c.numiv = f.family->numiv;
  Passoptions po;
  Catchsink sink{c, s, *f.map, po};
  options->multipoint = options->calcinheritance = true;
  leftpass(f.family.get(), e, sink, *f.map, s.q.get(), s.lq.get(), s.lqhat.get(), s.work.data());
  // lq row 0 sums to 1; the step to marker 2 multiplies the total by numiv
  // and by 1/(1 - theta) for the founder couple.
  EXPECT_NEAR(e.scale[2], f.family->numiv / (1 - e.theta[0]), 1e-12 * f.family->numiv);
  EXPECT_EQ(e.scale[0], 1.0);
  EXPECT_EQ(e.scale[1], 1.0);
}

// The null distribution is moved along the map in place; with FOUNDERCOUPLES
// on (the default) that must work for every family without a couple.
TEST(Pseudoautosomal, FamiliesWithoutCouplesRunWhateverTheFounderCouplesOption) {
  Caught result[2];
  for (int fc = 0; fc < 2; fc++) {
    Fixture f(cases()[3]);  // four children of untyped parents: no couple
    options->pseudoautosomal = true;
    options->foundercouples = fc;
    f.family.reset(makefamily("F1", cases()[3].members));
    ASSERT_EQ(f.family->nfoundercouples, 0u);
    result[fc] = f.run(2);
    for (auto& x : result[fc].mpt) {
      double s = 0;
      for (double v : x.second) s += v;
      EXPECT_NEAR(s, 1.0, 1e-12);
    }
  }
  sameresults(result[1], result[0], true, "FOUNDERCOUPLES on and off");
}

// The first informative marker's left row holds the moved null distribution:
// rebuilt, it is the kept row too.
TEST(Pseudoautosomal, EveryMemoryPlanGivesTheSameResults) {
  Fixture f(cases()[3]);
  options->pseudoautosomal = true;
  options->foundercouples = false;
  f.family.reset(makefamily("F1", cases()[3].members));
  Caught ref = f.run(1);
  for (int plan : {0, 2, 3, 4}) {
    Caught r = f.run(plan);
    sameresults(r, ref, true, "plan " + std::to_string(plan));
  }
}

}  // namespace

namespace {

TEST(Renormalisation, FirstAtTheTwentyFifthCheckOfTheRun) {
  Fixture f(cases()[2]);
  Stores s(1, f.map->nmarkers, f.family->numiv, f.tmp.path);
  Probability e(s.q.get(), s.lq.get(), s.lqhat.get(), s.work.data(), f.family.get(), f.map.get());
  Probability::checkcount = 10;
  std::vector<double> v(e.numiv, 2.0);
  double loglik = 0;
  for (int k = 1; k <= 24; k++) e.check("lq", 2, v.data(), &loglik);
  EXPECT_EQ(v[0], 2.0);
  e.check("lq", 2, v.data(), &loglik);  // the 25th: count 35
  EXPECT_EQ(v[0], 1.0 / e.numiv);
  EXPECT_EQ(e.scale[2], 1.0 / (2.0 * e.numiv));
  EXPECT_NEAR(loglik, std::log(2.0 * e.numiv), 1e-15);
  // A transform's total is its coefficient 0.
  for (int k = 1; k < 35; k++) e.check("r", 1, v.data(), nullptr, true);
  v[0] = 4.0;
  e.check("r", 1, v.data(), nullptr, true);
  EXPECT_EQ(v[0], 1.0);
  EXPECT_EQ(e.scale[1], 1.0);
}

TEST(EnginePasses, MarkersTooCloseForTheirDataStopTheRun) {
  // Both children got their father's allele 1 at the first marker, different
  // alleles of his at the second, 0 cM away.
  Fixture f({{"F", "0", "0", 0, {{1, 2}, {1, 2}}},
             {"M", "0", "0", 1, {{3, 3}, {3, 3}}},
             {"C1", "F", "M", 0, {{1, 3}, {1, 3}}},
             {"C2", "F", "M", 1, {{1, 3}, {2, 3}}}},
            [] {
              Maplayout s;
              s.markers = {0, 0};
              s.freqs = {{0.4, 0.3, 0.3}, {0.4, 0.3, 0.3}};
              return s;
            }());
  options->multipoint = true;
  EXPECT_EXIT(f.run(1), ::testing::ExitedWithCode(1),
              "ERROR The distance between markers M1 and M2 is only 0.000000000000, and is causing numerical "
              "inconsistencies\n");
}

}  // namespace
