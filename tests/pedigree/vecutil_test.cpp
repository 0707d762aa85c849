/*
 * Tests the transform fft, whose matrix has entry (i, j) = (-1)^popcount(i & j), against a plain
 * matrix product and, bit for bit, against a radix-2 loop for every unrolling from 1 to 4 chosen
 * through setmaxunloop; also the fused product int2fftmul, the pass plan in order, norder and
 * curbits, and the vector and matrix kernels. UnloopGuard puts the unrolling back to 4 when a test
 * leaves, so a failing ASSERT cannot change later tests.
 */
#include "pedigree/vecutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// The transform as a matrix product: entry (i, j) is (-1)^popcount(i & j).
std::vector<double> naivewht(const std::vector<double>& x) {
  // O(n^2), used only for the small sizes.
  std::vector<double> y(x.size(), 0.0);
  for (size_t i = 0; i < x.size(); i++)
    for (size_t j = 0; j < x.size(); j++) y[i] += (__builtin_popcountll(i & j) & 1) ? -x[j] : x[j];
  return y;
}

// Level by level, radix 2: the reference for bit-exact comparisons.
std::vector<double> plainwht(std::vector<double> v) {
  // f is the bit of the current level; each index with that bit clear is paired with index + f.
  // For {1, 2, 3, 4}: f = 1 gives {3, -1, 7, -1}, f = 2 gives {10, -2, -4, 0}, as SmallCases
  // expects.
  for (size_t f = 1; f < v.size(); f *= 2)
    for (size_t i = 0; i < v.size(); i++)
      if (!(i & f)) {
        double x = v[i], y = v[i + f];
        v[i] = x + y;
        v[i + f] = x - y;
      }
  return v;
}

// A fixed seed per case makes every failure reproducible; values lie in [0, 1).
std::vector<double> randomvector(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = u(gen);
  return v;
}

struct UnloopGuard {
  // Runs on scope exit, including the early return of a failed ASSERT.
  ~UnloopGuard() { setmaxunloop(4); }
};

TEST(Transform, SmallCases) {
  double a[4] = {1, 0, 0, 0};
  // In place: a single 1 at index 0 gives the first column of the matrix, all ones.
  fft(a, a, 4, 2);
  EXPECT_EQ(std::vector<double>(a, a + 4), (std::vector<double>{1, 1, 1, 1}));
  double b[4] = {1, 2, 3, 4};
  fft(b, b, 4, 2);
  EXPECT_EQ(std::vector<double>(b, b + 4), (std::vector<double>{10, -2, -4, 0}));
  // The unnormalised transform applied twice multiplies by n = 4.
  fft(b, b, 4, 2);
  EXPECT_EQ(std::vector<double>(b, b + 4), (std::vector<double>{4, 8, 12, 16}));
  double one = 3.5, out = 0;
  // Size 1 with 0 bits copies the value.
  fft(&out, &one, 1, 0);  // no informative meiosis: one value, left as it is
  EXPECT_EQ(out, 3.5);
}

TEST(Transform, EqualsTheMatrixProductForEveryBitCountAndUnrolling) {
  UnloopGuard guard;
  // All unrollings against sizes 1 to 4096.
  for (unsigned u = 1; u <= 4; u++) {
    setmaxunloop(u);
    for (unsigned long bits = 0; bits <= 12; bits++) {
      size_t n = size_t(1) << bits;
      std::vector<double> x = randomvector(n, 17 * bits + u);
      std::vector<double> want = naivewht(x);
      std::vector<double> got(n);
      fft(got.data(), x.data(), n, bits);
      // Each output sums n terms, so the tolerance grows with n.
      for (size_t i = 0; i < n; i++) ASSERT_NEAR(got[i], want[i], 1e-9 * n) << "u=" << u << " bits=" << bits;
      // Radix-2 order of operations: same bits.
      ASSERT_EQ(0, std::memcmp(got.data(), plainwht(x).data(), n * sizeof(double))) << u << " " << bits;
    }
  }
}

