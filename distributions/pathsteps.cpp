/*
 * Max-product steps over arrays of weights d paired with 32-bit back-pointers p, plus a few
 * elementwise helpers, each built in three widths: scalar, four lanes and eight lanes. Each step
 * replaces an entry by the larger of its own weight and a scaled partner's weight, and the
 * winner's back-pointer moves with it. The templates take a lane type L that supplies load, store,
 * broadcast, compare and select, so one body serves every width. Every public function forwards
 * through one table of function pointers. The table is filled on first use with the widest kernels
 * the processor supports, and usevectorkernels can later switch it to the scalar ones.
 */
#include "distributions/pathsteps.h"

#include "pedigree/warning.h"

namespace pathsteps {

namespace {

// One entry per operation.
struct One {
  // D, P and M are a weight, a back-pointer and a comparison result, so the templates below also
  // run one entry at a time.
  typedef double D;
  typedef uint32_t P;
  typedef bool M;
  static const uint32_t W = 1;
  static __attribute__((always_inline)) inline void load(D& d, P& p, const double* dp, const uint32_t* pp) {
    d = *dp;
    p = *pp;
  }
  static __attribute__((always_inline)) inline void store(const D& d, const P& p, double* dp, uint32_t* pp) {
    *dp = d;
    *pp = p;
  }
  static __attribute__((always_inline)) inline D splat(double s) { return s; }
  static __attribute__((always_inline)) inline M less(const D& a, const D& b) { return a < b; }
  static __attribute__((always_inline)) inline D pick(M m, const D& a, const D& b) { return m ? a : b; }
  static __attribute__((always_inline)) inline P pickp(M m, const P& a, const P& b) { return m ? a : b; }
};

// GCC vector types of four and eight lanes; these take the alignment of the whole vector.
typedef double v4d __attribute__((vector_size(4 * sizeof(double))));
typedef int64_t v4l __attribute__((vector_size(4 * sizeof(int64_t))));
typedef uint32_t v4u __attribute__((vector_size(4 * sizeof(uint32_t))));
typedef double v8d __attribute__((vector_size(8 * sizeof(double))));
typedef int64_t v8l __attribute__((vector_size(8 * sizeof(int64_t))));
typedef uint32_t v8u __attribute__((vector_size(8 * sizeof(uint32_t))));
// The same at any address of their elements.
typedef double v4dx __attribute__((vector_size(4 * sizeof(double)), aligned(sizeof(double)), may_alias));
typedef uint32_t v4ux __attribute__((vector_size(4 * sizeof(uint32_t)), aligned(sizeof(uint32_t)), may_alias));
typedef double v8dx __attribute__((vector_size(8 * sizeof(double)), aligned(sizeof(double)), may_alias));
typedef uint32_t v8ux __attribute__((vector_size(8 * sizeof(uint32_t)), aligned(sizeof(uint32_t)), may_alias));

// Maps a lane count to its weight vector, its 64-bit pointer vector, its 32-bit stored pointer
// vector and the unaligned forms of the last two kinds.
template <unsigned N>
struct Vectors;
template <>
struct Vectors<4> {
  typedef v4d D;
  typedef v4l P;
  typedef v4u Pn;
  typedef v4dx Dx;
  typedef v4ux Px;
};
template <>
struct Vectors<8> {
  typedef v8d D;
  typedef v8l P;
  typedef v8u Pn;
  typedef v8dx Dx;
  typedef v8ux Px;
};

// N consecutive entries per operation. Back-pointers are held in 64-bit
// lanes between load and store, so that the mask of a comparison of values
// selects them as it is.
template <unsigned N>
struct Lanes {
  typedef typename Vectors<N>::D D;
  typedef typename Vectors<N>::P P;
  // A comparison of two double vectors yields 64-bit lanes of all ones or zero, which is the same
  // type as P.
  typedef P M;
  static const uint32_t W = N;
  static __attribute__((always_inline)) inline void load(D& d, P& p, const double* dp, const uint32_t* pp) {
    // Reads through the unaligned types, so dp and pp need only element alignment.
    d = *reinterpret_cast<const typename Vectors<N>::Dx*>(dp);
    const typename Vectors<N>::Pn n = *reinterpret_cast<const typename Vectors<N>::Px*>(pp);
    // Widens the W back-pointers to 64-bit lanes; store narrows them back without loss, since the
    // selects only move values that came from 32 bits.
    p = __builtin_convertvector(n, P);
  }
  static __attribute__((always_inline)) inline void store(const D& d, const P& p, double* dp, uint32_t* pp) {
    *reinterpret_cast<typename Vectors<N>::Dx*>(dp) = d;
    *reinterpret_cast<typename Vectors<N>::Px*>(pp) = __builtin_convertvector(p, typename Vectors<N>::Pn);
  }
  // Adding s to a zero vector broadcasts it to every lane.
  static __attribute__((always_inline)) inline D splat(double s) { return D{} + s; }
  static __attribute__((always_inline)) inline M less(const D& a, const D& b) { return a < b; }
  // With a vector mask, the conditional operator selects lane by lane.
  static __attribute__((always_inline)) inline D pick(const M& m, const D& a, const D& b) { return m ? a : b; }
  static __attribute__((always_inline)) inline P pickp(const M& m, const P& a, const P& b) { return m ? a : b; }
};

typedef Lanes<4> Four;
typedef Lanes<8> Eight;

// The kernels of half the width, for arrays too short for these.
template <class L>
struct Narrower {
  // Four, like One, falls back to the scalar kernels; only Eight steps down to Four.
  typedef One T;
};
template <>
struct Narrower<Eight> {
  typedef Four T;
};

// The stay step (Flip false) or the flip step on (x, y): each side takes
// the other's offer when its own is smaller.
template <class L, bool Flip>
__attribute__((always_inline)) inline void pairstep(typename L::D& dx, typename L::P& px, typename L::D& dy,
                                                    typename L::P& py, const typename L::D& r) {
  // Stay makes x the larger of dx and dy*r, and y the larger of dy and dx*r; flip makes x the
  // larger of dx*r and dy, and y the larger of dy*r and dx. The strict less keeps the own side on
  // a tie. For example, a stay with dx 0.5, dy 0.8 and r 0.5 leaves x at 0.5 (the offer is 0.4)
  // and y at 0.8.
  const typename L::D sx = dx * r, sy = dy * r;
  const typename L::D ownx = Flip ? sx : dx, offerx = Flip ? dy : sy;
  const typename L::D owny = Flip ? sy : dy, offery = Flip ? dx : sx;
  const typename L::M tox = L::less(ownx, offerx), toy = L::less(owny, offery);
  // px and py are assigned only after both picks, because qy reads the old px and qx reads the old
  // py.
  const typename L::P qx = L::pickp(tox, py, px), qy = L::pickp(toy, px, py);
  dx = L::pick(tox, offerx, ownx);
  dy = L::pick(toy, offery, owny);
  px = qx;
  py = qy;
}

template <class L>
__attribute__((always_inline)) inline void stay(typename L::D& dx, typename L::P& px, typename L::D& dy,
                                                typename L::P& py, const typename L::D& r) {
  pairstep<L, false>(dx, px, dy, py, r);
}

template <class L>
__attribute__((always_inline)) inline void flip(typename L::D& dx, typename L::P& px, typename L::D& dy,
                                                typename L::P& py, const typename L::D& r) {
  pairstep<L, true>(dx, px, dy, py, r);
}

// d, p: the flipped side; c, q: the copy. The flipped side wins a tie.
template <class L>
__attribute__((always_inline)) inline void keepbetter(typename L::D& d, typename L::P& p, const typename L::D& c,
                                                      const typename L::P& q, const typename L::D& s) {
  // The result is the larger of d*s and c, with its back-pointer; when they are equal, d*s and p
  // are kept.
  const typename L::D f = d * s;
  const typename L::M keep = L::less(f, c);
  d = L::pick(keep, c, f);
  p = L::pickp(keep, q, p);
}

// The founder transition of one column: the 2^N entries at d + k * stride.
template <class L, unsigned N>
__attribute__((always_inline)) inline void ftcolumn(double* d, uint32_t* p, uint32_t stride,
                                                    const typename L::D& s) {
  // For nonnegative weights and s: after the stay levels, c[k] is the largest x[m]*s^h over all m,
  // where h is the number of bits in which k and m differ. After the flip levels, x[k] is the
  // largest x[m]*s^(N-h). The final step multiplies that by s and keeps the larger of the two, so
  // each entry ends as the largest of x[m]*s^h and x[m]*s^(N+1-h).
  const unsigned K = 1u << N;
  typename L::D x[K], c[K];
  typename L::P px[K], pc[K];
#pragma GCC unroll 16
  for (unsigned k = 0; k < K; k++) {
    L::load(x[k], px[k], d + k * stride, p + k * stride);
    // c starts as a copy, so the stay and flip passes both start from the column's original
    // weights.
    c[k] = x[k];
    pc[k] = px[k];
  }
#pragma GCC unroll 8
  // Level j pairs entries whose index differs only in bit j; the pairs within one level are
  // disjoint, so their order does not matter.
  for (unsigned j = 0; j < N; j++)
#pragma GCC unroll 16
    for (unsigned k = 0; k < K; k++)
      if (!(k >> j & 1)) stay<L>(c[k], pc[k], c[k | 1u << j], pc[k | 1u << j], s);
#pragma GCC unroll 8
  for (unsigned j = 0; j < N; j++)
#pragma GCC unroll 16
    for (unsigned k = 0; k < K; k++)
      if (!(k >> j & 1)) flip<L>(x[k], px[k], x[k | 1u << j], px[k | 1u << j], s);
#pragma GCC unroll 16
  for (unsigned k = 0; k < K; k++) {
    // Worked for N 1 with entries a and b: c0 is max(a, b*s), the flipped x0 is max(a*s, b), and
    // the stored entry 0 is max(a, b*s, a*s*s).
    keepbetter<L>(x[k], px[k], c[k], pc[k], s);
    L::store(x[k], px[k], d + k * stride, p + k * stride);
  }
}

// Columns run along the bits below lowbit: four at a time when there are
// four.
template <class L, unsigned N>
__attribute__((always_inline)) inline void ftarray(double* d, uint32_t* p, uint32_t size, uint32_t lowbit,
                                                   double s) {
  // The entries of a column lie lowbit apart, so one block of span entries holds lowbit
  // interleaved columns. The loops assume size is a multiple of span, and in the vector branches
  // lowbit must also be a multiple of the width. For example, lowbit 2, N 1 and size 8 give the
  // columns (0,2), (1,3), (4,6) and (5,7).
  const uint32_t span = lowbit << N;
  if (lowbit >= L::W) {
    const typename L::D sv = L::splat(s);
    for (uint32_t hi = 0; hi < size; hi += span)
      for (uint32_t lo = 0; lo < lowbit; lo += L::W) ftcolumn<L, N>(d + hi + lo, p + hi + lo, lowbit, sv);
  } else if (L::W > 4 && lowbit >= Four::W) {
    const Four::D sv = Four::splat(s);
    for (uint32_t hi = 0; hi < size; hi += span)
      for (uint32_t lo = 0; lo < lowbit; lo += 4) ftcolumn<Four, N>(d + hi + lo, p + hi + lo, lowbit, sv);
  } else {
    for (uint32_t hi = 0; hi < size; hi += span)
      for (uint32_t lo = 0; lo < lowbit; lo++) ftcolumn<One, N>(d + hi + lo, p + hi + lo, lowbit, s);
  }
}

template <class L>
__attribute__((always_inline)) inline void ftany(double* d, uint32_t* p, uint32_t size, uint32_t lowbit,
                                                 unsigned n, double s) {
  // n is the founder's number of meioses. Zero leaves the arrays unchanged, and more than four is
  // an internal error.
  switch (n) {
    case 0: return;
    case 1: return ftarray<L, 1>(d, p, size, lowbit, s);
    case 2: return ftarray<L, 2>(d, p, size, lowbit, s);
    case 3: return ftarray<L, 3>(d, p, size, lowbit, s);
    case 4: return ftarray<L, 4>(d, p, size, lowbit, s);
    default: internalerror();
  }
}

// Stay steps of M levels, all bits at least four: the 2^M entries of a
// group go through every level while held.
template <class L, unsigned M>
__attribute__((always_inline)) inline void staygroup(double* d, uint32_t* p, uint32_t size, const uint32_t* bits,
                                                     const double* ratios) {
  // offset[k] is the sum of the bits set in k, so with bits 8 and 32 the group's entries lie at
  // offsets 0, 8, 32 and 40 from the base.
  const unsigned K = 1u << M;
  uint32_t mask = 0, offset[K];
  typename L::D r[M];
  for (unsigned j = 0; j < M; j++) {
    mask |= bits[j];
    r[j] = L::splat(ratios[j]);
  }
  for (unsigned k = 0; k < K; k++) {
    offset[k] = 0;
    for (unsigned j = 0; j < M; j++)
      if (k >> j & 1) offset[k] += bits[j];
  }
  // The loop below sets the mask bits before adding W, so the carry passes over them, and clears
  // them afterwards. This skips every index that has a group bit set: with mask 4 and W 1 it
  // visits 0, 1, 2, 3, 8, 9 and so on. Since every bit is at least W, the W lanes of one load
  // share a base.
  typename L::D x[K];
  typename L::P px[K];
  // Every base with the group's bits clear, W entries at a time.
  for (uint32_t i = 0; i < size; i = ((i | mask) + L::W) & ~mask) {
#pragma GCC unroll 8
    for (unsigned k = 0; k < K; k++) L::load(x[k], px[k], d + i + offset[k], p + i + offset[k]);
#pragma GCC unroll 3
    // All M levels run on the held entries before the store. This equals M separate passes,
    // because each level only mixes entries of the same group.
    for (unsigned j = 0; j < M; j++)
#pragma GCC unroll 8
      for (unsigned k = 0; k < K; k++)
        if (!(k >> j & 1)) stay<L>(x[k], px[k], x[k | 1u << j], px[k | 1u << j], r[j]);
#pragma GCC unroll 8
    for (unsigned k = 0; k < K; k++) L::store(x[k], px[k], d + i + offset[k], p + i + offset[k]);
  }
}

// The entries whose index differs in bit (below W) from each lane's.
template <class L>
__attribute__((always_inline)) inline void partner(const typename L::D& x, const typename L::P& px, uint32_t bit,
                                                   typename L::D& y, typename L::P& py) {
  // Lane i receives lane i xor bit. With four lanes any bit other than 1 is treated as 2; with
  // eight lanes any bit other than 1 or 2 is treated as 4.
  if constexpr (L::W == 4) {
    if (bit == 1) {
      y = __builtin_shufflevector(x, x, 1, 0, 3, 2);
      py = __builtin_shufflevector(px, px, 1, 0, 3, 2);
    } else {
      y = __builtin_shufflevector(x, x, 2, 3, 0, 1);
      py = __builtin_shufflevector(px, px, 2, 3, 0, 1);
    }
  } else if constexpr (L::W == 8) {
    if (bit == 1) {
      y = __builtin_shufflevector(x, x, 1, 0, 3, 2, 5, 4, 7, 6);
      py = __builtin_shufflevector(px, px, 1, 0, 3, 2, 5, 4, 7, 6);
    } else if (bit == 2) {
      y = __builtin_shufflevector(x, x, 2, 3, 0, 1, 6, 7, 4, 5);
      py = __builtin_shufflevector(px, px, 2, 3, 0, 1, 6, 7, 4, 5);
    } else {
      y = __builtin_shufflevector(x, x, 4, 5, 6, 7, 0, 1, 2, 3);
      py = __builtin_shufflevector(px, px, 4, 5, 6, 7, 0, 1, 2, 3);
    }
  }
}

// Stay steps of bits below W inside each run of W entries: the partner is
// a lane of the same vector, and each lane is the x of the step.
template <class L>
__attribute__((always_inline)) inline void staylanes(double* d, uint32_t* p, uint32_t size, const uint32_t* bits,
                                                     const double* ratios, unsigned levels) {
  // Room for three levels, the most that staysany passes at once.
  typename L::D r[3];
  for (unsigned j = 0; j < levels; j++) r[j] = L::splat(ratios[j]);
  for (uint32_t i = 0; i < size; i += L::W) {
    typename L::D x, y;
    typename L::P px, py;
    L::load(x, px, d + i, p + i);
    // Each level reads x as the previous level left it, as a separate pass would. Both members of
    // a pair are lanes of x, so each is updated from the other's old value in one select, keeping
    // its own value on a tie.
    for (unsigned j = 0; j < levels; j++) {
      partner<L>(x, px, bits[j], y, py);
      const typename L::D m = y * r[j];
      const typename L::M to = L::less(x, m);
      x = L::pick(to, m, x);
      px = L::pickp(to, py, px);
    }
    L::store(x, px, d + i, p + i);
  }
}

template <class L>
__attribute__((always_inline)) inline void staysany(double* d, uint32_t* p, uint32_t size, const uint32_t* bits,
                                                    const double* ratios, unsigned levels) {
  // The scalar kernels take one level per pass.
  if constexpr (L::W == 1) {
    for (unsigned i = 0; i < levels; i++) staygroup<One, 1>(d, p, size, bits + i, ratios + i);
  } else {
    // An array shorter than the width drops to the next narrower kernels, down to scalar.
    if (size < L::W) return staysany<typename Narrower<L>::T>(d, p, size, bits, ratios, levels);
    unsigned i = 0;
    // Levels are taken in their given order, in runs of up to three of one kind: bits below W go
    // to lane shuffles, the rest to groups. With W 4 and bits 1, 2, 8, 16, 32 and 64, this gives
    // staylanes on 1 and 2, a group of three on 8, 16 and 32, and a group of one on 64.
    while (i < levels) {
      unsigned m = 1;
      if (bits[i] < L::W) {
        while (m < 3 && i + m < levels && bits[i + m] < L::W) m++;
        staylanes<L>(d, p, size, bits + i, ratios + i, m);
      } else {
        while (m < 3 && i + m < levels && bits[i + m] >= L::W) m++;
        if (m == 3)
          staygroup<L, 3>(d, p, size, bits + i, ratios + i);
        else if (m == 2)
          staygroup<L, 2>(d, p, size, bits + i, ratios + i);
        else
          staygroup<L, 1>(d, p, size, bits + i, ratios + i);
      }
      i += m;
    }
  }
}

template <class L>
__attribute__((always_inline)) inline void betterany(double* d, uint32_t* p, const double* c, const uint32_t* q,
                                                     const double* e, const uint32_t* f, double r, uint32_t n) {
  // Writes to d and p the larger of e*r and c, with f or q as the pointer, and e*r wins a tie.
  // Each entry is read before it is written, so d may be the same array as e or c.
  uint32_t i = 0;
  if (L::W > 1) {
    const typename L::D rv = L::splat(r);
    for (; i + L::W <= n; i += L::W) {
      typename L::D x, y;
      typename L::P px, py;
      L::load(x, px, e + i, f + i);
      L::load(y, py, c + i, q + i);
      keepbetter<L>(x, px, y, py, rv);
      L::store(x, px, d + i, p + i);
    }
  }
  // Covers the remainder below the width, or every entry in the scalar kernels.
  for (; i < n; i++) {
    double x = e[i];
    uint32_t px = f[i];
    keepbetter<One>(x, px, c[i], q[i], r);
    d[i] = x;
    p[i] = px;
  }
}

template <class L>
__attribute__((always_inline)) inline void identityany(uint32_t* p, uint32_t n) {
  uint32_t i = 0;
  if constexpr (L::W > 1) {
    typename Vectors<L::W>::Pn v;
    for (uint32_t k = 0; k < L::W; k++) v[k] = k;
    // v rises by W with each store, so lane k holds i + k.
    for (; i + L::W <= n; i += L::W, v += L::W) *reinterpret_cast<typename Vectors<L::W>::Px*>(p + i) = v;
  }
  for (; i < n; i++) p[i] = i;
}

// The products go W at a time; their sum stays one running sum in index
// order.
template <class L>
__attribute__((always_inline)) inline double productany(double* d, const double* q, uint32_t n) {
  double s = 0;
  uint32_t i = 0;
  if constexpr (L::W > 1) {
    typedef typename Vectors<L::W>::Dx Dx;
    for (; i + L::W <= n; i += L::W) {
      const typename L::D x = *reinterpret_cast<const Dx*>(d + i) * *reinterpret_cast<const Dx*>(q + i);
      *reinterpret_cast<Dx*>(d + i) = x;
      // The lanes are added one by one into the single running sum in index order, so the sum
      // rounds the same at every width; separate per-lane sums would round differently.
      for (uint32_t k = 0; k < L::W; k++) s += x[k];
    }
  }
  for (; i < n; i++) {
    d[i] *= q[i];
    s += d[i];
  }
  return s;
}

template <class L>
__attribute__((always_inline)) inline void scaleany(double* d, double f, uint32_t n) {
  uint32_t i = 0;
  if constexpr (L::W > 1) {
    typedef typename Vectors<L::W>::Dx Dx;
    const typename L::D fv = L::splat(f);
    for (; i + L::W <= n; i += L::W) *reinterpret_cast<Dx*>(d + i) = *reinterpret_cast<const Dx*>(d + i) * fv;
  }
  for (; i < n; i++) d[i] *= f;
}

template <class L>
__attribute__((always_inline)) inline void indicatorsany(double* d, const double* q, uint32_t n) {
  uint32_t i = 0;
  if constexpr (L::W > 1) {
    typedef typename Vectors<L::W>::Dx Dx;
    const typename L::D one = L::splat(1), zero = L::splat(0);
    for (; i + L::W <= n; i += L::W) {
      const typename L::D x = *reinterpret_cast<const Dx*>(q + i);
      *reinterpret_cast<Dx*>(d + i) = L::pick(L::less(zero, x), one, x);
    }
  }
  // Positive entries become 1; zero, negative and NaN entries are copied unchanged, both here and
  // in the vector loop.
  for (; i < n; i++) d[i] = q[i] > 0 ? 1.0 : q[i];
}

// Every kernel for one instruction set: the vector width L, compiled for
// TARGET.
#define PATHSTEP_KERNELS(NAME, TARGET, L)                                                                      \
  TARGET void ft##NAME(double* d, uint32_t* p, uint32_t size, uint32_t lowbit, unsigned n, double s) {         \
    ftany<L>(d, p, size, lowbit, n, s);                                                                        \
  }                                                                                                            \
  TARGET void stays##NAME(double* d, uint32_t* p, uint32_t size, const uint32_t* bits, const double* ratios,  \
                          unsigned levels) {                                                                   \
    staysany<L>(d, p, size, bits, ratios, levels);                                                             \
  }                                                                                                            \
  TARGET void better##NAME(double* d, uint32_t* p, const double* c, const uint32_t* q, const double* e,       \
                           const uint32_t* f, double r, uint32_t n) {                                          \
    betterany<L>(d, p, c, q, e, f, r, n);                                                                      \
  }                                                                                                            \
  TARGET void identity##NAME(uint32_t* p, uint32_t n) { identityany<L>(p, n); }                                \
  TARGET double product##NAME(double* d, const double* q, uint32_t n) { return productany<L>(d, q, n); }       \
  TARGET void scale##NAME(double* d, double f, uint32_t n) { scaleany<L>(d, f, n); }                          \
  TARGET void indicators##NAME(double* d, const double* q, uint32_t n) { indicatorsany<L>(d, q, n); }

