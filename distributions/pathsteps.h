#ifndef MORVANE_DISTRIBUTIONS_PATHSTEPS_H
#define MORVANE_DISTRIBUTIONS_PATHSTEPS_H

// The max-and-select kernels of the most-likely-path step, over raw arrays
// of values d and back-pointers p. Each kernel does, entry by entry, the
// same comparisons and products in the same order as the plain pair steps
// of the path recursion, so values, ties and back-pointers come out
// exactly the same; they only walk memory fewer times and take four or
// eight entries at once where the processor allows (chosen at run time).
//
// Pair steps on (x, y), y = x with one bit set, old values of both:
// stay: x becomes y*r when x < y*r; flip: x becomes y when y > x*r, else
// x*r (and the same with x and y exchanged). A founder transition over n
// bits: on a copy the stay step for each bit (lowest first), in place the
// flip step for each bit, then each entry is the copy when the copy is
// larger than s times the flipped value, else s times the flipped value.

#include <cstdint>

namespace pathsteps {

// Founder bits of one founder transition handled by the kernel; a founder
// with more bits needs the plain steps.
const unsigned MAXFOUNDERBITS = 4;

// The founder transition with ratio s over the n bits from lowbit up
// (n <= MAXFOUNDERBITS), at every combination of the other bits of an array
// of size entries (a power of two), in place.
void foundertransition(double* d, uint32_t* p, uint32_t size, uint32_t lowbit, unsigned n, double s);

// The stay steps of levels bits[0], bits[1], ... (each a single bit below
// size, all different) in that order, level i with ratio ratios[i].
void stays(double* d, uint32_t* p, uint32_t size, const uint32_t* bits, const double* ratios, unsigned levels);

// d[i] = c[i] when c[i] > r * e[i], else r * e[i], with back-pointers q[i]
// or f[i] likewise, for i < n: the better of two pairings.
void better(double* d, uint32_t* p, const double* c, const uint32_t* q, const double* e, const uint32_t* f,
            double r, uint32_t n);

// p[v] = v for v < n: every entry its own back-pointer.
void identity(uint32_t* p, uint32_t n);

// d[i] *= q[i] for i < n; returns the sum of the products, added up in
// increasing i from 0 as a plain loop would.
double product(double* d, const double* q, uint32_t n);

// d[i] *= f for i < n.
void scale(double* d, double f, uint32_t n);

// d[i] = 1 where q[i] > 0, else q[i], for i < n: where the marker data are
// possible (the forced-crossover step's marker vectors).
void indicators(double* d, const double* q, uint32_t n);

// Use the vector kernels when the processor has them (the default), or the
// plain ones: for tests that compare the two.
void usevectorkernels(bool on);

}  // namespace pathsteps

#endif
