#include "engine/allscore.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>

#include "engine/calc/calcscore.h"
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
  return allscorestates(c.head, testoptions()->sexlinked, 0, out.data(), out.size()) == Allscoreway::states;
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

// The walk's number for one vector, in the walk's order and arithmetic:
// the picks depth first along the person list, paternal before maternal,
// each pick multiplying the weight by its allele's new count, the last
// person in closed form. W = double gives what the walk writes for the
// vector, W = Exact the exact integer.
__extension__ typedef unsigned __int128 Exact;

template <class W>
struct Walkvalue {
  const Testfamily& t;
  std::vector<int> pat, mat, count;
  W total = W(0);

  Walkvalue(const Testfamily& family, uint32_t v) : t(family), count(2 * family.persons.size(), 0) {
    decode(t, v, true, pat, mat);
    pick(0, W(1));
  }

  void pick(size_t k, W w) {
    const Person* p = t.persons[k];
    const bool xmale = testoptions()->sexlinked && p->sex == 0;
    if (k + 1 == t.persons.size()) {
      if (p->dstat != dsaffected) {
        total += w;
        return;
      }
      W s = w * W(count[pat[k]] + 1);
      if (!xmale) s += w * W(count[mat[k]] + 1);
      total += s;
      return;
    }
    if (p->dstat != dsaffected) return pick(k + 1, w);
    count[pat[k]]++;
    pick(k + 1, w * W(count[pat[k]]));
    count[pat[k]]--;
    if (xmale) return;
    count[mat[k]]++;
    pick(k + 1, w * W(count[mat[k]]));
    count[mat[k]]--;
  }
};

