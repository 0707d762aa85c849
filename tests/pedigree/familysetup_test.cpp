#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pedigree/family.h"
#include "pedigreebuild.h"

using pedtest::build;
using pedtest::ids;
using pedtest::Row;
using pedtest::working;

namespace {

using Working = pedtest::WithOptions;
using WorkingDeathTest = pedtest::WithOptions;

std::set<std::string> members(const Family& f) {
  std::vector<std::string> v = ids(f);
  return std::set<std::string>(v.begin(), v.end());
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  size_t b = 0;
  for (size_t e; (e = s.find('\n', b)) != std::string::npos; b = e + 1) out.push_back(s.substr(b, e - b));
  return out;
}

std::vector<Row> nuclear2() {
  return {{"F", "0", "0", 0, 0, 1}, {"M", "0", "0", 1, 0, 1}, {"A", "F", "M", 0, 2, 1}, {"B", "F", "M", 1, 2, 1}};
}

// The structural invariants every working family must keep.
void checkfamily(Family& f) {
  SCOPED_TRACE("family " + f.id);
  std::set<const Person*> in, seen;
  for (Person* p = f.first; p; p = p->next) in.insert(p);
  bool nonfounderseen = false;
  Person* firstnf = nullptr;
  Person* lastp = nullptr;
  for (Person* p = f.first; p; p = p->next) {
    SCOPED_TRACE("person " + p->id);
    lastp = p;
    EXPECT_EQ(p->father == nullptr, p->mother == nullptr) << "one parent";
    if (p->mother) {
      if (!firstnf) firstnf = p;
      nonfounderseen = true;
      EXPECT_TRUE(seen.count(p->father) && seen.count(p->mother)) << "a parent is missing or listed later";
      EXPECT_EQ(p->father->sex, 0);
      EXPECT_EQ(p->mother->sex, 1);
      for (Person* par : {p->father, p->mother}) {
        int n = 0;
        for (Plist* c = par->children; c; c = c->next) n += c->person == p;
        EXPECT_EQ(n, 1) << "not once in the children of " << par->id;
      }
    } else {
      EXPECT_FALSE(nonfounderseen) << "founder after a nonfounder";
    }
    for (Plist* c = p->children; c; c = c->next) {
      EXPECT_TRUE(in.count(c->person)) << "child outside the family";
      EXPECT_TRUE(c->person->father == p || c->person->mother == p);
    }
    seen.insert(p);
  }
  EXPECT_EQ(f.firstnonfounder, firstnf);
  EXPECT_EQ(f.last, lastp);
}

// Checks and releases the working families of one test.
void checkall(std::vector<Family*>& fams) {
  for (Family* w : fams) {
    checkfamily(*w);
    EXPECT_TRUE(w->phenotypesconnected());
    delete w;
  }
  fams.clear();
}

// ---- trimming ----------------------------------------------------------------------------

TEST_F(Working, TrimWorksInwardsFromTheLeaves) {
  testing::internal::CaptureStderr();
  Family* f = build("T", {{"F", "0", "0", 0, 0, 0}, {"M", "0", "0", 1, 0, 0}, {"L", "F", "M", 0, 0, 0}});
  EXPECT_EQ(lines(testing::internal::GetCapturedStderr()),
            (std::vector<std::string>{"WARNING L in family T is uninformative and has been discarded",
                                      "WARNING M in family T is uninformative and has been discarded",
                                      "WARNING F in family T is uninformative and has been discarded"}));
  EXPECT_EQ(f->first, nullptr);
  delete f;
}

TEST_F(Working, TrimDropsDatalessParentsOfAnOnlyChild) {
  testing::internal::CaptureStderr();
  Family* f = build("R", {{"F", "0", "0", 0, 0, 0}, {"M", "0", "0", 1, 0, 0}, {"C", "F", "M", 1, 2, 1}});
  EXPECT_EQ(lines(testing::internal::GetCapturedStderr()),
            (std::vector<std::string>{"WARNING M in family R is uninformative and has been discarded",
                                      "WARNING F in family R is uninformative and has been discarded"}));
  EXPECT_EQ(ids(*f), (std::vector<std::string>{"C"}));
  Person* c = f->first;
  EXPECT_EQ(c->father, nullptr);
  EXPECT_EQ(c->mother, nullptr);
  EXPECT_EQ(f->lastfounder, c);
  EXPECT_EQ(f->firstnonfounder, nullptr);
  delete f;

  // A child that is not the first nonfounder moves to the front.
  testing::internal::CaptureStderr();
  f = build("R", {{"F", "0", "0", 0, 0, 0},
                  {"M", "0", "0", 1, 0, 0},
                  {"C", "F", "M", 1, 2, 1},
                  {"A", "0", "0", 0, 1, 1},
                  {"B", "0", "0", 1, 1, 1},
                  {"X", "A", "B", 0, 2, 1}});
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ids(*f), (std::vector<std::string>{"C", "B", "A", "X"}));
  EXPECT_EQ(f->lastfounder->id, "A");
  EXPECT_EQ(f->firstnonfounder->id, "X");
  delete f;
}

