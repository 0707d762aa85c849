#ifndef MORVANE_ENGINE_CALC_CALCSCORE_H
#define MORVANE_ENGINE_CALC_CALCSCORE_H

// Per-vector family scores of the allele-sharing analyses. For a family
// with k asymmetric founder couples the buffer holds 2^k blocks of numiv
// scores: block b has couple j of the asymmetric ones (in couple-list order)
// exchanged exactly when bit k - j of b is set, so block 0 is the family as
// read and the first couple is the most significant bit. The score
// distributions read exactly these 2^k blocks as equally likely.

#include <cstdint>
#include <string>

#include "engine/calc/calc.h"
#include "engine/findscore.h"

class Calcscore : public Calc {
 public:
  explicit Calcscore(const string& name);

  // Zeroes the family's blocks, prepares the family and fills every block.
  void operator()(Family* family) override;
  // Per-family helpers, before the blocks are computed.
  virtual void setupscorefamily(Family* family) = 0;
  // Writes the score of every vector into one block of numiv doubles.
  virtual void calc(double* block, Family* family) = 0;
  // Every score is a non-negative whole number (tabled by its value).
  virtual bool isdiscrete() const = 0;
  // Per-family pair information; nothing here.
  virtual void printpairscores(Family* family);
  // Scores quantitative trait values: the score distributions take a
  // family with two trait values, not only one with two affected persons.
  virtual bool quantitative() const { return false; }

  // The block recursion from couple c on; counter numbers the blocks.
  void calcscore(Foundercouple* c, unsigned long& counter, Family* family);
};

// "pairs", "homoz", "all", "robdom" and "mnallele".
class Calcqualitativescore : public Calcscore {
 public:
  Scoreperson* firstnonfounder;  // first node whose person has a mother
  Scoreperson* first;            // chain of the family scored last; owned

  // The registered calculator of that name, or a new one.
  static Calcqualitativescore* getcalcqualitativescore(const string& name);

  explicit Calcqualitativescore(const string& name);
  ~Calcqualitativescore() override;

  // "all": stops the run, before any family is scored, at a family whose
  // score would not finish in reasonable time (any block).
  void res(Family* families, unsigned long n) override;
  // Rebuilds the chain over the family's persons.
  void setupscorefamily(Family* family) override;
  void calc(double* block, Family* family) override;
  bool isdiscrete() const override { return true; }

 protected:
  enum Kind { none, pairs, homoz, all, robdom, mnallele, ps };
  Kind kind;
};

// "ps": pair sharing weighted by the parents through which the two
// affected nonfounders received each shared founder allele.
class Calcparentspecificscore : public Calcqualitativescore {
 public:
  double maternalweight;  // both received it from their mothers
  double mixedweight;     // one from a father, one from a mother
  double paternalweight;  // both from their fathers

  // The registered calculator with these exact weights, or a new one.
  static Calcparentspecificscore* getcalcparentspecificscore(const string& name, double maternal,
                                                             double mixed, double paternal);
  // name, then maternal, mixed and paternal weight with two decimals,
  // each after one blank: "ps 1.00 0.50 0.00".
  static string description(const string& name, double maternal, double mixed, double paternal);
  // The same with the weights written exactly.
  static string exactkey(const string& name, double maternal, double mixed, double paternal);

  Calcparentspecificscore(const string& name, double maternal, double mixed, double paternal);

  void operator()(Family* family) override;
  string describe() const override;
  string sharekey() const override;
  void calc(double* block, Family* family) override;
  bool isdiscrete() const override { return false; }
};

#endif
