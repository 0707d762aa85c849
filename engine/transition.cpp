#include "engine/transition.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

#include "pedigree/vecutil.h"

namespace {

// The transform handles its lowest 12 levels one block of 4096 values at a
// time; the fused kernels do their element-wise work on such a block while
// it sits in the first-level cache and transform it there.
const unsigned LOWBITS = 12;
const uint64_t BLOCK = uint64_t(1) << LOWBITS;
// Couples spanning more bits mix blocks too far apart to stay in the cache.
const unsigned COUPLEGROUPBITS = 6;

typedef double v4 __attribute__((vector_size(4 * sizeof(double))));

// Vectors go by reference: passing one by value changes the calling
// convention between the avx2 and the default clones.
__attribute__((always_inline)) inline void load4(v4& x, const double* p) { std::memcpy(&x, p, sizeof x); }

// Levels from..to-1 in passes of at most three levels (more streams a
// power-of-two stride apart collide in the caches), sizes as even as can be.
void levels(double* v, uint64_t n, unsigned from, unsigned to) {
  unsigned left = to - from;
  unsigned passes = (left + 2) / 3;
  unsigned s = from;
  for (unsigned p = 0; p < passes; p++) {
    unsigned r = (left + (passes - p) - 1) / (passes - p);
    int2fftseg(static_cast<int>(r), v, n, s, s + r);
    s += r;
    left -= r;
  }
}

// The levels above the blocks' own are done in two steps: those below
// MIDBITS on each run of 2^MIDBITS values (1 MB) while the run's blocks are
// still in the second-level cache, then the rest over the whole vector.
const unsigned MIDBITS = 17;

inline unsigned midbits(unsigned bits) { return bits < MIDBITS ? bits : MIDBITS; }

// After the block at off: the middle levels of the run it completes.
inline void midlevels(double* v, uint64_t off, unsigned bits) {
  const uint64_t span = uint64_t(1) << midbits(bits);
  if ((off + BLOCK) % span == 0) levels(v + off + BLOCK - span, span, LOWBITS, midbits(bits));
}

inline void upperlevels(double* v, uint64_t n, unsigned bits) { levels(v, n, midbits(bits), bits); }

inline void lowlevels(double* block) { int2fftseg(static_cast<int>(getmaxunloop()), block, BLOCK, 0, LOWBITS); }

// Lane j of acc collects v[i] for i = j mod 4 in increasing i; the lanes
// are then added as (0 + 1) + (2 + 3). Every sum of the passes uses this.
__attribute__((always_inline)) inline double lanesum(const v4& acc) { return (acc[0] + acc[1]) + (acc[2] + acc[3]); }

}  // namespace

void powertable(double* power, double theta, unsigned kmax) {
  const double f = 1 - 2 * theta;
  power[0] = 1;
  for (unsigned k = 1; k <= kmax; k++) power[k] = power[k - 1] * f;
}

static __attribute__((target_clones("avx2", "default"))) void diagstepclones(
    double* out, const double* in, const uint8_t* weight, const double* power, uint64_t n) {
  for (uint64_t i = 0; i < n; i++) out[i] = in[i] * power[weight[i]];
}

// clang calls a cloned function only from its own file.
void diagstep(double* out, const double* in, const uint8_t* weight, const double* power, uint64_t n) {
  diagstepclones(out, in, weight, power, n);
}

static __attribute__((target_clones("avx2", "default"))) void diagstep2clones(
    double* out, const double* in, const uint8_t* weight, const double* power, const uint8_t* weightf,
    const double* powerf, uint64_t n) {
  for (uint64_t i = 0; i < n; i++) out[i] = in[i] * power[weight[i]] * powerf[weightf[i]];
}

void diagstep2(double* out, const double* in, const uint8_t* weight, const double* power,
               const uint8_t* weightf, const double* powerf, uint64_t n) {
  diagstep2clones(out, in, weight, power, weightf, powerf, n);
}

static __attribute__((target_clones("avx2", "default"))) void factorsclones(double* f, const uint8_t* weight,
                                                                             const double* power, uint64_t n) {
  for (uint64_t i = 0; i < n; i++) f[i] = power[weight[i]];
}

