#ifndef MORVANE_PEDIGREE_VECUTIL_H
#define MORVANE_PEDIGREE_VECUTIL_H

// Vector and matrix kernels over raw arrays with explicit lengths, and the
// unnormalised Walsh-Hadamard transform. Nothing here knows the options or
// the pedigree; the caller turns those into plain arguments.

#include <cstdint>
#include <type_traits>

#include "pedigree/warning.h"

// ---- Walsh-Hadamard transform ---------------------------------------------

// Largest number of levels fused into one pass (1..4); the options reader
// sets it once. Results are bit for bit the same for every value.
void setmaxunloop(unsigned u);
unsigned getmaxunloop();

// Pass plan, cached between calls of fft.
extern unsigned long curbits;
extern unsigned long order[32];
extern unsigned long norder;

// dst := WHT(src) over n = 2^bits values, unnormalised: for every level l in
// increasing order each pair (x, y) = (dst[i], dst[i + 2^l]) with bit l of i
// clear becomes (x + y, x - y). src is copied first when it differs from dst.
// A 0-bit transform (one value) leaves the value as it is.
void fft(double* dst, const double* src, uint64_t n, unsigned long bits);
void createorder(unsigned long b);
// Levels from..to-1 of the n values v, r levels (1..4) fused per pass.
void int2fftseg(int r, double* v, uint64_t n, unsigned long from, unsigned long to);
// dst[i] = src[i] * mul[i], then levels 0..to-1 as int2fftseg does them;
// the first pass forms the products as it loads. dst may be src.
void int2fftmul(int r, double* dst, const double* src, const double* mul, uint64_t n, unsigned long to);

// ---- vector templates -------------------------------------------------------

template <class T, class V>
inline void copyval(T* p, V v, uint64_t n) {
  for (uint64_t i = 0; i < n; i++) p[i] = v;
}

template <class T>
inline void zero(T* p, uint64_t n) {
  for (uint64_t i = 0; i < n; i++) p[i] = T();
}

template <class T>
inline void copyvec(T* dst, const T* src, uint64_t n) {
  for (uint64_t i = 0; i < n; i++) dst[i] = src[i];
}

template <class T>
inline T sum(const T* p, uint64_t n) {
  T s = 0;
  for (uint64_t i = 0; i < n; i++) s += p[i];
  return s;
}

// Scales p to sum 1 by the reciprocal of its sum; a zero sum leaves p alone.
template <class T>
inline T normal(T* p, uint64_t n) {
  T s = sum(p, n);
  if (s != 0) {
    T r = 1 / s;
    for (uint64_t i = 0; i < n; i++) p[i] *= r;
  }
  return s;
}

template <class T>
inline void scalvec(T* dst, T a, const T* src, uint64_t n) {
  for (uint64_t i = 0; i < n; i++) dst[i] = src[i] * a;
}

template <class T>
inline void elemprod(T* dst, const T* a, const T* b, uint64_t n) {
  for (uint64_t i = 0; i < n; i++) dst[i] = a[i] * b[i];
}

template <class T>
inline void axpy(T* dst, T a, const T* x, const T* y, uint64_t n) {
  for (uint64_t i = 0; i < n; i++) dst[i] = a * x[i] + y[i];
}

template <class T>
inline T dotprod(const T* a, const T* b, uint64_t n) {
  T s = 0;
  for (uint64_t i = 0; i < n; i++) s += a[i] * b[i];
  return s;
}

// p[i] = p[i with the bits of mask cleared], i increasing.
template <class T>
inline void expandiv(T* p, uint32_t mask, uint64_t n) {
  if (mask == 0) return;
  uint64_t keep = ~static_cast<uint64_t>(mask);
  for (uint64_t i = 0; i < n; i++) p[i] = p[i & keep];
}

template <class T>
inline T vecmax(const T* p, uint64_t n) {
  if (n == 0) return 0;
  T m = p[0];
  for (uint64_t i = 1; i < n; i++)
    if (p[i] > m) m = p[i];
  return m;
}

template <class T>
inline T vecmin(const T* p, uint64_t n) {
  if (n == 0) return 0;
  T m = p[0];
  for (uint64_t i = 1; i < n; i++)
    if (p[i] < m) m = p[i];
  return m;
}

