/*
 * Drives the distribution registry through recording distributions that log each call into events.
 * The tests check how Distribution::reset sizes each distribution by point type. They check how
 * takefamily runs the calculators and then hands null vectors to the distributions that accept the
 * family. They check how set, skipfam and the write calls are routed by point type and current
 * family. A pseudoautosomal test walks positions and markers merged by coordinate and records the
 * recombination fractions passed to the step function. Further tests cover registry lookup and
 * removal, and the naming, logging and existence checks of prob and null files inside a temporary
 * directory.
 */
#include "distributions/distribution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "distributions/entropy.h"
#include "engine/handover.h"
#include "distributions/scoredist.h"
#include "pedigree/warning.h"
#include "tests/distributions/testdist.h"

using namespace testped;
using namespace testdist;

namespace {

// Shared log of every Recorder and Logcalc call; each test clears it before the calls it checks.
std::vector<std::string> events;

std::string fmt(double x) {
  std::ostringstream s;
  s << x;
  return s.str();
}

// Logs every call of the driver.
class Recorder : public Distribution {
 public:
  string name;
  // takes narrows usefamily on top of the base rule; keepsuninformative is returned by
  // useuninformative and decides whether curfamuninformative makes this distribution skip.
  bool takes, keepsuninformative;
  Recorder(const string& pt, const string& n, bool t = true, bool u = true)
      : Distribution(pt), name(n), takes(t), keepsuninformative(u) {}
  string describe() const override { return name; }
  bool usefamily(Family* f) const override { return takes && Distribution::usefamily(f); }
  bool useuninformative() const override { return keepsuninformative; }
  void reset(unsigned long n) override { events.push_back(name + " reset " + std::to_string(n)); }
  void nextfam(unsigned long point, double* v) override {
    // The first vector entry is logged only when a vector is passed, so a constant null shows as
    // the point number alone.
    events.push_back(name + " nextfam " + std::to_string(point) + (v ? " " + fmt(v[0]) : ""));
  }
  void set(double*, unsigned long point) override { events.push_back(name + " set " + std::to_string(point)); }
  void skipfam() override { events.push_back(name + " skip"); }
  void writeprob(const Map&) override { events.push_back(name + " writeprob"); }
  void readprob(Infile&) override {}
  void writenull() override { events.push_back(name + " writenull"); }
  void readnull(Infile&) override {}
};

class Logcalc : public Calc {
 public:
  Logcalc() : Calc("logcalc") {}
  void operator()(Family* f) override { events.push_back("calc " + f->id); }
};

Calc* logcalc() {
  // Constructed on the first call only, so later calls, from this or another test, get the same
  // calculator.
  static Calc* c = new Logcalc();
  return c;
}

// Copies the four entries unchanged, so every point sees the vector it started with.
void identitystep(double* in, double* out, double, double) {
  for (int i = 0; i < 4; i++) out[i] = in[i];
}

}  // namespace

TEST(Distributiondriver, PointCountsByPointType) {
  Cleanregistry clean;
  Map m;
  makemap(m, {0, 10, 20}, 3);  // 3 markers, 7 positions
  new Recorder("spt", "a");
  new Recorder("dpt", "b");
  new Recorder("mpt", "c");
  new Recorder("hpt", "d");
  new Recorder("rpt", "e");
  events.clear();
  Distribution::reset(m);
  // spt, dpt and hpt are sized by the 3 markers, mpt and rpt by the 7 positions.
  EXPECT_EQ(events, (std::vector<std::string>{"a reset 3", "b reset 3", "c reset 7", "d reset 3", "e reset 7"}));
  EXPECT_EQ(Distribution::map, &m);
  // The engine's deleted-point vectors come through its outlet.
  void (*listener)(double*, unsigned long, const string&) = &Distribution::set;
  EXPECT_EQ(handover.set, listener);
  new Recorder("xpt", "f");
  // An unregistered point type ends the run with the internal-error message.
  EXPECT_EXIT(Distribution::reset(m), testing::ExitedWithCode(1), "^ERROR internal error!!\n$");
}

