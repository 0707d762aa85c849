#ifndef MORVANE_ANALYSES_CONDLIKMODEL_H
#define MORVANE_ANALYSES_CONDLIKMODEL_H

// MODEL ... condlik: each family's likelihood given its marker data against
// its likelihood averaged over all inheritance vectors.

#include "analyses/qtlmodel.h"

class Condlikmodel : public QTLmodel {
 public:
  // Default table name "condlik." + shared ("%g", -1 estimated) + "." + pt.
  Condlikmodel(const string& pt, bool estimateshared, bool additive, bool dominance, double shared,
               const string& file, const string& famfile);
  void print() const override;
};

#endif
