#ifndef MORVANE_PEDIGREE_MATRIX_H
#define MORVANE_PEDIGREE_MATRIX_H

// Row store: a set of equally long rows (one per marker) of one family over
// a buffer that the caller owns. When the buffer holds every row, each row
// has its own slot; otherwise the buffer holds one row at a time and the
// others live in one swap file per row or are recomputed by the engine.
//
// Calling order per family: nextfam; for each row getrow(row, false), fill,
// store(row); later getrow(row, true) in any order. In one-row mode an array
// returned by getrow is valid until the next getrow or store on the store.
//
// Instantiated for double (the run driver's stores), uint32_t (traceback
// rows of the most-likely-path calculator: 32-bit values, 4 bytes each in the
// swap files) and int.

#include <cstdint>
#include <fstream>
#include <string>

using std::string;

// What a recomputing store (storage types 2 and 3) asks of the engine object
// of the current family. The engine's Probability implements it.
class Rowsource {
 public:
  // Writes the single-marker distribution of marker into row.
  virtual double fromhere(unsigned long marker, double* row) = 0;
  // Writes the left-conditioned vector of row r into q, recomputed as the
  // left pass made it.
  virtual void lqfromlqhat(int r, double* q) = 0;

 protected:
  ~Rowsource() = default;
};

template <class T, class P = T*>
class Matrix {
 public:
  // 0 in memory; 1 one swap file per row; 2 recomputed by fromhere;
  // 3 recomputed by lqfromlqhat (double stores only); 4 one row whose
  // earlier rows nobody reads again (a pass read by nobody after it).
  int storagetype;
  P buffer;                  // the caller's; not owned
  unsigned long buffersize;  // values of T that buffer holds
  std::fstream* file;        // swap file of the row being read or written
  long currentrow;           // row held by the one-row buffer; -1 none
  bool inmemory;             // every row of the current family fits
  string prefix;             // swap-file name prefix
  Rowsource* probability;    // engine object of the current family; not owned
  string dir;                // swap directory
  long maxstored;            // highest row written to a swap file; -1 none

  // Row length of every store of this instantiation, set by nextfam.
  static unsigned long numiv;

  // A store that swaps rows to dir + "/" + prefix + row.
  Matrix(P buffer, unsigned long buffersize, const string& dir, const string& prefix);
  // A store of the given storage type without swap files.
  Matrix(P buffer, unsigned long buffersize, int storagetype);
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;
  // Removes every swap file this store wrote.
  ~Matrix();

  // Next family: total values in all, rowlength values per row.
  void nextfam(unsigned long total, unsigned long rowlength);
  // Where row's values are (fetch: read or recompute them when the one-row
  // buffer does not hold them) or are to be written (fetch false).
  P getrow(unsigned long row, bool fetch);
  // The caller has finished writing row at getrow(row, false).
  void store(unsigned long row);
  void openfile(unsigned long row, std::ios_base::openmode mode);
  void closefile();

  string swapname(unsigned long row) const;
};

template <class T, class P>
unsigned long Matrix<T, P>::numiv = 0;

extern template class Matrix<double, double*>;
extern template class Matrix<uint32_t, uint32_t*>;
extern template class Matrix<int, int*>;

#endif
