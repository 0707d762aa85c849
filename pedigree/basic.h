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

// Whether this build checks memory accesses (a sanitizer): it then keeps
// every block on the heap, and its memory use is not the program's own.
bool checkedaccesses();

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

// Memory for the large per-chromosome stores: bytes of their own mapping,
// started at a 2 MB boundary and offered to the kernel for transparent huge
// pages, so that first touching them faults once per 2 MB instead of once
// per 4 KB (a system set to "madvise", the common setting, gives huge pages
// only to memory that asks). Small blocks, and a build that checks memory
// accesses, take the ordinary heap. Exhaustion stops the run as the
// allocator does. The contents start undefined, as with new[].
void* newlarge(size_t bytes);
// Gives back what newlarge(bytes) returned.
void deletelarge(void* block, size_t bytes);

// An array of n values of T from newlarge, owned; empty by default.
template <class T>
class Largearray {
 public:
  Largearray() = default;
  // n == 0 is an internal error, as with newarray.
  explicit Largearray(size_t n) : values(static_cast<T*>(newlarge(bytes(n)))), count(n) {}
  ~Largearray() { reset(); }
  Largearray(Largearray&& other) noexcept : values(other.values), count(other.count) {
    other.values = nullptr;
    other.count = 0;
  }
  Largearray& operator=(Largearray&& other) noexcept {
    if (this != &other) {
      reset();
      values = other.values;
      count = other.count;
      other.values = nullptr;
      other.count = 0;
    }
    return *this;
  }
  Largearray(const Largearray&) = delete;
  Largearray& operator=(const Largearray&) = delete;

  T* get() const { return values; }
  size_t size() const { return count; }
  void reset() {
    if (values) deletelarge(values, bytes(count));
    values = nullptr;
    count = 0;
  }

 private:
  static size_t bytes(size_t n) {
    if (n == 0) internalerror();
    return n * sizeof(T);
  }
  T* values = nullptr;
  size_t count = 0;
};

#endif
