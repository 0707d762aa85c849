#ifndef MORVANE_ENGINE_CALC_CALC_H
#define MORVANE_ENGINE_CALC_CALC_H

// Family calculators: objects that, for the current family, write numbers
// per inheritance vector into a score buffer they own. All of them live in
// one registry, in creation order, for the whole run; the run driver and
// the distributions reach them through the static entry points below.

#include <string>
#include <vector>

#include "pedigree/basic.h"
#include "pedigree/family.h"

using std::string;

class Calc {
 public:
  string id;                // name given at construction
  unsigned long numscores;  // buffer length in doubles; 0 until sized
  double* scores;           // owned; null until a reset with a non-zero length

  // Every calculator built, in construction order. The calculators are never
  // freed during a run; one that is freed (or whose construction stops)
  // leaves the list.
  static std::vector<Calc*>& calcs;

  // Registers the new calculator.
  explicit Calc(const string& name);
  Calc(const Calc&) = delete;
  Calc& operator=(const Calc&) = delete;

  // Per-chromosome hook, after the buffer was allocated.
  virtual void res(Family* families, unsigned long n);
  // numscores for the chromosome: the larger of n and, over the families,
  // numiv * 2^(asymmetric founder couples); 0 for an empty list.
  virtual void calcnumscores(Family* families, unsigned long n);
  // Fills the buffer for one family.
  virtual void operator()(Family* family) = 0;
  // Bytes held for a chromosome besides the score buffer (which
  // countvecsneeded counts): tables that grow with the vector count or the
  // positions. 0 unless a calculator keeps such memory.
  virtual double memoryneed(const Chromosomesize& size) const;
  virtual ~Calc();
  virtual string getid();
  // The description, shown in names and output; a copy of id here.
  virtual string describe() const;
  // Sharing key: two requests share a calculator only when their keys are
  // equal. The description, unless parameters are rounded in it; then the
  // key carries them exactly.
  virtual string sharekey() const;

  // First registered calculator whose sharing key equals key, or null.
  static Calc* findcalc(const string& key);
  // As findcalc, but only a calculator of class T counts.
  template <class T>
  static T* findcalcof(const string& key);
  // Sets every numscores and returns their sum in units of n doubles (the
  // memory plan's count of vector-sized arrays).
  static double countvecsneeded(Family* families, unsigned long n);
  // Once per chromosome: frees, sizes and allocates every buffer, then res.
  static void reset(Family* families, unsigned long n);
  // Once per family: every calculator in registration order; nothing for a
  // family without bits.
  static void calculate(Family* family);
  // After each chromosome, and at the end of the run: outputs written family
  // by family are closed and given their names in the folder they were
  // opened in (a failed write stops the run); the next chromosome opens
  // them anew. Nothing by default.
  virtual void finish();
  static void finishall();
};

template <class T>
T* Calc::findcalcof(const string& key) {
  for (Calc* c : calcs)
    if (c->sharekey() == key)
      if (T* t = dynamic_cast<T*>(c)) return t;
  return nullptr;
}

#endif