// Smallest value; k receives the first index holding it.
template <class T, class K>
inline T vecmin(const T* p, uint64_t n, K& k) {
  k = 0;
  if (n == 0) return 0;
  T m = p[0];
  for (uint64_t i = 1; i < n; i++)
    if (p[i] < m) {
      m = p[i];
      k = static_cast<K>(i);
    }
  return m;
}

namespace vecutil_detail {
// a < b by value, also across signed and unsigned types.
template <class A, class B>
inline bool less(A a, B b) {
  if constexpr (std::is_integral<A>::value && std::is_integral<B>::value) {
    if constexpr (std::is_signed<A>::value && !std::is_signed<B>::value) {
      if (a < 0) return true;
      return static_cast<std::make_unsigned_t<A>>(a) < b;
    } else if constexpr (!std::is_signed<A>::value && std::is_signed<B>::value) {
      if (b < 0) return false;
      return a < static_cast<std::make_unsigned_t<B>>(b);
    } else {
      return a < b;
    }
  } else {
    return a < b;
  }
}
}  // namespace vecutil_detail

// The larger value, in the first argument's type; equal values give a.
template <class A, class B>
inline A max_(A a, B b) {
  return vecutil_detail::less(a, b) ? static_cast<A>(b) : a;
}

template <class A, class B>
inline A min_(A a, B b) {
  return vecutil_detail::less(b, a) ? static_cast<A>(b) : a;
}

// ---- matrices as arrays of row pointers -------------------------------------

// rows x cols in one block; rows 0 gives null, cols 0 null row pointers.
template <class T>
T** newmatrix(uint64_t rows, uint64_t cols) {
  if (rows == 0) return nullptr;
  T** m = new T*[rows];
  if (cols == 0) {
    for (uint64_t r = 0; r < rows; r++) m[r] = nullptr;
    return m;
  }
  T* block = new T[rows * cols];
  for (uint64_t r = 0; r < rows; r++) m[r] = block + r * cols;
  return m;
}

// Lower triangle: row r has r + 1 entries at offset r(r+1)/2 of one block.
template <class T>
T** newsymmetricmatrix(uint64_t n) {
  if (n == 0) return nullptr;
  T** m = new T*[n];
  T* block = new T[n * (n + 1) / 2];
  for (uint64_t r = 0; r < n; r++) m[r] = block + r * (r + 1) / 2;
  return m;
}

template <class T>
void deletematrix(T**& m) {
  if (!m) return;
  delete[] m[0];
  delete[] m;
  m = nullptr;
}

// dst[j] = sum over i < n of x[i] * M[i][j], for j < m.
template <class T>
void matvec(T* dst, T* const* M, const T* x, uint64_t m, uint64_t n) {
  if (m == 0) return;
  T* tmp = new T[m];
  for (uint64_t j = 0; j < m; j++) tmp[j] = 0;
  for (uint64_t i = 0; i < n; i++)
    for (uint64_t j = 0; j < m; j++) tmp[j] += x[i] * M[i][j];
  for (uint64_t j = 0; j < m; j++) dst[j] = tmp[j];
  delete[] tmp;
}

// dst[i] = sum over j < m of M[i][j] * x[j], for i < n.
template <class T>
void mattvec(T* dst, T* const* M, const T* x, uint64_t m, uint64_t n) {
  if (n == 0) return;
  T* tmp = new T[n];
  for (uint64_t i = 0; i < n; i++) {
    T s = 0;
    for (uint64_t j = 0; j < m; j++) s += M[i][j] * x[j];
    tmp[i] = s;
  }
  for (uint64_t i = 0; i < n; i++) dst[i] = tmp[i];
  delete[] tmp;
}

template <class T>
void matmat(T** C, T* const* A, T* const* B, uint64_t m, uint64_t k, uint64_t n) {
  if (m == 0 || k == 0 || n == 0) return;
  for (uint64_t i = 0; i < n; i++) matvec(C[i], A, B[i], m, k);
}

template <class T>
void mattmat(T** C, T* const* A, T* const* B, uint64_t m, uint64_t k, uint64_t n) {
  if (m == 0 || k == 0 || n == 0) return;
  for (uint64_t i = 0; i < n; i++) mattvec(C[i], A, B[i], m, k);
}

template <class T>
T det(T* const* M, uint64_t n) {
  if (n == 1) return M[0][0];
  if (n == 2) return M[0][0] * M[1][1] - M[0][1] * M[1][0];
  internalerror();
}

#endif