TEST(Transform, SegmentedLargeArraysAreBitIdenticalForEveryUnrolling) {
  UnloopGuard guard;
  // Sizes from 2^13 to 2^17, each compared bit for bit with plainwht.
  for (unsigned long bits : {13ul, 14ul, 16ul, 17ul}) {
    size_t n = size_t(1) << bits;
    std::vector<double> x = randomvector(n, unsigned(bits));
    std::vector<double> want = plainwht(x);
    for (unsigned u = 1; u <= 4; u++) {
      setmaxunloop(u);
      std::vector<double> src = x, dst(n);
      fft(dst.data(), src.data(), n, bits);
      // Out of place, the source must be left untouched.
      EXPECT_EQ(src, x) << "source changed";
      ASSERT_EQ(0, std::memcmp(dst.data(), want.data(), n * sizeof(double))) << u << " " << bits;
      fft(src.data(), src.data(), n, bits);  // in place
      ASSERT_EQ(0, std::memcmp(src.data(), want.data(), n * sizeof(double)));
    }
  }
}

// int2fftmul forming the elementwise product x * m must give the same bits as the product followed
// by int2fftseg over the same levels.
TEST(Transform, ProductFormedByTheFirstPassIsBitIdentical) {
  UnloopGuard guard;
  for (unsigned long bits : {0ul, 1ul, 2ul, 3ul, 4ul, 7ul, 12ul}) {
    size_t n = size_t(1) << bits;
    // Shifting m to [-0.5, 0.5) gives products of both signs.
    std::vector<double> x = randomvector(n, unsigned(5 * bits + 1)), m = randomvector(n, unsigned(5 * bits + 2));
    for (size_t i = 0; i < n; i++) m[i] -= 0.5;
    std::vector<double> prod(n);
    for (size_t i = 0; i < n; i++) prod[i] = x[i] * m[i];
    for (unsigned u = 1; u <= 4; u++) {
      setmaxunloop(u);
      // Every level count the unrolling divides.
      for (unsigned long to = 0; to <= bits; to++) {
        // Keeps level counts that are multiples of u, or below u: for u = 3, bits = 7 that is 0,
        // 1, 2, 3, 6.
        if (to % u != 0 && to >= u) continue;
        std::vector<double> want = prod;
        // With to = 0 the expected result is the bare product.
        if (to > 0) int2fftseg(int(to < u ? to : u), want.data(), n, 0, to);
        std::vector<double> got(n);
        int2fftmul(int(u), got.data(), x.data(), m.data(), n, to);
        ASSERT_EQ(0, std::memcmp(got.data(), want.data(), n * sizeof(double))) << u << " " << bits << " " << to;
        got = x;
        // Source and destination the same array.
        int2fftmul(int(u), got.data(), got.data(), m.data(), n, to);
        ASSERT_EQ(0, std::memcmp(got.data(), want.data(), n * sizeof(double))) << "in place";
      }
    }
  }
}

// memcmp tells -0.0 from 0.0, so the unrolled sums must give the signs of zero the radix-2 loop
// gives, e.g. 0.0 + -0.0 is 0.0 but -0.0 + -0.0 is -0.0.
TEST(Transform, SignedZerosAsTheRadix2Loop) {
  UnloopGuard guard;
  // Sums and differences of zeros of either sign, and of equal values.
  std::vector<double> x(4096);
  const double pattern[] = {0.0, -0.0, 1.5, -0.0, -1.5, 0.0, 1.5, 1.5};
  // The index mix spreads the eight values so pairs at every level meet different signs.
  for (size_t i = 0; i < x.size(); i++) x[i] = pattern[(i * 7 + i / 8) % 8];
  std::vector<double> want = plainwht(x);
  for (unsigned u = 1; u <= 4; u++) {
    setmaxunloop(u);
    for (unsigned long bits : {3ul, 6ul, 12ul}) {
      size_t n = size_t(1) << bits;
      std::vector<double> in(x.begin(), x.begin() + long(n)), got(n);
      fft(got.data(), in.data(), n, bits);
      ASSERT_EQ(0, std::memcmp(got.data(), plainwht(in).data(), n * sizeof(double))) << u << " " << bits;
    }
  }
}

