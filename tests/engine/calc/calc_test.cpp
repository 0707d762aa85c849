/*
 * Tests the calculator registry Calc::calcs. The getters hand out one shared calculator for equal
 * requests, and a calculator leaves the registry when it is freed. Calc::countvecsneeded and
 * Calc::reset size each calculator's score buffer, and Calc::calculate runs the registered
 * calculators in order. Emptyregistries starts several tests with an empty registry, so that only
 * the calculators a test makes are counted or run. Loggingcalc records each run in runlog.
 */
#include "engine/calc/calc.h"

#include <gtest/gtest.h>

#include "engine/calc/calcscore.h"
#include "tests/engine/testpedigree.h"
#include "tests/registries.h"

using namespace testped;

namespace {

// Shared by every Loggingcalc; tests clear it just before Calc::calculate so it holds only that
// call's runs.
std::vector<std::string> runlog;

// Records its runs; sized by the base rule.
class Loggingcalc : public Calc {
 public:
  explicit Loggingcalc(const std::string& name) : Calc(name) {}
  // Appends "name:familyid", e.g. "first:f1" for the calculator "first" on family f1.
  void operator()(Family* f) override { runlog.push_back(id + ":" + f->id); }
};

}  // namespace

TEST(Calcregistry, EqualRequestsShareOneCalculator) {
  size_t before = Calc::calcs.size();
  Calcscore* a = Calcqualitativescore::getcalcqualitativescore("robdom");
  Calcscore* b = Calcqualitativescore::getcalcqualitativescore("robdom");
  EXPECT_EQ(a, b);
  // At most one new entry: the first call may register "robdom", or none if an earlier test
  // already did.
  EXPECT_LE(Calc::calcs.size(), before + 1);
  EXPECT_EQ(std::count(Calc::calcs.begin(), Calc::calcs.end(), a), 1);
  EXPECT_EQ(a->describe(), "robdom");
}

// Weights that print alike share only when they are equal.
TEST(Calcregistry, ParentSpecificSharesOnlyEqualWeights) {
  Calcscore* a = Calcparentspecificscore::getcalcparentspecificscore("ps", 1, 0.5, 0);
  Calcscore* b = Calcparentspecificscore::getcalcparentspecificscore("ps", 1, 0.5, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->describe(), "ps 1.00 0.50 0.00");
  // 0.501 and 0.499 both print as "ps 1.00 0.50 0.00" yet must stay apart, so sharing goes by the
  // weights themselves, not by the description.
  Calcparentspecificscore* c = Calcparentspecificscore::getcalcparentspecificscore("ps", 1, 0.501, 0);
  Calcparentspecificscore* d = Calcparentspecificscore::getcalcparentspecificscore("ps", 1, 0.499, 0);
  EXPECT_NE(c, d);
  EXPECT_NE(a, c);
  EXPECT_EQ(c->describe(), "ps 1.00 0.50 0.00");
  EXPECT_EQ(d->describe(), "ps 1.00 0.50 0.00");
  EXPECT_EQ(c->mixedweight, 0.501);
  EXPECT_EQ(d->mixedweight, 0.499);
  EXPECT_FALSE(c->isdiscrete());
  EXPECT_TRUE(Calcqualitativescore::getcalcqualitativescore("pairs")->isdiscrete());
}

TEST(Calcregistry, AFreedCalculatorLeavesTheRegistry) {
  Emptyregistries registries;
  {
    Loggingcalc a("a");
    Loggingcalc* b = new Loggingcalc("b");
    Loggingcalc c("c");
    delete b;
    // Deleting b removes only b; a and c keep their registration order.
    EXPECT_EQ(Calc::calcs, (std::vector<Calc*>{&a, &c}));
  }
  EXPECT_TRUE(Calc::calcs.empty());
}

TEST(Calcregistry, BufferLengthAndMemoryPlan) {
  Emptyregistries registries;  // every registered calculator gets a buffer
  Calcqualitativescore::getcalcqualitativescore("pairs");
  // 512 vectors, two asymmetric founder couples.
  std::vector<Memberline> members{{0, -1, -1, true}, {1, -1, -1, false}, {0, -1, -1, false}, {1, -1, -1, true},
                         {0, 0, 1, true},   {1, 2, 3, true}};
  Testfamily t(members);
  t.addcouple(0, 1);
  t.addcouple(2, 3);
  t.setbits(9);
  // The need is counted in buffers of the requested length 1024. Each calculator is set to
  // numscores 2048 = 2 × 1024, so the total is 2 per calculator.
  double total = Calc::countvecsneeded(t.family, 1024);
  for (Calc* c : Calc::calcs) EXPECT_EQ(c->numscores, 2048u) << c->describe();
  EXPECT_EQ(total, 2.0 * Calc::calcs.size());
  // A family needing less than n gets n.
  Testfamily small({{0, -1, -1, false}, {1, -1, -1, false}, {0, 0, 1, true}});
  small.setbits(1);
  EXPECT_EQ(Calc::countvecsneeded(small.family, 1024), 1.0 * Calc::calcs.size());
  Calc::reset(small.family, 1024);
  for (Calc* c : Calc::calcs) {
    EXPECT_EQ(c->numscores, 1024u);
    EXPECT_NE(c->scores, nullptr);
  }
  // No families: no buffers.
  EXPECT_EQ(Calc::countvecsneeded(nullptr, 1024), 0.0);
  // With no family, reset frees the buffers: numscores becomes 0 and scores becomes null.
  Calc::reset(nullptr, 1024);
  for (Calc* c : Calc::calcs) {
    EXPECT_EQ(c->numscores, 0u);
    EXPECT_EQ(c->scores, nullptr);
  }
}

// Calculators run in registration order, and not at all for a family
// without bits.
TEST(Calcregistry, CalculateRunsInRegistrationOrder) {
  Emptyregistries registries;  // every registered calculator runs
  new Loggingcalc("first");
  new Loggingcalc("second");
  Testfamily t({{0, -1, -1, true}, {1, -1, -1, false}, {0, 0, 1, true}, {1, 0, 1, true}});
  t.sequentialbits();
  Calc::reset(t.family, t.family->numiv);
  runlog.clear();
  Calc::calculate(t.family);
  EXPECT_EQ(runlog, (std::vector<std::string>{"first:f1", "second:f1"}));
  // With zero bits the family has no vectors to score, so calculate runs none of the calculators.
  t.setbits(0);
  runlog.clear();
  Calc::calculate(t.family);
  EXPECT_TRUE(runlog.empty());
}
