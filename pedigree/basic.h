#ifndef MORVANE_PEDIGREE_BASIC_H
#define MORVANE_PEDIGREE_BASIC_H

#include <cstddef>

// The program replaces the global operator new and new[]: exhaustion stops
// the run with advice on MAXMEMORY instead of throwing. A zero-byte request
// from the standard library gets a valid block; the program's own array
// helpers (newarray below, newmatrix) treat an empty array as an internal
// error, as no component may ask for one.

// Forces the allocator's object file into every link that uses the library.
void installallocator();

// new T[n] that refuses n == 0 with "ERROR internal error!!".
template <class T>
T* newarray(size_t n);

#include "pedigree/warning.h"

template <class T>
T* newarray(size_t n) {
  if (n == 0) internalerror();
  return new T[n];
}

#endif