// With unrolling 4 the cases give ceil(levels / 4) passes as even as possible: 5 gives {3, 2}, 10
// gives {4, 3, 3}.
TEST(Transform, PlanFollowsTheBitCount) {
  UnloopGuard guard;
  setmaxunloop(4);
  struct Case {
    unsigned long levels;
    std::vector<unsigned long> passes;
  } cases[] = {{7, {4, 3}}, {10, {4, 3, 3}}, {12, {4, 4, 4}}, {5, {3, 2}}, {4, {4}}, {8, {4, 4}}, {11, {4, 4, 3}}};
  for (const Case& c : cases) {
    createorder(c.levels);
    EXPECT_EQ(std::vector<unsigned long>(order, order + norder), c.passes) << c.levels;
  }
  setmaxunloop(3);
  createorder(4);
  EXPECT_EQ(std::vector<unsigned long>(order, order + norder), (std::vector<unsigned long>{2, 2}));
  setmaxunloop(1);
  createorder(3);
  EXPECT_EQ(std::vector<unsigned long>(order, order + norder), (std::vector<unsigned long>{1, 1, 1}));
  setmaxunloop(4);
  std::vector<double> v(1 << 14, 1.0);
  fft(v.data(), v.data(), v.size(), 14);
  // curbits follows the bit count of the last transform.
  EXPECT_EQ(curbits, 14u);
  fft(v.data(), v.data(), 1 << 10, 10);
  EXPECT_EQ(curbits, 10u);
  EXPECT_EQ(std::vector<unsigned long>(order, order + norder), (std::vector<unsigned long>{4, 3, 3}));
  fft(v.data(), v.data(), v.size(), 14);
  // After the 14-bit transform the plan left in order is the single pass {2}.
  EXPECT_EQ(std::vector<unsigned long>(order, order + norder), (std::vector<unsigned long>{2}));
}

TEST(TransformDeathTest, IllegalUnrolling) {
  double v[32] = {0};
  // Anchored pattern: the whole stderr must be exactly this line.
  EXPECT_EXIT(int2fftseg(5, v, 32, 0, 5), testing::ExitedWithCode(1), "^ERROR Illegal number of bits to unloop \\(5\\)\n$");
}

