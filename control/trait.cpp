/*
 * Defines the global trait, null until set, and gives each Trait a zeroed rows-by-3 penetrance
 * matrix that its destructor frees.
 */
#include "control/trait.h"

#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

Trait* trait = nullptr;

Trait::Trait(double f, unsigned long rows, bool sl) : freq(f), nclasses(rows), penetrance(nullptr), sexlinked(sl) {
  if (rows == 0) internalerror();
  penetrance = newmatrix<double>(rows, 3);
  for (unsigned long r = 0; r < rows; r++) zero(penetrance[r], 3);
}

Trait::~Trait() { deletematrix(penetrance); }