// Parents with quantitative trait values are data and are never discarded.
TEST_F(Working, TrimKeepsParentsWithTraitValues) {
  for (int who = 0; who < 2; who++) {
    std::vector<Row> rows = {{"F", "0", "0", 0, 0, 0}, {"M", "0", "0", 1, 0, 0}, {"C", "F", "M", 1, 2, 1}};
    rows[who].qtl = 12.5;
    testing::internal::CaptureStderr();
    Family* f = build("Q", rows);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(members(*f), (std::set<std::string>{"F", "M", "C"}));
    EXPECT_EQ(f->findperson("C")->father, f->findperson("F"));
    delete f;
  }
}

TEST_F(Working, NoSplittingKeepsEverybody) {
  options->nosplitting = true;
  testing::internal::CaptureStderr();
  Family* f = build("N", {{"F", "0", "0", 0, 0, 0},
                          {"M", "0", "0", 1, 0, 0},
                          {"L", "F", "M", 0, 0, 0},
                          {"A", "0", "0", 0, 2, 1},
                          {"B", "0", "0", 1, 2, 1},
                          {"K", "A", "B", 1, 2, 1}});
  std::vector<Family*> fams = working(*f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING Family N is not connected; splitting family for analysis\n");
  ASSERT_EQ(fams.size(), 1u);
  EXPECT_EQ(members(*fams[0]), (std::set<std::string>{"F", "M", "L", "A", "B", "K"}));
  delete fams[0];
  delete f;
}

// ---- splitting -------------------------------------------------------------------------------

TEST_F(Working, UnconnectedFamilySplitsWithNumberedNames) {
  std::vector<Row> rows = {{"F1", "0", "0", 0, 0, 1}, {"M1", "0", "0", 1, 0, 1}, {"A", "F1", "M1", 0, 2, 1},
                           {"B", "F1", "M1", 1, 2, 1}, {"F2", "0", "0", 0, 0, 1}, {"M2", "0", "0", 1, 0, 1},
                           {"C", "F2", "M2", 0, 2, 1}, {"D", "F2", "M2", 1, 2, 1}};
  Family* f = build("F1", rows);
  int n = splitindex;
  testing::internal::CaptureStderr();
  std::vector<Family*> first = working(*f);
  std::vector<Family*> second = working(*f);  // the next chromosome
  EXPECT_EQ(lines(testing::internal::GetCapturedStderr()),
            (std::vector<std::string>{"WARNING Family F1 is not connected; splitting family for analysis",
                                      "WARNING Family F1 is not connected; splitting family for analysis"}));
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  // The part with the first female of the list keeps the name.
  std::string firstfemale;
  for (Person* p = f->first; p && firstfemale.empty(); p = p->next)
    if (p->sex == 1) firstfemale = p->id;
  EXPECT_TRUE(members(*first[0]).count(firstfemale));
  EXPECT_EQ(first[0]->id, "F1");
  EXPECT_EQ(first[1]->id, "F1_split" + std::to_string(n));
  EXPECT_EQ(second[1]->id, "F1_split" + std::to_string(n + 1));
  std::set<std::set<std::string>> parts = {members(*first[0]), members(*first[1])};
  EXPECT_EQ(parts, (std::set<std::set<std::string>>{{"F1", "M1", "A", "B"}, {"F2", "M2", "C", "D"}}));
  checkall(first);
  checkall(second);
  delete f;
}

TEST_F(Working, SpousesLinkedOnlyByAnUnphenotypedChildLoseTheirStatus) {
  testing::internal::CaptureStderr();
  Family* f = build("S", {{"F", "0", "0", 0, 2, 1}, {"M", "0", "0", 1, 2, 1}, {"C", "F", "M", 0, 0, 1}});
  for (const char* id : {"F", "M"}) {
    EXPECT_EQ(f->findperson(id)->dstat, dsunknown);
    EXPECT_EQ(f->findperson(id)->origdstat, dsaffected);
  }
  std::vector<Family*> fams = working(*f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING Family S has uninformative phenotypes and is uninformative for linkage)\n");
  ASSERT_EQ(fams.size(), 1u);
  delete fams[0];
  delete f;
}

// P and Z are affected, and so are D (P with Y) and E (Z with W); P and Z
// share only the unphenotyped C, through which the phenotype walk does not
// pass from child to parent.
TEST_F(Working, UnconnectedPhenotypesSplitAConnectedFamily) {
  Family* f = build("F", {{"P", "0", "0", 0, 2, 1},
                          {"Z", "0", "0", 1, 2, 1},
                          {"Y", "0", "0", 1, 0, 1},
                          {"W", "0", "0", 0, 0, 1},
                          {"C", "P", "Z", 0, 0, 1},
                          {"D", "P", "Y", 0, 2, 1},
                          {"E", "W", "Z", 1, 2, 1}});
  int n = splitindex;
  testing::internal::CaptureStderr();
  std::vector<Family*> fams = working(*f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(fams.size(), 2u);
  // Z is the first phenotyped person of the list: her part keeps the name,
  // and C keeps both parents, P among them.
  EXPECT_EQ(fams[0]->id, "F");
  EXPECT_EQ(members(*fams[0]), (std::set<std::string>{"W", "Z", "P", "E", "C"}));
  EXPECT_EQ(fams[1]->id, "F_split" + std::to_string(n));
  EXPECT_EQ(members(*fams[1]), (std::set<std::string>{"P", "Y", "D"}));
  // P's status counts in the part where it is connected.
  EXPECT_EQ(fams[0]->findperson("P")->dstat, dsunknown);
  EXPECT_EQ(fams[1]->findperson("P")->dstat, dsaffected);
  checkall(fams);
  delete f;
}

TEST_F(Working, XLinkedSonWhoseFatherMovesGetsASubstitute) {
  options->sexlinked = true;
  Family* f = build("X", {{"GF", "0", "0", 0, 0, 1},
                          {"GM", "0", "0", 1, 2, 1},
                          {"F", "GF", "GM", 0, 2, 1},
                          {"M", "0", "0", 1, 2, 1},
                          {"P7", "F", "M", 0, 2, 1}});
  int n = splitindex;
  std::vector<Family*> fams = working(*f);
  ASSERT_EQ(fams.size(), 2u);
  EXPECT_EQ(fams[0]->id, "X");
  EXPECT_EQ(members(*fams[0]), (std::set<std::string>{"M", "P7", "P7_father"}));
  Person* s = fams[0]->findperson("P7_father");
  Person* p7 = fams[0]->findperson("P7");
  EXPECT_EQ(p7->father, s);
  EXPECT_EQ(s->sex, 0);
  EXPECT_EQ(s->dstat, dsunknown);
  EXPECT_EQ(s->qtl, MISSING);
  EXPECT_EQ(s->genotyped, 0);
  EXPECT_EQ(s->father, nullptr);
  ASSERT_NE(s->children, nullptr);
  EXPECT_EQ(s->children->length(), 1u);
  EXPECT_EQ(fams[1]->id, "X_split" + std::to_string(n));
  EXPECT_EQ(members(*fams[1]), (std::set<std::string>{"GF", "GM", "F"}));
  checkall(fams);
  delete f;
}

// Half-sibs A and D (by W) and B (by Y) share the unphenotyped father X. In
// an X-linked run the walk reaches X through his daughter D but does not go
// on to his son B, so B moves while X stays: X comes along, and B keeps both
// parents in the new family.
TEST_F(Working, HalfSibsOfAStayingFatherSplitWithBothParents) {
  options->sexlinked = true;
  Family* f = build("H", {{"Y", "0", "0", 1, 2, 1},
                          {"X", "0", "0", 0, 0, 1},
                          {"W", "0", "0", 1, 2, 1},
                          {"A", "X", "W", 0, 2, 1},
                          {"D", "X", "W", 1, 2, 1},
                          {"B", "X", "Y", 0, 2, 1}});
  std::vector<Family*> fams = working(*f);
  ASSERT_EQ(fams.size(), 2u);
  EXPECT_EQ(members(*fams[0]), (std::set<std::string>{"W", "X", "A", "D"}));
  EXPECT_EQ(members(*fams[1]), (std::set<std::string>{"X", "Y", "B"}));
  Person* b = fams[1]->findperson("B");
  EXPECT_EQ(b->father, fams[1]->findperson("X"));
  EXPECT_EQ(b->mother, fams[1]->findperson("Y"));
  checkall(fams);
  delete f;

  // The autosomal version needs no split: the walk climbs from A through X
  // to his parents, who come down again to B.
  options->sexlinked = false;
  f = build("H", {{"G1", "0", "0", 0, 0, 1},
                  {"G2", "0", "0", 1, 0, 1},
                  {"W", "0", "0", 1, 0, 1},
                  {"Y", "0", "0", 1, 0, 1},
                  {"X", "G1", "G2", 0, 0, 1},
                  {"A", "X", "W", 0, 2, 1},
                  {"B", "X", "Y", 1, 2, 1}});
  fams = working(*f);
  ASSERT_EQ(fams.size(), 1u);
  EXPECT_EQ(fams[0]->countinformative(), 2u);
  delete fams[0];
  delete f;
}

// The affected M1 and M2 (his son by W) are not reached from A, but each is a
// parent of one of A's unphenotyped children, and W is the mother of E, a
// child of A's husband H. Keeping the parents of staying children keeps all
// three movers; with their statuses the part would split the same way again
// without end.
TEST_F(Working, ParentsKeptForTheirChildrenDoNotSplitAgain) {
  Family* f = build("K", {{"M1", "0", "0", 0, 2, 1},
                          {"W", "0", "0", 1, 0, 1},
                          {"H", "0", "0", 0, 0, 1},
                          {"A", "0", "0", 1, 2, 1},
                          {"B", "H", "A", 1, 2, 1},
                          {"C", "M1", "A", 0, 0, 1},
                          {"M2", "M1", "W", 0, 2, 1},
                          {"D", "M2", "A", 1, 0, 1},
                          {"E", "H", "W", 0, 0, 1}});
  int n = splitindex;
  std::vector<Family*> fams = working(*f);
  ASSERT_EQ(fams.size(), 2u);
  EXPECT_EQ(fams[0]->id, "K");
  EXPECT_EQ(members(*fams[0]), (std::set<std::string>{"M1", "W", "H", "A", "B", "C", "M2", "D", "E"}));
  EXPECT_EQ(fams[0]->countinformative(), 2u);
  EXPECT_EQ(fams[0]->findperson("M2")->dstat, dsunknown);
  EXPECT_EQ(fams[0]->findperson("M2")->origdstat, dsaffected);
  EXPECT_EQ(fams[1]->id, "K_split" + std::to_string(n));
  EXPECT_EQ(members(*fams[1]), (std::set<std::string>{"M1", "W", "M2"}));
  EXPECT_EQ(fams[1]->countinformative(), 2u);
  EXPECT_EQ(splitindex, n + 1);
  checkall(fams);
  delete f;
}

// Found by the random test below: without clearing the kept parents'
// statuses this pedigree splits for ever and exhausts the stack.
TEST_F(Working, ARandomPedigreeThatSplitForEver) {
  testing::internal::CaptureStderr();
  Family* f = build("F", {{"P0", "0", "0", 1, 2, 1},    {"P1", "0", "0", 0, 0, 1},    {"P6", "P5", "P0", 0, 0, 1},
                          {"P13", "0", "0", 1, 2, 1},   {"P3", "0", "0", 0, 0, 1},    {"P7", "P3", "P2", 0, 2, 0},
                          {"P9", "P7", "P4", 0, 0, 1},  {"P5", "P1", "P2", 0, 0, 0},  {"P8", "0", "0", 0, 0, 1},
                          {"P10", "P7", "P0", 1, 0, 1}, {"P4", "P1", "P0", 1, 1, 1},  {"P11", "P3", "P4", 1, 0, 1},
                          {"P2", "0", "0", 1, 1, 1},    {"P12", "P1", "P11", 1, 0, 1}});
  std::vector<Family*> fams = working(*f);
  testing::internal::GetCapturedStderr();
  // P13 and P8 stand alone; P7 and his mother P2 go together.
  ASSERT_EQ(fams.size(), 4u);
  EXPECT_EQ(members(*fams[1]), (std::set<std::string>{"P3", "P2", "P7"}));
  EXPECT_EQ(fams[1]->countinformative(), 2u);
  EXPECT_EQ(fams[0]->countinformative(), 2u);
  checkall(fams);
  delete f;
}

// K (affected, son of the moving Q and R) is kept as the father of A's child
// C2, after the pass had already gone by him; his father Q is kept for C,
// his mother R goes. K must not be left with a father only.
TEST_F(Working, AKeptParentIsNeverLeftWithOneParent) {
  Family* f = build("R", {{"Q", "0", "0", 0, 2, 1},
                          {"R", "0", "0", 1, 0, 1},
                          {"H", "0", "0", 0, 0, 1},
                          {"A", "0", "0", 1, 2, 1},
                          {"B", "H", "A", 0, 2, 1},
                          {"K", "Q", "R", 0, 2, 1},
                          {"C", "Q", "A", 0, 0, 1},
                          {"C2", "K", "A", 1, 0, 1}});
  std::vector<Family*> fams = working(*f);
  ASSERT_EQ(fams.size(), 2u);
  EXPECT_EQ(members(*fams[0]), (std::set<std::string>{"Q", "H", "A", "B", "K", "C", "C2"}));
  Person* k = fams[0]->findperson("K");
  EXPECT_EQ(k->father, nullptr);
  EXPECT_EQ(k->mother, nullptr);
  EXPECT_EQ(fams[0]->findperson("C2")->father, k);
  EXPECT_EQ(members(*fams[1]), (std::set<std::string>{"Q", "R", "K"}));
  EXPECT_EQ(fams[1]->findperson("K")->father, fams[1]->findperson("Q"));
  EXPECT_EQ(fams[1]->findperson("K")->mother, fams[1]->findperson("R"));
  checkall(fams);
  delete f;
}

// Random pedigrees, autosomal and X-linked: every working family keeps the
// list invariants, is connected with connected phenotypes, and its fixed
// meioses agree with its bit count.
TEST_F(Working, RandomPedigreesKeepTheirInvariants) {
  std::mt19937 rng(20240611);
  testing::internal::CaptureStderr();
  for (int iter = 0; iter < 3000; iter++) {
    options->sexlinked = iter % 2;
    int n = 3 + static_cast<int>(rng() % 12);
    std::vector<Row> rows;
    std::vector<int> sexes;
    for (int i = 0; i < n; i++) {
      Row r{"P" + std::to_string(i), "0", "0", static_cast<int>(rng() % 2), static_cast<int>(rng() % 3),
            rng() % 4 != 0 ? 1 : 0};
      if (rng() % 5 == 0) r.qtl = 1.0;
      if (i >= 2 && rng() % 3 != 0) {
        std::vector<int> men, women;
        for (int j = 0; j < i; j++) (sexes[j] == 0 ? men : women).push_back(j);
        if (!men.empty() && !women.empty()) {
          r.father = "P" + std::to_string(men[rng() % men.size()]);
          r.mother = "P" + std::to_string(women[rng() % women.size()]);
        }
      }
      sexes.push_back(r.sex);
      rows.push_back(r);
    }
    std::shuffle(rows.begin(), rows.end(), rng);
    Family* f = build("F", rows);
    checkfamily(*f);
    for (Family* w : working(*f)) {
      checkfamily(*w);
      EXPECT_EQ(w->connected(), 1);
      EXPECT_TRUE(w->phenotypesconnected());
      w->countbits();
      EXPECT_EQ(pedtest::freemeioses(*w), w->bits);
      delete w;
    }
    delete f;
    if (HasFailure()) {
      ADD_FAILURE() << "pedigree " << iter;
      break;
    }
  }
  testing::internal::GetCapturedStderr();
}

// ---- per-family services ---------------------------------------------------------------------

// Father, mother, a daughter listed first and a son: the daughter's paternal
// meiosis is fixed, the son's two meioses are the bits 1 and 2.
TEST_F(Working, PseudoautosomalNullOfANuclearFamily) {
  Family* f = build("P", {{"F", "0", "0", 0, 0, 1},
                          {"M", "0", "0", 1, 0, 1},
                          {"S", "F", "M", 0, 2, 1},
                          {"D", "F", "M", 1, 2, 1}});
  f->countbits();
  ASSERT_EQ(f->numiv, 4u);
  f->findperson("S")->patbit = 1;
  f->findperson("S")->matbit = 2;
  double iv[4];
  f->pseudonull(iv);
  EXPECT_EQ(iv[0], 0.0);
  EXPECT_EQ(iv[1], 0.5);
  EXPECT_EQ(iv[2], 0.0);
  EXPECT_EQ(iv[3], 0.5);
  delete f;
}

// Against a direct count: uniform over the vectors in which every father's
// children of the sex of his first listed child inherit his paternal allele
// (bit 0) and the others his maternal one.
TEST_F(Working, PseudoautosomalNullMatchesADirectCount) {
  Family* f = build("P", {{"F", "0", "0", 0, 0, 1}, {"M", "0", "0", 1, 0, 1}, {"W", "0", "0", 1, 0, 1},
                          {"A", "F", "M", 1, 2, 1}, {"B", "F", "M", 0, 2, 1}, {"C", "F", "W", 0, 2, 1},
                          {"G", "B", "W", 1, 2, 1}, {"H", "B", "W", 0, 2, 1}});
  // Engine-like layout: a distinct bit for every meiosis that has one.
  f->countbits();
  uint32_t bit = 1;
  for (Person* p = f->first; p; p = p->next) {
    if (!p->mother) continue;
    if (!p->patfixed) p->patbit = bit, bit <<= 1;
    if (!p->matfixed) p->matbit = bit, bit <<= 1;
  }
  ASSERT_EQ(bit, f->numiv);
  std::vector<double> iv(f->numiv);
  f->pseudonull(iv.data());
  std::vector<bool> ok(f->numiv, true);
  unsigned long count = 0;
  for (uint32_t v = 0; v < f->numiv; v++) {
    for (Person* p = f->first; p; p = p->next) {
      if (p->sex != 0 || !p->children) continue;
      int firstsex = p->children->person->sex;
      for (Plist* c = p->children; c; c = c->next) {
        bool set = (v & c->person->patbit) != 0;
        if (c->person->patbit && set != (c->person->sex != firstsex)) ok[v] = false;
      }
    }
    count += ok[v];
  }
  double total = 0;
  for (uint32_t v = 0; v < f->numiv; v++) {
    EXPECT_DOUBLE_EQ(iv[v], ok[v] ? 1.0 / count : 0.0) << v;
    total += iv[v];
  }
  EXPECT_DOUBLE_EQ(total, 1.0);
  delete f;
}

Kinship* fakekinship(Family*) {
  static char token;
  return reinterpret_cast<Kinship*>(&token);
}
int created = 0, freed = 0;

TEST_F(Working, KinshipIsMadeOnceAndFreedWithTheFamily) {
  Family::newkinship = [](Family* fam) {
    created++;
    return fakekinship(fam);
  };
  Family::deletekinship = [](Kinship*) { freed++; };
  created = freed = 0;
  Family* f = build("K", nuclear2());
  f->calckinship();
  f->calckinship();
  EXPECT_EQ(created, 1);
  EXPECT_EQ(f->kinship, fakekinship(f));
  Family copy(*f);
  EXPECT_EQ(copy.kinship, nullptr);
  delete f;
  EXPECT_EQ(freed, 1);
  Family::newkinship = nullptr;
  Family::deletekinship = nullptr;
}

TEST_F(WorkingDeathTest, RemovalsAndKinshipWithoutEngine) {
  Family* f = build("K", nuclear2());
  EXPECT_EXIT(f->calckinship(), testing::ExitedWithCode(1), "^ERROR internal error!!\n$");
  EXPECT_EXIT(f->removeperson(nullptr), testing::ExitedWithCode(1), "^ERROR internal error!!\n$");
  EXPECT_EXIT(f->removeuninformativeperson(nullptr), testing::ExitedWithCode(1), "^ERROR internal error!!\n$");
  delete f;
}

}  // namespace
