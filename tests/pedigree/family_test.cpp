/*
 * Tests Person and Family from pedigree/family.h on pedigrees linked by hand or built from rows
 * through the pedtest helpers, where working splits a read family into working families. The
 * record tests cover parent and child lists, genotype arrays, copies, spouses, founder-couple
 * symmetry and the informative-relative walks. The structure tests cover founders-first and
 * parents-before-children ordering, fatal errors for broken links and cycles, connectedness, and
 * the bit counts that fix the number of inheritance vectors. Each fixture is pedtest::WithOptions,
 * so tests set fields of options directly, and death tests expect exit code 1 with one ERROR line.
 */
#include "pedigree/family.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pedigreebuild.h"

using pedtest::build;
using pedtest::ids;
using pedtest::Row;
using pedtest::working;

namespace {

using Records = pedtest::WithOptions;
using RecordsDeathTest = pedtest::WithOptions;
using Structure = pedtest::WithOptions;
using StructureDeathTest = pedtest::WithOptions;

// Walks the children list from its head, so the ids come out in list order; the tests below show
// that this is newest first.
std::vector<std::string> childids(const Person* p) {
  std::vector<std::string> v;
  for (Plist* c = p->children; c; c = c->next) v.push_back(c->person->id);
  return v;
}

// ---- records ------------------------------------------------------------------------

TEST_F(Records, ParentsAndChildrenLists) {
  // The second constructor argument is sex: 0 for a father and 1 for a mother, as the
  // female-father and male-mother errors below confirm.
  Person f("F", 0, dsunknown, 0, MISSING), m("M", 1, dsunknown, 0, MISSING);
  Person c1("c1", 0, dsunknown, 0, MISSING), c2("c2", 1, dsunknown, 0, MISSING),
      c3("c3", 0, dsunknown, 0, MISSING), founder("x", 0, dsaffected, 0, MISSING);
  // A founder is given two null parents; only a pair in which exactly one is null is refused.
  founder.addparents(nullptr, nullptr);
  EXPECT_EQ(founder.father, nullptr);
  EXPECT_EQ(founder.mother, nullptr);
  c1.addparents(&f, &m);
  c2.addparents(&f, &m);
  c3.addparents(&f, &m);
  std::vector<std::string> newestfirst = {"c3", "c2", "c1"};
  EXPECT_EQ(childids(&f), newestfirst);
  EXPECT_EQ(childids(&m), newestfirst);
  EXPECT_EQ(f.children->length(), 3u);
  f.removechild(&c2);
  // Removal from the middle keeps the others in their order, c3 then c1.
  EXPECT_EQ(childids(&f), (std::vector<std::string>{"c3", "c1"}));
  EXPECT_EQ(c2.father, &f);  // the child itself is untouched
}

TEST_F(RecordsDeathTest, ParentLinkErrors) {
  Person f("F", 0, dsunknown, 0, MISSING), m("M", 1, dsunknown, 0, MISSING);
  Person badf("BF", 1, dsunknown, 0, MISSING), badm("BM", 0, dsunknown, 0, MISSING);
  Person c("kid", 0, dsunknown, 0, MISSING), lone("L", 0, dsunknown, 0, MISSING);
  EXPECT_EXIT(c.addparents(&f, nullptr), testing::ExitedWithCode(1), "^ERROR null parents of kid!\n$");
  EXPECT_EXIT(c.addparents(nullptr, &m), testing::ExitedWithCode(1), "^ERROR null parents of kid!\n$");
  // The father is checked first, even when the mother is wrong too.
  EXPECT_EXIT(c.addparents(&badf, &badm), testing::ExitedWithCode(1), "^ERROR kid has a female father\n$");
  EXPECT_EXIT(c.addparents(&f, &badm), testing::ExitedWithCode(1), "^ERROR kid has a male mother\n$");
  // An empty children list has its own message, while a non-empty list that lacks the child is
  // reported as an internal error.
  EXPECT_EXIT(lone.removechild(&c), testing::ExitedWithCode(1),
              "^ERROR Trying to remove a child from a person with no children\n$");
  // O becomes f's only child, so f's list is non-empty but does not hold c.
  Person other("O", 1, dsunknown, 0, MISSING);
  other.addparents(&f, &m);
  EXPECT_EXIT(f.removechild(&c), testing::ExitedWithCode(1), "^ERROR internal error!!\n$");
  // Null arrays with zero markers are refused, while null arrays with a positive count (below)
  // clear the genotypes instead.
  EXPECT_EXIT(c.setgenotypes(nullptr, nullptr, 0), testing::ExitedWithCode(1), "^ERROR internal error!!\n$");
}

TEST_F(Records, GenotypesAndCopies) {
  Person p("P", 1, dsaffected, 3, 1.5);
  p.genotyped = 1;
  // Null arrays with 5 markers give five untyped markers and mark the person ungenotyped.
  p.setgenotypes(nullptr, nullptr, 5);
  EXPECT_EQ(p.genotyped, 0);
  EXPECT_EQ(p.nmarkers, 5u);
  for (int i = 0; i < 5; i++) EXPECT_EQ(p.typed[i], 0);

  // A marker is typed only when both alleles are nonzero: 3/0 and 0/0 are untyped and 1/2 is
  // typed, which gives {0,1,0}.
  int a1[3] = {3, 1, 0}, a2[3] = {0, 2, 0};
  p.setgenotypes(a1, a2, 3);
  EXPECT_EQ(p.typed, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(p.a1, (std::vector<int>{3, 1, 0}));

  // An ungenotyped source copies without marker arrays.
  Person plain(p);
  // Liability 3 and qtl 1.5 from the constructor are still copied even though the marker arrays
  // are not.
  EXPECT_EQ(plain.nmarkers, 0u);
  EXPECT_TRUE(plain.a1.empty());
  EXPECT_EQ(plain.liability, 3u);
  EXPECT_EQ(plain.qtl, 1.5);

  p.genotyped = 1;
  p.dstat = dsunknown;  // working status cleared, the copy keeps both
  Person typedcopy(p);
  EXPECT_EQ(typedcopy.genotyped, 1);
  EXPECT_EQ(typedcopy.nmarkers, 3u);
  EXPECT_EQ(typedcopy.a2, (std::vector<int>{0, 2, 0}));
  EXPECT_EQ(typedcopy.typed, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(typedcopy.dstat, dsunknown);
  EXPECT_EQ(typedcopy.origdstat, dsaffected);
  // Parent links are not carried over by a Person copy; the Family copy relinks them by id, as
  // CopyRelinksByName shows.
  EXPECT_EQ(typedcopy.father, nullptr);

  // allocgenotypes sizes the alleles to two zero entries and leaves genotyped at 1.
  p.allocgenotypes(2);
  EXPECT_EQ(p.genotyped, 1);
  EXPECT_EQ(p.a1, (std::vector<int>{0, 0}));
}

// getspouses puts the mother of the first child in the list into s, and a different mother, if one
// is found, into o; with no children both are null.
TEST_F(Records, SpousesOfAFather) {
  Person f("F", 0, dsunknown, 0, MISSING), a("A", 1, dsunknown, 0, MISSING), b("B", 1, dsunknown, 0, MISSING);
  Person k1("k1", 0, dsunknown, 0, MISSING), k2("k2", 0, dsunknown, 0, MISSING), k3("k3", 0, dsunknown, 0, MISSING);
  Person *s, *o;
  f.getspouses(s, o);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(o, nullptr);
  // Children with mothers A, A, B in list order (the newest first).
  k3.addparents(&f, &b);
  k2.addparents(&f, &a);
  k1.addparents(&f, &a);
  // The list reads k1, k2, k3 with mothers A, A, B, so s is A, and the repeated A does not count
  // as a second spouse, which leaves o as B. A's children all have F as father, so from A o stays
  // null.
  f.getspouses(s, o);
  EXPECT_EQ(s, &a);
  EXPECT_EQ(o, &b);
  a.getspouses(s, o);
  EXPECT_EQ(s, &f);
  EXPECT_EQ(o, nullptr);
}

// asymmetric compares the couple's disease status and qtl but not liability. swapdstat exchanges
// dstat, liability and qtl between husband and wife, so a second swap restores the originals.
TEST_F(Records, FounderCoupleSymmetry) {
  struct Case {
    Diseasestatus dh, dw;
    unsigned long lh, lw;
    double qh, qw;
    bool asymmetric;
  } cases[] = {
      {dsunaffected, dsunaffected, 1, 2, MISSING, MISSING, false},  // liability is not compared
      {dsaffected, dsunaffected, 0, 0, MISSING, MISSING, true},
      {dsunknown, dsunknown, 0, 0, 0.5, MISSING, true},
      {dsunknown, dsunknown, 0, 0, MISSING, -1.0, true},
  };
  for (const Case& c : cases) {
    Person h("H", 0, c.dh, c.lh, c.qh), w("W", 1, c.dw, c.lw, c.qw);
    // The third constructor argument is left null; these checks touch only the husband and the
    // wife.
    Foundercouple fc(&h, &w, nullptr);
    EXPECT_EQ(fc.asymmetric(), c.asymmetric);
    fc.swapdstat();
    EXPECT_EQ(h.dstat, c.dw);
    EXPECT_EQ(h.liability, c.lw);
    EXPECT_EQ(w.qtl, c.qh);
    fc.swapdstat();
    EXPECT_EQ(h.dstat, c.dh);
    EXPECT_EQ(w.liability, c.lw);
    EXPECT_EQ(h.qtl, c.qh);
  }
}

// Affected persons of a three-generation pedigree (one marker typed
// everywhere): who reaches how many phenotyped relatives.
TEST_F(Records, PhenotypeWalk) {
  //   GF x GM
  //      |
  //   D(unphenotyped) x S(affected)      U (affected, married in)
  //      |                                |
  //   K(affected)   J (affected, D x U)
  Family* f = build("W", {{"GF", "0", "0", 0, 2, 1},
                          {"GM", "0", "0", 1, 0, 1},
                          {"S", "0", "0", 1, 2, 1},
                          {"U", "0", "0", 1, 2, 1},
                          {"D", "GF", "GM", 0, 0, 1},
                          {"K", "D", "S", 1, 2, 1},
                          {"J", "D", "U", 0, 2, 1}});
  // From the unphenotyped D the walk goes down to J and K, up from them to U
  // and S, and from a phenotyped child up through D to its parents: GF
  // counts.
  EXPECT_EQ(f->countinformativerelatives(f->findperson("D")), 5u);
  // From K: up to S and D; D is unphenotyped and climbs on to GM and GF,
  // founders, which come down through D to J, and J goes up to U.
  EXPECT_EQ(f->countinformativerelatives(f->findperson("K")), 4u);
  // Coming down to the unphenotyped D from a parent, the walk never climbs to
  // D's own parents or spouses.
  for (Person* p = f->first; p; p = p->next) p->visitedup = p->visiteddown = false;
  // The visited flags were reset just before, so only the marks of this one walk are tested. With
  // every affected person below D set to unknown, nothing D reaches going down is phenotyped, and
  // the count is 0.
  Person* d = f->findperson("D");
  f->findperson("S")->dstat = dsunknown;
  f->findperson("U")->dstat = dsunknown;
  f->findperson("K")->dstat = dsunknown;
  f->findperson("J")->dstat = dsunknown;
  EXPECT_EQ(d->visitdown(), 0u);
  EXPECT_FALSE(f->findperson("GF")->visitedup || f->findperson("S")->visitedup);
  delete f;
}

// Affected father and son, unphenotyped mother, linked by hand so that no
// pruning runs first.
Family* fatherandson() {
  Family* f = new Family("X", 0);
  Person* fa = f->addperson("F", 0, dsaffected, 0, MISSING);
  Person* mo = f->addperson("M", 1, dsunknown, 0, MISSING);
  // S is the only child, so father and son are each other's only phenotyped relatives.
  f->addperson("S", 0, dsaffected, 0, MISSING)->addparents(fa, mo);
  return f;
}

// On an X-linked run a father passes nothing to a son, so neither reaches the other.
// removeuninformativephenotypes then clears F's working status, while origdstat keeps the value
// that was read. The same family on an autosomal run counts one relative each way.
TEST_F(Records, XLinkedWalksSkipFatherToSon) {
  options->sexlinked = true;
  Family* f = fatherandson();
  EXPECT_EQ(f->countinformativerelatives(f->findperson("S")), 0u);
  EXPECT_EQ(f->countinformativerelatives(f->findperson("F")), 0u);
  f->removeuninformativephenotypes();
  EXPECT_EQ(f->findperson("F")->dstat, dsunknown);
  EXPECT_EQ(f->findperson("S")->origdstat, dsaffected);
  delete f;
  // Set back to autosomal for the second half of the test.
  options->sexlinked = false;
  f = fatherandson();
  EXPECT_EQ(f->countinformativerelatives(f->findperson("S")), 1u);
  EXPECT_EQ(f->countinformativerelatives(f->findperson("F")), 1u);
  delete f;
}

// hodgeninfm counts affected, genotyped persons who have another affected, genotyped relative at
// least two meioses away. Siblings A and B give 2, and a parent-child pair gives 0.
TEST_F(Records, InformativeRelativeSearch) {
  // Affected, genotyped: siblings count, a parent-child pair does not, nor an
  // affected relative without genotypes.
  Family* sibs = build("S", {{"F", "0", "0", 0, 0, 1},
                             {"M", "0", "0", 1, 0, 1},
                             {"A", "F", "M", 0, 2, 1},
                             {"B", "F", "M", 1, 2, 1}});
  EXPECT_EQ(sibs->hodgeninfm(), 2u);
  delete sibs;
  Family* pair = build("P", {{"F", "0", "0", 0, 2, 1}, {"M", "0", "0", 1, 0, 1}, {"A", "F", "M", 0, 2, 1}});
  EXPECT_EQ(pair->hodgeninfm(), 0u);
  delete pair;
  // B is affected but untyped, and C is typed but has status 1 rather than the affected 2, so A
  // has no partner and the count is 0.
  Family* untyped = build("U", {{"F", "0", "0", 0, 0, 1},
                                {"M", "0", "0", 1, 0, 1},
                                {"A", "F", "M", 0, 2, 1},
                                {"B", "F", "M", 1, 2, 0},
                                {"C", "F", "M", 1, 1, 1}});
  EXPECT_EQ(untyped->hodgeninfm(), 0u);
  delete untyped;
  // A grandchild is two meioses away.
  Family* gen3 = build("G", {{"F", "0", "0", 0, 2, 1},
                             {"M", "0", "0", 1, 0, 1},
                             {"W", "0", "0", 1, 0, 1},
                             {"A", "F", "M", 0, 0, 1},
                             {"B", "A", "W", 1, 2, 1}});
  EXPECT_EQ(gen3->hodgeninfm(), 2u);
  delete gen3;
}

// ---- family structure -------------------------------------------------------------------

TEST_F(Structure, FoundersFirst) {
  // putfoundersfirst moves each founder to the front as it meets it. Founders entered as F1, F2,
  // F3 therefore end reversed as F3, F2, F1, ahead of the nonfounders in their own order, and
  // lastfounder is the last entry of that block.
  Family f("F", 0);
  Person* c1 = f.addperson("C1", 0, dsunknown, 0, MISSING);
  Person* f1 = f.addperson("F1", 0, dsunknown, 0, MISSING);
  Person* c2 = f.addperson("C2", 1, dsunknown, 0, MISSING);
  Person* f2 = f.addperson("F2", 1, dsunknown, 0, MISSING);
  f.addperson("F3", 1, dsunknown, 0, MISSING);
  c1->addparents(f1, f2);
  c2->addparents(f1, f2);
  f.putfoundersfirst();
  EXPECT_EQ(ids(f), (std::vector<std::string>{"F3", "F2", "F1", "C1", "C2"}));
  EXPECT_EQ(f.lastfounder, f1);
  // A list that starts with a founder keeps it at the end of the block.
  Family g("G", 0);
  Person* a = g.addperson("A", 0, dsunknown, 0, MISSING);
  Person* b = g.addperson("B", 1, dsunknown, 0, MISSING);
  g.addperson("K", 1, dsunknown, 0, MISSING)->addparents(a, b);
  g.putfoundersfirst();
  EXPECT_EQ(ids(g), (std::vector<std::string>{"B", "A", "K"}));
  EXPECT_EQ(g.lastfounder, a);
}

// Founders come first in reverse order of entry, as GF, GM, S become S, GM, GF. Each nonfounder
// then follows both of its parents, so G, which was read first, comes after its father C1.
TEST_F(Structure, ParentsBeforeChildren) {
  Family* f = build("F", {{"G", "C1", "S", 0, 0, 1},
                          {"C1", "GF", "GM", 0, 0, 1},
                          {"GF", "0", "0", 0, 0, 1},
                          {"GM", "0", "0", 1, 0, 1},
                          {"S", "0", "0", 1, 0, 1}});
  EXPECT_EQ(ids(*f), (std::vector<std::string>{"S", "GM", "GF", "C1", "G"}));
  EXPECT_EQ(f->firstnonfounder->id, "C1");
  EXPECT_EQ(f->lastfounder->id, "GF");
  delete f;
}

// A father id of 0 next to a real mother is a half-given parent pair, and an id missing from the
// family is a missing parent. The escaped parenthesis matches a literal ')' in the message.
TEST_F(StructureDeathTest, OrganizeErrors) {
  EXPECT_EXIT(build("F7", {{"M1", "0", "0", 1, 0, 1}, {"K", "0", "M1", 0, 0, 1}}), testing::ExitedWithCode(1),
              "^ERROR Only one parent given for person K in family F7\n$");
  EXPECT_EXIT(build("F7", {{"M1", "0", "0", 1, 0, 1}, {"K", "F9", "M1", 0, 0, 1}}), testing::ExitedWithCode(1),
              "^ERROR Parent of K not found\\)\n$");
}

// A and B are each other's fathers, but W is still a founder, so the error names a person on the
// cycle; the pattern accepts either name. In family D every person has parents, so the family has
// no founder at all.
TEST_F(StructureDeathTest, CyclesAndFamiliesWithoutFounders) {
  // A is his own grandfather.
  EXPECT_EXIT(build("C", {{"W", "0", "0", 1, 0, 1}, {"A", "B", "W", 0, 0, 1}, {"B", "A", "W", 0, 0, 1}}),
              testing::ExitedWithCode(1), "^ERROR Family C has a cycle in its parent links through person [AB]\n$");
  EXPECT_EXIT(build("D", {{"A", "B", "C", 0, 0, 1}, {"B", "A", "C", 0, 0, 1}, {"C", "A", "C", 1, 0, 1}}),
              testing::ExitedWithCode(1), "^ERROR Family D has no founder: its parent links form a cycle\n$");
}

// connected returns 1 when every person is reached through parent and child links; here the two
// cousins join only through GF and GM.
TEST_F(Structure, Connectedness) {
  // Cousins linked only through their grandparents.
  Family* cousins = build("C", {{"GF", "0", "0", 0, 0, 1},
                                {"GM", "0", "0", 1, 0, 1},
                                {"A", "GF", "GM", 0, 0, 1},
                                {"B", "GF", "GM", 1, 0, 1},
                                {"WA", "0", "0", 1, 0, 1},
                                {"HB", "0", "0", 0, 0, 1},
                                {"K1", "A", "WA", 0, 0, 1},
                                {"K2", "HB", "B", 0, 0, 1}});
  EXPECT_EQ(cousins->connected(), 1);
  delete cousins;
  // With nosplitting set, two unrelated trios kept in one family give 0.
  options->nosplitting = true;
  Family* two = build("T", {{"F1", "0", "0", 0, 0, 1},
                            {"M1", "0", "0", 1, 0, 1},
                            {"K1", "F1", "M1", 0, 0, 1},
                            {"F2", "0", "0", 0, 0, 1},
                            {"M2", "0", "0", 1, 0, 1},
                            {"K2", "F2", "M2", 0, 0, 1}});
  EXPECT_EQ(two->connected(), 0);
  delete two;
  // Two unlinked founders also give 0, and the walk has marked the first person in the list as
  // visited.
  Family* men = build("M", {{"A", "0", "0", 0, 0, 1}, {"B", "0", "0", 0, 0, 1}});
  EXPECT_EQ(men->connected(), 0);
  EXPECT_TRUE(men->first->visitedup);
  delete men;
}

// Bit counts worked out by hand: every nonfounder has two meioses (X-linked:
// only the maternal one), one meiosis is fixed for every founder with
// children, one more per founder couple.
struct BitCase {
  const char* name;
  std::vector<Row> rows;
  // These values are copied into options before each case is built.
  bool sexlinked, foundercouples, sexspecific;
  std::vector<uint32_t> bits;  // per working family, in list order
  // Expected founder couples per working family, in the same order as bits.
  std::vector<unsigned long> couples;
};

// Both parents are founders. The children alternate in sex starting with a male, and each child
// has status 2 and typed 1.
std::vector<Row> nuclear(int children) {
  std::vector<Row> r = {{"F", "0", "0", 0, 0, 1}, {"M", "0", "0", 1, 0, 1}};
  for (int i = 0; i < children; i++) r.push_back({"C" + std::to_string(i), "F", "M", i % 2, 2, 1});
  return r;
}

// Grandparents without genotypes, two children, one with a married-in spouse
// and a child.
const std::vector<Row> threegenerations = {{"GF", "0", "0", 0, 0, 0}, {"GM", "0", "0", 1, 0, 0},
                                           {"C1", "GF", "GM", 0, 2, 1}, {"C2", "GF", "GM", 1, 2, 1},
                                           {"S", "0", "0", 1, 0, 1},  {"G", "C1", "S", 0, 2, 1}};

TEST_F(Structure, BitCountTable) {
  std::vector<Row> twonuclear = nuclear(2);
  // Appends a copy of the trio with each id, father and mother suffixed by b, which gives two
  // unrelated families that working returns as two working families.
  for (Row r : nuclear(2)) {
    r.id += "b";
    if (r.father != "0") r.father += "b", r.mother += "b";
    twonuclear.push_back(r);
  }
  // nuclear(1) gives 2 x 1 - 2 = 0 bits, and each further child adds 2. With sexspecific set, the
  // three-generation case loses its couple just as it does with foundercouples off, so both give
  // 3.
  const BitCase cases[] = {
      {"nuclear 1 child", nuclear(1), false, true, false, {0}, {0}},
      {"nuclear 2 children", nuclear(2), false, true, false, {2}, {0}},
      {"nuclear 3 children", nuclear(3), false, true, false, {4}, {0}},
      {"nuclear 4 children", nuclear(4), false, true, false, {6}, {0}},
      // 2 x 3 nonfounders - 3 founders - 1 couple
      {"three generations, couple", threegenerations, false, true, false, {2}, {1}},
      {"three generations, no couples", threegenerations, false, false, false, {3}, {0}},
      {"three generations, sex-specific", threegenerations, false, true, true, {3}, {0}},
      // Father with two wives: 2 x 2 - 3
      {"half-sibs",
       {{"F", "0", "0", 0, 0, 1}, {"M1", "0", "0", 1, 0, 1}, {"M2", "0", "0", 1, 0, 1},
        {"A", "F", "M1", 0, 2, 1}, {"B", "F", "M2", 1, 2, 1}},
       false, true, false, {1}, {0}},
      // Untyped founders but no grandchild: no couple, 2 x 2 - 2
      {"untyped founders",
       {{"F", "0", "0", 0, 0, 0}, {"M", "0", "0", 1, 0, 0}, {"A", "F", "M", 0, 2, 1}, {"B", "F", "M", 1, 2, 1}},
       false, true, false, {2}, {0}},
      // X-linked: maternal meioses only, the father is no founder: 2 - 1
      {"X-linked two sons",
       {{"F", "0", "0", 0, 2, 1}, {"M", "0", "0", 1, 2, 1}, {"S1", "F", "M", 0, 2, 1}, {"S2", "F", "M", 0, 2, 1}},
       true, true, false, {1}, {0}},
      {"X-linked three children", nuclear(3), true, true, false, {2}, {0}},
      {"two nuclear families", twonuclear, false, true, false, {2, 2}, {0, 0}},
      {"single person", {{"P", "0", "0", 1, 2, 1}}, false, true, false, {0}, {0}},
      // 2 x 16 - 2: the largest vector count the tables hold
      {"thirty bits", nuclear(16), false, true, false, {30}, {0}},
  };
  for (const BitCase& c : cases) {
    SCOPED_TRACE(c.name);
    options->sexlinked = c.sexlinked;
    options->foundercouples = c.foundercouples;
    options->sexspecific = c.sexspecific;
    // stderr is captured so the uninformative notice can be checked; it is expected only when the
    // first working family has 0 bits.
    testing::internal::CaptureStderr();
    Family* read = build("F", c.rows);
    std::vector<Family*> fams = working(*read);
    ASSERT_EQ(fams.size(), c.bits.size());
    for (size_t i = 0; i < fams.size(); i++) {
      Family* f = fams[i];
      f->countbits();
      EXPECT_EQ(f->bits, c.bits[i]);
      // numiv is 2 to the power of bits, so 30 bits give 1073741824 vectors.
      EXPECT_EQ(f->numiv, uint64_t(1) << c.bits[i]);
      EXPECT_EQ(f->nfoundercouples, c.couples[i]);
      // The fixed flags agree with the count: modelled meioses minus fixed.
      EXPECT_EQ(pedtest::freemeioses(*f), f->bits);
      // Each working family is deleted here, and the read family is deleted after the loop.
      delete f;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("has 0 bits and is therefor uninformative") != std::string::npos, c.bits[0] == 0) << err;
    delete read;
  }
}

// countbits makes GF and GM a founder couple: both are untyped, each is the other's only spouse,
// and they have a grandchild.
TEST_F(Structure, FounderCoupleChoosesTheChildWithChildren) {
  Family* f = build("F", threegenerations);
  f->countbits();
  Person* gf = f->findperson("GF");
  Person* gm = f->findperson("GM");
  ASSERT_NE(f->foundercouples, nullptr);
  EXPECT_EQ(f->foundercouples->husband, gf);
  EXPECT_EQ(f->foundercouples->wife, gm);
  // C2 was read last and listed first; C1, who has a child, is moved ahead.
  EXPECT_EQ(childids(gf), (std::vector<std::string>{"C1", "C2"}));
  EXPECT_EQ(childids(gm), (std::vector<std::string>{"C1", "C2"}));
  Person* c1 = f->findperson("C1");
  Person* c2 = f->findperson("C2");
  Person* g = f->findperson("G");
  EXPECT_TRUE(c1->patfixed && c1->matfixed);
  EXPECT_FALSE(c2->patfixed || c2->matfixed);
  EXPECT_TRUE(g->patfixed && g->matfixed);  // from C1 (couple) and from S (founder)
  EXPECT_EQ(c1->foundercouple, f->foundercouples);
  EXPECT_EQ(gf->foundercouple, f->foundercouples);
  // Both founders have the same status and a missing qtl, so the couple is symmetric until GM's
  // qtl is set.
  EXPECT_EQ(f->nasymmetricfoundercouples(), 0u);
  gm->qtl = 2.0;
  EXPECT_EQ(f->nasymmetricfoundercouples(), 1u);
  delete f;
}

// Each variant breaks one condition that threegenerations meets: GM is typed, GF has a second
// wife, GM has a second husband, or there is no grandchild. None of them gets a couple.
TEST_F(Structure, FounderCoupleRefusals) {
  std::vector<Row> typedspouse = threegenerations;
  typedspouse[1].typed = 1;
  std::vector<Row> secondwife = threegenerations;
  secondwife.push_back({"W2", "0", "0", 1, 0, 1});
  secondwife.push_back({"H", "GF", "W2", 0, 2, 1});
  std::vector<Row> secondhusband = threegenerations;
  secondhusband.push_back({"H2", "0", "0", 0, 0, 1});
  secondhusband.push_back({"H", "H2", "GM", 0, 2, 1});
  std::vector<Row> nograndchild = {{"GF", "0", "0", 0, 0, 0},
                                   {"GM", "0", "0", 1, 0, 0},
                                   {"C1", "GF", "GM", 0, 2, 1},
                                   {"C2", "GF", "GM", 1, 2, 1}};
  for (const auto& rows : {typedspouse, secondwife, secondhusband, nograndchild}) {
    Family* f = build("F", rows);
    f->countbits();
    EXPECT_EQ(f->nfoundercouples, 0u);
    EXPECT_EQ(f->foundercouples, nullptr);
    delete f;
  }
}

TEST_F(StructureDeathTest, BitCountRefusals) {
  // 2 x 17 - 2 and, with two wives, 2 x 17 - 3: vector counts beyond 2^30.
  std::vector<Row> thirtyone = {{"F", "0", "0", 0, 0, 1}, {"M1", "0", "0", 1, 0, 1}, {"M2", "0", "0", 1, 0, 1}};
  // Seventeen daughters, 9 by M1 and 8 by M2, give 2 x 17 - 3 = 31 bits, while nuclear(17) gives 2
  // x 17 - 2 = 32.
  for (int i = 0; i < 17; i++) thirtyone.push_back({"C" + std::to_string(i), "F", i < 9 ? "M1" : "M2", 1, 2, 1});
  EXPECT_EXIT(build("big", nuclear(17))->countbits(), testing::ExitedWithCode(1),
              "^ERROR Family big has too many bits \\(32\\)\n$");
  EXPECT_EXIT(build("big", thirtyone)->countbits(), testing::ExitedWithCode(1),
              "^ERROR Family big has too many bits \\(31\\)\n$");
  options->nosplitting = true;
  // Three founders and one child kept together: 2 - 3 as an unsigned word.
  EXPECT_EXIT(build("N", {{"F", "0", "0", 0, 0, 1},
                          {"M", "0", "0", 1, 0, 1},
                          {"X", "0", "0", 1, 0, 1},
                          {"K", "F", "M", 0, 0, 1}})
                  ->countbits(),
              testing::ExitedWithCode(1), "^ERROR Family N has too many bits \\(4294967295\\)\n$");
  // Two founders without children, kept together, are refused as unconnected rather than given a
  // bit count.
  EXPECT_EXIT(build("N", {{"A", "0", "0", 0, 0, 1}, {"B", "0", "0", 1, 0, 1}})->countbits(),
              testing::ExitedWithCode(1), "^ERROR Familiy N consists of more than one unconnected people\n$");
}

// POW2 holds 2^k for k from 0 to 30 and 0 at index 31. FIVEP10[k] is 5 x 10^-(k+1).
TEST_F(Structure, TablesOfPowers) {
  for (int k = 0; k <= 30; k++) EXPECT_EQ(POW2[k], uint32_t(1) << k);
  EXPECT_EQ(POW2[31], 0u);
  const double expected[10] = {0.5, 0.05, 0.005, 0.0005, 0.00005, 5e-6, 5e-7, 5e-8, 5e-9, 5e-10};
  for (int k = 0; k < 10; k++) EXPECT_EQ(FIVEP10[k], expected[k]);
}

// The copy makes new persons and points their parent links at the copy's own persons, found by id.
// firstnonfounder is set in the copy, but lastfounder is left null.
TEST_F(Structure, CopyRelinksByName) {
  Family* f = build("F", threegenerations);
  Family copy(*f);
  EXPECT_EQ(ids(copy), ids(*f));
  Person* g = copy.findperson("G");
  EXPECT_EQ(g->father, copy.findperson("C1"));
  EXPECT_EQ(g->mother, copy.findperson("S"));
  EXPECT_EQ(copy.firstnonfounder, copy.findperson("C1"));
  EXPECT_EQ(copy.lastfounder, nullptr);
  EXPECT_NE(g, f->findperson("G"));
  delete f;
}

}  // namespace
