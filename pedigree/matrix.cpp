/*
 * Keeps one family's equally long rows for a caller that writes a row and later reads it back.
 * Rows live either side by side in the caller's buffer or, when they do not all fit, one at a time
 * in that buffer. In that case each row is saved to a swap file of its own or rebuilt through the
 * family's Rowsource. nextfam sets the row length `numiv`, which every store of the same element
 * type shares, and picks the mode. getrow then hands out a pointer into the buffer, store writes
 * swap files, and openfile and closefile manage the single open stream.
 */
#include "pedigree/matrix.h"

#include <cstdio>
#include <fcntl.h>
#include <type_traits>
#include <unistd.h>

#include "pedigree/warning.h"

namespace {

// The stores that cannot recompute a row name themselves in their refusal.
template <class T>
[[noreturn]] void illegalstoragetype() {
  // The int store names Intmatrix; every other non-double store, uint32_t included, names
  // IVmatrix.
  if (std::is_same<T, int>::value) fatal("Illegal storage type for Intmatrix");
  fatal("Illegal storage type for IVmatrix");
}

}  // namespace

template <class T, class P>
Matrix<T, P>::Matrix(P b, unsigned long size, const string& d, const string& pre)
    : storagetype(1), buffer(b), buffersize(size), file(nullptr), currentrow(-1), inmemory(false),
      prefix(pre), probability(nullptr), dir(d), maxstored(-1) {}

template <class T, class P>
Matrix<T, P>::Matrix(P b, unsigned long size, int type)
    : storagetype(type), buffer(b), buffersize(size), file(nullptr), currentrow(-1), inmemory(false),
      probability(nullptr), maxstored(-1) {}

template <class T, class P>
Matrix<T, P>::~Matrix() {
  closefile();
  // Every row file ever written, whatever the number of rows.
  for (long r = 0; r <= maxstored; r++) std::remove(swapname(static_cast<unsigned long>(r)).c_str());
}

template <class T, class P>
string Matrix<T, P>::swapname(unsigned long row) const {
  return dir + "/" + prefix + std::to_string(row);
}

template <class T, class P>
void Matrix<T, P>::nextfam(unsigned long total, unsigned long rowlength) {
  numiv = rowlength;
  // With total 1200 and buffersize 1000, the rows do not fit, so only one row is held at a time.
  inmemory = buffersize >= total;
  // The buffer holds nothing of the new family yet.
  currentrow = -1;
  // One-row mode needs room for at least a whole row; type 0 is exempt here because getrow checks
  // its bounds row by row.
  if (storagetype != 0 && !inmemory && buffersize < rowlength) internalerror();
}

template <class T, class P>
P Matrix<T, P>::getrow(unsigned long row, bool fetch) {
  if (!std::is_same<T, double>::value && storagetype != 0 && storagetype != 1) illegalstoragetype<T>();
  if (storagetype == 0 || inmemory) {
    // With numiv 10 and buffersize 100, row 9 ends exactly at 100 and passes, while row 10 would
    // need 110 and stops the run.
    if ((row + 1) * numiv > buffersize) internalerror();
    return buffer + row * numiv;
  }
  // A write-only request, or a request for the row already held, needs no read; recording the row
  // lets a later fetch of it skip the disk.
  if (static_cast<long>(row) == currentrow || !fetch) {
    currentrow = static_cast<long>(row);
    return buffer;
  }
  currentrow = static_cast<long>(row);
  // The Rowsource calls take double*, so this branch is only compiled for double stores.
  if constexpr (std::is_same<T, double>::value) {
    if (storagetype == 2 || storagetype == 3) {
      if (!probability) internalerror();
      if (storagetype == 2)
        probability->fromhere(row, buffer);
      else
        probability->lqfromlqhat(static_cast<int>(row), buffer);
      return buffer;
    }
  }
  // A store of any other kind (the one-row store among them) would hand
  // out another row's values.
  if (storagetype != 1) internalerror();
  openfile(row, std::ios_base::in);
  const std::streamsize bytes = static_cast<std::streamsize>(numiv * sizeof(T));
  file->read(reinterpret_cast<char*>(buffer), bytes);
  // A file shorter than one row of numiv values counts as a failed read.
  if (!*file || file->gcount() != bytes) fatal("Unable to read swapfile from disk");
  closefile();
  return buffer;
}

template <class T, class P>
void Matrix<T, P>::store(unsigned long row) {
  // After a store, fetching the same row returns the buffer as it is, without reading the file
  // back.
  currentrow = static_cast<long>(row);
  // In-memory stores and the recomputing or one-row types have nothing to write.
  if (storagetype != 1 || inmemory) return;
  openfile(row, std::ios_base::out | std::ios_base::trunc);
  // The row is recorded as soon as its file exists, so the destructor removes it even if the write
  // then fails.
  if (static_cast<long>(row) > maxstored) maxstored = static_cast<long>(row);
  file->write(reinterpret_cast<const char*>(buffer), static_cast<std::streamsize>(numiv * sizeof(T)));
  file->flush();
  bool ok = static_cast<bool>(*file);
  // A full disk may only show when the last block is written out.
  file->close();
  ok = ok && !file->fail();
  closefile();
  if (!ok) fatal("Unable to write swapfile to disk");
}

template <class T, class P>
void Matrix<T, P>::openfile(unsigned long row, std::ios_base::openmode mode) {
  // Only one stream is open at a time; an earlier one is closed first.
  closefile();
  const string name = swapname(row);
  if (mode & std::ios_base::out) {
    // Created with rw-rw-r--, which fstream cannot ask for.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT, 0664);
    if (fd < 0) fatal("Unable to open swapfile " + name);
    ::close(fd);
  }
  // Binary mode writes the raw bytes of T, with no translation of newline bytes.
  file = new std::fstream(name, mode | std::ios_base::binary);
  if (!file->is_open()) fatal("Unable to open swapfile " + name);
}

template <class T, class P>
void Matrix<T, P>::closefile() {
  if (!file) return;
  if (file->is_open()) file->close();
  delete file;
  file = nullptr;
}

// These instantiations match the extern template declarations in the header.
template class Matrix<double, double*>;
template class Matrix<uint32_t, uint32_t*>;
template class Matrix<int, int*>;
