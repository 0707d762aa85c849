#include "pedigree/vecutil.h"

#include <cstring>

unsigned long curbits = 33;
unsigned long order[32];
unsigned long norder = 0;

namespace {

unsigned maxunloop = 4;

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

template <int R>
__attribute__((target_clones("avx2", "default"))) void onepass(double* v, uint64_t n, uint64_t f) {
  if (f >= 4)
    fusedpass<R, 4>(v, n, f);
  else if (f >= 2)
    fusedpass<R, 2>(v, n, f);
  else
    scalarpass<R>(v, n, f);
}

}  // namespace

void setmaxunloop(unsigned u) {
  maxunloop = u;
  curbits = 33;  // the cached plan depends on it
}
unsigned getmaxunloop() { return maxunloop; }

void createorder(unsigned long b) {
  unsigned long u = maxunloop;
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

void int2fftseg(int r, double* v, uint64_t n, unsigned long from, unsigned long to) {
  if (r < 1 || r > 4) fatal(string("Illegal number of bits to unloop (") + r + ")");
  uint64_t f = uint64_t(1) << from;
  for (; from < to; from += r, f <<= r) {
    switch (r) {
      case 1: onepass<1>(v, n, f); break;
      case 2: onepass<2>(v, n, f); break;
      case 3: onepass<3>(v, n, f); break;
      case 4: onepass<4>(v, n, f); break;
    }
  }
}

void fft(double* dst, const double* src, uint64_t n, unsigned long bits) {
  if (dst != src) std::memcpy(dst, src, n * sizeof(double));
  if (bits == 0) return;  // the transform of one value is that value
  if (bits != curbits) {
    curbits = bits;
    createorder(bits <= 12 ? bits : bits - 12);
  }
  unsigned long s = 0;
  if (bits > 12) {
    for (uint64_t off = 0; off < n; off += 4096) int2fftseg(maxunloop, dst + off, 4096, 0, 12);
    s = 12;
  }
  for (unsigned long k = 0; k < norder; k++) {
    int2fftseg(static_cast<int>(order[k]), dst, n, s, s + order[k]);
    s += order[k];
  }
  if (s != bits) internalerror();
}