TEST(Distributiondriver, FamilyRegistrationOrderAndRouting) {
  Cleanregistry clean;
  Map m;
  makemap(m, {0, 10, 20}, 2);
  logcalc();
  Recorder* a = new Recorder("spt", "a");
  // b refuses every family; c takes families but drops those without an informative marker.
  Recorder* b = new Recorder("mpt", "b", false);
  Recorder* c = new Recorder("mpt", "c", true, false);
  Distribution::reset(m);
  Testfamily t({{0, -1, -1, true}, {1, -1, -1, false}, {0, 0, 1, true}}, "fam");
  t.sequentialbits();
  Calc::reset(t.family, t.family->numiv);
  events.clear();
  double v[4] = {0.25, 0.25, 0.25, 0.25};
  // With a constant null, each distribution that takes the family gets one nextfam at point 0
  // without a vector.
  Distribution::takefamily(t.family, v, identitystep);
  // Calculators first, then per distribution its registration and its one
  // constant null.
  std::vector<std::string> want{"calc fam", "a nextfam 0", "c nextfam 0"};
  std::vector<std::string> got(events.begin(), events.end());
  // Drops calculator lines logged for any other family id, keeping only this family's.
  got.erase(std::remove_if(got.begin(), got.end(), [](const std::string& e) { return e.rfind("calc ", 0) == 0 && e != "calc fam"; }), got.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(a->nfam(), 1u);
  EXPECT_EQ(b->nfam(), 0u);
  EXPECT_EQ(a->getfamid(0), "fam");
  EXPECT_EQ(a->curfamily(), t.family);
  events.clear();
  Distribution::set(v, 1, "spt");
  Distribution::set(v, 4, "mpt");
  Distribution::set(v, 2, "dpt");
  // Routing is by point type: spt reaches a, mpt reaches c but not b, which never took the family,
  // and dpt reaches no distribution here.
  EXPECT_EQ(events, (std::vector<std::string>{"a set 1", "c set 4"}));
  EXPECT_EXIT(Distribution::set(v, 0, "rpt"), testing::ExitedWithCode(1), "^ERROR internal error!!\n$");
  // A marker index past the markers is refused, not written past an array.
  EXPECT_EXIT(Distribution::set(v, 3, "spt"), testing::ExitedWithCode(1), "^ERROR internal error!!\n$");
  // Only family index 0 exists in a.
  EXPECT_EXIT(a->getfamid(1), testing::ExitedWithCode(1), "^ERROR internal error!!\n$");
  // No informative marker: c drops the family, a keeps it.
  events.clear();
  // Only distributions whose useuninformative is false skip, and skipping removes the family from
  // their count.
  Distribution::curfamuninformative();
  EXPECT_EQ(events, (std::vector<std::string>{"c skip"}));
  EXPECT_EQ(c->nfam(), 0u);
  EXPECT_EQ(a->nfam(), 1u);
  events.clear();
  Distribution::set(v, 0, "mpt");
  Distribution::writeprobfiles();
  Distribution::writenullfiles();
  // Only distributions that hold the current family write.
  EXPECT_EQ(events, (std::vector<std::string>{"a writeprob", "a writenull"}));
  // A family without bits reaches no distribution of the base rule.
  Testfamily z({{0, -1, -1, true}}, "zero");
  events.clear();
  // A single person without bits: every distribution is marked inactive, and the set call
  // afterwards logs nothing.
  Distribution::takefamily(z.family, v, identitystep);
  EXPECT_TRUE(a->inactive && b->inactive && c->inactive);
  Distribution::set(v, 0, "spt");
  for (const std::string& e : events) EXPECT_EQ(e.find(" set "), std::string::npos) << e;
}

// Pseudoautosomal data: the null vector walks along positions and markers
// merged by position; points closer than 1e-10 cM are one; every point of
// both lists gets its vector; deleted-point distributions count markers.
TEST(Distributiondriver, PseudoautosomalNullWalk) {
  Cleanregistry clean;
  // Non-constant null: nextfam gets the vector at every point, so its first entry shows in the
  // log.
  Distribution::nullconstant = false;
  Map m;
  makemap(m, {0, 10, 20}, 1);
  // Positions: 0, 5e-11 off marker 10, 1e-9 before marker 20, 25.
  for (int s = 0; s < 3; s++) m.position[s] = {0, 10 + 5e-11, 20 - 1e-9, 25};
  m.npos = 4;
  m.leftmarker = {0, 1, 1, 2};
  m.between = {false, false, true, true};
  new Recorder("spt", "s");
  new Recorder("mpt", "m");
  new Recorder("dpt", "d");
  new Recorder("hpt", "h");
  Distribution::reset(m);
  Testfamily t({{0, -1, -1, true}, {1, -1, -1, false}, {0, 0, 1, true}}, "fam");
  t.sequentialbits();
  Calc::reset(t.family, t.family->numiv);
  std::vector<double> thetas;
  auto step = [&thetas](double* in, double* out, double theta, double) {
    thetas.push_back(theta);
    for (int i = 0; i < 4; i++) out[i] = in[i];
  };
  double v[4];
  events.clear();
  // v starts unset, so the 0.25 logged at every point comes from the start vector takefamily sets
  // up, which the identity step keeps.
  Distribution::takefamily(t.family, v, step);
  std::vector<std::string> got;
  for (const std::string& e : events)
    if (e.rfind("calc", 0) != 0) got.push_back(e);
  // Marker 10 and the position 5e-11 away merge into point 1; position 20 - 1e-9 stays apart and
  // comes before marker 20, so m logs point 2 before s and d; the hpt distribution h logs nothing.
  EXPECT_EQ(got, (std::vector<std::string>{"s nextfam 0 0.25", "m nextfam 0 0.25", "d nextfam 0 0.25",
                                           "s nextfam 1 0.25", "m nextfam 1 0.25", "d nextfam 1 0.25",
                                           "m nextfam 2 0.25", "s nextfam 2 0.25", "d nextfam 2 0.25",
                                           "m nextfam 3 0.25"}));
  // Haldane's map from cM distance to recombination fraction.
  auto haldane = [](double d) { return (1 - std::exp(-2 * d / 100)) / 2; };
  ASSERT_EQ(thetas.size(), 4u);
  // Steps run between consecutive distinct points, five points giving four steps; the merged point
  // sits at the position's coordinate, 10 + 5e-11.
  EXPECT_DOUBLE_EQ(thetas[0], haldane(10 + 5e-11));
  EXPECT_DOUBLE_EQ(thetas[1], haldane(10 - 1e-9 - 5e-11));
  // A 1e-9 cM step gives a fraction near 1e-11, so an absolute bound replaces the relative
  // comparison.
  EXPECT_NEAR(thetas[2], haldane(1e-9), 1e-15);
  EXPECT_DOUBLE_EQ(thetas[3], haldane(5));
}

TEST(Distributionregistry, FindByDescriptionAndPointType) {
  Cleanregistry clean;
  Entropy* a = Entropy::getentropy("mpt");
  EXPECT_EQ(Entropy::getentropy("mpt"), a);
  Entropy* b = Entropy::getentropy("spt");
  EXPECT_NE(a, b);
  // Lookup is by description and point type; a pair with no registered distribution gives null.
  EXPECT_EQ(Distribution::finddistribution("entropy", "spt"), b);
  EXPECT_EQ(Distribution::finddistribution("entropy", "dpt"), nullptr);
  Distribution::nullconstant = true;
  EXPECT_EQ(a->nnulldist(), 1u);
}

// A distribution freed before the clean-up leaves the registry, which the
// clean-up then empties.
TEST(Distributionregistry, AFreedDistributionLeavesTheRegistry) {
  Cleanregistry clean;
  Recorder* a = new Recorder("spt", "a");
  Recorder* b = new Recorder("mpt", "b");
  Recorder* c = new Recorder("dpt", "c");
  // Deleting b removes it from the registry and keeps the rest in order.
  delete b;
  EXPECT_EQ(Distribution::distributions, (std::vector<Distribution*>{a, c}));
  Distribution::cleanup();
  EXPECT_TRUE(Distribution::distributions.empty());
}

namespace {

class Tempdir {
 public:
  std::string dir;
  std::string old;
  Tempdir() {
    // mkdtemp replaces the X's in place and creates the directory.
    char t[] = "/tmp/distXXXXXX";
    dir = mkdtemp(t);
    old = File::subdir;
  }
  // Restores the subdirectory setting a test may have changed, then removes the directory with its
  // files.
  ~Tempdir() {
    File::subdir = old;
    std::system(("rm -rf " + dir).c_str());
  }
  std::string path(const std::string& n) const { return dir + "/" + n; }
  void touch(const std::string& n) const { std::FILE* f = std::fopen(path(n).c_str(), "w"); std::fclose(f); }
};

}  // namespace

TEST(Distributionfiles, DefaultNamesAndLog) {
  Cleanregistry clean;
  setoptlinenum(0);  // after the options file, whatever an earlier test read
  Tempdir tmp;
  Fixedscore* s = new Fixedscore("fixa", {1, 2}, true);
  Scoredist::getscoredist("mpt", s, 0);
  Scoredist::getscoredist("spt", s, 0);
  Scoredist::getscoredist("mpt", s, 1);  // moments: no files
  Entropy::getentropy("mpt");
  Distribution::setnames(false, true);
  Distribution* full = Distribution::distributions[0];
  // The default prob name is prob, the calculator description and the point type; the null name
  // has no point type and ends in .dat.
  EXPECT_EQ(full->probout.name, "probfixa.mpt");
  EXPECT_EQ(full->nullout.name, "nullfixa.dat");
  // One calculator at two point types: one null file, written once.
  EXPECT_TRUE(Distribution::distributions[0]->nullwriter);
  EXPECT_FALSE(Distribution::distributions[1]->nullwriter);
  testing::internal::CaptureStderr();
  Distribution::printprobfileswritten();
  // Each file-writing distribution lists its null file, so the shared name appears twice; the
  // moments distribution lists nothing.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Writing probfiles and nullprobfiles:\n"
            "NULLFILENAME fixa nullfixa.dat\n"
            "NULLFILENAME fixa nullfixa.dat\n"
            "PROBFILENAME mpt fixa probfixa.mpt\n"
            "PROBFILENAME spt fixa probfixa.spt\n");
  // A description containing a slash yields probdir/.dpt, which cannot be opened, so setnames ends
  // the run.
  Distribution* bad = Scoredist::getscoredist("dpt", new Fixedscore("dir/", {1}, true), 0);
  (void)bad;
  EXPECT_EXIT(Distribution::setnames(false, true), testing::ExitedWithCode(1),
              "^ERROR Cannot open dptprobfile probdir/.dpt on line 0 in options file\n$");
}

