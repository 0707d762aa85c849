#ifndef MORVANE_ENGINE_CALC_CALCVITERBI_H
#define MORVANE_ENGINE_CALC_CALCVITERBI_H

// Storage of the most-likely-path distributions: a calculator that scores
// nothing. Its score buffer is the forward vector of the path recursion
// (one vector of the chromosome's largest vector count), and `psi` holds
// one row of back-pointers per marker: entry v of row m is the vector at
// marker m + 1 from which the best path into v at marker m comes.
//
// The run driver may lend buffers (memory it set aside for the chromosome)
// before the calculators are reset; the first calculator whose store fits
// takes one. A lent buffer is withdrawn before the driver frees it, and a
// calculator holding it then lets go of it, so nothing keeps pointing into
// freed memory.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/calc/calc.h"
#include "pedigree/matrix.h"

using std::string;

typedef Matrix<uint32_t, uint32_t*> Tracebackstore;

class Calcviterbi : public Calc {
 public:
  Tracebackstore* psi;  // owned; null until sized
  uint32_t* buffer;     // element storage of psi; owned unless borrowed
  bool borrowed;        // buffer came from the pool

  // Lent buffers in lending order with their capacities in 32-bit words;
  // a capacity of 0 marks a buffer that has been taken.
  static std::vector<uint32_t*> buffers;
  static std::vector<unsigned long> buffersize;

  // The registered calculator named name (one per point type), or a new one.
  static Calcviterbi* getcalcviterbi(const string& name);

  explicit Calcviterbi(const string& name);
  ~Calcviterbi() override;

  // One forward vector of n doubles.
  void calcnumscores(Family* families, unsigned long n) override;
  void operator()(Family*) override {}
  // Sizes the store for the current chromosome (markers from `control`).
  void res(Family* families, unsigned long n) override;
  // Sizes the store for nmarkers rows of at most n entries: all of them
  // in memory, or with SWAPLQHAT one row of n, the others in swap files.
  void size(unsigned long nmarkers, unsigned long n);
  // The store must hold nmarkers rows of numiv: sets it up for the next
  // family. Stops the run when that many values cannot be counted.
  void nextfam(unsigned long nmarkers, unsigned long numiv);

  static void registerbuf(uint32_t* buf, unsigned long size);
  // The first lent buffer of at least size words (taken), or null.
  static uint32_t* getbuf(unsigned long size);
  // Removes buf from the pool; a calculator that took it drops its store.
  static void withdrawbuf(uint32_t* buf);
  // Every calculator drops its store (and its swap files) at the end of a
  // chromosome, before the swap folder is removed.
  static void releaseall();
  // rows x rowlength values, or a run-stopping error when that does not
  // fit in 64 bits.
  static uint64_t storevalues(unsigned long rows, unsigned long rowlength);

 private:
  void release();
};

#endif
