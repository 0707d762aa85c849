/*
 * Tests the association analysis end to end on small pedigrees. The fixture swaps in fresh global
 * options and points the association calculator and the output writer at a test map. Its run()
 * drives a model the way a run does for one chromosome: the calculators count, then every
 * distribution that takes a family gets its inheritance vectors, then the model writes its total
 * and family tables. The tests check hand-worked tables, NA handling, which rows are listed,
 * default file names and print lines, per-family terms that add up to the totals on random data,
 * and options lines choosing the calculator class.
 */
#include "analyses/assocmodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "distributions/assocdist.h"
#include "engine/calc/calcassoc.h"
#include "options/options.h"
#include "pedigree/warning.h"
#include "tests/distributions/testdist.h"
#include "tests/engine/calc/assoctest.h"
#include "tests/runbinary.h"

using namespace assoctest;
using testped::Memberline;
using testped::Testfamily;

namespace {

class Assoctables : public testing::Test {
 protected:
  testdist::Cleanregistry registry;
  Calcguard guard;
  Workdir w;
  // Initialised before SetUp runs, so it holds the options in force before the test; TearDown puts
  // that pointer back.
  Options* saved = options;
  // Owns the map whose raw pointer usemap hands to Calcassoc and Output, so the map lives as long
  // as the fixture.
  std::unique_ptr<Map> map;

  // Each test starts from default Options plus the two settings that the expected tables are
  // written against.
  void SetUp() override {
    options = new Options();
    options->famidwidth = 7;
    options->famfiles = 1;
  }
  void TearDown() override {
    // The loop ends only because deleting a model removes it from Model::models; each Assocmodel's
    // calculator is freed explicitly before its model.
    while (!Model::models.empty()) {
      Model* m = Model::models.back();
      if (Assocmodel* a = dynamic_cast<Assocmodel*>(m)) delete a->calc;
      delete m;
    }
    // Clears the static map pointers so no later test reaches the map that this fixture frees.
    Output::map = nullptr;
    Distribution::map = nullptr;
    delete options;
    options = saved;
  }

  // Call before building a model: the calculator and the output writer read the map through these
  // statics.
  void usemap(std::unique_ptr<Map> m) {
    map = std::move(m);
    Calcassoc::map = map.get();
    Output::map = map.get();
  }

  // Sends the total table to t.<pt> and the family table to f.<pt> in the work directory, where
  // w.read finds them.
  Assocmodel* model(const string& pt, double waff, double wunaff, bool ownfreq) {
    return new Assocmodel(pt, waff, wunaff, ownfreq, w.path() + "/t." + pt, w.path() + "/f." + pt);
  }

