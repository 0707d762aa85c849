#ifndef MORVANE_TESTS_ENGINE_NORMALDENSITY_H
#define MORVANE_TESTS_ENGINE_NORMALDENSITY_H

// The normal log-likelihood of a family's trait values computed directly:
// the covariance built from the decoded founder alleles of a vector (or
// from given pair sharing) and the kinship matrix, its determinant and
// quadratic form by Gaussian elimination with partial pivoting, apart from
// the Cholesky recursion of the program.

#include <cmath>
#include <vector>

#include "engine/kinship.h"
#include "tests/engine/testpedigree.h"

namespace normaldensity {

using testped::Testfamily;

// log-likelihood -1/2 (log det V + y' V^-1 y) by Gaussian elimination with
// partial pivoting, apart from the Cholesky recursion under test.
inline double directloglik(std::vector<std::vector<double>> V, std::vector<double> y) {
  size_t n = y.size();
  std::vector<double> x = y;
  double logdet = 0;
  for (size_t c = 0; c < n; c++) {
    size_t piv = c;
    for (size_t r = c + 1; r < n; r++)
      if (std::fabs(V[r][c]) > std::fabs(V[piv][c])) piv = r;
    std::swap(V[c], V[piv]);
    std::swap(x[c], x[piv]);
    logdet += std::log(std::fabs(V[c][c]));
    for (size_t r = c + 1; r < n; r++) {
      double f = V[r][c] / V[c][c];
      for (size_t k = c; k < n; k++) V[r][k] -= f * V[c][k];
      x[r] -= f * x[c];
    }
  }
  for (size_t c = n; c-- > 0;) {
    for (size_t k = c + 1; k < n; k++) x[c] -= V[c][k] * x[k];
    x[c] /= V[c][c];
  }
  double q = 0;
  for (size_t i = 0; i < n; i++) q += y[i] * x[i];
  return -0.5 * (logdet + q);
}

struct Components {
  double S, G, A, D;
};

// The covariance of the phenotyped persons in vector v, from the decoded
// founder alleles and the kinship matrix.
inline double bruteloglik(const Testfamily& t, uint32_t v, const Components& c) {
  std::vector<int> pat, mat;
  testped::decode(t, v, true, pat, mat);
  std::vector<size_t> q;
  for (size_t i = 0; i < t.persons.size(); i++)
    if (t.persons[i]->qtl != MISSING) q.push_back(i);
  const Kinship& k = Kinship::of(t.family);
  std::vector<std::vector<double>> V(q.size(), std::vector<double>(q.size()));
  std::vector<double> y;
  for (size_t a = 0; a < q.size(); a++) {
    y.push_back(t.persons[q[a]]->qtl);
    for (size_t b = 0; b < q.size(); b++) {
      if (a == b) {
        V[a][b] = c.S + c.G + c.A + c.D;
        continue;
      }
      int i = q[a], j = q[b];
      int ibd = (pat[i] == pat[j] && mat[i] == mat[j]) || (pat[i] == mat[j] && mat[i] == pat[j])
                    ? 2
                    : (pat[i] == pat[j] || pat[i] == mat[j] || mat[i] == pat[j] || mat[i] == mat[j]);
      V[a][b] = c.G * k.getkinship(i, j) + c.A * 0.5 * ibd + (ibd == 2 ? c.D : 0.0);
    }
  }
  return directloglik(V, y);
}


// Sharing of persons i and j from decoded alleles: 0, 1 or 2.
inline int sharing(const std::vector<int>& pat, const std::vector<int>& mat, int i, int j) {
  if ((pat[i] == pat[j] && mat[i] == mat[j]) || (pat[i] == mat[j] && mat[i] == pat[j])) return 2;
  return pat[i] == pat[j] || pat[i] == mat[j] || mat[i] == pat[j] || mat[i] == mat[j];
}

}  // namespace normaldensity

#endif