TEST(Distributionfiles, NamingRequestSelectsByDescriptionAndPointType) {
  Cleanregistry clean;
  setoptlinenum(0);  // after the options file, whatever an earlier test read
  Tempdir tmp;
  tmp.touch("given.prob");
  tmp.touch("other.prob");
  Fixedscore* s = new Fixedscore("fixb", {1, 2}, true);
  Distribution* m = Scoredist::getscoredist("mpt", s, 0);
  Distribution* p = Scoredist::getscoredist("spt", s, 0);
  // Selects the spt distribution of fixb and sets both its output and its input name; the mpt one
  // is left without a name.
  Distribution::setprobfilename("spt", "fixb", tmp.path("given.prob"));
  EXPECT_EQ(p->probout.name, tmp.path("given.prob"));
  EXPECT_EQ(p->probin.name, tmp.path("given.prob"));
  EXPECT_EQ(m->probout.name, "");
  // Nothing selected: reported, not ignored.
  EXPECT_EXIT(Distribution::setprobfilename("dpt", "fixb", tmp.path("other.prob")), testing::ExitedWithCode(1),
              "^ERROR PROBFILENAME dpt fixb matches no analysis of an earlier line on line 0 in options file\n$");
  EXPECT_EXIT(Distribution::setnullfilename("nothere", tmp.path("other.prob")), testing::ExitedWithCode(1),
              "^ERROR NULLFILENAME nothere matches no analysis of an earlier line on line 0 in options file\n$");
  // The named file must exist.
  EXPECT_EXIT(Distribution::setprobfilename("mpt", "fixb", tmp.path("absent")), testing::ExitedWithCode(1),
              "^ERROR Cannot open mpt fixb probfile .*absent on line 0 in options file\n$");
  // Two distributions never write one prob file.
  EXPECT_EXIT(Distribution::setprobfilename("mpt", "fixb", tmp.path("given.prob")), testing::ExitedWithCode(1),
              "^ERROR Two analyses would write to the same file .*given.prob on line 0 in options file\n$");
  // Nor do two calculators described alike but with other weights.
  Scoredist::getscoredist("mpt", Calcparentspecificscore::getcalcparentspecificscore("ps", 1, 0.501, 0), 0);
  Scoredist::getscoredist("mpt", Calcparentspecificscore::getcalcparentspecificscore("ps", 1, 0.499, 0), 0);
  // Four distributions: the two of fixb and the two new ones.
  EXPECT_EQ(Distribution::distributions.size(), 4u);
  EXPECT_EXIT(Distribution::setnames(false, true), testing::ExitedWithCode(1),
              "^ERROR Two analyses would write to the same file probps 1.00 0.50 0.00.mpt on line 0 in options "
              "file\n$");
}

TEST(Distributionfiles, ProbFilesExist) {
  Cleanregistry clean;
  Tempdir tmp;
  // With no distributions there is nothing to check.
  EXPECT_TRUE(Distribution::probfilesexist());
  // File names are looked up inside this subdirectory.
  File::subdir = tmp.dir;
  Scoredist::getscoredist("mpt", new Fixedscore("fixc", {1}, true), 0);
  Distribution::setnames(false, true);
  // The prob file and the null file must both exist.
  EXPECT_FALSE(Distribution::probfilesexist());
  tmp.touch("probfixc.mpt");
  tmp.touch("nullfixc.dat");
  EXPECT_TRUE(Distribution::probfilesexist());
}
