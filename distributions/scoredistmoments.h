#ifndef MORVANE_DISTRIBUTIONS_SCOREDISTMOMENTS_H
#define MORVANE_DISTRIBUTIONS_SCOREDISTMOMENTS_H

// The compact score distribution: per family the null mean and standard
// deviation of the score and the first moments of the standardised score
// z = (score - null mean) / null sd, under the posterior at every point and
// under the null. Writes no files.

#include <memory>
#include <vector>

#include "distributions/scoredist.h"

class Scoredistmoments : public Scoredist {
 public:
  struct Familydata {
    Scoredistmoments* owner;
    std::vector<double> mean;  // null mean per null row
    std::vector<double> sd;    // null sd per null row; 0: the score does not vary
    // moments[p][d] = posterior E[z^(d+1)] at point p (points x degree).
    std::vector<std::vector<double>> moments;
    // nullmoments[r][d] = null E[z^(d+1)] of null row r (max(2, degree) columns).
    std::vector<std::vector<double>> nullmoments;
    double minscore, maxscore;  // raw scores over the whole buffer
    unsigned long degree;       // moments kept for this family

    Familydata(Scoredistmoments* o, unsigned long npoints, unsigned long nnull, unsigned long degree);
  };

  std::vector<std::unique_ptr<Familydata>> fams;  // parallel to families

  Scoredistmoments(const string& pt, unsigned long degree);

  // Copies, for every family i and point p, the first `degree` posterior
  // moments into moments[i][p]; for every null row r, the first `degree`
  // null moments into nullmoments[r][i], means[r][i] and sds[r][i]; and the
  // family's smallest and largest score. The caller owns and sizes the
  // arrays; its degree must not exceed the distribution's.
  void getresults(double*** moments, double*** nullmoments, double** means, double** sds,
                  unsigned long degree, double* minscores, double* maxscores);

  void reset(unsigned long npoints) override;
  void nextfam(unsigned long point, double* nullvector) override;
  double memoryneed(const Chromosomesize& size) const override;
  void set(double* vector, unsigned long point) override;
  // The linear models' two moments: the scaling done in the loop of set.
  void setscaled(double* vector, double factor, uint64_t n, unsigned long point) override;
  void skipfam() override;
  void writeprob(const Map& map) override;
  void readprob(Infile& file) override;
  void writenull() override;
  void readnull(Infile& file) override;

 private:
  uint64_t numiv;       // of the current family
  unsigned long nasym;  // asymmetric founder couples of the current family
  Familydata& current();
  // The posterior sums, z computed per vector.
  void accumulate(const Familydata& f, double* row, const double* vector, const double* s, double mean,
                  double sd, uint64_t blocks);
  static constexpr unsigned long maxlocal = 8;         // degrees summed in registers
  static constexpr double maxpowerrows = 1 << 15;      // distinct integer scores tabled
  // Of the current family, with integer scores: powers[(score - minscore) *
  // degree + e] = z^(e+1) under null row 0; empty otherwise. At most
  // maxpowerrows * degree doubles.
  std::vector<double> powers;
};

#endif
