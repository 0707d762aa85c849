#include "engine/calc/calcassoc.h"

#include <gtest/gtest.h>

#include <sstream>

#include "pedigree/warning.h"
#include "tests/engine/calc/assoctest.h"
#include "tests/options/optionstest.h"

using namespace assoctest;
using testped::Memberline;
using testped::Testfamily;

namespace {

class Assoccalc : public testing::Test {
 protected:
  Calcguard guard;
  std::unique_ptr<Map> map = makemap({{0.5, 0.3, 0.2}, {0.6, 0.4}});
  void SetUp() override { Calcassoc::map = map.get(); }
};

// Father affected, mother unaffected, an affected homozygous son, a
// daughter of unknown status, an untyped affected son.
std::unique_ptr<Testfamily> nuclear(const std::string& id) {
  auto t = std::make_unique<Testfamily>(
      std::vector<Memberline>{{0, -1, -1, true}, {1, -1, -1, false}, {0, 0, 1, true}, {1, 0, 1, false}, {0, 0, 1, true}},
      id);
  genotype(t->persons[0], {{1, 2}, {1, 2}});
  genotype(t->persons[1], {{3, 3}, U});
  genotype(t->persons[2], {{2, 2}, {2, 1}});
  genotype(t->persons[3], {{1, 3}, {2, 2}});
  setstatus(t->persons[3], dsunknown);
  genotype(t->persons[4], {U, U});
  return t;
}

TEST_F(Assoccalc, CountsCasesAndControlsBySign) {
  auto t = nuclear("F1");
  Calcassocsimple c(true, 2.0, -0.5);
  c.res(t->family, 0);
  // Marker 1: cases father (1 2) and son (2 2); control mother (3 3); the
  // daughter of unknown status and the untyped son are left out.
  EXPECT_EQ(c.ncases[0], 2u);
  EXPECT_EQ(c.casecount[0], (std::vector<unsigned long>{1, 3, 0}));
  EXPECT_EQ(c.ncontrols[0], 1u);
  EXPECT_EQ(c.controlcount[0], (std::vector<unsigned long>{0, 0, 2}));
  // Marker 2: the mother is untyped.
  EXPECT_EQ(c.ncases[1], 2u);
  EXPECT_EQ(c.ncontrols[1], 0u);
  EXPECT_EQ(c.getaffA(0, 1), 3u);
  EXPECT_EQ(c.getaffa(0, 1), 1u);
  EXPECT_EQ(c.getcontA(0, 2), 2u);
  EXPECT_EQ(c.getconta(0, 2), 0u);
  // Own frequencies: each allele's share of the six counted copies.
  const double* f = c.getfreq(0);
  EXPECT_DOUBLE_EQ(f[0], 1.0 / 6);
  EXPECT_DOUBLE_EQ(f[1], 3.0 / 6);
  EXPECT_DOUBLE_EQ(f[2], 2.0 / 6);
  EXPECT_EQ(c.assign(t->persons[2], 0), 2.0);
  EXPECT_EQ(c.assign(t->persons[1], 0), -0.5);
  EXPECT_EQ(c.assign(t->persons[1], 1), 0.0);  // untyped there
  EXPECT_EQ(c.assign(t->persons[3], 0), 0.0);
  // Cases only: no controls; a marker where nobody counts estimates zeros.
  Calcassocsimple cases(true, 1.0, 0.0);
  cases.res(t->family, 0);
  EXPECT_EQ(cases.ncontrols[0], 0u);
  EXPECT_EQ(cases.controlcount[0], (std::vector<unsigned long>{0, 0, 0}));
  Calcassocsimple nobody(true, 0.0, -1.0);
  setstatus(t->persons[1], dsaffected);
  nobody.res(t->family, 0);
  EXPECT_EQ(std::vector<double>(nobody.getfreq(0), nobody.getfreq(0) + 3), (std::vector<double>{0, 0, 0}));
  // Input frequencies with "datfreq".
  Calcassocsimple dat(false, 1.0, -1.0);
  dat.res(t->family, 0);
  EXPECT_EQ(dat.getfreq(1)[0], 0.6);
  EXPECT_TRUE(dat.freqest.empty());
  EXPECT_EQ(dat.numscores, 0u);
  dat.calcnumscores(t->family, 8);
  EXPECT_EQ(dat.numscores, 0u);
}

TEST_F(Assoccalc, FractionWeights) {
  // 4 typed affected and 5 typed unaffected persons at marker 1, over two
  // families whose persons share ids: every person keeps its own weight.
  std::vector<Memberline> a{{0, -1, -1, true}, {1, -1, -1, true}, {0, 0, 1, false}, {1, 0, 1, false}};
  std::vector<Memberline> b{{0, -1, -1, false}, {1, -1, -1, true}, {0, 0, 1, true}, {1, 0, 1, false},
                            {1, 0, 1, false}};
  Testfamily f1(a, "F1"), f2(b, "F2");
  for (Testfamily* t : {&f1, &f2})
    for (Person* p : t->persons) genotype(p, {{1, 2}, U});
  Family* fams = chain({&f1, &f2});
  Calcassocfrac c(true);
  testing::internal::CaptureStderr();
  c.res(fams, 0);
  const string err = testing::internal::GetCapturedStderr();
  unchain({&f1, &f2});
  // p1 of F1 is affected and p1 of F2 unaffected: no cancellation.
  EXPECT_DOUBLE_EQ(c.assign(f1.persons[0], 0), 0.25);
  EXPECT_DOUBLE_EQ(c.assign(f2.persons[0], 0), -0.2);
  EXPECT_DOUBLE_EQ(c.assign(f2.persons[2], 0), 0.25);
  EXPECT_DOUBLE_EQ(c.assign(f1.persons[3], 0), -0.2);
  EXPECT_EQ(c.ncases[0], 4u);
  EXPECT_EQ(c.ncontrols[0], 5u);
  // Marker 2 is typed in nobody: one warning, every weight 0.
  EXPECT_EQ(err, "WARNING No affecteds genotyped at M2 so that fraction of alleles can not be used in association\n");
  EXPECT_EQ(c.assign(f1.persons[0], 1), 0.0);
  // Affecteds only: the other warning, and no case is counted.
  Testfamily only({{0, -1, -1, true}, {1, -1, -1, true}}, "F3");
  for (Person* p : only.persons) genotype(p, {{1, 1}, {1, 2}});
  testing::internal::CaptureStderr();
  c.res(only.family, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING No unaffecteds genotyped at M1 so that fraction of alleles can not be used in association\n"
            "WARNING No unaffecteds genotyped at M2 so that fraction of alleles can not be used in association\n");
  EXPECT_EQ(c.ncases[0], 0u);
}

TEST_F(Assoccalc, Descriptions) {
  Workdir w;
  w.write("w.txt", "p1 1\n");
  Calcassocsimple s1(true, 1, -1), s2(false, 0, -1);
  Calcassocfrac f1(true), f2(false);
  Calcassocfile file(false, w.path() + "/w.txt");
  struct Row {
    Calcassoc* c;
    string want;
  } rows[] = {{&s1, "waff:1.00 wunaff:-1.00"}, {&s2, "datfreqwaff:0.00 wunaff:-1.00"}, {&f1, " "},
              {&f2, "datfreq "}, {&file, "datfreq " + w.path() + "/w.txt"}};
  for (const Row& r : rows) {
    EXPECT_EQ(r.c->describe(), r.want);
    EXPECT_EQ(r.c->getid(), "assocweight");
  }
  EXPECT_EQ(s1.describe().size(), 22u);
  // Equal descriptions are still separate calculators.
  Calcassocsimple other(true, 1, -1);
  EXPECT_NE(other.sharekey(), s1.sharekey());
}

TEST_F(Assoccalc, WeightFileReader) {
  std::unordered_map<string, double> w;
  std::istringstream in("p1 1.5\n p2\t-2\n\np1 0.25   p9 3\n\n  ");
  Calcassocfile::readweights(in, "w.txt", w);
  EXPECT_EQ(w.size(), 3u);
  EXPECT_EQ(w["p1"], 0.25);  // the later pair wins
  EXPECT_EQ(w["p2"], -2.0);
  const string bad[] = {"p1 one\n", "p1 1\np2\n", "p1 1 p2", "p1 nan\n", "p1 1e999\n"};
  for (const string& text : bad) {
    setoptlinenum(4);
    auto read = [&text] {
      std::istringstream b(text);
      std::unordered_map<string, double> x;
      Calcassocfile::readweights(b, "w.txt", x);
    };
    EXPECT_EXIT(read(), testing::ExitedWithCode(1), fatalonline("Illegal format of association weight file w.txt", 4))
        << text;
  }
  EXPECT_EXIT(Calcassocfile(true, ""), testing::ExitedWithCode(1), fatalonline("No Association weight file given", 4));
  EXPECT_EXIT(Calcassocfile(true, "/nonexistent/w.txt"), testing::ExitedWithCode(1),
              fatalonline("Cannot open Association weight file /nonexistent/w.txt", 4));
}

TEST_F(Assoccalc, WeightFileIdsAcrossFamiliesWarnOnce) {
  Workdir dir;
  // p1 and p3 name persons in both families, p4 only in F2, p7 nobody; p3
  // of F1 has unknown status and still counts.
  dir.write("w.txt", "p1 1\np4 -1\np3 2\np7 5\n");
  Testfamily f1({{0, -1, -1, true}, {1, -1, -1, true}, {0, 0, 1, true}}, "F1");
  Testfamily f2({{0, -1, -1, true}, {1, -1, -1, true}, {0, 0, 1, true}, {1, 0, 1, true}}, "F2");
  setstatus(f1.persons[2], dsunknown);
  for (Testfamily* t : {&f1, &f2})
    for (Person* p : t->persons) genotype(p, {{1, 2}, {2, 2}});
  Family* fams = chain({&f1, &f2});
  Calcassocfile c(true, dir.path() + "/w.txt");
  {
    // Set up for the count before the memory plan: the warnings wait for
    // the set-up that takes the families.
    Heldwarnings held;
    testing::internal::CaptureStderr();
    c.res(fams, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  testing::internal::CaptureStderr();
  c.res(fams, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING Person p1 of " + dir.path() + "/w.txt is found in the families F1, F2; its weight is given to "
            "each of them\n"
            "WARNING Person p3 of " + dir.path() + "/w.txt is found in the families F1, F2; its weight is given to "
            "each of them\n");
  testing::internal::CaptureStderr();
  c.res(fams, 0);  // the next chromosome says nothing new
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  unchain({&f1, &f2});
  EXPECT_EQ(c.assign(f1.persons[0], 1), 1.0);
  EXPECT_EQ(c.assign(f2.persons[0], 1), 1.0);
  EXPECT_EQ(c.assign(f1.persons[2], 1), 2.0);
  EXPECT_EQ(c.assign(f2.persons[1], 1), 0.0);
  // Cases: p1 twice and p3 in both families; control: p4.
  EXPECT_EQ(c.ncases[0], 4u);
  EXPECT_EQ(c.ncontrols[0], 1u);
}

}  // namespace
