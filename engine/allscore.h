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

#include <cstdint>

#include "engine/findscore.h"

// Writes the "all" score of every vector without a bit in free into
// out[vector] and zero elsewhere (out[0..n) zero on entry, n the family's
// vector count; the rest is scratch meanwhile), from the founder records'
// counts as they stand. Returns false with out[0..n) zero again when the
// family is beyond the range in which every sum stays an exact integer (or
// beyond the table limits): the caller then walks.
bool allscorestates(Pairwiseperson<Founderallele>* head, bool xlinked, uint32_t free, double* out,
                    uint64_t n);

#endif
