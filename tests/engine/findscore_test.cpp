#include "engine/findscore.h"

#include <gtest/gtest.h>

#include "engine/calc/calcscore.h"
#include "tests/engine/testpedigree.h"
#include "tests/registries.h"

using namespace testped;

namespace {

const char* const kQualitative[] = {"all", "robdom", "mnallele", "pairs", "homoz"};
// Weights that are sums of powers of two keep every sum exact in any order.
const double kMaternal = 0.75, kMixed = 0.5, kPaternal = 1.25;

// Every block of the calculator's buffer for the family.
std::vector<double> scoresof(Calcscore* c, Testfamily& t) {
  // c alone: calculators that earlier tests registered may not take this
  // family.
  Setaside<Calc> others(Calc::calcs);
  Calc::calcs.push_back(c);
  Calc::reset(t.family, t.family->numiv);
  (*c)(t.family);
  size_t n = size_t(t.family->numiv) << t.family->nasymmetricfoundercouples();
  std::vector<double> scores(c->scores, c->scores + n);
  Calc::calcs.pop_back();  // registered before, among the others
  return scores;
}

Calcscore* calcfor(const std::string& score) {
  if (score == "ps") return Calcparentspecificscore::getcalcparentspecificscore("ps", kMaternal, kMixed, kPaternal);
  return Calcqualitativescore::getcalcqualitativescore(score);
}

// All six scores of every vector against the brute force.
void checkallscores(Testfamily& t, const std::string& what) {
  std::vector<std::string> scores(std::begin(kQualitative), std::end(kQualitative));
  scores.push_back("ps");
  for (const std::string& s : scores) {
    std::vector<double> got = scoresof(calcfor(s), t);
    for (uint32_t v = 0; v < t.family->numiv; v++)
      ASSERT_EQ(got[v], bruteforce(t, s, v, kMaternal, kMixed, kPaternal))
          << what << " score " << s << " vector " << v;
  }
}

class Sexlinked {
 public:
  explicit Sexlinked(bool on) { testoptions()->sexlinked = on; }
  ~Sexlinked() { testoptions()->sexlinked = false; }
};

// Unaffected parents, two affected children; the first child's meioses
// have no bits, the second's paternal bit is 1 and maternal bit 2.
std::unique_ptr<Testfamily> nuclear(bool fatheraffected) {
  auto t = std::make_unique<Testfamily>(std::vector<Memberline>{
      {0, -1, -1, fatheraffected}, {1, -1, -1, false}, {0, 0, 1, true}, {1, 0, 1, true}});
  t->persons[3]->patbit = 1;
  t->persons[3]->matbit = 2;
  t->setbits(2);
  return t;
}

}  // namespace

TEST(Scorekernels, WorkedExampleTable) {
  Sexlinked off(false);
  auto t = nuclear(false);
  // Vectors 0..3 give the second child (F1,M1), (F2,M1), (F1,M2), (F2,M2).
  struct Row {
    const char* score;
    double v[4];
  } rows[] = {{"all", {6, 5, 5, 4}},      {"robdom", {96, 60, 60, 24}}, {"mnallele", {2, 1, 1, 0}},
              {"pairs", {2, 1, 1, 0}},    {"homoz", {2, 1, 1, 0}},
              {"ps", {kMaternal + kPaternal, kMaternal, kPaternal, 0}}};
  for (const Row& r : rows) {
    std::vector<double> got = scoresof(calcfor(r.score), *t);
    for (int v = 0; v < 4; v++) EXPECT_EQ(got[v], r.v[v]) << r.score << " vector " << v;
  }
  auto a = nuclear(true);
  std::vector<double> pairs = scoresof(calcfor("pairs"), *a);
  EXPECT_EQ(pairs, (std::vector<double>{4, 3, 3, 2}));
}

TEST(Scorekernels, RandomPedigreesMatchBruteForce) {
  Sexlinked off(false);
  std::mt19937 rng(7);
  for (int trial = 0; trial < 60; trial++) {
    int nf = 2 + rng() % 4, nn = 2 + rng() % 5;
    Testfamily t(randommembers(rng, nf, nn, 0.5));
    t.assignbits(rng, 0.2);
    checkallscores(t, "trial " + std::to_string(trial));
  }
}

TEST(Scorekernels, XLinkedMatchesBruteForce) {
  Sexlinked on(true);
  std::mt19937 rng(11);
  for (int trial = 0; trial < 60; trial++) {
    int nf = 2 + rng() % 4, nn = 2 + rng() % 6;
    Testfamily t(randommembers(rng, nf, nn, 0.6));
    t.count();
    t.assignbits(rng, 0.1);
    checkallscores(t, "x-linked trial " + std::to_string(trial));
  }
}

TEST(Scorekernels, FirstCousinMarriageMatchesBruteForce) {
  Sexlinked off(false);
  // Grandparents 0 x 1; their children 2 and 3 marry 4 and 5; the cousins
  // 6 and 7 have the affected children 8 and 9; the grandfather is affected.
  std::vector<Memberline> members{{0, -1, -1, true}, {1, -1, -1, false}, {1, -1, -1, false}, {0, -1, -1, false},
                         {0, 0, 1, false},  {1, 0, 1, false},   {0, 4, 2, false},   {1, 3, 5, false},
                         {0, 6, 7, true},   {1, 6, 7, true}};
  Testfamily t(members);
  t.sequentialbits();
  checkallscores(t, "cousins");
  // Some vectors give a child one grandparental allele twice: "homoz"
  // exceeds "pairs" there, and only there.
  std::vector<double> pairs = scoresof(calcfor("pairs"), t), homoz = scoresof(calcfor("homoz"), t);
  int twice = 0;
  std::vector<int> pat, mat;
  for (uint32_t v = 0; v < t.family->numiv; v++) {
    decode(t, v, true, pat, mat);
    int extra = (pat[8] == mat[8]) + (pat[9] == mat[9]);
    twice += extra > 0;
    EXPECT_EQ(homoz[v] - pairs[v], extra) << v;
  }
  EXPECT_GT(twice, 0);
}

