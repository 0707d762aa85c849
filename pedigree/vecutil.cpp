#include "pedigree/vecutil.h"

#include <cstring>

unsigned long curbits = 33;
unsigned long order[32];
unsigned long norder = 0;

namespace {

unsigned maxunloop = 4;
// How far ahead (in values) a pass that forms a product as it loads asks
// for the lines it will read and write: it is the first touch of a block
// that streams from memory, and its bursts of arithmetic leave the
// hardware's own prefetching behind.
const uintptr_t PREFETCH = 2048 * sizeof(double);

// Addresses as integers: the lines asked for may lie past the block given,
// in the caller's vector (or past its end, where a prefetch does nothing).
__attribute__((always_inline)) inline void prefetchahead(const double* p, bool write) {
  const void* ahead = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + PREFETCH);
  if (write)
    __builtin_prefetch(ahead, 1, 3);
  else
    __builtin_prefetch(ahead, 0, 3);
}

// A pass fuses r levels at stride f = 2^from: every group of 2^r values
// v[i + t*f] goes through the radix-2 butterflies of its levels, lowest level
// first, exactly as the level-by-level loop would do them, so every
// unrolling gives the same bits. The butterfly network runs on W values of
// consecutive i at once; strides below W take the scalar path.

template <int W>
struct Lanes {
  typedef double type __attribute__((vector_size(W * sizeof(double))));
};

