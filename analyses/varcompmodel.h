#ifndef MORVANE_ANALYSES_VARCOMPMODEL_H
#define MORVANE_ANALYSES_VARCOMPMODEL_H

// MODEL ... varcomp: variance-component linkage analysis over the whole
// inheritance-vector distribution, or with pihat over each phenotyped
// pair's expected sharing.

#include "analyses/qtlmodel.h"

class Varcompmodel : public QTLmodel {
 public:
  // Default table name "varcomp." + shared ("%g", -1 estimated) + "." +
  // pihat (0 or 1) + "." + pt.
  Varcompmodel(const string& pt, bool estimateshared, bool additive, bool dominance, double shared, bool pihat,
               const string& file, const string& famfile);
  void print() const override;
};

#endif
