#ifndef MORVANE_ANALYSES_FORCEDMODEL_H
#define MORVANE_ANALYSES_FORCEDMODEL_H

// The FORCEDXOVERS line among the analyses: listed at start-up; after the
// last family of a chromosome it has its distribution write the totals.

#include <string>

#include "analyses/model.h"

class Forceddist;

class Forcedmodel : public Filemodel {
 public:
  Forceddist* forced;
  // The overall and the family file; empty: default.
  Forcedmodel(const string& overall, const string& family);
  void output() override;
  void print() const override;
};

#endif