template <class V>
__attribute__((always_inline)) inline V load(const double* p) {
  V x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

template <class V>
__attribute__((always_inline)) inline void store(double* p, V x) {
  std::memcpy(p, &x, sizeof x);
}

// The butterflies of r levels on the 2^r values x[t].
template <int R, class V>
__attribute__((always_inline)) inline void network(V* x) {
#pragma GCC unroll 4
  for (int l = 0; l < R; l++) {
    const int h = 1 << l;
#pragma GCC unroll 16
    for (int t = 0; t < (1 << R); t++) {
      if (t & h) continue;
      V a = x[t], b = x[t + h];
      x[t] = a + b;
      x[t + h] = a - b;
    }
  }
}

template <int R, int W>
__attribute__((always_inline)) inline void fusedpass(double* v, uint64_t n, uint64_t f) {
  typedef typename Lanes<W>::type V;
  const int G = 1 << R;
  for (uint64_t b = 0; b < n; b += G * f) {
    double* p = v + b;
    for (uint64_t i = 0; i < f; i += W) {
      V x[G];
#pragma GCC unroll 16
      for (int t = 0; t < G; t++) x[t] = load<V>(p + i + t * f);
      network<R>(x);
#pragma GCC unroll 16
      for (int t = 0; t < G; t++) store<V>(p + i + t * f, x[t]);
    }
  }
}

template <int R>
__attribute__((always_inline)) inline void scalarpass(double* v, uint64_t n, uint64_t f) {
  const int G = 1 << R;
  for (uint64_t b = 0; b < n; b += G * f) {
    double* p = v + b;
    for (uint64_t i = 0; i < f; i++) {
      double x[G];
#pragma GCC unroll 16
      for (int t = 0; t < G; t++) x[t] = p[i + t * f];
      network<R>(x);
#pragma GCC unroll 16
      for (int t = 0; t < G; t++) p[i + t * f] = x[t];
    }
  }
}

// Stride 1: the lowest levels lie inside one vector. A level with half-width
// h pairs lane j with lane j ^ h; the lower lane takes x + y and the upper
// lane y - x, i.e. the same sums and differences as the radix-2 loop.
template <int W>
struct Lanemasks {
  typedef long long type __attribute__((vector_size(W * sizeof(long long))));
};

template <int W, class V>
__attribute__((always_inline)) inline V inlanelevel(V x, int h) {
#if defined(__clang__)
  // clang has no shuffle with a mask known only after unrolling; lane by
  // lane gives the same sums and differences.
  V y, r;
  for (int j = 0; j < W; j++) y[j] = x[j ^ h];
  for (int j = 0; j < W; j++) r[j] = (j & h) ? y[j] - x[j] : x[j] + y[j];
  return r;
#else
  // y + x is x + y, and y + (-x) is y - x, exactly: one addition per level
  // after the exchange, the upper lanes' x negated by its sign bit.
  typedef typename Lanemasks<W>::type M;
  M perm, sign;
#pragma GCC unroll 8
  for (int j = 0; j < W; j++) {
    perm[j] = j ^ h;
    sign[j] = (j & h) ? static_cast<long long>(0x8000000000000000ull) : 0;
  }
  V y = __builtin_shuffle(x, perm);
  return y + reinterpret_cast<V>(reinterpret_cast<M>(x) ^ sign);
#endif
}

// MUL: the values read are src[i] * mul[i], formed as the pass loads them
// (the product a separate sweep would store); otherwise src is dst.
template <int R, int W, bool MUL = false>
__attribute__((always_inline)) inline void firstpass(double* dst, const double* src, const double* mul,
                                                     uint64_t n) {
  typedef typename Lanes<W>::type V;
  constexpr int G = 1 << R;
  constexpr int NV = G > W ? G / W : 1;  // vectors per group
  constexpr int INLANE = G > W ? (W == 8 ? 3 : W == 4 ? 2 : 1) : R;
  for (uint64_t b = 0; b < n; b += NV * W) {
    V x[NV];
#pragma GCC unroll 16
    for (int t = 0; t < NV; t++) {
      x[t] = load<V>(src + b + t * W);
      if constexpr (MUL) {
        if ((t * W) % 8 == 0) {  // once per 64-byte line
          prefetchahead(src + b + t * W, false);
          prefetchahead(dst + b + t * W, true);
        }
        x[t] *= load<V>(mul + b + t * W);
      }
#pragma GCC unroll 4
      for (int l = 0; l < INLANE; l++) x[t] = inlanelevel<W>(x[t], 1 << l);
    }
    if constexpr (NV > 1) {
      constexpr int RV = R - INLANE;
      network<RV>(x);
    }
#pragma GCC unroll 16
    for (int t = 0; t < NV; t++) store<V>(dst + b + t * W, x[t]);
  }
}

// Widest lanes the processor offers, chosen once; every width does the same
// operations on the same values.
template <int R, int W>
__attribute__((always_inline)) inline void anypass(double* v, uint64_t n, uint64_t f) {
  if (f >= W)
    fusedpass<R, W>(v, n, f);
  else if (W > 4 && f >= 4)
    fusedpass<R, (W > 4 ? 4 : W)>(v, n, f);
  else if (f >= 2)
    fusedpass<R, 2>(v, n, f);
  else if (n >= W && n >= (uint64_t(1) << R))
    firstpass<R, W>(v, v, nullptr, n);
  else
    scalarpass<R>(v, n, f);
}

// The lowest R levels of dst[i] = src[i] * mul[i].
template <int R, int W>
__attribute__((always_inline)) inline void anymulpass(double* dst, const double* src, const double* mul,
                                                      uint64_t n) {
  if (n >= W && n >= (uint64_t(1) << R)) {
    firstpass<R, W, true>(dst, src, mul, n);
  } else {
    for (uint64_t i = 0; i < n; i++) dst[i] = src[i] * mul[i];
    scalarpass<R>(dst, n, 1);
  }
}

template <int R>
__attribute__((target("avx512f"))) void pass512(double* v, uint64_t n, uint64_t f) {
  anypass<R, 8>(v, n, f);
}

template <int R>
__attribute__((target("avx512f"))) void mulpass512(double* dst, const double* src, const double* mul, uint64_t n) {
  anymulpass<R, 8>(dst, src, mul, n);
}

template <int R>
__attribute__((target("avx2"))) void pass256(double* v, uint64_t n, uint64_t f) {
  anypass<R, 4>(v, n, f);
}

template <int R>
__attribute__((target("avx2"))) void mulpass256(double* dst, const double* src, const double* mul, uint64_t n) {
  anymulpass<R, 4>(dst, src, mul, n);
}

template <int R>
void pass128(double* v, uint64_t n, uint64_t f) {
  anypass<R, 2>(v, n, f);
}

template <int R>
void mulpass128(double* dst, const double* src, const double* mul, uint64_t n) {
  anymulpass<R, 2>(dst, src, mul, n);
}

typedef void (*Passfn)(double*, uint64_t, uint64_t);
typedef void (*Mulpassfn)(double*, const double*, const double*, uint64_t);

struct Passes {
  Passfn fn[5];
  Mulpassfn mulfn[5];
  Passes() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) {
      set<8>();
    } else if (__builtin_cpu_supports("avx2")) {
      set<4>();
    } else {
      set<2>();
    }
  }
  template <int W>
  void set() {
    fn[0] = nullptr;
    fn[1] = W == 8 ? pass512<1> : W == 4 ? pass256<1> : pass128<1>;
    fn[2] = W == 8 ? pass512<2> : W == 4 ? pass256<2> : pass128<2>;
    fn[3] = W == 8 ? pass512<3> : W == 4 ? pass256<3> : pass128<3>;
    fn[4] = W == 8 ? pass512<4> : W == 4 ? pass256<4> : pass128<4>;
    mulfn[0] = nullptr;
    mulfn[1] = W == 8 ? mulpass512<1> : W == 4 ? mulpass256<1> : mulpass128<1>;
    mulfn[2] = W == 8 ? mulpass512<2> : W == 4 ? mulpass256<2> : mulpass128<2>;
    mulfn[3] = W == 8 ? mulpass512<3> : W == 4 ? mulpass256<3> : mulpass128<3>;
    mulfn[4] = W == 8 ? mulpass512<4> : W == 4 ? mulpass256<4> : mulpass128<4>;
  }
};