void makeweightblocks(Weightblocks& blocks, const uint8_t* weight, uint64_t n, size_t maxclasses) {
  blocks.blockclass.clear();
  blocks.first.clear();
  blocks.factors.clear();
  if (n <= BLOCK) return;
  const uint64_t nblocks = n / BLOCK;
  // Equal rows under one key, each with its blocks in increasing order.
  std::map<std::string_view, std::vector<uint64_t>> byrow;
  for (uint64_t b = 0; b < nblocks; b++)
    byrow[std::string_view(reinterpret_cast<const char*>(weight + b * BLOCK), BLOCK)].push_back(b);
  std::vector<std::vector<uint64_t>> rows;
  rows.reserve(byrow.size());
  for (auto& r : byrow) rows.push_back(std::move(r.second));
  std::stable_sort(rows.begin(), rows.end(),
                   [](const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) { return a.size() > b.size(); });
  blocks.blockclass.assign(nblocks, -1);
  for (size_t r = 0; r < rows.size() && r < maxclasses && rows[r].size() > 1; r++) {
    for (uint64_t b : rows[r]) blocks.blockclass[b] = static_cast<int32_t>(blocks.first.size());
    blocks.first.push_back(rows[r][0] * BLOCK);
  }
  blocks.factors.assign(blocks.first.size() * BLOCK, 0.0);
}

void stepfft(double* out, const double* in, const uint8_t* weight, const double* power, uint64_t n,
             unsigned bits, Weightblocks* blocks) {
  if (bits <= LOWBITS) {
    diagstep(out, in, weight, power, n);
    fft(out, out, n, bits);
    return;
  }
  const bool shared = blocks && !blocks->first.empty() && blocks->blockclass.size() == n / BLOCK;
  if (shared)
    for (size_t c = 0; c < blocks->first.size(); c++)
      factorsclones(blocks->factors.data() + c * BLOCK, weight + blocks->first[c], power, BLOCK);
  for (uint64_t off = 0; off < n; off += BLOCK) {
    const int32_t c = shared ? blocks->blockclass[off / BLOCK] : -1;
    if (c >= 0) {
      // The product formed as the transform's first pass loads the block.
      int2fftmul(static_cast<int>(getmaxunloop()), out + off, in + off, blocks->factors.data() + c * BLOCK, BLOCK,
                 LOWBITS);
    } else {
      diagstep(out + off, in + off, weight + off, power, BLOCK);
      lowlevels(out + off);
    }
    midlevels(out, off, bits);
  }
  upperlevels(out, n, bits);
}

void stepfft2(double* out, const double* in, const uint8_t* weight, const double* power,
              const uint8_t* weightf, const double* powerf, uint64_t n, unsigned bits) {
  if (bits <= LOWBITS) {
    diagstep2(out, in, weight, power, weightf, powerf, n);
    fft(out, out, n, bits);
    return;
  }
  for (uint64_t off = 0; off < n; off += BLOCK) {
    diagstep2(out + off, in + off, weight + off, power, weightf + off, powerf, BLOCK);
    lowlevels(out + off);
    midlevels(out, off, bits);
  }
  upperlevels(out, n, bits);
}

namespace {

// The mixing of the index pair (c, e) over the count indices l from base
// on, every one outside the couple's blocks; o = theta / (1 - theta).
__attribute__((always_inline)) inline void mixrun(double* out, const double* in, double o, double reven,
                                                  double rodd, uint32_t c, uint32_t e, const Couplemasks& m,
                                                  bool first, const uint8_t* weight, const double* power,
                                                  uint64_t base, uint64_t count) {
  for (uint64_t k = 0; k < count; k++) {
    const uint32_t l = static_cast<uint32_t>(base + k);
    const bool odd = __builtin_parity(l & m.grandchildmask);  // inline, no library call
    const double os = odd ? -o : o;
    const uint32_t cl = c | l, el = e | l;
    if (first) {
      if (c == e) {
        out[el] = in[el] * power[weight[el]] * (odd ? rodd : reven);
      } else {
        const double x = in[cl], y = in[el];
        out[cl] = (x + os * y) * power[weight[cl]];
        out[el] = (y + os * x) * power[weight[el]];
      }
    } else {
      if (c == e) {
        out[el] = out[el] * (odd ? rodd : reven);
      } else {
        const double x = out[cl], y = out[el];
        out[cl] = x + os * y;
        out[el] = y + os * x;
      }
    }
  }
}

// Calls f(c, e) for every unordered pair {u, swapped u} of the couple once:
// every pattern of the wife's block with every pattern of the husband's
// block whose index is not below it.
template <class F>
void forpairs(const Couplemasks& m, F f) {
  for (uint64_t w = 0; w <= m.wife; w += m.wifeboundary) {
    for (uint64_t t = w >> m.shift; t <= m.husband; t += m.husbandboundary) {
      const uint32_t u = static_cast<uint32_t>(w | t);
      f(u, (u & ~m.couplemask) | ((m.wife & u) >> m.shift) | ((m.husband & u) << m.shift));
    }
  }
}

// The subsets of mask in increasing order, each passed to f.
template <class F>
void forsubsets(uint32_t mask, F f) {
  uint32_t s = 0;
  do {
    f(s);
    s = (s - mask) & mask;
  } while (s != 0);
}

}  // namespace

