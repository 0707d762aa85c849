#ifndef MORVANE_DISTRIBUTIONS_SCOREDISTMOMENTS_H
#define MORVANE_DISTRIBUTIONS_SCOREDISTMOMENTS_H

// The compact score distribution: per family the null mean and standard
// deviation of the score and the first moments of the standardised score
// z = (score - null mean) / null sd, under the posterior at every point and
// under the null. Writes no files.

#include <vector>

#include "distributions/recordstore.h"
#include "distributions/scoredist.h"

class Scoredistmoments : public Scoredist {
 public:
  Scoredistmoments(const string& pt, unsigned long degree);

  // Family i's record, valid until the next reset. width() moments per
  // point: moments(i, p)[d] = posterior E[z^(d+1)] at point p; nullwidth()
  // (at least 2) per null row: nullmoments(i, r)[d] = null E[z^(d+1)] of
  // null row r; mean(i, r) and sd(i, r) of the score under null row r (sd
  // 0: the score does not vary); the smallest and largest raw score.
  const double* moments(unsigned long i, unsigned long p) const { return record(i) + momentsat + p * width(); }
  const double* nullmoments(unsigned long i, unsigned long r) const {
    return record(i) + nullat + r * nullwidth();
  }
  double mean(unsigned long i, unsigned long r) const { return record(i)[r]; }
  double sd(unsigned long i, unsigned long r) const { return record(i)[nnull + r]; }
  double minscore(unsigned long i) const { return record(i)[2 * nnull]; }
  double maxscore(unsigned long i) const { return record(i)[2 * nnull + 1]; }
  // Moments per point and per null row of the families taken.
  unsigned long width() const { return kept; }
  unsigned long nullwidth() const { return kept < 2 ? 2 : kept; }

  // For every family i: post[i] = moments(i, 0) and null[i] =
  // nullmoments(i, 0), rows width() and nullwidth() apart; for every null
  // row r, means[r][i] and sds[r][i]; and the family's smallest and largest
  // score. The caller sizes the arrays; the rows stay the distribution's.
  void getresults(const double** post, const double** null, double** means, double** sds, double* minscores,
                  double* maxscores) const;

  void reset(unsigned long npoints) override;
  void nextfam(unsigned long point, double* nullvector) override;
  double memoryneed(const Chromosomesize& size) const override;
  void set(double* vector, unsigned long point) override;
  // The scaling done in the loop of set, for up to maxlocal moments.
  void setscaled(double* vector, double factor, uint64_t n, unsigned long point) override;
  void skipfam() override;
  void writeprob(const Map& map) override;
  void readprob(Infile& file) override;
  void writenull() override;
  void readnull(Infile& file) override;

 private:
  uint64_t numiv;       // of the current family
  unsigned long nasym;  // asymmetric founder couples of the current family
  // One record per family taken: mean and sd per null row, the smallest
  // and largest score, null moments per null row, moments per point.
  Recordstore store;
  unsigned long kept = 0;   // the degree the records were laid out for
  unsigned long nnull = 0;  // null rows per record
  size_t nullat = 0, momentsat = 0;  // offsets in a record
  double* current = nullptr;         // the record of the family taken last
  const double* record(unsigned long i) const;
  // Doubles of a record with this many points, null rows and degree.
  static size_t recordlength(double points, double nnull, unsigned long degree);
  // Lays out the records for the degree, points and null rows now.
  void layout();
  double* currentrecord();
  // set, and setscaled when scaled: the posterior sums of point p, each
  // value first multiplied by factor when scaled.
  void sums(double* vector, double factor, bool scaled, unsigned long p);
  // The posterior sums of one block of scores s into row, z computed per
  // vector and the sums kept in memory: for more than maxlocal moments.
  void accumulate(double* row, const double* vector, const double* s, double mean, double sd);
  static constexpr unsigned long maxlocal = 8;         // degrees summed in registers
  static constexpr double maxpowerrows = 1 << 15;      // distinct integer scores tabled
  // Of the current family, with integer scores: powers[(score - minscore) *
  // degree + e] = z^(e+1) under null row 0; empty otherwise. At most
  // maxpowerrows * degree doubles.
  std::vector<double> powers;
};

#endif
