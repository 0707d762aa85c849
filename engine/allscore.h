#ifndef MORVANE_ENGINE_ALLSCORE_H
#define MORVANE_ENGINE_ALLSCORE_H

// The "all" score by dynamic programming over the persons instead of a walk
// over every combination of allele picks. After each person, the future of
// the walk depends only on the founder alleles still carried by persons
// with descendants to come, and on how often those alleles were picked so
// far; the factors of every other allele are final. So the picks that lead
// to the same counts of the live alleles are summed into one entry before
// the next person, and the cost grows with the number of distinct count
// states instead of 2^(affected persons). Below a cut near the end, the
// future of a state depends only on which alleles are live, up to their
// names, and on their counts: states met again reuse it. The persons go in
// an order that keeps few alleles live (parents always before children).
//
// The sums are exact integers whenever the largest possible score,
// 2^picks * picks!, stays below 2^127 (up to 28 affected persons): doubles
// while it is below 2^53 (up to 14), else unsigned 128-bit integers. Every
// score is then the exact integer rounded once to the nearest double, which
// below 2^53 is the integer itself. Beyond 28 affected the sums are
// doubles, all terms positive, so each score carries a relative error of a
// few hundred roundings at most.

#include <cstdint>

#include "engine/findscore.h"

// How the "all" score of a chain is computed.
enum class Allscoreway {
  states,    // by the count states
  walk,      // by the walk over every pick, which is cheap here
  toolarge,  // neither finishes within kallscoresteps steps (or the memory limit)
};

// Steps (entries of the count states, or nodes of the walk) beyond which a
// family's "all" score is refused before it starts.
extern const double kallscoresteps;

// The way allscorestates takes for the chain as it stands, and in steps its
// estimated cost (the states) or exact cost (the walk); free and n as there.
// Fast: a few sample paths through the states.
Allscoreway allscoreplan(Pairwiseperson<Founderallele>* head, bool xlinked, uint32_t free, uint64_t n,
                         double* steps);

// Writes the "all" score of every vector without a bit in free into
// out[vector] and zero elsewhere (out[0..n) zero on entry, n the family's
// vector count; the rest is scratch meanwhile), when the way is states.
// Otherwise (the walk, or too large; also founder counts not all 0, which
// the score never starts from) returns that way with out[0..n) zero again:
// the caller walks, or stops.
Allscoreway allscorestates(Pairwiseperson<Founderallele>* head, bool xlinked, uint32_t free, double* out,
                           uint64_t n);

#endif
