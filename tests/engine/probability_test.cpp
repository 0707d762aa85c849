// The bit layout, the transition weights and the transition itself against
// the transition of the full meiosis space folded onto the engine's vectors.
#include "engine/probability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "tests/engine/bruteforce.h"
#include "tests/engine/enginetest.h"
#include "tests/engine/pedigrees.h"

using namespace enginetest;

namespace {

// Bit count through the GCC builtin.
unsigned popcount(uint32_t x) { return static_cast<unsigned>(__builtin_popcount(x)); }
// Shifts out the trailing zeros and checks that what remains is all ones, since adding 1 then
// clears every bit. For 0b0110 the shifted value 0b011 plus 1 gives 0b100, and 0b100 & 0b011 = 0,
// so it is contiguous. For 0b101 the result is 0b110 & 0b101 = 0b100, so it is not. Zero is tested
// first because ctz of 0 is undefined.
bool contiguous(uint32_t m) { return m == 0 || (((m >> __builtin_ctz(m)) + 1) & (m >> __builtin_ctz(m))) == 0; }

// The members are declared stores then engine, so the engine is destroyed before the buffers it
// was given.
struct Built : Fixture {
  std::unique_ptr<Stores> stores;
  std::unique_ptr<Probability> engine;
  explicit Built(const Case& c, bool foundercouples = true) : Fixture(c, foundercouples) {
    stores.reset(new Stores(1, map->nmarkers, family->numiv, tmp.path));
    engine.reset(new Probability(stores->q.get(), stores->lq.get(), stores->lqhat.get(), stores->work.data(),
                                 family.get(), map.get()));
  }
};

class Layout : public ::testing::TestWithParam<int> {};

TEST_P(Layout, EveryBitBelongsToOneMeiosisAndTheBlocksLieAsDocumented) {
  Built b(cases()[GetParam()]);
  Family* f = b.family.get();
  // This needs numiv to be 2^bits; the checks below show the assigned bits fill exactly these low
  // bits.
  const uint32_t all = f->numiv - 1;
  uint32_t seen = 0;
  unsigned count = 0;
  for (Person* p = f->first; p; p = p->next)
    for (uint32_t bit : {p->patbit, p->matbit}) {
      if (!bit) continue;
      EXPECT_EQ(popcount(bit), 1u);
      EXPECT_EQ(seen & bit, 0u) << "bit used twice";
      seen |= bit;
      count++;
    }
  EXPECT_EQ(seen, all);
  EXPECT_EQ(count, f->bits);

  // The masks split the bits.
  std::vector<uint32_t> masks = {f->nonfoundermask};
  // The founders are the persons from first up to firstnonfounder.
  for (Person* p = f->first; p != f->firstnonfounder; p = p->next) {
    masks.push_back(p->childrenmask);
    EXPECT_TRUE(contiguous(p->childrenmask)) << p->id;
    if (p->childrenmask) {
      // m & (~m + 1) isolates the lowest set bit, so bitboundary is the bottom bit of the
      // founder's block.
      EXPECT_EQ(p->bitboundary, p->childrenmask & (~p->childrenmask + 1)) << p->id;
      // Founder blocks lie at or above founderboundary, while nonfounder and grandchild bits lie
      // below it.
      EXPECT_GE(p->childrenmask, f->founderboundary);
    }
  }
  for (Foundercouple* c = f->foundercouples; c; c = c->next) {
    masks.push_back(c->grandchildmask);
    // The wife's block sits directly above the husband's and has the same width.
    EXPECT_EQ(c->wife->childrenmask, c->husband->childrenmask << popcount(c->husband->childrenmask));
    EXPECT_EQ(c->couplemask, c->wife->childrenmask | c->husband->childrenmask);
    EXPECT_LT(c->grandchildmask, f->founderboundary);
    // rangeend is the lowest grandchild bit, or 1 when the couple has no grandchild bits.
    EXPECT_EQ(c->rangeend, c->grandchildmask ? c->grandchildmask & (~c->grandchildmask + 1) : 1u);
  }
  EXPECT_LT(f->nonfoundermask, f->founderboundary);
  // The masks must be pairwise disjoint and must together cover every bit.
  uint32_t u = 0;
  for (uint32_t m : masks) {
    EXPECT_EQ(u & m, 0u);
    u |= m;
  }
  EXPECT_EQ(u, all);
  // No weight exceeds twice the bit count.
  for (uint32_t i = 0; i < f->numiv; i++) EXPECT_LE(b.engine->weight[i], 2 * f->bits);
  EXPECT_EQ(b.engine->weight[0], 0);
}

// The memory plan counts a founder's bits before any engine sets the masks.
TEST_P(Layout, BitCountsFromTheFixedMeiosesAreThoseOfTheMasks) {
  Built b(cases()[GetParam()]);
  Family* f = b.family.get();
  // The static counts used by the memory plan must match the masks the engine built.
  for (Person* p = f->first; p != f->firstnonfounder; p = p->next)
    EXPECT_EQ(Family::childbits(p), popcount(p->childrenmask)) << p->id;
  for (Foundercouple* c = f->foundercouples; c; c = c->next)
    EXPECT_EQ(Family::grandchildbits(c), popcount(c->grandchildmask));
}

INSTANTIATE_TEST_SUITE_P(Engine, Layout, ::testing::Range(0, static_cast<int>(cases().size())));

TEST(Layout, FounderCoupleBlocksComeFirstAndOtherFoundersInListOrder) {
  Built b(cases()[4]);  // three generations: couple GF/GM, their child A married to W
  Family* f = b.family.get();
  ASSERT_EQ(f->nfoundercouples, 1u);
  ASSERT_EQ(f->bits, 4u);
  Person* gm = f->foundercouples->wife;
  Person* gf = f->foundercouples->husband;
  // With four bits, the wife's block is bit 8 and the husband's is bit 4; W's block is 2 and the
  // grandchild bit is 1, so founderboundary is 2.
  EXPECT_EQ(gm->childrenmask, 8u);  // the wife's child B, highest bit
  EXPECT_EQ(gf->childrenmask, 4u);
  Person* w = gf;
  for (Person* p = f->first; p; p = p->next)
    if (p->id == "W") w = p;
  EXPECT_EQ(w->childrenmask, 2u);
  EXPECT_EQ(f->founderboundary, 2u);
  EXPECT_EQ(f->foundercouples->grandchildmask, 1u);  // A's second child
  EXPECT_EQ(f->nonfoundermask, 0u);
  EXPECT_EQ(f->foundercouples->rangestart, 2u);
  EXPECT_EQ(f->foundercouples->rangeend, 1u);
}

TEST(Layout, FounderOfFourChildrenCountsItsMeiosesInPairs) {
  Built b(cases()[3]);  // four children of untyped parents: two blocks of three bits
  Family* f = b.family.get();
  ASSERT_EQ(f->bits, 6u);
  uint32_t father = 0;
  for (Person* p = f->first; p != f->firstnonfounder; p = p->next)
    if (p->sex == 0) father = p->childrenmask;
  ASSERT_EQ(popcount(father), 3u);
  // low is the father's bottom bit; low, low*2 and low*4 are his three bits.
  const uint32_t low = father & (~father + 1);
  EXPECT_EQ(b.engine->weight[0], 0);
  // One bit of the block, or any two (low*3), weighs 2, and all three (low*7) weigh 4: the
  // founder's count is rounded up to even.
  EXPECT_EQ(b.engine->weight[low], 2);
  EXPECT_EQ(b.engine->weight[low * 2], 2);
  EXPECT_EQ(b.engine->weight[low * 3], 2);
  EXPECT_EQ(b.engine->weight[low * 7], 4);
}

TEST(Layout, SexSpecificWeightsKeepPaternalAndMaternalMeiosesApart) {
  Built b(cases()[9]);  // three generations on a sex-specific map: no founder couple
  Family* f = b.family.get();
  ASSERT_EQ(f->nfoundercouples, 0u);
  Person* c1 = nullptr;
  for (Person* p = f->first; p; p = p->next)
    if (p->id == "C1") c1 = p;
  ASSERT_TRUE(c1 && c1->patbit && c1->matbit);  // from A (a nonfounder father) and W (a founder)
  // weight counts the paternal meioses and weightf the maternal ones, so each of C1's bits shows
  // up in only one of them.
  EXPECT_EQ(b.engine->weight[c1->patbit], 1);
  EXPECT_EQ(b.engine->weightf[c1->patbit], 0);
  EXPECT_EQ(b.engine->weight[c1->matbit], 0);
  EXPECT_EQ(b.engine->weightf[c1->matbit], 2);  // W's block of one bit, rounded to even
}

TEST(Layout, ZeroBitFamily) {
  Built b(cases()[0]);
  EXPECT_EQ(b.family->bits, 0u);
  // With no bits there is a single vector, and its weight is 0.
  EXPECT_EQ(b.engine->numiv, 1u);
  EXPECT_EQ(b.engine->weight[0], 0);
}

TEST(Layout, BitsLeftOverStopTheRun) {
  Freshoptions o;
  std::unique_ptr<Family> f(makefamily("Fam9", cases()[2].members));
  std::unique_ptr<Map> map(makemap(fourmarkers()));
  for (Person* p = f->firstnonfounder; p; p = p->next) p->matfixed = 1;  // fewer meioses than bits
  // The stores are null; the constructor must exit, naming the family, when bits are left over.
  EXPECT_EXIT(Probability(nullptr, nullptr, nullptr, nullptr, f.get(), map.get()), ::testing::ExitedWithCode(1),
              "ERROR Unable to assign all bits in family Fam9\n");
}

// The full space's transition from the class representative of each of
// the engine's vectors, summed over the classes it lands in.
std::vector<double> foldedstep(const brute::Bruteforce& b, const std::vector<double>& x, double thm, double thf) {
  // For each engine vector j, builds a full-space representative with the fixed meioses at 0 and
  // the others copied from j. It then applies an independent recombination chance per meiosis to
  // every full vector w and adds the result into w's engine class through fold.
  const uint32_t numiv = b.family->numiv;
  std::vector<double> y(numiv, 0.0);
  for (uint32_t j = 0; j < numiv; j++) {
    uint64_t rep = 0;  // fixed meioses 0, the others as in j
    for (unsigned k = 0; k < b.nfull; k++) {
      const brute::Meiosis& m = b.meioses[k];
      const uint32_t bit = m.maternal ? m.child->matbit : m.child->patbit;
      if (bit & j) rep |= uint64_t(1) << k;
    }
    for (uint64_t w = 0; w < b.nvectors; w++) {
      double t = 1;
      for (unsigned k = 0; k < b.nfull; k++) {
        // Under a sex-specific map each meiosis uses the theta of its parent's sex: thm for a male
        // parent, thf otherwise.
        const double th = options->sexspecific ? (b.meioses[k].male ? thm : thf) : thm;
        // A meiosis that changes between rep and w contributes th; one that stays the same
        // contributes 1 - th.
        t *= (((rep ^ w) >> k) & 1) ? th : 1 - th;
      }
      y[b.fold(w)] += x[j] * t;
    }
  }
  return y;
}

TEST_P(Layout, TransitionEqualsTheFoldedFullTransition) {
  Built b(cases()[GetParam()]);
  Probability& e = *b.engine;
  brute::Bruteforce bf(b.family.get(), b.map.get());
  const uint32_t n = e.numiv;
  std::mt19937 gen(GetParam());
  std::uniform_real_distribution<double> u(0, 1);
  for (double th : {0.0, 0.2, 0.5}) {
    // On a sex-specific map the female theta differs from the male one; for example th 0.2 gives
    // thf 0.25.
    const double thf = options->sexspecific ? 0.35 - th / 2 : th;
    std::vector<double> x(n);
    for (double& v : x) v = u(gen);
    std::vector<double> want = foldedstep(bf, x, th, thf);
    std::vector<double> t(n), got(n);
    // Ttrans works on the transform: the vector is transformed, stepped, and transformed back.
    fft(t.data(), x.data(), n, e.bits);
    e.Ttrans(got.data(), t.data(), th, th, thf);
    fft(got.data(), got.data(), n, e.bits);
    // numiv from the two transforms, 1/(1 - theta) from each founder couple
    const double f = std::pow(1 - th, double(b.family->nfoundercouples)) / n;
    for (uint32_t i = 0; i < n; i++) EXPECT_NEAR(got[i] * f, want[i], 1e-12) << "theta " << th << ", vector " << i;
    // in place, and fused with the transform, give the same bits
    std::vector<double> inplace = t, fused(n), plain(n);
    e.Ttrans(inplace.data(), inplace.data(), th, th, thf);
    e.Ttrans(plain.data(), t.data(), th, th, thf);
    EXPECT_EQ(inplace, plain);
    fft(plain.data(), plain.data(), n, e.bits);
    e.Tfft(fused.data(), t.data(), th, th, thf);
    EXPECT_EQ(fused, plain);
  }
}

TEST(Transition, ZeroThetaCopiesAndHalfThetaKeepsOnlyWeightZero) {
  for (int k : {3, 4, 5}) {  // without and with founder couples
    Built b(cases()[k]);
    Probability& e = *b.engine;
    std::vector<double> in(e.numiv), out(e.numiv);
    for (uint32_t i = 0; i < e.numiv; i++) in[i] = 1.0 + i;
    // Applied directly to untransformed input, theta 0 leaves the vector unchanged.
    e.Ttrans(out.data(), in.data(), 0, 0, 0);
    EXPECT_EQ(out, in);
    if (b.family->foundercouples) continue;
    // At theta 0.5 only the entries with weight 0 keep their value and every other entry becomes
    // 0; this is checked only for families without couples.
    e.Ttrans(out.data(), in.data(), 0.5, 0.5, 0);
    for (uint32_t i = 0; i < e.numiv; i++) EXPECT_EQ(out[i], e.weight[i] == 0 ? in[i] : 0.0);
  }
}

TEST(Transition, MisuseIsAnInternalError) {
  {
    Built b(cases()[9]);  // sex-specific
    std::vector<double> v(b.engine->numiv, 1.0);
    // A negative female theta on a sex-specific family exits with the internal error.
    EXPECT_EXIT(b.engine->Ttrans(v.data(), v.data(), 0.1, 0.1, -0.1), ::testing::ExitedWithCode(1),
                "ERROR internal error!!\n");
  }
  Built c(cases()[4]);  // founder couple, then SEXSPECIFIC turned on behind its back
  // The engine was built with sex-specific off for a family with a couple; turning it on
  // afterwards must make Ttrans exit.
  options->sexspecific = true;
  std::vector<double> w(c.engine->numiv, 1.0);
  EXPECT_EXIT(c.engine->Ttrans(w.data(), w.data(), 0.1, 0.1, 0.1), ::testing::ExitedWithCode(1),
              "ERROR internal error!!\n");
}

TEST(Positions, NearestInformativeMarkers) {
  Built b(cases()[2]);
  Probability& e = *b.engine;
  // positions: -4, M1, 5, M2, 17, 20, M3, 28.5, M4, 40; M2 uninformative
  e.informative = {true, false, true, true};
  // Fills the nearest informative marker to the left and right of each position, with -1 where
  // there is none. A position at an informative marker counts that marker on both sides, as M1 (0,
  // 0) and M3 (2, 2) show, while uninformative M2 gets 0 and 2.
  e.ignoreuninformative();
  EXPECT_EQ(e.leftinformative, (std::vector<int>{-1, 0, 0, 0, 0, 0, 2, 2, 3, 3}));
  EXPECT_EQ(e.rightinformative, (std::vector<int>{0, 2, 2, 2, 2, 2, 3, 3, -1, -1}));
  e.informative = {false, false, true, false};
  e.ignoreuninformative();
  // With only marker 2 informative, every position before M3 has no left marker and every position
  // after it has no right marker.
  EXPECT_EQ(e.leftinformative, (std::vector<int>{-1, -1, -1, -1, -1, -1, 2, 2, 2, 2}));
  EXPECT_EQ(e.rightinformative, (std::vector<int>{2, 2, 2, 2, 2, 2, -1, -1, -1, -1}));
}

TEST(Pseudoautosomal, WithFounderCouplesIsRefusedClearly) {
  Freshoptions o;
  options->pseudoautosomal = true;
  const char* msg =
      "ERROR PSEUDOAUTOSOMAL needs FOUNDERCOUPLES off: the null distribution of pseudoautosomal data is not the same "
      "for the two spouses of a founder couple\n";
  // The options check exits while FOUNDERCOUPLES is on, which is the default.
  EXPECT_EXIT(checkpseudoautosomal(*options), ::testing::ExitedWithCode(1), msg);
  options->foundercouples = false;
  checkpseudoautosomal(*options);  // fine
  options->foundercouples = true;
  std::unique_ptr<Family> f(makefamily("F1", cases()[4].members));
  std::unique_ptr<Map> map(makemap(fourmarkers()));
  ASSERT_EQ(f->nfoundercouples, 1u);
  // With the option back on and a family with a couple, the engine constructor exits with the same
  // message.
  EXPECT_EXIT(Probability(nullptr, nullptr, nullptr, nullptr, f.get(), map.get()), ::testing::ExitedWithCode(1), msg);
}

}  // namespace
