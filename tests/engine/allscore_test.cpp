#include "engine/allscore.h"

#include <gtest/gtest.h>

#include "tests/engine/testpedigree.h"

using namespace testped;

namespace {

class Sexlinked {
 public:
  explicit Sexlinked(bool on) { testoptions()->sexlinked = on; }
  ~Sexlinked() { testoptions()->sexlinked = false; }
};

// The family's chain with empty founder records, as the "all" score starts.
struct Chain {
  Scoreperson* head = nullptr;
  explicit Chain(Testfamily& t) {
    for (Person* p : t.persons) {
      Scoreperson* x = new Scoreperson(p, head);
      if (!head) head = x;
    }
    for (Scoreperson* x = head; x; x = x->nextperson())
      if (!x->person->mother) x->patallele->count = x->matallele->count = 0.0;
  }
  ~Chain() { delete head; }
};

std::vector<double> allscores(Testfamily& t, bool walk) {
  Chain c(t);
  std::vector<double> out(t.family->numiv, 0.0);
  (walk ? Scoreperson::calcsallwalk : Scoreperson::calcsall)(c.head, 0, 1.0, out.data());
  return out;
}

// Whether the count states handle the family themselves (rather than
// handing it back to the walk).
bool bystates(Testfamily& t) {
  Chain c(t);
  std::vector<double> out(t.family->numiv, 0.0);
  return allscorestates(c.head, testoptions()->sexlinked, 0, out.data(), out.size());
}

// A chain of generations: a founder couple, then in each generation one
// child marries a founder and has the children of the next generation.
// Every third person of a generation and one child per generation are
// affected.
std::vector<Memberline> generations(int depth, int children, int extra) {
  std::vector<Memberline> m{{0, -1, -1, false}, {1, -1, -1, true}};
  int father = 0, mother = 1;
  for (int g = 0; g < depth; g++) {
    int first = static_cast<int>(m.size());
    int n = children + (g < extra ? 1 : 0);
    for (int k = 0; k < n; k++) m.push_back({(g + k) % 2, father, mother, k == 0 || k % 3 == 2});
    if (g + 1 == depth) break;
    // The first child carries the line on with a founder spouse.
    int carrier = first;
    m.push_back({1 - m[carrier].sex, -1, -1, g % 4 == 3});
    int spouse = static_cast<int>(m.size()) - 1;
    father = m[carrier].sex == 0 ? carrier : spouse;
    mother = m[carrier].sex == 0 ? spouse : carrier;
  }
  return m;
}

}  // namespace

TEST(Allscorestates, RandomPedigreesEqualTheWalk) {
  // Parents are drawn from every earlier person, so loops and inbreeding
  // (a person with one founder allele on both sides) come up often.
  for (bool xlinked : {false, true}) {
    Sexlinked x(xlinked);
    std::mt19937 rng(xlinked ? 23 : 17);
    for (int trial = 0; trial < 120; trial++) {
      int nf = 2 + rng() % 5, nn = 3 + rng() % 8;
      Testfamily t(randommembers(rng, nf, nn, 0.55));
      t.count();
      t.assignbits(rng, 0.2);
      std::string what = (xlinked ? "x-linked trial " : "trial ") + std::to_string(trial);
      ASSERT_EQ(allscores(t, false), allscores(t, true)) << what;
      ASSERT_TRUE(bystates(t)) << what;
    }
  }
}

TEST(Allscorestates, DeepChainsEqualTheWalkAndTheBruteForce) {
  Sexlinked off(false);
  std::mt19937 rng(5);
  struct Shape {
    int depth, children, extra;
  } shapes[] = {{8, 1, 0}, {6, 2, 1}, {5, 2, 2}};
  for (const Shape& s : shapes) {
    Testfamily t(generations(s.depth, s.children, s.extra));
    t.assignbits(rng, 0.05);
    std::string what = "depth " + std::to_string(s.depth) + ", " + std::to_string(t.family->bits) + " bits";
    ASSERT_GE(t.family->bits, 14u) << what;
    std::vector<double> got = allscores(t, false);
    ASSERT_EQ(got, allscores(t, true)) << what;
    ASSERT_TRUE(bystates(t)) << what;
    for (uint32_t v = 0; v < t.family->numiv; v += 997) EXPECT_EQ(got[v], bruteforce(t, "all", v)) << what << " vector " << v;
  }
}

TEST(Allscorestates, FoundersAfterNonfoundersAndParentsOfEveryKind) {
  // Married-in founders listed just before their first child, an affected
  // founder couple, a half-sib line and a child of first cousins.
  Sexlinked off(false);
  std::vector<Memberline> m{{0, -1, -1, true}, {1, -1, -1, true},  {0, 0, 1, true},   {1, 0, 1, false},
                            {1, -1, -1, false}, {0, 2, 4, true},   {0, -1, -1, true}, {1, 6, 3, true},
                            {1, -1, -1, false}, {0, 2, 8, false},  {0, 5, 7, true},   {1, 9, 7, true}};
  Testfamily t(m);
  std::mt19937 rng(3);
  t.assignbits(rng, 0.0);
  std::vector<double> got = allscores(t, false);
  ASSERT_EQ(got, allscores(t, true));
  for (uint32_t v = 0; v < t.family->numiv; v++) ASSERT_EQ(got[v], bruteforce(t, "all", v)) << v;
}

TEST(Allscorestates, SumsBeyondExactIntegersGoBackToTheWalk) {
  // Eighteen affected children without bits, all with the parents'
  // paternal alleles: the score is 19 * 18!, above 2^53.
  Sexlinked off(false);
  std::vector<Memberline> m{{0, -1, -1, false}, {1, -1, -1, false}};
  for (int k = 0; k < 18; k++) m.push_back({k % 2, 0, 1, true});
  Testfamily t(m);
  t.setbits(0);
  EXPECT_FALSE(bystates(t));
  std::vector<double> got = allscores(t, false);
  EXPECT_EQ(got, allscores(t, true));
  EXPECT_GT(got[0], 9007199254740992.0);
  // Seventeen stay below: 18 * 17!, exact.
  m.pop_back();
  Testfamily u(m);
  u.setbits(0);
  EXPECT_TRUE(bystates(u));
  EXPECT_EQ(allscores(u, false)[0], 18.0 * 355687428096000.0);
}
