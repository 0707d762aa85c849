#ifndef MORVANE_PEDIGREE_BASIC_H
#define MORVANE_PEDIGREE_BASIC_H

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>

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

class Family;
class Map;

// What the memory a chromosome needs depends on, for the memory plan:
// calculators, distributions and analyses state their need from it
// (memoryneed, in bytes) and the run driver adds it all up.
struct Chromosomesize {
  Family* families = nullptr;  // the working families, a list; not owned
  const Map* map = nullptr;    // the chromosome's map; not owned
  unsigned long nfamilies = 0;
  unsigned long maxnumiv = 0;  // largest vector count of a family
  unsigned long nmarkers = 0;
  unsigned long npos = 0;      // analysis positions

  // A figure that asker works out by walking the families, under the name
  // what: counted on the first call, remembered for the chromosome. The
  // families stay as they are while the plan is checked after every family,
  // so that check costs the same for the first family and the ten
  // thousandth.
  double once(const void* asker, const char* what, const std::function<double()>& count) const;

 private:
  mutable std::map<std::pair<const void*, std::string>, double> counted;
};

// Bytes of one heap block of n values of the given size, the allocator's
// bookkeeping included.
inline double heapbytes(double n, double size) { return n * size + 16; }

// Stops the run with the memory plan's refusal: need bytes against limit
// bytes of the option limitname, and what needs the most of them (part
// bytes). Called before anything that grows with the need is allocated.
[[noreturn]] void refusememory(double need, unsigned long long limit, const std::string& limitname, double part,
                               const std::string& what);

#include "pedigree/warning.h"

template <class T>
T* newarray(size_t n) {
  if (n == 0) internalerror();
  return new T[n];
}

#endif
