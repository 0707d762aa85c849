/*
 * Keeps fixed-length double records in chunks of many records: push adds a chunk only when every
 * slot is taken, pop keeps chunks for reuse, and bytes predicts the heap the same layout uses.
 */
#include "distributions/recordstore.h"

#include <cmath>

#include "pedigree/basic.h"
#include "pedigree/warning.h"

void Recordstore::reset(size_t length) {
  if (length == 0) internalerror();
  chunks.clear();
  len = length;
  perchunk = recordsperchunk(length);
  count = 0;
}

double* Recordstore::push() {
  if (count == chunks.size() * perchunk)
    // Not zero-filled here: the pages of records not yet taken stay untouched.
    chunks.emplace_back(new double[perchunk * len]);
  double* r = record(count++);
  for (size_t k = 0; k < len; k++) r[k] = 0.0;
  return r;
}

void Recordstore::pop() {
  if (count == 0) internalerror();
  count--;
}

double Recordstore::bytes(double n, size_t length) {
  if (length == 0) length = 1;
  const double per = static_cast<double>(recordsperchunk(length));
  // For length 3, 1365 records fit a chunk, so 2000 records take 2 chunks.
  const double nchunks = std::ceil(n / per);
  return nchunks * heapbytes(per * static_cast<double>(length), sizeof(double)) +
         heapbytes(nchunks, sizeof(std::unique_ptr<double[]>));
}
