// Monte Carlo paths: the frequencies of the sampled vectors at every marker,
// informative or filled in, against the engine's exact posterior there, on
// the engine's table of pedigrees (founder couples, X-linked data,
// sex-specific maps, an untyped marker).
#include "distributions/montecarlo.h"

#include <gtest/gtest.h>

#include <cmath>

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

TEST(Montecarlo, SampledVectorsFollowTheExactPosterior) {
  for (const Case& c : cases()) {
    Fixture fx(c);
    testdist::Cleanregistry clean;
    options->montecarlo = true;
    Family* family = fx.family.get();
    Map* map = fx.map.get();
    const uint32_t numiv = family->numiv;
    const string dir = fx.tmp.path + "/";
    // Owned by the registry.
    Montecarlo& mc = *new Montecarlo(NSAMPLES, dir + "h", dir + "i", dir + "ih", dir + "f", "");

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
    const int informative =
        ::leftpass(family, e, sink, *map, s.q.get(), s.lq.get(), s.lqhat.get(), s.work.data());
    if (informative) ::rightpass(e, sink, *map, s.q.get(), s.lq.get(), family, posterior.data(), forcedrow.data());
    options->multipoint = multipoint;
    options->calcinheritance = calcinheritance;
    if (!informative) {
      e.deletefoundergraph();
      continue;
    }

    Distribution::map = map;
    viterbitest::sizecalc(mc, *map, numiv);
    mc.reset(map->npos);
    mc.families.push_back(family);
    mc.inactive = 0;
    Haplodist::graph = Probability::graph;
    Montecarlo::prob = &e;
    mc.nextfam(0, nullptr);
    for (auto it = caught.cptleft.rbegin(); it != caught.cptleft.rend(); ++it) {
      mc.set(it->second.data(), it->first);
      mc.set(caught.cptmarker.at(it->first).data(), it->first);
    }
    e.deletefoundergraph();
    enginetest::caught = nullptr;

    for (unsigned long a = 0; a < map->npos; a++) {
      if (map->between[a]) continue;
      const unsigned long m = map->leftmarker[a];
      std::vector<double> counts(numiv, 0);
      for (const auto& p : mc.paths) counts[p[m]]++;
      auto [chi, df] = chisquare(counts, caught.mpt.at(a), NSAMPLES);
      // Far beyond the 0.9999 quantile of any of these degrees of freedom.
      EXPECT_LT(chi, df + 10 * std::sqrt(2.0 * df) + 15) << c.name << " marker " << m << " df " << df;
    }
  }
}

}  // namespace

#include <fstream>
#include <sstream>

#include "tests/runbinary.h"

namespace {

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
  for (int k = 0; k < 200; k++) EXPECT_LT(Montecarlo::draw(w, 4), 3u);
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
  const string inher = w.read("minher.out");
  for (const char* f : {"mhaplo.out", "mihaplo.out", "mfounder.out"}) EXPECT_TRUE(w.exists(f)) << f;
  ASSERT_EQ(w.run({"run.opt"}).status, 0);
  EXPECT_EQ(w.read("minher.out"), inher);

  for (const char* option : {"HAPASSHAPLOTYPES on", "COMPRESSHAPLOTYPES on"}) {
    w.write("bad.opt", "PREFILE fam.pre\nDATFILE fam.dat\nMONTECARLO 5\n" + string(option) + "\n");
    RunResult bad = w.run({"bad.opt"});
    EXPECT_EQ(bad.status, 1) << option;
    EXPECT_NE(bad.err.find("define no Monte Carlo output"), string::npos) << bad.err;
  }
}

}  // namespace