TEST(Kernels, VectorTemplates) {
  double z[2] = {0, 0};
  // A zero sum leaves the entries as they are and returns 0.
  EXPECT_EQ(normal(z, 2), 0.0);
  EXPECT_EQ(z[0], 0.0);
  double p[2] = {1, 3};
  // Divides by the sum and returns it: {1, 3} becomes {0.25, 0.75}.
  EXPECT_EQ(normal(p, 2), 4.0);
  EXPECT_EQ(p[0], 0.25);
  EXPECT_EQ(p[1], 0.75);

  double m[3] = {3, 1, 1};
  unsigned long k = 9;
  // Ties give the first index: m[1] and m[2] are both 1, k is 1.
  EXPECT_EQ(vecmin(m, 3, k), 1.0);
  EXPECT_EQ(k, 1u);
  EXPECT_EQ(vecmax(m, 3), 3.0);
  // Length 0 gives 0 and sets k to 0.
  EXPECT_EQ(vecmin(m, 0, k), 0.0);
  EXPECT_EQ(k, 0u);
  EXPECT_EQ(sum(m, 0), 0.0);

  double a[3] = {1, 2, 3}, b[3] = {4, 5, 6}, c[3];
  EXPECT_EQ(dotprod(a, b, 3), 32.0);
  elemprod(c, a, b, 3);
  EXPECT_EQ(c[2], 18.0);
  // c = 2a + b, so c[1] = 2 * 2 + 5 = 9.
  axpy(c, 2.0, a, b, 3);
  EXPECT_EQ(c[1], 9.0);
  scalvec(c, 0.5, c, 3);
  EXPECT_EQ(c[1], 4.5);
  copyval(c, 7, 3);
  EXPECT_EQ(c[0], 7.0);
  zero(c, 3);
  EXPECT_EQ(c[2], 0.0);

  double e[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  // Each entry takes the entry at its index with the mask's bits cleared: index 7 takes e[2] = 2,
  // index 5 takes e[0] = 0.
  expandiv(e, 5u, 8);  // bits 0 and 2 cleared
  EXPECT_EQ(std::vector<double>(e, e + 8), (std::vector<double>{0, 0, 2, 2, 0, 0, 2, 2}));
}

TEST(Kernels, ExtremaAcrossTypes) {
  EXPECT_EQ(max_(2, 3), 3);
  EXPECT_EQ(min_(2.5, 1.5), 1.5);
  // Signed against unsigned compares values, not bit patterns.
  EXPECT_EQ(max_(-1, 1ul), 1);
  // The result keeps the unsigned type, with value 5.
  EXPECT_EQ(max_(5ul, -2), 5ul);
  EXPECT_EQ(max_(3u, 4ul), 4u);
}

TEST(Kernels, Matrices) {
  // Rows of a symmetric matrix point into one lower-triangular block, row r starting at r(r +
  // 1)/2: offsets 0, 1, 3.
  double** s = newsymmetricmatrix<double>(3);
  EXPECT_EQ(s[1] - s[0], 1);
  EXPECT_EQ(s[2] - s[0], 3);
  // The pointer is set to null as well as freed.
  deletematrix(s);
  EXPECT_EQ(s, nullptr);
  // Zero rows give no matrix; zero columns give null row pointers, so only the pointer array is
  // freed.
  EXPECT_EQ(newmatrix<double>(0, 3), nullptr);
  int** z = newmatrix<int>(2, 0);
  EXPECT_EQ(z[0], nullptr);
  delete[] z;

  // M is 2 x 3: rows (1 2 3), (4 5 6).
  double** M = newmatrix<double>(2, 3);
  for (int r = 0; r < 2; r++)
    for (int c = 0; c < 3; c++) M[r][c] = 3 * r + c + 1;
  double x2[2] = {1, 10}, y3[3];
  // 1 * (1, 2, 3) + 10 * (4, 5, 6) = (41, 52, 63).
  matvec(y3, M, x2, 3, 2);  // x^T M
  EXPECT_EQ(std::vector<double>(y3, y3 + 3), (std::vector<double>{41, 52, 63}));
  double x3[3] = {1, 0, -1}, y2[2];
  // Row sums 1 - 3 and 4 - 6, both -2.
  mattvec(y2, M, x3, 3, 2);  // M x
  EXPECT_EQ(std::vector<double>(y2, y2 + 2), (std::vector<double>{-2, -2}));
  double** D = newmatrix<double>(2, 2);
  D[0][0] = 1; D[0][1] = 2; D[1][0] = 3; D[1][1] = 4;
  // 1 * 4 - 2 * 3.
  EXPECT_EQ(det(D, 2), -2.0);
  // In place: x becomes x^T D.
  double v[2] = {1, 1};
  // (1, 1)^T D = (1 + 3, 2 + 4) = (4, 6): in place gives the same result.
  matvec(v, D, v, 2, 2);
  EXPECT_EQ(v[0], 4.0);
  EXPECT_EQ(v[1], 6.0);
  double** C = newmatrix<double>(2, 2);
  // C[0][0] = 1 * 1 + 2 * 3 = 7, C[1][1] = 3 * 2 + 4 * 4 = 22.
  matmat(C, D, D, 2, 2, 2);  // rows of D times D
  EXPECT_EQ(C[0][0], 7.0);
  EXPECT_EQ(C[1][1], 22.0);
  deletematrix(C);
  deletematrix(D);
  deletematrix(M);
}

TEST(KernelsDeathTest, DeterminantOfThreeIsUnsupported) {
  double** M = newmatrix<double>(3, 3);
  // Only orders up to 2 are computed; order 3 ends the process with code 1.
  EXPECT_EXIT(det(M, 3), testing::ExitedWithCode(1), "^ERROR internal error!!\n$");
  deletematrix(M);
}

}  // namespace
