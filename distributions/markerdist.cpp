/*
 * Finds or makes the distribution of a point type on one marker's likelihood calculator.
 */
#include "distributions/markerdist.h"

Markerdist* Markerdist::getmarkerdist(const string& pt, const string& marker, bool sexlinked) {
  Calcmarker* c = Calcmarker::getcalcmarker(marker, sexlinked);
  if (Markerdist* d = dynamic_cast<Markerdist*>(find(c, pt))) return d;
  return new Markerdist(c, pt);
}
