// LOD and HLOD tables of the end-to-end case "parametric", recomputed here
// from first principles: for every family, the inheritance vectors (every
// meiosis its own bit, no symmetry) and the trait genotypes are enumerated
// together; the marker data weight the vectors through a Markov chain along
// the map (Haldane fractions); the likelihood ratio at a point is the
// trait likelihood with the trait locus there over that of an unlinked
// trait locus. Nothing of the program is used but its output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>

#include "analyses/linkagemodel.h"
#include "analyses/markermodel.h"
#include "analyses/parmodel.h"
#include "distributions/paramdist.h"
#include "options/options.h"
#include "tests/control/linkagefiles.h"
#include "tests/options/optionstest.h"
#include "tests/registries.h"
#include "tests/runbinary.h"

namespace {

using linkagefiles::Layout;
using linkagefiles::Member;
using linkagefiles::Pedigree;
using linkagefiles::markerprob;
using linkagefiles::readfile;
using linkagefiles::readmodel;
using linkagefiles::readpedigrees;
using linkagefiles::transmit;

const std::string casesdir = std::string(MORVANE_TEST_DATA) + "/../e2e/cases/";

struct Traitmodel {
  double freq1;                            // frequency of trait allele 1
  // Per class, by copies of allele 2; X-linked: female and male row per class.
  std::vector<std::array<double, 3>> pen;
  bool xlinked = false;
};

// P(phenotypes | full vector v) for every v: every founder allele takes
// both trait alleles.
std::vector<double> traitprob(const Pedigree& ped, const Traitmodel& t) {
  const Layout lay(ped);
  const size_t nvec = lay.nvectors();
  const size_t nassign = size_t(1) << (2 * lay.founders.size());
  std::vector<double> out(nvec, 0.0);
  std::vector<std::array<int, 2>> allele(ped.members.size());
  for (size_t v = 0; v < nvec; v++) {
    for (size_t a = 0; a < nassign; a++) {
      double w = 1;
      size_t bit = 0;
      bool twice = false;  // an X-linked male founder's second allele varies: counted once
      for (int f : lay.founders)
        for (int h = 0; h < 2; h++, bit++) {
          allele[f][h] = (a >> bit) & 1;  // 1: trait allele 2
          if (t.xlinked && ped.members[f].sex == 1 && h == 1) {
            twice |= allele[f][1] != allele[f][0];
            allele[f][1] = allele[f][0];
            continue;
          }
          w *= allele[f][h] ? 1 - t.freq1 : t.freq1;
        }
      if (twice) continue;
      transmit(ped, lay, v, allele, t.xlinked);
      for (size_t i = 0; i < ped.members.size(); i++) {
        const Member& m = ped.members[i];
        const bool male = t.xlinked && m.sex == 1;
        const size_t perclass = t.xlinked ? 2 : 1;
        const size_t cls = t.pen.size() == perclass ? 0 : m.cls - 1;
        const std::array<double, 3>& row = t.pen[perclass * cls + (male ? 1 : 0)];
        const double pen = row[male ? allele[i][0] : allele[i][0] + allele[i][1]];
        if (m.status == 2) w *= pen;
        if (m.status == 1) w *= 1 - pen;
      }
      out[v] += w;
    }
  }
  return out;
}

double haldane(double cm) { return (1 - std::exp(-2 * cm / 100)) / 2; }

// Moves a distribution over full vectors by d cM.
std::vector<double> step(const std::vector<double>& in, double d, int nmeioses) {
  const double t = haldane(d);
  std::vector<double> out(in.size(), 0.0);
  for (size_t w = 0; w < in.size(); w++)
    for (size_t u = 0; u < in.size(); u++) {
      const int h = __builtin_popcountll(u ^ w);
      out[w] += in[u] * std::pow(t, h) * std::pow(1 - t, nmeioses - h);
    }
  return out;
}

enum Point { multipoint, singlepoint, deletedpoint };

// Posterior over full vectors at x cM: from every marker, from the marker
// there alone, or from every marker but the one there.
std::vector<double> posterior(const Pedigree& ped, const linkagefiles::Model& m, double x, Point point) {
  const Layout lay(ped);
  const size_t nvec = lay.nvectors();
  const int n = static_cast<int>(2 * lay.nonfounders.size());
  const size_t nm = m.cm.size();
  std::vector<std::vector<double>> lik;
  for (size_t k = 0; k < nm; k++) lik.push_back(markerprob(ped, m.freq[k], static_cast<int>(k), m.xlinked));
  if (point == deletedpoint)
    for (size_t k = 0; k < nm; k++)
      if (std::fabs(m.cm[k] - x) < 1e-6) std::fill(lik[k].begin(), lik[k].end(), 1.0);
  if (point == singlepoint) {
    for (size_t k = 0; k < nm; k++)
      if (std::fabs(m.cm[k] - x) < 1e-6) return lik[k];
    ADD_FAILURE() << "no marker at " << x;
    return {};
  }
  // Left: the markers at or before x; right: the markers after x.
  std::vector<double> left(nvec, 1.0), right(nvec, 1.0);
  double at = m.cm[0];
  for (size_t k = 0; k < nm && m.cm[k] <= x + 1e-6; k++) {
    left = step(left, m.cm[k] - at, n);
    for (size_t w = 0; w < nvec; w++) left[w] *= lik[k][w];
    at = m.cm[k];
  }
  left = step(left, x - at, n);
  at = m.cm[nm - 1];
  for (size_t k = nm; k-- > 0 && m.cm[k] > x + 1e-6;) {
    right = step(right, at - m.cm[k], n);
    for (size_t w = 0; w < nvec; w++) right[w] *= lik[k][w];
    at = m.cm[k];
  }
  right = step(right, at - x, n);
  std::vector<double> p(nvec);
  for (size_t w = 0; w < nvec; w++) p[w] = left[w] * right[w];
  return p;
}

double ratio(const std::vector<double>& post, const std::vector<double>& trait) {
  double num = 0, total = 0, tmean = 0;
  for (size_t w = 0; w < post.size(); w++) {
    num += post[w] * trait[w];
    total += post[w];
    tmean += trait[w];
  }
  tmean /= static_cast<double>(post.size());
  return num / total / tmean;
}

struct Row {
  std::string family;
  double location;
  std::vector<double> values;
};

std::vector<Row> readtable(const std::string& text, bool fam) {
  std::vector<Row> rows;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream w(line);
    Row r;
    if (fam) w >> r.family;
    w >> r.location;
    for (double x; w >> x;) r.values.push_back(x);
    rows.push_back(r);
  }
  return rows;
}

