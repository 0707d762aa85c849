/*
 * Looks up or creates the parametric distribution for a trait's calculator, and admits only
 * families with at least two persons of known disease status.
 */
#include "distributions/paramdist.h"

Paramdist* Paramdist::getparamdist(const string& pt, Trait* t) {
  Calcparametric* c = Calcparametric::getcalcparametric(t);
  // A registered entry that is not a Paramdist is not reused; a new one is made instead.
  if (Paramdist* d = dynamic_cast<Paramdist*>(find(c, pt))) return d;
  return new Paramdist(c, pt);
}

bool Paramdist::usefamily(Family* family) const {
  unsigned long known = 0;
  for (Person* p = family->first; p; p = p->next)
    if (p->dstat != dsunknown) known++;
  return known >= 2 && Linkagedist::usefamily(family);
}
