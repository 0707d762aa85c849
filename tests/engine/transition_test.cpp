// The kernels of the passes on their own: fused kernels against their
// separate steps (bit for bit), and the diagonal step against the
// transition matrix summed directly.
#include "engine/transition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "pedigree/vecutil.h"

namespace {

std::vector<double> randomvector(size_t n, unsigned seed, double lo = 0.0) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(lo, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = u(gen);
  return v;
}

std::vector<uint8_t> randomweights(size_t n, unsigned bits, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> w(n);
  for (auto& x : w) x = static_cast<uint8_t>(gen() % (2 * bits + 1));
  w[0] = 0;
  return w;
}

unsigned popcount(uint64_t x) { return static_cast<unsigned>(__builtin_popcountll(x)); }

// The bit counts a test runs through: every small one, and a few on each
// side of the block the fused kernels work in and of the run their middle
// levels take.
const unsigned BITCOUNTS[] = {0, 1, 2, 3, 5, 8, 11, 12, 13, 14, 16, 17, 18, 20};

TEST(Transition, PowerTable) {
  double p[7];
  powertable(p, 0.1, 6);
  EXPECT_EQ(p[0], 1.0);
  for (int k = 1; k <= 6; k++) EXPECT_EQ(p[k], p[k - 1] * 0.8);
  powertable(p, 0.5, 6);
  EXPECT_EQ(p[0], 1.0);
  for (int k = 1; k <= 6; k++) EXPECT_EQ(p[k], 0.0);
}

TEST(Transition, FusedStepEqualsStepThenTransformBitForBit) {
  for (unsigned bits : BITCOUNTS) {
    const uint64_t n = uint64_t(1) << bits;
    auto in = randomvector(n, bits + 1);
    auto w = randomweights(n, bits, bits + 2), wf = randomweights(n, bits, bits + 3);
    double power[64], powerf[64];
    powertable(power, 0.13, 2 * bits);
    powertable(powerf, 0.31, 2 * bits);

    std::vector<double> expect(n), got(n);
    diagstep(expect.data(), in.data(), w.data(), power, n);
    fft(expect.data(), expect.data(), n, bits);
    stepfft(got.data(), in.data(), w.data(), power, n, bits);
    EXPECT_EQ(got, expect) << bits << " bits";
    got = in;
    stepfft(got.data(), got.data(), w.data(), power, n, bits);
    EXPECT_EQ(got, expect) << bits << " bits, in place";

    diagstep2(expect.data(), in.data(), w.data(), power, wf.data(), powerf, n);
    fft(expect.data(), expect.data(), n, bits);
    stepfft2(got.data(), in.data(), w.data(), power, wf.data(), powerf, n, bits);
    EXPECT_EQ(got, expect) << bits << " bits, two maps";
  }
}

// Exponents laid out as a family's: one per bit below the founders, and
// founder blocks rounded up to even counts, one of them across bit 12.
std::vector<uint8_t> familyweights(unsigned bits) {
  const uint64_t n = uint64_t(1) << bits;
  const uint32_t top = bits > 3 ? uint32_t(7) << (bits - 3) : 0;                 // a founder's three children
  const uint32_t across = bits > 14 ? uint32_t(3) << 11 : 0;                  // a founder's block across bit 12
  const uint32_t single = static_cast<uint32_t>(n - 1) & ~top & ~across;
  std::vector<uint8_t> w(n);
  auto even = [](unsigned x) { return x + (x & 1); };
  for (uint64_t i = 0; i < n; i++) {
    const uint32_t v = static_cast<uint32_t>(i);
    w[i] = static_cast<uint8_t>(popcount(v & single) + even(popcount(v & top)) + even(popcount(v & across)));
  }
  return w;
}

TEST(Transition, SharedExponentRowsGiveTheStepBitForBit) {
  struct Guard {
    ~Guard() { setmaxunloop(4); }
  } guard;
  for (unsigned bits : {12u, 13u, 14u, 16u, 17u, 20u}) {
    const uint64_t n = uint64_t(1) << bits;
    auto in = randomvector(n, 3 * bits + 1, -1.0);
    in[5] = 0.0;
    in[n - 3] = -0.0;
    double power[64];
    powertable(power, 0.07, 2 * bits);
    const std::vector<uint8_t> weights[] = {familyweights(bits), randomweights(n, bits, bits)};
    for (const auto& w : weights) {
      std::vector<double> expect(n);
      diagstep(expect.data(), in.data(), w.data(), power, n);
      fft(expect.data(), expect.data(), n, bits);
      for (size_t maxclasses : {size_t(0), size_t(1), size_t(32)}) {
        Weightblocks blocks;
        makeweightblocks(blocks, w.data(), n, maxclasses);
        EXPECT_LE(blocks.first.size(), maxclasses);
        if (maxclasses > 0 && bits >= 14 && &w == &weights[0]) {
          EXPECT_FALSE(blocks.first.empty()) << bits;
        }
        for (unsigned u = 1; u <= 4; u++) {
          setmaxunloop(u);
          std::vector<double> got(n);
          stepfft(got.data(), in.data(), w.data(), power, n, bits, &blocks);
          ASSERT_EQ(0, std::memcmp(got.data(), expect.data(), n * sizeof(double)))
              << bits << " bits, " << maxclasses << " classes, unrolling " << u;
          got = in;
          stepfft(got.data(), got.data(), w.data(), power, n, bits, &blocks);
          ASSERT_EQ(0, std::memcmp(got.data(), expect.data(), n * sizeof(double))) << bits << " bits, in place";
        }
      }
    }
  }
}

TEST(Transition, BlocksWithEqualExponentsShareOneClass) {
  // 16 bits: the founder's three children in bits 13-15 and a block across
  // bit 12 leave blocks whose rows differ only in their high exponents.
  const unsigned bits = 16;
  const uint64_t n = uint64_t(1) << bits;
  auto w = familyweights(bits);
  Weightblocks blocks;
  makeweightblocks(blocks, w.data(), n, 32);
  ASSERT_EQ(blocks.blockclass.size(), 16u);
  for (size_t a = 0; a < 16; a++)
    for (size_t b = 0; b < 16; b++) {
      const bool same = std::memcmp(w.data() + a * 4096, w.data() + b * 4096, 4096) == 0;
      if (blocks.blockclass[a] >= 0 && blocks.blockclass[b] >= 0) {
        EXPECT_EQ(same, blocks.blockclass[a] == blocks.blockclass[b]) << a << " " << b;
      }
      // A row another block has too gets a class.
      if (a != b && same) {
        EXPECT_GE(blocks.blockclass[a], 0);
      }
    }
  for (size_t c = 0; c < blocks.first.size(); c++) EXPECT_EQ(blocks.blockclass[blocks.first[c] / 4096], int32_t(c));
  EXPECT_EQ(blocks.factors.size(), blocks.first.size() * 4096);
  makeweightblocks(blocks, w.data(), 4096, 32);  // one block: nothing to share
  EXPECT_TRUE(blocks.first.empty());
  EXPECT_TRUE(blocks.blockclass.empty());
}

TEST(Transition, FusedProductEqualsProductThenTransformBitForBit) {
  for (unsigned bits : BITCOUNTS) {
    const uint64_t n = uint64_t(1) << bits;
    auto a = randomvector(n, 7 * bits + 1), b = randomvector(n, 7 * bits + 2);
    std::vector<double> pa = a, expect(n);
    elemprod(pa.data(), pa.data(), b.data(), n);
    fft(expect.data(), pa.data(), n, bits);

    std::vector<double> ga = a, out(n);
    EXPECT_TRUE(mulfft(out.data(), ga.data(), b.data(), n, bits));
    EXPECT_EQ(ga, pa) << bits << " bits: the product stays in a";
    EXPECT_EQ(out, expect) << bits << " bits";
    ga = a;
    mulfft(ga.data(), ga.data(), b.data(), n, bits);
    EXPECT_EQ(ga, expect) << bits << " bits, in place";

    std::vector<double> zero(n, 0.0);
    ga = a;
    EXPECT_FALSE(mulfft(out.data(), ga.data(), zero.data(), n, bits));
  }
}

TEST(Transition, FusedPosteriorAndCopyEqualTheirStepsBitForBit) {
  for (unsigned bits : BITCOUNTS) {
    const uint64_t n = uint64_t(1) << bits;
    auto l = randomvector(n, 11 * bits + 1), w = randomvector(n, 11 * bits + 2, -1.0),
         q = randomvector(n, 11 * bits + 3);
    std::vector<double> p(n), wexpect(n), pexpect(n);
    for (uint64_t i = 0; i < n; i++) {
      pexpect[i] = l[i] * w[i];
      wexpect[i] = w[i] * q[i];
    }
    const double sexpect = vsum(pexpect.data(), n);
    fft(wexpect.data(), wexpect.data(), n, bits);
    std::vector<double> got = w;
    const double s = prodmulfft(p.data(), l.data(), got.data(), q.data(), n, bits);
    EXPECT_EQ(0, std::memcmp(&s, &sexpect, sizeof s)) << bits << " bits";
    EXPECT_EQ(p, pexpect) << bits << " bits";
    EXPECT_EQ(0, std::memcmp(got.data(), wexpect.data(), n * sizeof(double))) << bits << " bits";

    std::vector<double> expect(n), copy(n);
    fft(expect.data(), w.data(), n, bits);
    copyfft(copy.data(), w.data(), n, bits);
    EXPECT_EQ(0, std::memcmp(copy.data(), expect.data(), n * sizeof(double))) << bits << " bits";
    copy = w;
    copyfft(copy.data(), copy.data(), n, bits);
    EXPECT_EQ(0, std::memcmp(copy.data(), expect.data(), n * sizeof(double))) << bits << " bits, in place";
  }
}

TEST(Transition, NormalisationWithFlagsEqualsNormalisationThenScan) {
  const uint64_t n = 4096 + 3;
  auto base = randomvector(n, 5);
  struct Case {
    const char* name;
    std::vector<double> v;
  };
  std::vector<Case> cases = {{"varied", base},
                             {"flat", std::vector<double>(n, 0.37)},
                             {"zero", std::vector<double>(n, 0.0)},
                             {"one nonzero last", std::vector<double>(n, 0.0)},
                             {"flat but the last", std::vector<double>(n, 2.0)}};
  cases[3].v[n - 1] = 1e-300;
  cases[4].v[n - 1] = 2.5;
  for (auto& c : cases) {
    std::vector<double> want = c.v, got = c.v;
    const double swant = vnormal(want.data(), n);
    bool differs = false, nonzero = false;
    for (double x : want) {
      differs |= x != want[0];
      nonzero |= x != 0.0;
    }
    bool gd = !differs, gz = !nonzero;
    const double sgot = vnormalflags(got.data(), n, gd, gz);
    EXPECT_EQ(0, std::memcmp(&sgot, &swant, sizeof sgot)) << c.name;
    EXPECT_EQ(0, std::memcmp(got.data(), want.data(), n * sizeof(double))) << c.name;
    EXPECT_EQ(gd, differs) << c.name;
    EXPECT_EQ(gz, nonzero) << c.name;
  }
}

TEST(Transition, SumsInOneOrderEverywhere) {
  for (uint64_t n : {1, 3, 4, 5, 17, 4096, 4099}) {
    auto a = randomvector(n, n), b = randomvector(n, n + 1);
    std::vector<double> d(n);
    const double s = prodsum(d.data(), a.data(), b.data(), n);
    EXPECT_EQ(s, vsum(d.data(), n));
    double plain = 0;
    for (uint64_t i = 0; i < n; i++) plain += a[i] * b[i];
    EXPECT_NEAR(s, plain, 1e-12 * plain);
    std::vector<double> v = d;
    EXPECT_EQ(vnormal(v.data(), n), s);
    for (uint64_t i = 0; i < n; i++) EXPECT_EQ(v[i], d[i] * (1 / s));
  }
  std::vector<double> z(5, 0.0);
  EXPECT_EQ(vnormal(z.data(), 5), 0.0);
  EXPECT_EQ(z, std::vector<double>(5, 0.0));
  EXPECT_TRUE(allzero(z.data(), 5));
  z[4] = -0.0;
  EXPECT_TRUE(allzero(z.data(), 5));
  z[3] = 1e-300;
  EXPECT_FALSE(allzero(z.data(), 5));
}

// Meioses that recombine independently, each with probability theta: the
// transition matrix is theta^d (1 - theta)^(bits - d) with d the number of
// differing bits. In the transform domain the step multiplies coefficient
// i by (1 - 2 theta)^wt(i).
TEST(Transition, DiagonalStepIsTheDirectTransition) {
  for (unsigned bits : {1u, 2u, 4u, 6u}) {
    const uint64_t n = uint64_t(1) << bits;
    for (double theta : {0.0, 0.07, 0.5}) {
      auto p = randomvector(n, bits * 10 + 3);
      std::vector<uint8_t> w(n);
      for (uint64_t i = 0; i < n; i++) w[i] = static_cast<uint8_t>(popcount(i));
      double power[64];
      powertable(power, theta, 2 * bits);
      std::vector<double> got(n);
      fft(got.data(), p.data(), n, bits);
      stepfft(got.data(), got.data(), w.data(), power, n, bits);
      for (auto& x : got) x /= n;

      for (uint64_t y = 0; y < n; y++) {
        double direct = 0;
        for (uint64_t x = 0; x < n; x++) {
          const unsigned d = popcount(x ^ y);
          direct += p[x] * std::pow(theta, d) * std::pow(1 - theta, bits - d);
        }
        EXPECT_NEAR(got[y], direct, 1e-13) << bits << " bits, theta " << theta;
      }
    }
  }
}

// A founder with three meioses to its children, the first one fixed: two
// bits stand for the pairs {v, v with all three flipped}. Folding the
// three-meiosis transition onto the pairs gives exponent even(wt(i)).
TEST(Transition, FounderBlockRoundsToEvenExponents) {
  const double theta = 0.23;
  double power[64];
  powertable(power, theta, 4);
  std::vector<uint8_t> w = {0, 2, 2, 2};  // even(wt(i)) for i < 4
  auto p = randomvector(4, 99);
  std::vector<double> got(4);
  fft(got.data(), p.data(), 4, 2);
  stepfft(got.data(), got.data(), w.data(), power, 4, 2);
  for (auto& x : got) x /= 4;
  // Full space: bit 0 is the fixed meiosis; reduced index = full >> 1 after
  // flipping all three when bit 0 is set.
  auto fold = [](unsigned full) { return (full & 1 ? full ^ 7u : full) >> 1; };
  for (unsigned y = 0; y < 4; y++) {
    double direct = 0;
    for (unsigned x = 0; x < 4; x++)           // reduced start, its full member with bit 0 clear
      for (unsigned yf = 0; yf < 8; yf++) {    // every full end
        if (fold(yf) != y) continue;
        const unsigned d = popcount((x << 1) ^ yf);
        direct += p[x] * std::pow(theta, d) * std::pow(1 - theta, 3 - d);
      }
    EXPECT_NEAR(got[y], direct, 1e-14);
  }
}

TEST(Transition, DiagonalStepKeepsTheTotal) {
  const unsigned bits = 10;
  const uint64_t n = 1 << bits;
  auto p = randomvector(n, 5);
  auto w = randomweights(n, bits, 6);
  double power[64];
  powertable(power, 0.2, 2 * bits);
  std::vector<double> t(n);
  fft(t.data(), p.data(), n, bits);
  stepfft(t.data(), t.data(), w.data(), power, n, bits);
  EXPECT_NEAR(vsum(t.data(), n) / n, vsum(p.data(), n), 1e-12 * vsum(p.data(), n));
}

TEST(Transition, CoupleStepInPlaceEqualsOutOfPlace) {
  // Bits, highest first: wife 2 bits, husband 2 bits, grandchildren 1, nonfounder 1.
  const unsigned bits = 6;
  const uint64_t n = 1 << bits;
  Couplemasks m{0x30, 0x0c, 0x10, 0x04, 2, 0x3c, 0x02};
  std::vector<uint8_t> w(n);
  for (uint64_t i = 0; i < n; i++)
    w[i] = static_cast<uint8_t>(popcount(i & 0x03) + popcount(i & 0x30) + (popcount(i & 0x30) & 1) +
                                popcount(i & 0x0c) + (popcount(i & 0x0c) & 1));
  double power[64];
  powertable(power, 0.17, 2 * bits);
  auto in = randomvector(n, 11, -1.0);
  std::vector<double> out(n, -7.0), inplace = in;
  couplestep(out.data(), in.data(), 0.17, m, true, w.data(), power, n);
  couplestep(inplace.data(), inplace.data(), 0.17, m, true, w.data(), power, n);
  EXPECT_EQ(inplace, out);
  for (double x : out) EXPECT_NE(x, -7.0);  // the first couple writes every entry
}

// A couple whose wife's block of k bits lies directly above the husband's,
// the husband's lowest bit at low.
Couplemasks couple(unsigned k, unsigned low, uint32_t grandchildren) {
  const uint32_t block = ((uint32_t(1) << k) - 1);
  Couplemasks m{block << (low + k), block << low, uint32_t(1) << (low + k), uint32_t(1) << low, k, 0,
                grandchildren};
  m.couplemask = m.wife | m.husband;
  return m;
}

// The couples fused with the transform against every couple's step over the
// whole array followed by the transform: bit for bit, in place or not; a
// layout the fused kernel cannot take leaves out alone and says so.
TEST(Transition, CoupleStepsFusedWithTheTransformBitForBit) {
  struct Case {
    unsigned bits;
    std::vector<Couplemasks> couples;
    bool fused;
  };
  const std::vector<Case> cases = {
      {13, {couple(0, 12, 0x0003)}, true},                          // a couple of one child each side
      {16, {couple(2, 12, 0x0f03)}, true},
      {18, {couple(3, 12, 0x0801)}, true},                          // six bits: the largest group
      {20, {couple(2, 16, 0x0005), couple(1, 13, 0x1002)}, true},  // two couples, other bits between
      {20, {couple(1, 18, 0x0030), couple(2, 12, 0x0000)}, true},
      {14, {couple(2, 10, 0x0003)}, false},                         // the husband's block in the low block
      {20, {couple(4, 12, 0x0001)}, false},                         // eight bits
      {12, {couple(3, 6, 0x0001)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.couples.size()) + " couples");
    const uint64_t n = uint64_t(1) << c.bits;
    auto in = randomvector(n, 3 * c.bits + 1, -1.0);
    auto w = randomweights(n, c.bits, c.bits + 5);
    double power[64];
    powertable(power, 0.07, 2 * c.bits);
    std::vector<double> expect(n);
    for (size_t k = 0; k < c.couples.size(); k++)
      couplestep(expect.data(), k == 0 ? in.data() : expect.data(), 0.07, c.couples[k], k == 0, w.data(), power,
                 n);
    fft(expect.data(), expect.data(), n, c.bits);
    std::vector<double> out(n, -7.0), inplace = in;
    EXPECT_EQ(couplestepfft(out.data(), in.data(), 0.07, c.couples.data(), c.couples.size(), w.data(), power, n,
                            c.bits),
              c.fused);
    EXPECT_EQ(couplestepfft(inplace.data(), inplace.data(), 0.07, c.couples.data(), c.couples.size(), w.data(),
                            power, n, c.bits),
              c.fused);
    if (c.fused) {
      EXPECT_EQ(out, expect);
      EXPECT_EQ(inplace, expect);
    } else {
      EXPECT_EQ(out, std::vector<double>(n, -7.0));
      EXPECT_EQ(inplace, in);
    }
  }
}

}  // namespace