struct Tablecase {
  std::string file;
  bool het;
  Point point;
  Traitmodel trait;
};

// Runs the case and checks its tables against the enumeration; families
// are the family ids that the family tables must list.
void checkcase(const std::string& name, const std::vector<Tablecase>& tables, const std::vector<std::string>& families) {
  const std::string casedir = casesdir + name;
  const linkagefiles::Model model = readmodel(readfile(casedir + "/input/par.dat"));
  ASSERT_EQ(model.cm.size(), 3u);
  const std::map<std::string, Pedigree> peds = readpedigrees(readfile(casedir + "/input/par.pre"), 3, true);

  Workdir w;
  for (const char* f : {"par.opt", "par.dat", "par.pre"}) w.write(f, readfile(casedir + "/input/" + f));
  RunResult r = w.run({"par.opt"});
  ASSERT_EQ(r.status, 0) << r.err;

  for (const Tablecase& t : tables) {
    SCOPED_TRACE(t.file);
    std::map<std::string, std::vector<double>> traitlik;
    for (const auto& p : peds) traitlik[p.first] = traitprob(p.second, t.trait);

    std::map<double, std::vector<double>> lrs;  // location -> family ratios
    std::vector<std::string> seen;
    for (const Row& row : readtable(w.read("f" + t.file), true)) {
      ASSERT_EQ(row.values.size(), 1u);
      const double lr = ratio(posterior(peds.at(row.family), model, row.location, t.point), traitlik[row.family]);
      EXPECT_NEAR(row.values[0], std::log10(lr), 1e-4) << "family " << row.family << " at " << row.location;
      lrs[row.location].push_back(lr);
      if (std::find(seen.begin(), seen.end(), row.family) == seen.end()) seen.push_back(row.family);
    }
    EXPECT_EQ(seen, families);

    const std::vector<Row> total = readtable(w.read(t.file), false);
    ASSERT_EQ(total.size(), lrs.size());
    for (const Row& row : total) {
      const std::vector<double>& lr = lrs.at(row.location);
      double lod = 0;
      for (double x : lr) lod += std::log10(x);
      ASSERT_EQ(row.values.size(), t.het ? 3u : 1u);
      EXPECT_NEAR(row.values[0], lod, 2e-4) << row.location;
      if (!t.het) continue;
      double best = 0, besta = 0;
      for (int k = 0; k <= 100000; k++) {
        const double a = k / 100000.0;
        double f = 0;
        for (double x : lr) f += std::log10(1 - a + a * x);
        if (f > best) best = f, besta = a;
      }
      EXPECT_NEAR(row.values[2], best, 1e-4) << row.location;
      EXPECT_GE(row.values[2], 0.0);
      if (best > 0.01) {
        EXPECT_NEAR(row.values[1], 1 - besta, 0.01) << "alpha is the unlinked fraction";
      }
      if (best == 0) {
        EXPECT_EQ(row.values[1], 1.0);
      }
    }
    EXPECT_EQ(w.read(t.file), readfile(casedir + "/expected/files/" + t.file));
  }
}

