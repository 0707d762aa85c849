#include "analyses/modelweight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "options/options.h"
#include "pedigree/family.h"
#include "pedigree/files.h"
#include "pedigree/warning.h"
#include "tests/runbinary.h"

namespace {

class ModelweightTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!options) options = new Options();
    setoptlinenum(3);
  }
};

TEST_F(ModelweightTest, EqualGivesOne) {
  Modelweightequal w;
  EXPECT_EQ(w.assign("F1", 0.0), 1.0);
  EXPECT_EQ(w.assign("F2", 7.5), 1.0);
  EXPECT_EQ(w.describe(), "equal");
}

TEST_F(ModelweightTest, PowerOfTheNullSpread) {
  Modelweightpower one(1);
  EXPECT_EQ(one.assign("F", 1.7), 1.7);
  EXPECT_EQ(one.describe(), "power:1.00");
  Modelweightpower half(0.5);
  EXPECT_DOUBLE_EQ(half.assign("F", 4.0), 2.0);
  EXPECT_EQ(half.describe(), "power:0.50");
  EXPECT_EQ(half.assign("F", 0.0), 0.0);
  // A negative power gives a family whose score cannot vary no weight
  // rather than an infinite one.
  Modelweightpower inverse(-1);
  EXPECT_DOUBLE_EQ(inverse.assign("F", 4.0), 0.25);
  EXPECT_EQ(inverse.assign("F", 0.0), 0.0);
  EXPECT_EQ(inverse.describe(), "power:-1.00");
}

