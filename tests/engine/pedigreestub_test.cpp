// Test-only stand-in for the row store's getrow, which the engine links
// against and the pedigree branch has not delivered yet; this file goes
// when the row store is merged.
#include "pedigree/matrix.h"

extern "C" double* stubgetrow(Matrix<double, double*>* self, unsigned long row, bool) __asm__(
    "_ZN6MatrixIdPdE6getrowEmb");
double* stubgetrow(Matrix<double, double*>* self, unsigned long row, bool) {
  (void)row;
  return self->buffer;
}
