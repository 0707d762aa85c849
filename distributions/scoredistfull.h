#ifndef MORVANE_DISTRIBUTIONS_SCOREDISTFULL_H
#define MORVANE_DISTRIBUTIONS_SCOREDISTFULL_H

// The complete distribution of a family's distinct score values at every
// point and under the null; the one distribution that writes prob and null
// files. Discrete scores below the cutoff are counted in a flat table by
// their integer value, all others in an ordered map.

#include <map>
#include <memory>
#include <vector>

#include "distributions/scoredist.h"

class Scoredistfull : public Scoredist {
 public:
  struct Familydata {
    Scoredistfull* owner;
    // Distinct values: the map's keys in increasing order, then the table
    // indices that occur, in increasing order.
    std::vector<double> values;
    // probs[p]: ndistinct posterior probabilities at point p; null until set.
    std::vector<double*> probs;
    // nullprobs[r]: ndistinct null probabilities of null row r (one row with
    // a constant null, else one per point); zero-filled.
    std::vector<double*> nullprobs;
    unsigned long ndistinct;
    // The largest ndistinct of this family and those before it.
    unsigned long largestsofar;

    Familydata(Scoredistfull* o, unsigned long npoints)
        : owner(o), probs(npoints, nullptr), ndistinct(0), largestsofar(0) {}
    ~Familydata();
    Familydata(const Familydata&) = delete;
    Familydata& operator=(const Familydata&) = delete;
  };

  std::vector<std::unique_ptr<Familydata>> fams;  // parallel to families
  double cutoff;         // scores below it go to the table
  unsigned long maxindex;  // largest table index of the current family
  double* scores;        // the calculator's buffer for the current family
  std::vector<unsigned long> intscores;  // scores below the cutoff, truncated toward zero
  std::map<double, double> tree;         // distinct scores at or above the cutoff
  std::vector<double> table;             // marks of the integer scores below the cutoff

  Scoredistfull(const string& pt, double cutoff);

  // Per family i, in order: its distinct-value count, values and posterior
  // rows (the family's own arrays), and nullprobs[r][i] = its null row r.
  // Valid until the next reset.
  void getresults(unsigned long* ndistinct, double** values, double*** probs, double*** nullprobs);
  // Distinct values of every family this chromosome: counted before the
  // first family, else those of the families taken and one for each family
  // still to come.
  double expecteddistinct(const Chromosomesize& size) const;

  // The distinct values of a family depend on its scores only: counted in
  // full before the memory plan.
  bool precounts() const override { return true; }
  void clearprecount() override;
  void precount(Family* family) override;
  void reset(unsigned long npoints) override;
  void nextfam(unsigned long point, double* nullvector) override;
  double memoryneed(const Chromosomesize& size) const override;
  void set(double* vector, unsigned long point) override;
  void skipfam() override;
  void writeprob(const Map& map) override;
  void readprob(Infile& file) override;
  void writenull() override;
  void readnull(Infile& file) override;
  bool writesfiles() const override { return true; }

  // The lines the prob and null files get for the last family taken.
  string problines(const Map& map) const;
  string nulllines() const;

 private:
  unsigned long nasym;  // asymmetric founder couples of the current family
  uint64_t numiv;       // vector count of the current family
  // Per score entry, the index of its value in the family's values: each
  // weight is added straight into its row, in entry order.
  std::vector<uint32_t> valueindex;
  // Kept as families come and go, so that the memory check after every
  // family need not walk them.
  double distinctsum = 0;
  // Before the first family: families counted, their distinct values
  // summed and the largest count.
  bool counted = false;
  double countedfamilies = 0, counteddistinct = 0;
  unsigned long countedlargest = 0;
  Familydata& current();
  void zerotables();
  void collectvalues(Familydata& f);
  // The distinct values among the calculator's current scores marked in the
  // map and the table (ints, when given, takes each entry's integer part);
  // returns their number.
  unsigned long markvalues(unsigned long* ints);
  // row[value of entry v * numiv + j] += vector[j], then the row times 1/2^a.
  void accumulate(const double* vector, double* row, unsigned long nd) const;
};

#endif