// The powers a MODEL line accepts reach far past the range of doubles:
// sd^1000 overflows for sd above 2.04 and vanishes below 0.49. The weights
// of all families are then taken relative to the family of the largest
// weight, which the rescaling to a mean square of 1 cannot tell apart;
// within the range they are exactly assign's.
TEST_F(ModelweightTest, PowersBeyondTheRangeOfDoublesAreRelative) {
  const std::vector<string> ids = {"A", "B", "C", "D"};
  const struct {
    double power;
    std::vector<double> sd, weights;
  } cases[] = {
      {2, {1.5, 3, 0, 0.5}, {2.25, 9, 0, 0.25}},
      {-1, {4, 2, 0, 0.5}, {0.25, 0.5, 0, 2}},
      {100, {2, 4, 0, 1}, {std::pow(2.0, 100), std::pow(2.0, 200), 0, 1}},
      // Above the range: relative to the largest sd.
      {1000, {2, 4, 0, 4}, {std::pow(0.5, 1000), 1, 0, 1}},
      {100000, {1.5, 3, 3, 0.5}, {0, 1, 1, 0}},
      // Below it: relative to the smallest sd that is not 0.
      {-1000, {2, 4, 0, 3}, {1, std::pow(2.0, -1000), 0, std::pow(1.5, -1000)}},
      {1000, {0.2, 0.1, 0, 0.4}, {std::pow(0.5, 1000), std::pow(0.25, 1000), 0, 1}},
      {-100000, {0.25, 0.5, 0, 0.25}, {1, 0, 0, 1}},
      // Nothing to weigh.
      {1000, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    Modelweightpower w(c.power);
    const std::vector<double> got = w.assignall(ids, c.sd);
    ASSERT_EQ(got.size(), ids.size());
    for (size_t i = 0; i < ids.size(); i++) {
      EXPECT_TRUE(std::isfinite(got[i])) << c.power << " " << i;
      EXPECT_DOUBLE_EQ(got[i], c.weights[i]) << c.power << " " << i;
      if (std::fabs(c.power) <= 100) {
        EXPECT_EQ(got[i], w.assign(ids[i], c.sd[i])) << c.power << " " << i;
      }
    }
  }
}

TEST_F(ModelweightTest, PowerZeroWarnsAndWeighsEveryFamilyOne) {
  testing::internal::CaptureStderr();
  Modelweightpower w(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING Illegal ASM weights specification (using equal weights) on line 3 in options file\n");
  EXPECT_EQ(w.assign("F", 0.0), 1.0);
  EXPECT_EQ(w.assign("F", 3.0), 1.0);
  EXPECT_EQ(w.describe(), "power:0.00");
}

TEST_F(ModelweightTest, HodgeCounts) {
  Modelweighthodge w;
  EXPECT_EQ(w.describe(), "hodge");
  w.setninfmaff("A", 0);
  w.setninfmaff("B", 1);
  w.setninfmaff("C", 5);
  w.setninfmaff("D", 2);
  w.setninfmaff("D", 3);  // replaces
  EXPECT_EQ(w.assign("A", 1.0), 0.0);
  EXPECT_EQ(w.assign("B", 1.0), 0.0);
  EXPECT_EQ(w.assign("C", 1.0), 2.0);
  EXPECT_DOUBLE_EQ(w.assign("D", 1.0), std::sqrt(2.0));
  EXPECT_EXIT(w.assign("E", 1.0), testing::ExitedWithCode(1), "ERROR internal error!!");
}

// Persons: (id, father, mother, sex 0/1, status, typed).
struct Member {
  const char* id;
  const char* father;
  const char* mother;
  int sex;
  Diseasestatus status;
  bool typed;
};

Family* makefamily(const string& id, const std::vector<Member>& members) {
  Family* f = new Family(id, 0);
  std::vector<string> fathers, mothers;
  for (const Member& m : members) {
    Person* p = f->addperson(m.id, m.sex, m.status, 0, MISSING);
    int a[1] = {m.typed ? 1 : 0};
    int b[1] = {m.typed ? 1 : 0};
    p->setgenotypes(a, b, 1);
    p->genotyped = m.typed;
    fathers.push_back(m.father);
    mothers.push_back(m.mother);
  }
  f->organize(fathers, mothers);
  return f;
}

TEST_F(ModelweightTest, HodgeWeightsFile) {
  Workdir w;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(w.path().c_str()), 0);
  File::subdir.clear();  // one chromosome: the working folder
  const Diseasestatus aff = dsaffected, un = dsunaffected;
  // Five affected, typed siblings count 5; an affected parent-child pair
  // counts 0; one affected sibling alone counts 0.
  std::vector<Family*> fams = {
      makefamily("sibs", {{"f", "0", "0", 0, un, true},
                          {"m", "0", "0", 1, un, true},
                          {"c1", "f", "m", 0, aff, true},
                          {"c2", "f", "m", 1, aff, true},
                          {"c3", "f", "m", 0, aff, true},
                          {"c4", "f", "m", 1, aff, true},
                          {"c5", "f", "m", 0, aff, true}}),
      makefamily("parentchild", {{"f", "0", "0", 0, aff, true},
                                 {"m", "0", "0", 1, un, true},
                                 {"c1", "f", "m", 0, aff, true}}),
      makefamily("pair", {{"f", "0", "0", 0, un, false},
                          {"m", "0", "0", 1, un, false},
                          {"c1", "f", "m", 0, aff, true},
                          {"c2", "f", "m", 1, aff, true}}),
  };
  Modelweighthodge h;
  h.initialize(fams);
  const std::string weights = "sibs\t4\t2\nparentchild\t0\t0\npair\t1\t1\n";
  EXPECT_EQ(w.read("hodge.weights"), weights);
  EXPECT_EQ(h.assign("sibs", 0.3), 2.0);
  EXPECT_EQ(h.assign("parentchild", 0.3), 0.0);
  EXPECT_EQ(h.assign("pair", 0.3), 1.0);
  // With chromosome folders, in the chromosome's folder beside its tables.
  ASSERT_EQ(remove("hodge.weights"), 0);
  File::setsubdir("7");
  std::vector<Family*> two(fams.begin(), fams.begin() + 2);
  h.initialize(two);
  File::subdir.clear();
  EXPECT_EQ(w.read("7/hodge.weights"), "sibs\t4\t2\nparentchild\t0\t0\n");
  EXPECT_FALSE(w.exists("hodge.weights"));
  ASSERT_EQ(chdir(cwd), 0);
  for (Family* f : fams) delete f;
}

// The weight file with this text, read as the MODEL line reads it.
struct Weightfile {
  Workdir dir;
  string name;
  explicit Weightfile(const string& text) : name(dir.path() + "/w.txt") { dir.write("w.txt", text); }
};

TEST_F(ModelweightTest, WeightFileLayouts) {
  const char* texts[] = {
      "A 1.5 B 2 C -0.25",
      "A 1.5\nB 2\nC -0.25\n",
      "A\n1.5\tB\n  2\nC -2.5e-1\n\n\n",
      "  \n A 1.5 B 2 C -0.25",
      "A 1.5 B 2 C -0.25\nA 9\n",
  };
  for (const char* t : texts) {
    Weightfile f(t);
    Modelweightfile w(f.name);
    EXPECT_EQ(w.count, static_cast<int>(w.famids.size()));
    EXPECT_EQ(w.assign("A", 0), 1.5) << t;
    EXPECT_EQ(w.assign("B", 0), 2.0) << t;
    EXPECT_EQ(w.assign("C", 0), -0.25) << t;
  }
}

TEST_F(ModelweightTest, MalformedWeightFiles) {
  // A last record without its weight is refused like a weight that is no
  // number.
  // A weight token must be wholly a number: a stray byte inside it once read
  // as 1 and put the rest of the file out of step. An empty file weighs no
  // family at all.
  for (const char* t : {"A x", "A 1 B", "A 1 B\n", "A 1e999", "A 1.\xF1" "038\nB 2\n", "A 1.5x B 2",
                        "A nan", "A inf", "\n \n", ""}) {
    Weightfile f(t);
    EXPECT_EXIT(Modelweightfile w(f.name), testing::ExitedWithCode(1),
                "ERROR Illegal format of ASM weight file " + f.name + " on line 3 in options file")
        << t;
  }
  EXPECT_EXIT(Modelweightfile w(""), testing::ExitedWithCode(1),
              "ERROR No ASM weight file given on line 3 in options file");
}

TEST_F(ModelweightTest, MissingFamilyWarnsEveryTimeAndWeighsZero) {
  Weightfile f("A 1");
  Modelweightfile w(f.name);
  setoptlinenum(9);
  testing::internal::CaptureStderr();
  EXPECT_EQ(w.assign("Z", 1), 0.0);
  EXPECT_EQ(w.assign("Z", 1), 0.0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING No weight found forZ in ASM weight file (using 0) on line 9 in options file\n"
            "WARNING No weight found forZ in ASM weight file (using 0) on line 9 in options file\n");
}

TEST_F(ModelweightTest, WeightFileReadAtConstruction) {
  Workdir d;
  d.write("w.txt", "F1 0.5\nF2 2\n");
  Modelweightfile w(d.path() + "/w.txt");
  EXPECT_EQ(w.describe(), d.path() + "/w.txt");
  EXPECT_EQ(w.count, 2);
  EXPECT_EQ(w.assign("F2", 0), 2.0);
  EXPECT_EXIT(Modelweightfile(d.path() + "/none.txt"), testing::ExitedWithCode(1),
              "ERROR Cannot open ASM weight file " + d.path() + "/none.txt on line 3 in options file");
}

}  // namespace
