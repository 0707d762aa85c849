#ifndef MORVANE_DISTRIBUTIONS_RECORDSTORE_H
#define MORVANE_DISTRIBUTIONS_RECORDSTORE_H

// Per-family records of one length (doubles), kept in chunks of many
// records: a family costs no allocation of its own, a record never moves,
// and only the pages records are written to are touched. Families are
// taken and dropped at the end, as the distributions take them.

#include <cstddef>
#include <memory>
#include <vector>

class Recordstore {
 public:
  // Drops every record (and the chunks); the next records have `length`
  // doubles each, at least 1.
  void reset(size_t length);
  // A new record at the end, zero-filled.
  double* push();
  // Drops the last record; its chunk stays for the next.
  void pop();
  size_t size() const { return count; }
  size_t length() const { return len; }
  double* record(size_t i) const { return chunks[i / perchunk].get() + (i % perchunk) * len; }

  // Bytes held for n records of the given length, the allocator's
  // bookkeeping included (the memory plan).
  static double bytes(double n, size_t length);

 private:
  // Doubles per chunk (32 KiB), unless one record is longer: small enough
  // for the allocator to serve from memory freed before, rather than from
  // pages never touched.
  static constexpr size_t chunkdoubles = size_t(1) << 12;
  static size_t recordsperchunk(size_t length) { return length >= chunkdoubles ? 1 : chunkdoubles / length; }
  size_t len = 1, perchunk = chunkdoubles, count = 0;
  std::vector<std::unique_ptr<double[]>> chunks;
};

#endif