// The line of sons: a founder couple, then sons each married to a founder
// wife, every son affected. As the program lays the bits out, each son
// after the first has one: his paternal meiosis.
std::unique_ptr<Testfamily> sons(int n) {
  std::vector<Memberline> m{{0, -1, -1, false}, {1, -1, -1, false}};
  int father = 0, mother = 1;
  for (int k = 0; k < n; k++) {
    m.push_back({0, father, mother, true});
    father = static_cast<int>(m.size()) - 1;
    if (k + 1 == n) break;
    m.push_back({1, -1, -1, false});
    mother = static_cast<int>(m.size()) - 1;
  }
  auto t = std::make_unique<Testfamily>(m);
  uint32_t b = 0;
  for (Person* p : t->persons)
    if (p->mother && p->father->mother) p->patbit = uint32_t(1) << b++;
  t->setbits(b);
  return t;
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

// Families of one shape that differ in one thing the plan reads (who is
// affected, the sexes, which meioses have bits), taken one after another
// and again in reverse: each still equals the walk, whatever was planned
// for the family before it.
TEST(Allscorestates, FamiliesOfOneShapeKeepTheirOwnPlans) {
  for (bool xlinked : {false, true}) {
    Sexlinked x(xlinked);
    std::vector<int> order;
    for (int k = 0; k < 64; k++) order.push_back(k);
    for (int pass = 0; pass < 2; pass++) {
      for (int k : order) {
        // Bits 0-2: the children's affection; 3-4: the first two
        // children's sexes; 5: the last child's maternal meiosis fixed.
        std::vector<Memberline> m{{0, -1, -1, true}, {1, -1, -1, false}};
        for (int c = 0; c < 3; c++) m.push_back({c < 2 ? (k >> (3 + c)) & 1 : 1, 0, 1, ((k >> c) & 1) != 0});
        Testfamily t(m);
        uint32_t b = 0;
        for (Person* p : t.persons) {
          if (!p->mother) continue;
          if (!xlinked) p->patbit = uint32_t(1) << b++;
          if (!(k & 32) || p != t.persons.back()) p->matbit = uint32_t(1) << b++;
        }
        t.setbits(b);
        ASSERT_EQ(allscores(t, false), allscores(t, true)) << "family " << k << (xlinked ? " x-linked" : "");
      }
      std::reverse(order.begin(), order.end());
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

TEST(Allscorestates, TheOneVectorWalkIsTheWalk) {
  // The reference below follows the walk's own sums: the same doubles,
  // also beyond 2^53, where they round.
  Sexlinked off(false);
  std::vector<Memberline> m{{0, -1, -1, false}, {1, -1, -1, false}};
  for (int k = 0; k < 18; k++) m.push_back({k % 2, 0, 1, true});
  Testfamily kids(m);
  kids.setbits(0);
  EXPECT_EQ(Walkvalue<double>(kids, 0).total, allscores(kids, true)[0]);
  EXPECT_GT(allscores(kids, true)[0], 9007199254740992.0);
  std::unique_ptr<Testfamily> line = sons(12);
  std::vector<double> walk = allscores(*line, true);
  for (uint32_t v = 0; v < line->family->numiv; v++) ASSERT_EQ(Walkvalue<double>(*line, v).total, walk[v]) << v;
}

TEST(Allscorestates, LinesOfSonsEqualTheWalkBeyond2To53) {
  // 18 and 19 affected sons: the walk still ends (in minutes), and the
  // sums of the vectors where the sons share one allele down the line are
  // beyond 2^53. The states give the exact integer rounded once: below
  // 2^53 the walk's number to the bit, above within the walk's own
  // rounding (about 1e-12 of the score here), far below the printed digits.
  Sexlinked off(false);
  for (int n : {18, 19}) {
    std::unique_ptr<Testfamily> t = sons(n);
    std::vector<double> got = allscores(*t, false);
    ASSERT_TRUE(bystates(*t));
    const uint32_t all = t->family->numiv - 1;
    std::vector<uint32_t> sample{0, all, all & 0x5555555u, all & 0xAAAAAAAu, 1, all - 1};
    std::mt19937 rng(n);
    for (int k = 0; k < 40; k++) sample.push_back(rng() & all);
    int beyond = 0;
    for (uint32_t v : sample) {
      const Exact exact = Walkvalue<Exact>(*t, v).total;
      const double walk = Walkvalue<double>(*t, v).total;
      std::string what = std::to_string(n) + " sons, vector " + std::to_string(v);
      ASSERT_EQ(got[v], static_cast<double>(exact)) << what;
      if (walk < 9007199254740992.0) {
        ASSERT_EQ(got[v], walk) << what;
      } else {
        // The walk adds 2^(n - 1) positive terms one by one: each sum
        // rounds by at most half a unit in the last place.
        beyond++;
        ASSERT_LE(std::fabs(got[v] - walk), walk * std::ldexp(1.0, n - 1 - 53)) << what;
      }
    }
    EXPECT_GE(beyond, 1) << n;
  }
}

TEST(Allscorestates, SumsAt2To53AndAt2To127) {
  // k affected children without bits, all with the parents' paternal
  // alleles: the score is (k + 1)!. At 17, 18! is below 2^53, at 18, 19!
  // above (and a double); 28 affected is the last count whose sums are
  // exact integers (29!, correctly rounded), 29 sums in doubles.
  Sexlinked off(false);
  for (int k : {17, 18, 28, 29}) {
    std::vector<Memberline> m{{0, -1, -1, false}, {1, -1, -1, false}};
    for (int i = 0; i < k; i++) m.push_back({i % 2, 0, 1, true});
    Testfamily t(m);
    t.setbits(0);
    ASSERT_TRUE(bystates(t)) << k;
    Exact factorial = 1;
    for (int i = 2; i <= k + 1; i++) factorial *= Exact(i);
    const double got = allscores(t, false)[0];
    if (k <= 28)
      EXPECT_EQ(got, static_cast<double>(factorial)) << k;
    else
      EXPECT_NEAR(got / std::tgamma(k + 2.0), 1.0, 1e-13) << k;
  }
}

TEST(Allscorestates, MoreThan32FoundersStayWithTheStates) {
  // X-linked: a line of 20 sons, each the first child of a founder wife
  // (no bits, his X from her), then a line of 12 daughters, each married to
  // a founder husband: 33 founders, 66 founder alleles, 11 bits. Alleles
  // take slots only while live, so the states take it.
  Sexlinked on(true);
  std::vector<Memberline> m{{0, -1, -1, true}, {1, -1, -1, true}};
  int father = 0, mother = 1;
  for (int k = 0; k < 32; k++) {
    const bool son = k < 20;
    m.push_back({son ? 0 : 1, father, mother, true});
    const int child = static_cast<int>(m.size()) - 1;
    m.push_back({son ? 1 : 0, -1, -1, false});
    const int spouse = static_cast<int>(m.size()) - 1;
    father = son ? child : spouse;
    mother = son ? spouse : child;
  }
  Testfamily t(m);
  t.count();
  uint32_t b = 0;
  for (Person* p : t.persons)
    if (p->mother && p->mother->mother) p->matbit = uint32_t(1) << b++;
  t.setbits(b);
  ASSERT_EQ(b, 11u);
  ASSERT_TRUE(bystates(t));
  EXPECT_EQ(allscores(t, false), allscores(t, true));
}

TEST(Allscorestates, AFamilyBeyondReachIsRefusedBeforeItsScoreStarts) {
  // Fifteen affected children of affected parents, every meiosis with a
  // bit (30 bits): the states would take about 2^39 steps (the four
  // parental alleles live throughout, counted in every path), the walk
  // 2^44. Ten children (20 bits) take about 2^27.
  Sexlinked off(false);
  for (int kids : {10, 15}) {
    std::vector<Memberline> m{{0, -1, -1, true}, {1, -1, -1, true}};
    for (int i = 0; i < kids; i++) m.push_back({i % 2, 0, 1, true});
    Testfamily t(m, "wide");
    t.sequentialbits();
    Chain c(t);
    bool feasible = false;
    const double steps = Scoreperson::sallsteps(c.head, &feasible);
    EXPECT_EQ(feasible, kids == 10) << kids << " children, " << steps << " steps";
    if (feasible) {
      EXPECT_LT(steps, kallscoresteps);
      continue;
    }
    // The run stops, for "all" only, when the calculators are set up for a
    // chromosome, before any family is scored.
    Calcqualitativescore* all = Calcqualitativescore::getcalcqualitativescore("all");
    EXPECT_EXIT(all->res(t.family, t.family->numiv), testing::ExitedWithCode(1),
                "Family wide is too large for the \"all\" score: it needs about 2\\^[0-9]+ steps");
    Calcqualitativescore::getcalcqualitativescore("pairs")->res(t.family, t.family->numiv);
  }
}
