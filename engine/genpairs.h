#ifndef MORVANE_ENGINE_GENPAIRS_H
#define MORVANE_ENGINE_GENPAIRS_H

// Genotype-pair scores: the score of an inheritance vector is a sum over
// pairs of persons of the family, a pair adding its weight1 when it shares
// exactly one founder allele in the vector, its weight2 when it shares two,
// and nothing otherwise. The weights come from a weight file (by person
// names), from the pair's trait values and kinship ("qtlhe", "qtlnhe",
// "qtlwpc", "qtlscore") or from the trait values and the pair's prior
// sharing under a variance-component model ("qtlpairs", "qtlpairsncp",
// "qtlgenpairsncp"). Every founder-couple block is weighted with the
// couples' spouses exchanged (trait values and, for file weights, names).

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/calc/calcscore.h"
#include "engine/findnormal.h"
#include "pedigree/files.h"

class Calcgenpairs : public Calcscore {
 public:
  Outfile pairscores;  // named and opened at the first family written of each chromosome
  // File weights by pair key (two names and a blank between); absent is 0.
  std::unordered_map<string, double> weight1, weight2;

  static string pair2string(const string& a, const string& b) { return a + " " + b; }

  explicit Calcgenpairs(const string& name);
  // The family's blocks, each with its own weights.
  void operator()(Family* family) override;
  void setupscorefamily(Family* family) override;
  void calc(double* block, Family* family) override;
  bool isdiscrete() const override { return false; }
  bool quantitative() const override { return true; }
  // One line per pair with a weight, block 0's weights.
  void printpairscores(Family* family) override;
  // "<description>.sc", without the folders of a weight file's path.
  string pairscorename() const;
  // The pair score file gets its name.
  void finish() override;

 protected:
  struct Member {
    Person* person;
    long father, mother;  // numbers in the family, -1 for a founder
    uint32_t patbit, matbit;
    bool xmale;           // X-linked male: one allele, his mother's
  };
  std::vector<Member> members;      // the family in list order
  std::vector<const Person*> named;  // whose name each person has in the block
  std::vector<double> w1, w2;       // [later * n + earlier]
  std::vector<char> takes;          // takes part in a pair with a weight

  // Per block, before the pairs are weighted.
  virtual void prepareblock(Family*) {}
  // The weights of the pair (b before a); false: the pair takes no part.
  virtual bool pairweight(Family* family, unsigned long a, unsigned long b, double& one, double& two) = 0;

 private:
  std::vector<long> relevant;  // founders, taking part, or with such a descendant
  std::vector<int> patid, matid;
  double* out = nullptr;
  Family* family = nullptr;

  void setweights(Family* family);
  void blocks(Foundercouple* c, unsigned long& counter, Family* family);
  void walk(unsigned long r, uint32_t index, double w);
  int sharing(unsigned long a, unsigned long b) const;
};

class Calcgenpairsfile : public Calcgenpairs {
 public:
  string weightfile;
  Nameuse names;  // weight-file names that reach several families

  // The registered calculator for this file, or a new one, which reads the
  // file (options-file errors when it is not named or cannot be opened).
  static Calcgenpairsfile* getcalcgenpairsfile(const string& name, const string& file);
  Calcgenpairsfile(const string& name, const string& file);
  // Entries: two names and a number, separated by white space, until the
  // end or the first entry that cannot be read; both orders of a pair get
  // the number as weight1 and twice it as weight2.
  static void readweights(std::istream& in, std::unordered_map<string, double>& weight1,
                          std::unordered_map<string, double>& weight2);
  string describe() const override { return id + " " + weightfile; }

 protected:
  bool pairweight(Family* family, unsigned long a, unsigned long b, double& one, double& two) override;
};

class Calcgenpairsshared : public Calcgenpairs {
 public:
  double shared;    // s
  double variance;  // t

  static Calcgenpairsshared* getcalcgenpairsshared(const string& name, double s, double t);
  // name, s with two decimals, and t with two decimals unless it is 1.
  static string description(const string& name, double s, double t);
  Calcgenpairsshared(const string& name, double s, double t);
  string describe() const override { return description(id, shared, variance); }
  string sharekey() const override;
  // weight1 of a pair of kinship k (twice the coefficient) and values y1, y2.
  double calcweight(double k, double y1, double y2) const;

 protected:
  bool pairweight(Family* family, unsigned long a, unsigned long b, double& one, double& two) override;
};

class Calcgenpairsvc : public Calcgenpairs {
 public:
  double polygenic, additive, dominance;  // G, A, D
  FindNormalLoglik prior;

  // S takes no part in the weights or the key.
  static Calcgenpairsvc* getcalcgenpairsvc(const string& name, double S, double G, double A, double D);
  Calcgenpairsvc(const string& name, double G, double A, double D);
  // name, G, A and D with two decimals.
  string describe() const override;
  string sharekey() const override;
  // weight1 and weight2 of a pair with prior sharing p1, p2 and values y1, y2.
  void calcweight(double p1, double p2, double y1, double y2, double& one, double& two) const;

 protected:
  void prepareblock(Family* family) override;
  bool pairweight(Family* family, unsigned long a, unsigned long b, double& one, double& two) override;

 private:
  std::vector<double> p1, p2;  // prior of the phenotyped pairs of the block
  std::vector<long> phenotype;  // number among the phenotyped, -1 without a value
};

#endif
