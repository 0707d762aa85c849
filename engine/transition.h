#ifndef MORVANE_ENGINE_TRANSITION_H
#define MORVANE_ENGINE_TRANSITION_H

// Kernels of the inheritance-vector passes: the recombination step in the
// Walsh-Hadamard domain (diagonal, with a per-index exponent table, plus the
// pairwise mixing of a founder couple), the step fused with the transform,
// and the products and sums that combine vectors. Plain arrays with explicit
// lengths; nothing here knows the options or the pedigree. The engine turns
// those into these arguments in one place.
//
// Every fused kernel gives bit for bit what its separate steps give: the
// transform applies its levels in increasing order whatever the grouping,
// and every sum here adds in the one fixed order of vsum.

#include <cstddef>
#include <cstdint>
#include <vector>

// power[k] = power[k-1] * (1 - 2 theta) for k = 1..kmax, power[0] = 1.
void powertable(double* power, double theta, unsigned kmax);

// out[i] = in[i] * power[weight[i]]; out may be in.
void diagstep(double* out, const double* in, const uint8_t* weight, const double* power, uint64_t n);
// out[i] = in[i] * power[weight[i]] * powerf[weightf[i]]; out may be in.
void diagstep2(double* out, const double* in, const uint8_t* weight, const double* power,
               const uint8_t* weightf, const double* powerf, uint64_t n);

// The exponent rows of the transform's 4096-value blocks, grouped: blocks
// whose rows are equal share one row of factors power[weight] per step, so
// that the factors of a shared row are looked up once, not once per block.
struct Weightblocks {
  std::vector<int32_t> blockclass;  // per block: its row's class, -1 when it shares none
  std::vector<uint64_t> first;      // per class: the index of its first value
  std::vector<double> factors;      // per class: the row's factors of the current step
};
// Groups the n exponents' blocks, at most `maxclasses` classes (the rows
// most blocks share); none when n is at most one block.
void makeweightblocks(Weightblocks& blocks, const uint8_t* weight, uint64_t n, size_t maxclasses);

// out = fft(diagstep(in)) over n = 2^bits values; out may be in. blocks,
// when given, was made from weight.
void stepfft(double* out, const double* in, const uint8_t* weight, const double* power, uint64_t n,
             unsigned bits, Weightblocks* blocks = nullptr);
// out = fft(diagstep2(in)); out may be in.
void stepfft2(double* out, const double* in, const uint8_t* weight, const double* power,
              const uint8_t* weightf, const double* powerf, uint64_t n, unsigned bits);

// One founder couple in the transform domain, with its blocks as masks:
// wife and husband are the spouses' children masks (the wife's block lies
// directly above the husband's, both `shift` bits wide), wifeboundary and
// husbandboundary their lowest bits, couplemask their union, grandchildmask
// the meioses from the couple's children to theirs. The exchange of the
// spouses pairs index u with u's wife and husband parts swapped; a
// recombination in the fixed grandchild meiosis moves weight theta across
// each pair, with a sign from the parity of the grandchild bits. Results
// carry a factor 1/(1 - theta).
struct Couplemasks {
  uint32_t wife, husband, wifeboundary, husbandboundary, shift, couplemask, grandchildmask;
};
// The mixing of the index pair (c, e) over every index l outside the
// couple's blocks. first: read in, apply the diagonal step, write out;
// otherwise mix out in place. Both entries of a pair are read before either
// is written, so out may be in.
void fcinnerprod(double* out, const double* in, double theta, uint32_t c, uint32_t e, const Couplemasks& m,
                 bool first, const uint8_t* weight, const double* power, uint64_t n);
// Every pair of one couple, each unordered pair once.
void couplestep(double* out, const double* in, double theta, const Couplemasks& m, bool first,
                const uint8_t* weight, const double* power, uint64_t n);

// out = fft(the steps of every couple, the first reading in), when every
// couple's blocks lie above the lowest 12 bits and the couples together span
// at most 6 bits: the mixed blocks are transformed while they are in the
// cache. Returns false, having done nothing, otherwise. out may be in.
bool couplestepfft(double* out, const double* in, double theta, const Couplemasks* couples, size_t ncouples,
                   const uint8_t* weight, const double* power, uint64_t n, unsigned bits);

// Sum of the n values, in the fixed order every sum of the passes uses.
double vsum(const double* v, uint64_t n);
// v[i] *= f.
void vscale(double* v, double f, uint64_t n);
// Scales v to sum 1 as `normal` does (a zero sum leaves it), adding in the
// order of vsum; returns the sum.
double vnormal(double* v, uint64_t n);
// vnormal that also tells, in the scaling's sweep, whether some scaled
// value differs from the first and whether some is not 0.
double vnormalflags(double* v, uint64_t n, bool& differs, bool& nonzero);
// Scales v by 1/s when s is not 0, as vnormal does with a known sum.
void vnormalby(double* v, double s, uint64_t n);
// dst[i] = a[i] * b[i]; returns vsum(dst). dst may be a or b.
double prodsum(double* dst, const double* a, const double* b, uint64_t n);
// Fills v with x.
void vfill(double* v, double x, uint64_t n);
// Whether every value is exactly 0.
bool allzero(const double* v, uint64_t n);

// a[i] *= b[i], then out = fft(a) over n = 2^bits values (out may be a).
// Returns whether some product differs from 0.
bool mulfft(double* out, double* a, const double* b, uint64_t n, unsigned bits);

// out = fft(in), the copy done block by block with the transform.
void copyfft(double* out, const double* in, uint64_t n, unsigned bits);

// p[i] = l[i] * w[i], then w[i] *= q[i] and w = fft(w): the posterior at a
// marker and the right vector carried across it. Returns vsum(p).
double prodmulfft(double* p, const double* l, double* w, const double* q, uint64_t n, unsigned bits);

#endif
