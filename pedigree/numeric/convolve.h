#ifndef MORVANE_PEDIGREE_NUMERIC_CONVOLVE_H
#define MORVANE_PEDIGREE_NUMERIC_CONVOLVE_H

// Distribution of a sum of independent discrete family scores on an even
// grid of nbins bins spanning the smallest to the largest possible total,
// so that the work per family stays nbins x (its number of scores) however
// many distinct sums there are. After convolve, p[j] is the probability that
// the total is at least x[j]: p[0] = 1 and p never increases.

#include <string>

using std::string;

class Convolver {
 public:
  double* x;  // bin centres, nbins
  double* p;  // their probabilities; after convolve, upper tails
  unsigned long nbins;
  unsigned long nfam;
  double* xwork;
  double* pwork;
  double lowest;    // smallest possible total: the centre of bin 0
  double binwidth;  // at least 1e-12
  unsigned long npoints;  // valid entries of x and p: 0, then nbins

  // nbins at least 2.
  Convolver(unsigned long nbins, unsigned long nfam);
  ~Convolver();
  Convolver(const Convolver&) = delete;
  Convolver& operator=(const Convolver&) = delete;

  // Family i < nfam has the nscores[i] values scores[i] (any order,
  // repeats allowed) with the probabilities probs[i], which sum to 1.
  // Bins holding at most 1e-12 are dropped. A value that is not finite is
  // an internal error.
  void convolve(double** scores, double** probs, unsigned long* nscores);
  // Upper-tail probability of the total s, interpolated between bins: 0
  // above the largest total, 1 below the smallest.
  double calcpvalue(double s) const;
  // Writes "x<TAB>p" per bin to the output file name (six significant
  // digits); a file that cannot be written stops the run.
  void write(const string& name) const;
  static void swap(double*& a, double*& b);
};

#endif