TEST(ParametricLod, AgreesWithJointEnumeration) {
  const linkagefiles::Model model = readmodel(readfile(casesdir + "parametric/input/par.dat"));
  const Traitmodel data{model.traitfreq, model.pen};
  // freq: is the disease allele's (allele 2) frequency.
  checkcase("parametric",
            {{"param.mpt", true, multipoint, data},
             {"param.spt", true, singlepoint, data},
             {"param.dpt", true, deletedpoint, data},
             {"dom.mpt", false, multipoint, {0.98, {{0.01, 0.9, 0.9}}}},
             {"rec.mpt", true, multipoint, {0.9, {{0.02, 0.02, 0.9}}}}},
            {"1", "2", "3"});  // family 4 has one known status
}

TEST(ParametricLod, XLinkedAgreesWithJointEnumeration) {
  const linkagefiles::Model model = readmodel(readfile(casesdir + "parametricx/input/par.dat"));
  ASSERT_TRUE(model.xlinked);
  const Traitmodel data{model.traitfreq, model.pen, true};
  checkcase("parametricx",
            {{"param.mpt", true, multipoint, data},
             {"param.spt", false, singlepoint, data},
             {"xdom.mpt", true, multipoint, {0.95, {{0.01, 0.5, 0.9}, {0.02, 0.9, 0}}, true}}},
            {"1", "2", "3"});
}

// ---- the statistics and their columns ---------------------------------------------

TEST(ParametricLod, HlodOverFamilyRatios) {
  // Ratios {10, 0.1, 2}: LOD = log10(2); the HLOD maximum is interior.
  std::vector<std::vector<double>> fams{{10}, {0.1}, {2}};
  LRp.clear();
  for (auto& f : fams) LRp.push_back(f.data());
  gfam = 3;
  EXPECT_DOUBLE_EQ(f_lod(0, 0), 0);
  EXPECT_NEAR(f_lod(1, 0), std::log10(2.0), 1e-15);
  double best = 0;
  for (int k = 0; k <= 1000; k++) best = std::max(best, f_lod(k / 1000.0, 0));
  EXPECT_GT(best, std::log10(2.0));
  // A ratio of 0 gives a finite floor, not -infinity.
  EXPECT_TRUE(std::isfinite(lrlog10(0.0)));
  EXPECT_LT(lrlog10(0.0), -300);
  EXPECT_EQ(lrlog10(1.0), 0.0);
}

// ---- the MODEL lines -----------------------------------------------------------

class Linkagelines : public InWorkdir {
 protected:
  std::unique_ptr<Emptyregistries> registries;