  // The run driver's calls for one chromosome: the calculators count, every
  // family is taken by the distributions that want it and gets the given
  // vector (uniform when empty) at every point, then the tables.
  void run(Assocmodel* a, const std::vector<Testfamily*>& fams, const std::vector<std::vector<double>>& vectors = {}) {
    // The calculators count over the families as one linked list; unchaining afterwards lets each
    // family be handed to the distributions on its own.
    Family* list = chain(fams);
    a->calc->res(list, 0);
    unchain(fams);
    Distribution::reset(*map);
    for (size_t i = 0; i < fams.size(); i++) {
      Family* f = fams[i]->family;
      for (Distribution* d : Distribution::distributions) {
        // A distribution that does not want the family is flagged and skipped; only the others get
        // the family appended and nextfam called.
        d->inactive = !d->usefamily(f);
        if (d->inactive) continue;
        d->families.push_back(f);
        d->nextfam(0, nullptr);
      }
      // With no vectors given, each of the numiv inheritance vectors gets the same weight, for
      // example 0.25 each when numiv is 4.
      std::vector<double> v = vectors.empty() ? std::vector<double>(f->numiv, 1.0 / f->numiv) : vectors[i];
      const unsigned long n = Distribution::pointcount(a->pt, *map);
      for (unsigned long p = 0; p < n; p++) Distribution::set(v.data(), p, a->pt);
    }
    a->output();
  }
};

// One affected (1 1) person in F1, one unaffected (1 2) in F2; f = 0.25.
TEST_F(Assoctables, HandWorkedTables) {
  usemap(makemap({{0.25, 0.75}}));
  options->datfile = {"a.dat"};
  Testfamily f1({{0, -1, -1, true}}, "F1"), f2({{1, -1, -1, false}}, "F2");
  genotype(f1.persons[0], {{1, 1}});
  genotype(f2.persons[0], {{1, 2}});
  // Affected persons weigh 1, unaffected ones -1, and frequencies come from the map (ownfreq
  // false).
  Assocmodel* a = model("spt", 1, -1, false);
  run(a, {&f1, &f2});
  // Allele 1: T - E = 1.5 and -0.5, V = 0.375 each: z = 1 / sqrt(0.75).
  // Fisher (2, 0, 1, 1): p = 1/2, z_F = 0. Allele 2: no case carries it,
  // p = 1: z_F and both rescaled values are NA.
  EXPECT_EQ(w.read("t.spt"),
            "location allele   z_raw      z_F    z_fam    z*_fam   z_lnk    z*_lnk aff_A aff_a cnt_A cnt_a  marker\n"
            "  0.000       1   1.1547   0.0000   1.1547   0.0000   1.1547   0.0000     2     0     1     1  M1\n"
            "  0.000       2  -1.1547       NA  -1.1547       NA  -1.1547       NA     0     2     1     1  M1\n");
  // Each family row is that family's T - E over the root of the total variance, so F1 gives
  // 1.5/sqrt(0.75) = 1.7321 and F2 gives -0.5/sqrt(0.75) = -0.5774; together they give the total
  // 1.1547.
  EXPECT_EQ(w.read("f.spt"),
            "family   location allele   z_raw     z_fam    z_lnk  marker\n"
            "F1         0.000       1   1.7321   1.7321   1.7321  M1\n"
            "F1         0.000       2  -1.7321  -1.7321  -1.7321  M1\n"
            "F2         0.000       1  -0.5774  -0.5774  -0.5774  M1\n"
            "F2         0.000       2   0.5774   0.5774   0.5774  M1\n");
  // The generic totline(ostream, index) entry is not how this model prints rows: calling it ends
  // the process with code 1.
  EXPECT_EXIT(a->totline(std::cout, 0UL), testing::ExitedWithCode(1), "internal error");
}

TEST_F(Assoctables, ZeroVarianceIsNotAScore) {
  // Marker 2 has input frequencies 1 and 0: nothing varies, yet an affected
  // person carries the allele of frequency 0 (E = 0, V = 0). Vardun input:
  // the allele column shows the input's own numbers.
  usemap(makemap({{0.5, 0.5}, {1.0, 0.0}}));
  Testfamily f1({{0, -1, -1, true}, {1, -1, -1, false}}, "F1");
  genotype(f1.persons[0], {{1, 2}, {2, 2}});
  genotype(f1.persons[1], {{1, 1}, {1, 1}});
  Assocmodel* a = model("spt", 1, -1, false);
  run(a, {&f1});
  const string t = w.read("t.spt");
  // Both alleles of marker 2 must print NA in z_raw, and the next two checks make sure no inf or
  // nan text reaches the table.
  EXPECT_NE(t.find("  1.000      10       NA"), string::npos) << t;
  EXPECT_NE(t.find("  1.000      20       NA"), string::npos) << t;
  EXPECT_EQ(t.find("inf"), string::npos);
  EXPECT_EQ(t.find("nan"), string::npos);
  // In the family table the same row prints 0 in every column, not NA.
  EXPECT_NE(w.read("f.spt").find("F1         1.000      20   0.0000   0.0000   0.0000  M2"), string::npos);
}

TEST_F(Assoctables, RescaledValuesNeedANonzeroZraw) {
  // An affected and an unaffected heterozygote, f = 1/2: T = E in both
  // families, so z_raw = 0 while Fisher's (1, 1, 1, 1) has p = 5/6.
  usemap(makemap({{0.5, 0.5}}));
  options->datfile = {"a.dat"};
  Testfamily f1({{0, -1, -1, true}}, "F1"), f2({{1, -1, -1, false}}, "F2");
  genotype(f1.persons[0], {{1, 2}});
  genotype(f2.persons[0], {{1, 2}});
  run(model("spt", 1, -1, false), {&f1, &f2});
  // z*_fam and z*_lnk are NA whenever z_raw is 0, even though z_F is finite here.
  EXPECT_EQ(w.read("t.spt"),
            "location allele   z_raw      z_F    z_fam    z*_fam   z_lnk    z*_lnk aff_A aff_a cnt_A cnt_a  marker\n"
            "  0.000       1   0.0000  -0.9674   0.0000       NA   0.0000       NA     1     1     1     1  M1\n"
            "  0.000       2   0.0000  -0.9674   0.0000       NA   0.0000       NA     1     1     1     1  M1\n");
}

TEST_F(Assoctables, MptRowsAreRequestedMarkersAndTheLogLine) {
  usemap(makemap({{0.2, 0.3, 0.5}, {0.5, 0.5}, {0.1, 0.9}}, 3));
  // Switching off the second marker's step leaves M2 out of the multipoint table.
  map->markerstep[1] = false;
  options->datfile = {"a.dat"};
  Testfamily f1({{0, -1, -1, true}, {1, -1, -1, false}, {0, 0, 1, true}}, "F1");
  f1.sequentialbits();
  for (Person* p : f1.persons) genotype(p, {{1, 2}, {1, 1}, {2, 2}});
  // Empty file names pick the defaults; with ownfreq true the names carry "est", with ownfreq
  // false (model b) they carry "dat".
  Assocmodel* a = new Assocmodel("mpt", 1, -1, true, "", "");
  EXPECT_EQ(a->totfile.name, "assoc.est.mpt");
  EXPECT_EQ(a->famfile.name, "fassoc.est.mpt");
  testing::internal::CaptureStderr();
  a->print();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "MODEL mpt assoc waff:1.00 wunaff:-1.00  assoc.est.mpt fassoc.est.mpt\n");
  Assocmodel* b = new Assocmodel("spt", 0, 0, false, "", "");
  EXPECT_EQ(b->totfile.name, "assoc.dat.spt");
  // Zero weights for both statuses select fraction weighting.
  EXPECT_NE(dynamic_cast<Calcassocfrac*>(b->calc), nullptr);
  testing::internal::CaptureStderr();
  b->print();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "MODEL spt assoc datfreq   assoc.dat.spt fassoc.dat.spt\n");
  // Controls only is not fraction weighting.
  EXPECT_NE(dynamic_cast<Calcassocsimple*>((new Assocmodel("spt", 0, -1, false, "x", "y"))->calc), nullptr);
  // Redirects both tables into the work directory before running, so the defaults set above are
  // not written in the current directory.
  a->totfile.setname(w.path() + "/t.mpt");
  a->famfile.setname(w.path() + "/f.mpt");
  run(a, {&f1});
  std::istringstream t(w.read("t.mpt"));
  string line;
  std::vector<string> markers;
  // Skips the header, then takes the last two characters of each row as the marker name, which
  // works because every marker name here has two characters.
  std::getline(t, line);
  while (std::getline(t, line)) markers.push_back(line.substr(line.size() - 2));
  // Three rows of M1 (three alleles), none of M2, two of M3.
  EXPECT_EQ(markers, (std::vector<string>{"M1", "M1", "M1", "M3", "M3"}));
}