void fcinnerprod(double* out, const double* in, double theta, uint32_t c, uint32_t e, const Couplemasks& m,
                 bool first, const uint8_t* weight, const double* power, uint64_t n) {
  const double o = theta / (1 - theta);
  const double reven = 1 / (1 - theta), rodd = (1 - 2 * theta) / (1 - theta);
  // l runs over the indices whose bits inside the couple's two blocks are 0:
  // runs of husbandboundary values, the run starts a stride apart that
  // steps over both blocks.
  const uint64_t stride = m.wife ? uint64_t(m.wife) + m.wifeboundary : 1;
  const uint64_t run = m.wife ? m.husbandboundary : 1;
  for (uint64_t base = 0; base < n; base += stride)
    mixrun(out, in, o, reven, rodd, c, e, m, first, weight, power, base, run);
}

void couplestep(double* out, const double* in, double theta, const Couplemasks& m, bool first,
                const uint8_t* weight, const double* power, uint64_t n) {
  forpairs(m, [&](uint32_t c, uint32_t e) { fcinnerprod(out, in, theta, c, e, m, first, weight, power, n); });
}

bool couplestepfft(double* out, const double* in, double theta, const Couplemasks* couples, size_t ncouples,
                   const uint8_t* weight, const double* power, uint64_t n, unsigned bits) {
  uint32_t all = 0;
  for (size_t k = 0; k < ncouples; k++) all |= couples[k].couplemask;
  if (bits <= LOWBITS || ncouples == 0 || (all & (BLOCK - 1)) != 0 ||
      __builtin_popcount(all) > static_cast<int>(COUPLEGROUPBITS))
    return false;
  const double o = theta / (1 - theta);
  const double reven = 1 / (1 - theta), rodd = (1 - 2 * theta) / (1 - theta);
  // A group: the blocks that differ only in the couples' bits. The couples
  // mix them in the order of the whole-array steps (each index meets the
  // same operations in the same order), then each block gets its low levels
  // while the group is still in the cache.
  const uint64_t highmask = (n - 1) & ~uint64_t(BLOCK - 1) & ~uint64_t(all);
  uint64_t hi = 0;
  do {
    if (ncouples == 1) {
      // Each block meets one other: both are transformed as soon as mixed.
      forpairs(couples[0], [&](uint32_t c, uint32_t e) {
        mixrun(out, in, o, reven, rodd, c, e, couples[0], true, weight, power, hi, BLOCK);
        lowlevels(out + (hi | c));
        if (e != c) lowlevels(out + (hi | e));
      });
      hi = (hi - highmask) & highmask;
      continue;
    }
    for (size_t k = 0; k < ncouples; k++) {
      const Couplemasks& m = couples[k];
      forsubsets(all & ~m.couplemask, [&](uint32_t other) {
        forpairs(m, [&](uint32_t c, uint32_t e) {
          mixrun(out, in, o, reven, rodd, c, e, m, k == 0, weight, power, hi | other, BLOCK);
        });
      });
    }
    forsubsets(all, [&](uint32_t p) { lowlevels(out + (hi | p)); });
    hi = (hi - highmask) & highmask;
  } while (hi != 0);
  levels(out, n, LOWBITS, bits);
  return true;
}

static __attribute__((target_clones("avx2", "default"))) double vsumclones(const double* v, uint64_t n) {
  v4 acc = {0, 0, 0, 0};
  uint64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    v4 x;
    load4(x, v + i);
    acc += x;
  }
  for (; i < n; i++) acc[i & 3] += v[i];
  return lanesum(acc);
}

double vsum(const double* v, uint64_t n) { return vsumclones(v, n); }

static __attribute__((target_clones("avx2", "default"))) void vscaleclones(double* v, double f, uint64_t n) {
  for (uint64_t i = 0; i < n; i++) v[i] *= f;
}

void vscale(double* v, double f, uint64_t n) { vscaleclones(v, f, n); }

void vnormalby(double* v, double s, uint64_t n) {
  if (s != 0) vscale(v, 1 / s, n);
}

double vnormal(double* v, uint64_t n) {
  const double s = vsum(v, n);
  vnormalby(v, s, n);
  return s;
}

namespace {

// v[i] *= f, and the flags of vnormalflags over the scaled values.
__attribute__((target_clones("avx2", "default"))) void scaleflags(double* v, double f, uint64_t n, bool& differs,
                                                                bool& nonzero) {
  typedef long long m4 __attribute__((vector_size(4 * sizeof(long long))));
  const double first = v[0] * f;
  // Lane masks of the comparisons, or-ed: the loop runs on vectors.
  m4 d = {0, 0, 0, 0}, z = {0, 0, 0, 0};
  const v4 first4 = {first, first, first, first}, zero4 = {0, 0, 0, 0};
  uint64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    v4 x;
    load4(x, v + i);
    x *= f;
    std::memcpy(v + i, &x, sizeof x);
    d |= x != first4;
    z |= x != zero4;
  }
  bool dd = (d[0] | d[1] | d[2] | d[3]) != 0, zz = (z[0] | z[1] | z[2] | z[3]) != 0;
  for (; i < n; i++) {
    const double x = v[i] * f;
    v[i] = x;
    dd |= x != first;
    zz |= x != 0.0;
  }
  differs = dd;
  nonzero = zz;
}

}  // namespace

