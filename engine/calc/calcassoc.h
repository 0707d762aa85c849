#ifndef MORVANE_ENGINE_CALC_CALCASSOC_H
#define MORVANE_ENGINE_CALC_CALCASSOC_H

// Person weights of the allele association analyses and the allele counts
// of cases and controls. At every marker a typed person with a weight above
// 0 is a case, below 0 a control, 0 leaves it out. Once per chromosome the
// calculator counts the allele copies of all cases and controls over the
// working families and, with own frequencies, estimates the allele
// frequencies from them. These calculators score no inheritance vectors
// (no score buffer); every analysis builds its own, never shared.
//
// Persons are told apart by family: fraction weights belong to the person
// itself, and a weight file, whose format names persons by id alone, is
// applied to every family with that id, with a warning naming the families.

#include <istream>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/calc/calc.h"
#include "pedigree/map.h"

class Calcassoc : public Calc {
 public:
  bool ownfreq;  // frequencies estimated from the counted persons, else input set 0
  // Per marker (nalleles entries each, allele k at index k - 1); rebuilt by res.
  std::vector<std::vector<double>> freqest;              // only with ownfreq
  std::vector<std::vector<unsigned long>> casecount;     // allele copies of the cases
  std::vector<unsigned long> ncases;                     // cases counted
  std::vector<std::vector<unsigned long>> controlcount;  // the same for the controls
  std::vector<unsigned long> ncontrols;

  // Map of the current chromosome: the run driver's (control) unless set.
  static const Map* map;
  static const Map& currentmap();

  // Registers the calculator under the id "assocweight".
  explicit Calcassoc(bool ownfreq);

  // Per chromosome: the counts and estimates above.
  void res(Family* families, unsigned long maxnumiv) override;
  // No score buffer.
  void calcnumscores(Family* families, unsigned long n) override;
  // No per-family scoring.
  void operator()(Family* family) override;
  // "" with own frequencies, "datfreq" with input frequencies.
  string describe() const override;
  // A description equal to another's never means the same calculator.
  string sharekey() const override;
  // The person's weight at marker m; 0 for a person not typed there.
  virtual double assign(Person* p, unsigned long m) = 0;

  // Frequencies of marker m for the variances (nalleles entries).
  const double* getfreq(unsigned long m) const;
  // Counts of allele index k at marker m: "A" the allele, "a" all others.
  unsigned long getaffA(unsigned long m, unsigned long k) const { return casecount[m][k]; }
  unsigned long getaffa(unsigned long m, unsigned long k) const { return 2 * ncases[m] - casecount[m][k]; }
  unsigned long getcontA(unsigned long m, unsigned long k) const { return controlcount[m][k]; }
  unsigned long getconta(unsigned long m, unsigned long k) const { return 2 * ncontrols[m] - controlcount[m][k]; }
  void deletepi();

 protected:
  string prefix() const { return ownfreq ? "" : "datfreq"; }
  static bool typedat(const Person* p, unsigned long m);
};

// Fixed weights by the affection status as read.
class Calcassocsimple : public Calcassoc {
 public:
  double waff;    // affected
  double wunaff;  // unaffected

  Calcassocsimple(bool ownfreq, double waff, double wunaff);
  // prefix + "waff:" + waff + " wunaff:" + wunaff, two decimals each.
  string describe() const override;
  double assign(Person* p, unsigned long m) override;
};

// Fraction weights: the typed affected persons of a marker together weigh
// 1, the typed unaffected ones -1; 0 at a marker without either.
class Calcassocfrac : public Calcassoc {
 public:
  // Per marker: weight of each typed person of known status.
  std::vector<std::unordered_map<const Person*, double>> fracweights;

  explicit Calcassocfrac(bool ownfreq);
  void res(Family* families, unsigned long maxnumiv) override;
  // prefix + " "
  string describe() const override;
  double assign(Person* p, unsigned long m) override;
};

// Weights per person id from the association weight file, the same at
// every marker.
class Calcassocfile : public Calcassoc {
 public:
  std::unordered_map<string, double> weights;
  string filename;

  // Reads the file at once; errors are options-file errors.
  Calcassocfile(bool ownfreq, const string& filename);
  // Before counting, warns once per run about every id of the file that
  // names persons of more than one family.
  void res(Family* families, unsigned long maxnumiv) override;
  // prefix + " " + filename
  string describe() const override;
  double assign(Person* p, unsigned long m) override;

  // The file's pairs of id and weight, separated by any white space; a
  // later pair replaces an earlier weight. A word that is no number, or an
  // id without a weight, stops the run with "Illegal format of association
  // weight file <filename>".
  static void readweights(std::istream& in, const string& filename, std::unordered_map<string, double>& weights);

 private:
  std::set<string> warned;  // ids already reported as shared by families
};

#endif