// Realistic size: 30 families of 4 to 9 persons over 8 markers, missing
// genotypes and unknown statuses; the family terms add up to the totals and
// the uncorrected statistic is the one of unrelated persons.
TEST_F(Assoctables, FamilyTermsAddUpToTheTotals) {
  // A fixed seed keeps the random families, genotypes and vectors the same on every run.
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<std::vector<double>> freqs;
  for (int m = 0; m < 8; m++) {
    std::vector<double> f(2 + m % 4);
    double s = 0;
    // Each raw frequency is at least 0.2 before normalising, so no allele is left with a tiny
    // frequency.
    for (double& x : f) s += (x = 0.2 + u(rng));
    for (double& x : f) x /= s;
    freqs.push_back(f);
  }
  usemap(makemap(freqs));
  std::vector<std::unique_ptr<Testfamily>> owned;
  std::vector<Testfamily*> fams;
  std::vector<std::vector<double>> vectors;
  for (int i = 0; i < 30; i++) {
    owned.push_back(std::make_unique<Testfamily>(testped::randommembers(rng, 2 + rng() % 3, 2 + rng() % 5, 0.4),
                                                 "F" + std::to_string(i + 1)));
    Testfamily& t = *owned.back();
    t.sequentialbits();
    for (Person* p : t.persons) {
      std::vector<G> g;
      for (int m = 0; m < 8; m++)
        g.push_back(u(rng) < 0.2 ? U : G(1 + rng() % freqs[m].size(), 1 + rng() % freqs[m].size()));
      genotype(p, g);
      // About 15% of persons get an unknown status, which excludes them from the weighted counts.
      if (u(rng) < 0.15) setstatus(p, dsunknown);
    }
    std::vector<double> v(t.family->numiv);
    for (double& x : v) x = u(rng);
    vectors.push_back(v);
    fams.push_back(&t);
  }
  // The unaffected weight of -0.5 differs from the affected weight of 1, so the sums below also
  // test that the two weights are applied separately.
  Assocmodel* a = model("spt", 1, -0.5, false);
  // Keep the statistics: run() frees them, so recompute with getresults.
  run(a, fams, vectors);
  std::vector<std::vector<double>> total;
  std::vector<std::vector<std::vector<double>>> perfam;
  // Checks the uncorrected distribution and both family-corrected distributions in turn.
  for (Assocdist* d : {static_cast<Assocdist*>(a->distribution), a->famdist, a->lnkdist}) {
    a->getresults(d, total, perfam);
    // getresults must return one per-family table for every family the model counted.
    ASSERT_EQ(perfam.size(), a->nfam());
    for (unsigned long m = 0; m < 8; m++)
      for (unsigned long k = 0; k < freqs[m].size(); k++) {
        double s = 0;
        for (auto& f : perfam) s += f[m][k];
        ASSERT_TRUE(std::isfinite(total[m][k]));
        EXPECT_NEAR(s, total[m][k], 1e-12) << d->describe() << " " << m << " " << k;
      }
  }
  // Uncorrected: sum (T - E) / sqrt(sum 2q(1 - q) sum w^2), from the
  // genotypes directly.
  a->getresults(static_cast<Assocdist*>(a->distribution), total, perfam);
  for (unsigned long m = 0; m < 8; m++)
    for (unsigned long k = 0; k < freqs[m].size(); k++) {
      double d = 0, v = 0;
      for (Testfamily* t : fams) {
        double T = 0, E = 0, s2 = 0;
        for (Person* p : t->persons) {
          // Mirrors the statistic: untyped persons and persons of unknown status add nothing to T,
          // E or the squared weights.
          if (!p->typed[m] || p->origdstat == dsunknown) continue;
          const double wt = p->origdstat == dsaffected ? 1 : -0.5;
          T += wt * ((p->a1[m] == int(k + 1)) + (p->a2[m] == int(k + 1)));
          E += 2 * wt * freqs[m][k];
          s2 += wt * wt;
        }
        // A family with no weighted, typed person adds to neither the numerator nor the variance.
        if (s2 == 0) continue;
        d += T - E;
        v += 2 * freqs[m][k] * (1 - freqs[m][k]) * s2;
      }
      EXPECT_NEAR(total[m][k], d / std::sqrt(v), 1e-10) << m << " " << k;
    }
}

}  // namespace