double vnormalflags(double* v, uint64_t n, bool& differs, bool& nonzero) {
  const double s = vsum(v, n);
  if (s != 0) {
    scaleflags(v, 1 / s, n, differs, nonzero);
  } else {
    differs = nonzero = false;
    for (uint64_t i = 0; i < n; i++) {
      differs |= v[i] != v[0];
      nonzero |= v[i] != 0.0;
    }
  }
  return s;
}

static __attribute__((target_clones("avx2", "default"))) double prodsumclones(double* dst, const double* a, const double* b,
                                                               uint64_t n) {
  v4 acc = {0, 0, 0, 0};
  uint64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    v4 x, y;
    load4(x, a + i);
    load4(y, b + i);
    x *= y;
    std::memcpy(dst + i, &x, sizeof x);
    acc += x;
  }
  for (; i < n; i++) {
    dst[i] = a[i] * b[i];
    acc[i & 3] += dst[i];
  }
  return lanesum(acc);
}

double prodsum(double* dst, const double* a, const double* b, uint64_t n) { return prodsumclones(dst, a, b, n); }

void vfill(double* v, double x, uint64_t n) {
  for (uint64_t i = 0; i < n; i++) v[i] = x;
}

bool allzero(const double* v, uint64_t n) {
  for (uint64_t i = 0; i < n; i++)
    if (v[i] != 0.0) return false;
  return true;
}

namespace {

// a[i] *= b[i] and out[i] = a[i]; whether some product is not 0.
__attribute__((target_clones("avx2", "default"))) bool mulcopy(double* out, double* a, const double* b,
                                                             uint64_t n) {
  bool nonzero = false;
  for (uint64_t i = 0; i < n; i++) {
    const double x = a[i] * b[i];
    a[i] = x;
    out[i] = x;
    nonzero |= x != 0.0;
  }
  return nonzero;
}

}  // namespace

bool mulfft(double* out, double* a, const double* b, uint64_t n, unsigned bits) {
  if (bits <= LOWBITS) {
    const bool nonzero = mulcopy(out, a, b, n);
    fft(out, out, n, bits);
    return nonzero;
  }
  bool nonzero = false;
  for (uint64_t off = 0; off < n; off += BLOCK) {
    nonzero |= mulcopy(out + off, a + off, b + off, BLOCK);
    lowlevels(out + off);
    midlevels(out, off, bits);
  }
  upperlevels(out, n, bits);
  return nonzero;
}

void copyfft(double* out, const double* in, uint64_t n, unsigned bits) {
  if (bits <= LOWBITS) {
    fft(out, in, n, bits);
    return;
  }
  for (uint64_t off = 0; off < n; off += BLOCK) {
    if (out != in) std::memcpy(out + off, in + off, BLOCK * sizeof(double));
    lowlevels(out + off);
    midlevels(out, off, bits);
  }
  upperlevels(out, n, bits);
}

namespace {

// p[i] = l[i] * w[i] and w[i] *= q[i] over n values (a multiple of 4, or
// the whole vector), the products of p added into acc as vsum does.
__attribute__((target_clones("avx2", "default"))) void prodmul(double* p, const double* l, double* w,
                                                             const double* q, uint64_t n, v4& acc) {
  uint64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    v4 wi, x, y;
    load4(wi, w + i);
    load4(x, l + i);
    load4(y, q + i);
    x *= wi;
    y = wi * y;
    std::memcpy(p + i, &x, sizeof x);
    std::memcpy(w + i, &y, sizeof y);
    acc += x;
  }
  for (; i < n; i++) {
    p[i] = l[i] * w[i];
    w[i] *= q[i];
    acc[i & 3] += p[i];
  }
}

}  // namespace

double prodmulfft(double* p, const double* l, double* w, const double* q, uint64_t n, unsigned bits) {
  v4 acc = {0, 0, 0, 0};
  if (bits <= LOWBITS) {
    prodmul(p, l, w, q, n, acc);
    fft(w, w, n, bits);
    return lanesum(acc);
  }
  for (uint64_t off = 0; off < n; off += BLOCK) {
    prodmul(p + off, l + off, w + off, q + off, BLOCK, acc);
    lowlevels(w + off);
    midlevels(w, off, bits);
  }
  upperlevels(w, n, bits);
  return lanesum(acc);
}