const Passes& passes() {
  static const Passes p;
  return p;
}

}  // namespace

void setmaxunloop(unsigned u) {
  maxunloop = u;
  curbits = 33;  // the cached plan depends on it
}
unsigned getmaxunloop() { return maxunloop; }

namespace {

// Passes of at most u levels for b levels, into the global plan.
void makeplan(unsigned long b, unsigned long u) {
  norder = 0;
  if (b <= u) {
    order[norder++] = b;
    return;
  }
  while (b > 2 * u) {
    order[norder++] = u;
    b -= u;
  }
  if (b == 2 * u) {
    order[norder++] = u;
    order[norder++] = u;
  } else if (b == 2 * u - 1) {
    order[norder++] = u;
    order[norder++] = u - 1;
  } else if (b == 2 * u - 2) {
    order[norder++] = u - 1;
    order[norder++] = u - 1;
  } else if (b == 2 * u - 3) {
    order[norder++] = u - 1;
    order[norder++] = u - 2;
  } else {
    internalerror();
  }
}

}  // namespace

void createorder(unsigned long b) { makeplan(b, maxunloop); }

void int2fftseg(int r, double* v, uint64_t n, unsigned long from, unsigned long to) {
  if (r < 1 || r > 4) fatal(string("Illegal number of bits to unloop (") + r + ")");
  uint64_t f = uint64_t(1) << from;
  for (; from < to; from += r, f <<= r) {
    passes().fn[r](v, n, f);
  }
}

void int2fftmul(int r, double* dst, const double* src, const double* mul, uint64_t n, unsigned long to) {
  if (r < 1 || r > 4) fatal(string("Illegal number of bits to unloop (") + r + ")");
  const unsigned long first = static_cast<unsigned long>(r) < to ? static_cast<unsigned long>(r) : to;
  if (first == 0) {
    for (uint64_t i = 0; i < n; i++) dst[i] = src[i] * mul[i];
    return;
  }
  passes().mulfn[first](dst, src, mul, n);
  int2fftseg(r, dst, n, first, to);
}

void fft(double* dst, const double* src, uint64_t n, unsigned long bits) {
  if (dst != src) std::memcpy(dst, src, n * sizeof(double));
  if (bits == 0) return;  // the transform of one value is that value
  if (bits != curbits) {
    curbits = bits;
    // Above the low block a pass reads 2^r streams a power-of-two stride
    // apart; more than 8 of them collide in the caches' sets, so those
    // passes fuse at most 3 levels. The grouping never changes the result.
    if (bits <= 12)
      makeplan(bits, maxunloop);
    else
      makeplan(bits - 12, maxunloop < 3 ? maxunloop : 3);
  }
  unsigned long s = 0;
  if (bits > 12) {
    // The lowest 12 levels one 4096-value block (32 KB) at a time: their
    // butterflies never leave a block.
    for (uint64_t off = 0; off < n; off += 4096) int2fftseg(maxunloop, dst + off, 4096, 0, 12);
    s = 12;
  }
  for (unsigned long k = 0; k < norder; k++) {
    int2fftseg(static_cast<int>(order[k]), dst, n, s, s + order[k]);
    s += order[k];
  }
  if (s != bits) internalerror();
}