  void SetUp() override {
    InWorkdir::SetUp();
    registries = std::make_unique<Emptyregistries>();
    delete options;
    options = new Options();
    setoptlinenum(3);
  }
  void TearDown() override {
    while (!Model::models.empty()) delete Model::models.back();
    Distribution::cleanup();
    while (!Calc::calcs.empty()) delete Calc::calcs.back();
    registries.reset();
    InWorkdir::TearDown();
  }
  Linkagemodel* line(const string& words) {
    std::istringstream in(words);
    options->modelline(in);
    return dynamic_cast<Linkagemodel*>(Model::models.back());
  }
  static string printed(Model* m) {
    testing::internal::CaptureStderr();
    m->print();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(Linkagelines, ParametricModels) {
  Parmodel* a = dynamic_cast<Parmodel*>(line("mpt par het"));
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->heterogeneity());
  EXPECT_EQ(a->totfile.name, "param.mpt");
  EXPECT_EQ(a->famfile.name, "fparam.mpt");
  EXPECT_EQ(a->gettrait(), nullptr);
  EXPECT_EQ(printed(a), "MODEL mpt par param.mpt fparam.mpt\n");
  EXPECT_TRUE(options->multipoint);

  // freq: is the disease allele's frequency; the penetrances count its copies.
  Parmodel* b = dynamic_cast<Parmodel*>(line("spt par freq:0.01 pen:0/0.5/1 d.spt"));
  ASSERT_NE(b->gettrait(), nullptr);
  EXPECT_FALSE(b->heterogeneity());
  EXPECT_DOUBLE_EQ(b->gettrait()->freq, 0.99);
  EXPECT_EQ(b->gettrait()->nclasses, 1u);
  EXPECT_EQ(printed(b), "MODEL spt par freq:0.0100 pen:0.0000/0.5000/1.0000 d.spt fd.spt\n");
  // An equal trait shares the distribution; another point type does not.
  EXPECT_EQ(line("spt par freq:0.01 pen:0/0.5/1 e.spt")->distribution, b->distribution);
  EXPECT_NE(line("mpt par freq:0.01 pen:0/0.5/1 e.mpt")->distribution, b->distribution);

  Parmodel* x = dynamic_cast<Parmodel*>(line("dpt par X het freq:0.02 pen:0/0.5/1/0.1/0.9 x.dpt"));
  EXPECT_TRUE(x->gettrait()->sexlinked);
  EXPECT_EQ(x->gettrait()->nclasses, 2u);
  EXPECT_EQ(x->gettrait()->penetrance[1][1], 0.9);
  EXPECT_EQ(x->distribution->describe(), "par X freq:0.0200 pen:0.0000/0.5000/1.0000/0.1000/0.9000");

  // The data file's trait reaches the models without one, once.
  Trait t(0.9, 1, false), other(0.5, 1, false);
  Parmodel::setdefaulttrait(&t);
  EXPECT_EQ(Parmodel::getdefaulttrait(), &t);
  EXPECT_EQ(a->gettrait(), &t);
  EXPECT_NE(b->gettrait(), &t);
  Parmodel::setdefaulttrait(&other);
  EXPECT_EQ(a->gettrait(), &t);
  // The analyses and their calculators point at the traits: they go first.
  while (!Model::models.empty()) delete Model::models.back();
  Distribution::cleanup();
  while (!Calc::calcs.empty()) delete Calc::calcs.back();
  Parmodel::setdefaulttrait(nullptr);
}

TEST_F(Linkagelines, Columns) {
  Linkagemodel* a = line("mpt par het");
  a->lod = {-0.00004, 1.23456};
  a->alpha = {1.0, 0.25};  // the linked proportion; the column holds 1 - alpha
  a->hlod = {0.0, 1.5};
  std::ostringstream os;
  a->totheader(os);
  a->totline(os, 0);
  a->totline(os, 1);
  EXPECT_EQ(os.str(), "    LOD     alpha    HLOD    "
                      "   0.0000   0.0000   0.0000   "
                      "   1.2346   0.7500   1.5000   ");
  Linkagemodel* b = line("spt par freq:0.1 pen:0/0/1");
  std::vector<double> fam{0.5, 0.0};
  LRp = {fam.data()};
  std::ostringstream ob;
  b->lod = {-2.5};
  b->totheader(ob);
  b->totline(ob, 0);
  b->famheader(ob);
  b->famline(ob, 0, 0);
  b->famline(ob, 0, 1);
  EXPECT_EQ(ob.str(), "    LOD    "
                      "  -2.5000   "
                      "    LOD    "
                      "  -0.3010   "
                      " -307.6527   ");
}

TEST_F(Linkagelines, MarkerModels) {
  Markermodel* m = dynamic_cast<Markermodel*>(line("mpt marker:D1"));
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->heterogeneity());
  EXPECT_EQ(m->totfile.name, "marker.D1.mpt");
  EXPECT_EQ(m->famfile.name, "fmarker.D1.mpt");
  EXPECT_EQ(printed(m), "MODEL marker  D1 mpt\n");
  Markermodel* x = dynamic_cast<Markermodel*>(line("spt marker:D1 X tot.spt"));
  EXPECT_EQ(printed(x), "MODEL marker X D1 spt\n");
  EXPECT_NE(x->distribution, m->distribution);
  EXPECT_EQ(x->distribution->describe(), "marker:D1 X");
}

}  // namespace