TEST(Scorekernels, OneAffectedNonfounder) {
  Sexlinked off(false);
  Testfamily t({{0, -1, -1, false}, {1, -1, -1, false}, {0, 0, 1, false}, {1, 0, 1, true}});
  t.sequentialbits();
  for (double s : scoresof(calcfor("pairs"), t)) EXPECT_EQ(s, 0.0);
  for (double s : scoresof(calcfor("all"), t)) EXPECT_EQ(s, 2.0);
  for (double s : scoresof(calcfor("mnallele"), t)) EXPECT_EQ(s, 2.0 * 2 - 2);
}

// Two asymmetric couples and a symmetric one: four blocks, block b with the
// first asymmetric couple exchanged when bit 1 of b is set and the second
// when bit 0 is; the symmetric couple adds no block.
TEST(Scorecalculators, FounderCoupleBlocks) {
  Sexlinked off(false);
  std::vector<Memberline> members{{0, -1, -1, true},  {1, -1, -1, false}, {0, -1, -1, false}, {1, -1, -1, true},
                         {0, -1, -1, false}, {1, -1, -1, false}, {0, 0, 1, true},    {1, 2, 3, false},
                         {0, 4, 5, false},   {1, 4, 5, true},    {0, 6, 7, true},    {1, 8, 9, true}};
  Testfamily t(members);
  t.addcouple(0, 1);
  t.addcouple(4, 5);  // symmetric: both unaffected
  t.addcouple(2, 3);
  ASSERT_EQ(t.family->nasymmetricfoundercouples(), 2u);
  std::mt19937 rng(3);
  t.assignbits(rng, 0.0);
  std::vector<std::string> scores(std::begin(kQualitative), std::end(kQualitative));
  scores.push_back("ps");
  Foundercouple* first = t.family->foundercouples;
  Foundercouple* second = first->next->next;
  const uint32_t numiv = t.family->numiv;
  for (const std::string& s : scores) {
    std::vector<double> got = scoresof(calcfor(s), t);
    ASSERT_EQ(got.size(), 4u * numiv);
    for (uint32_t b = 0; b < 4; b++) {
      if (b & 2) first->swapdstat();
      if (b & 1) second->swapdstat();
      for (uint32_t v = 0; v < numiv; v++)
        ASSERT_EQ(got[b * numiv + v], bruteforce(t, s, v, kMaternal, kMixed, kPaternal))
            << s << " block " << b << " vector " << v;
      if (b & 2) first->swapdstat();
      if (b & 1) second->swapdstat();
    }
    // The phenotypes are back as read.
    EXPECT_EQ(t.persons[0]->dstat, dsaffected);
    EXPECT_EQ(t.persons[3]->dstat, dsaffected);
  }
  // Block 0 of "pairs" counts the affected husband of the first couple,
  // block 2 his wife: the scores differ.
  std::vector<double> pairs = scoresof(calcfor("pairs"), t);
  EXPECT_NE(std::vector<double>(pairs.begin(), pairs.begin() + numiv),
            std::vector<double>(pairs.begin() + 2 * numiv, pairs.begin() + 3 * numiv));
}

// With equal weights the parent-specific score is "pairs" with every
// founder unaffected.
TEST(Scorecalculators, ParentSpecificWithEqualWeightsIsPairsWithoutFounders) {
  Sexlinked off(false);
  std::mt19937 rng(5);
  for (int trial = 0; trial < 10; trial++) {
    std::vector<Memberline> members = randommembers(rng, 3, 5, 0.6);
    Testfamily t(members);
    t.assignbits(rng, 0.2);
    std::vector<double> ps =
        scoresof(Calcparentspecificscore::getcalcparentspecificscore("ps", 1, 1, 1), t);
    for (Person* p : t.persons)
      if (!p->mother) p->dstat = dsunaffected;
    std::vector<double> pairs = scoresof(calcfor("pairs"), t);
    EXPECT_EQ(ps, pairs) << trial;
  }
}

// A founder wife with a trait value in an asymmetric couple is scored like
// any other family: every block equals block 0.
TEST(Scorecalculators, ParentSpecificWithTraitValueOfFounderWife) {
  Sexlinked off(false);
  std::vector<Memberline> members{{0, -1, -1, true}, {1, -1, -1, false, 1.5}, {0, 0, 1, true}, {1, 0, 1, true}};
  Testfamily t(members);
  t.addcouple(0, 1);
  t.sequentialbits();
  std::vector<double> got = scoresof(calcfor("ps"), t);
  ASSERT_EQ(got.size(), 2u * t.family->numiv);
  for (uint32_t v = 0; v < t.family->numiv; v++) {
    EXPECT_EQ(got[v], bruteforce(t, "ps", v, kMaternal, kMixed, kPaternal));
    EXPECT_EQ(got[t.family->numiv + v], got[v]);
  }
}
