/*
 * Builds the family's matrix by the usual recursion: a founder, or a person missing a parent, has
 * 1 on the diagonal. A child's entry with each earlier person is the mean of the parents' entries,
 * and the child's diagonal is 1 plus half the parents' entry.
 */
#include "engine/kinship.h"

#include "pedigree/warning.h"

namespace {

Kinship* newkinship(Family* f) { return new Kinship(f); }
void deletekinship(Kinship* k) { delete k; }

}  // namespace

const Kinship& Kinship::of(Family* family) {
  // The family holds its matrix through these hooks, so that the pedigree
  // code needs nothing of the engine.
  Family::newkinship = newkinship;
  // The hooks are installed before calckinship, which builds the matrix only when the family has
  // none.
  Family::deletekinship = deletekinship;
  family->calckinship();
  return *family->kinship;
}

Kinship::Kinship(Family* family) : npersons(0) {
  for (Person* p = family->first; p; p = p->next) npersons++;
  // n persons need n(n+1)/2 entries; for example, 4 persons need 10.
  matrix.assign(npersons * (npersons + 1) / 2, 0.0);
  unsigned long i = 0;
  for (Person* p = family->first; p; p = p->next, i++) {
    p->index = static_cast<int>(i);
    numbers[p] = i;
    if (!p->mother || !p->father) {
      at(i, i) = 1.0;
      continue;
    }
    unsigned long f = number(p->father), m = number(p->mother);
    if (f >= i || m >= i) internalerror();
    // Example: with unrelated founders f and m, child 1 gets 0.5 with each parent, and child 2
    // gets 0.5*(0.5+0.5) = 0.5 with child 1.
    for (unsigned long j = 0; j < i; j++) at(i, j) = 0.5 * (getkinship(j, f) + getkinship(j, m));
    at(i, i) = 1.0 + 0.5 * getkinship(f, m);
  }
}

double Kinship::getkinship(unsigned long i, unsigned long j) const {
  if (i >= npersons || j >= npersons) internalerror();
  if (j > i) std::swap(i, j);
  return matrix[i * (i + 1) / 2 + j];
}

unsigned long Kinship::number(const Person* p) const {
  auto it = numbers.find(p);
  if (it == numbers.end()) internalerror();
  return it->second;
}