// Only the first two sets carry a target attribute. four uses the GCC vector types at the build's
// baseline instructions, and one is scalar.
PATHSTEP_KERNELS(avx512, __attribute__((target("avx512f"))), Eight)
PATHSTEP_KERNELS(avx2, __attribute__((target("avx2"))), Four)
PATHSTEP_KERNELS(four, , Four)
PATHSTEP_KERNELS(one, , One)

#define PATHSTEP_USE(NAME) \
  ft = ft##NAME;            \
  stays = stays##NAME;      \
  better = better##NAME;    \
  identity = identity##NAME; \
  product = product##NAME;  \
  scale = scale##NAME;      \
  indicators = indicators##NAME

struct Kernels {
  // One pointer per public step, all set together from a single instruction set so they are never
  // mixed.
  void (*ft)(double*, uint32_t*, uint32_t, uint32_t, unsigned, double);
  void (*stays)(double*, uint32_t*, uint32_t, const uint32_t*, const double*, unsigned);
  void (*better)(double*, uint32_t*, const double*, const uint32_t*, const double*, const uint32_t*, double,
                 uint32_t);
  void (*identity)(uint32_t*, uint32_t);
  double (*product)(double*, const double*, uint32_t);
  void (*scale)(double*, double, uint32_t);
  void (*indicators)(double*, const double*, uint32_t);
  Kernels() { set(true); }
  void set(bool vector) {
    // __builtin_cpu_init has to run before __builtin_cpu_supports when this is reached during
    // static initialisation, which the first call to kernels may be.
    __builtin_cpu_init();
    if (!vector) {
      PATHSTEP_USE(one);
    } else if (__builtin_cpu_supports("avx512f")) {
      PATHSTEP_USE(avx512);
    } else if (__builtin_cpu_supports("avx2")) {
      PATHSTEP_USE(avx2);
    } else {
      PATHSTEP_USE(four);
    }
  }
};