namespace {

class Assoclines : public Assoctables {
 protected:
  // Parses one MODEL line through the options parser and returns the analysis it appended, or null
  // if that analysis is not an Assocmodel.
  Assocmodel* line(const string& words) {
    std::istringstream in(words);
    options->modelline(in);
    return dynamic_cast<Assocmodel*>(Model::models.back());
  }
};

TEST_F(Assoclines, WordsChooseTheWeights) {
  w.write("w.txt", "p1 2\n");
  // Sets the options line number reported in the error message checked at the end of this test.
  setoptlinenum(3);
  const string dir = w.path() + "/";
  // A weights file selects the file-weighted calculator, datfreq turns off own frequencies, and
  // the last bare word names the total file.
  Assocmodel* a = line("spt assoc weights:" + dir + "w.txt waff:2 datfreq " + dir + "t.out");
  ASSERT_NE(a, nullptr);
  EXPECT_NE(dynamic_cast<Calcassocfile*>(a->calc), nullptr);
  EXPECT_FALSE(a->calc->ownfreq);
  EXPECT_EQ(a->totfile.name, dir + "t.out");
  // Without datfreq the calculator estimates its own frequencies, and dpt switches on multipoint
  // and inheritance calculation in the options.
  Assocmodel* b = line("dpt assoc waff:1 wunaff:-1 controlfile:c.txt patientfile:p.txt " + dir + "t2.out");
  EXPECT_NE(dynamic_cast<Calcassocsimple*>(b->calc), nullptr);
  EXPECT_TRUE(b->calc->ownfreq);
  EXPECT_EQ(b->pt, "dpt");
  EXPECT_TRUE(options->dpt && options->multipoint && options->calcinheritance);
  EXPECT_EQ(b->famdist->describe(), "assocfamily");
  EXPECT_EQ(b->lnkdist->describe(), "assoclinkage");
  // An unreadable weights file ends the run with code 1 and names the file and the options line.
  EXPECT_EXIT(line("mpt assoc weights:" + dir + "none.txt"), testing::ExitedWithCode(1),
              "^ERROR Cannot open Association weight file .*none.txt on line 3 in options file\n$");
}

}  // namespace
