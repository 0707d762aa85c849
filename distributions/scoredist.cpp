/*
 * Finds or creates the score distribution for a calculator's sharing key and point type, and
 * supplies the family filter and score-entry layout that the full and moment distributions build
 * on.
 */
#include "distributions/scoredist.h"

#include "distributions/scoredistfull.h"
#include "distributions/scoredistmoments.h"

Scoredist* Scoredist::getscoredist(const string& pt, Calcscore* calc, unsigned long degree) {
  const string key = calc->sharekey();
  for (Distribution* d : distributions) {
    Scoredist* s = dynamic_cast<Scoredist*>(d);
    if (!s || s->pt != pt || !s->calc || s->calc->sharekey() != key) continue;
    if (degree == 0 && s->degree == 0) return s;
    // A shared moment distribution only grows: holding 2 and asked for 4 it becomes 4, asked for 1
    // it stays 2.
    if (degree > 0 && s->degree > 0) {
      if (s->degree < degree) s->degree = degree;
      return s;
    }
  }
  Scoredist* s;
  // Discrete scores get a flat table below 10000; otherwise the negative cutoff builds no table
  // and sends each score at or above it to the ordered map.
  if (degree > 0)
    s = new Scoredistmoments(pt, degree);
  else
    s = new Scoredistfull(pt, calc->isdiscrete() ? 10000.0 : -9.99e50);
  s->calc = calc;
  return s;
}

void Scoredist::resetdegrees() {
  for (Distribution* d : distributions) {
    Scoredist* s = dynamic_cast<Scoredist*>(d);
    if (s && s->degree > 0) s->degree = 1;
  }
}

Scoredist::Scoredist(const string& pt, unsigned long d) : Distribution(pt), degree(d), calc(nullptr) {}

string Scoredist::describe() const { return calc ? calc->describe() : string(); }

string Scoredist::sharekey() const { return calc ? calc->sharekey() : describe(); }

bool Scoredist::usefamily(Family* family) const {
  if (family->bits == 0) return false;
  int naffected = 0, nvalues = 0;
  // Quantitative scores need two trait values, not two affected persons.
  const bool quantitative = calc && calc->quantitative();
  for (Person* p = family->first; p; p = p->next) {
    if (p->dstat == dsaffected && ++naffected >= 2) return true;
    if (quantitative && p->qtl != MISSING && ++nvalues >= 2) return true;
  }
  return false;
}

bool Scoredist::useuninformative() const { return false; }

// With numiv 16 and two asymmetric couples, a family has 16 * 4 = 64 score entries.
void Scoredist::scorelayout(Family* family, uint64_t& numiv, unsigned long& a) {
  numiv = family->numiv;
  a = family->nasymmetricfoundercouples();
}