// Built on the first call; every forwarder then reads this same table.
Kernels& kernels() {
  static Kernels k;
  return k;
}

}  // namespace

void foundertransition(double* d, uint32_t* p, uint32_t size, uint32_t lowbit, unsigned n, double s) {
  kernels().ft(d, p, size, lowbit, n, s);
}

// Applies the levels stay steps in place, each with its own single-bit index value and ratio.
void stays(double* d, uint32_t* p, uint32_t size, const uint32_t* bits, const double* ratios, unsigned levels) {
  kernels().stays(d, p, size, bits, ratios, levels);
}

void better(double* d, uint32_t* p, const double* c, const uint32_t* q, const double* e, const uint32_t* f,
            double r, uint32_t n) {
  kernels().better(d, p, c, q, e, f, r, n);
}

void identity(uint32_t* p, uint32_t n) { kernels().identity(p, n); }

double product(double* d, const double* q, uint32_t n) { return kernels().product(d, q, n); }

void scale(double* d, double f, uint32_t n) { kernels().scale(d, f, n); }

void indicators(double* d, const double* q, uint32_t n) { kernels().indicators(d, q, n); }

// false selects the scalar kernels and true the widest the processor supports; the choice holds
// for every later call.
void usevectorkernels(bool on) { kernels().set(on); }

}  // namespace pathsteps
