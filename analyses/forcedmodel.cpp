/*
 * Exposes the forced-crossover distribution as an analysis; output() has it write the overall
 * totals, and print() is passed to it.
 */
#include "analyses/forcedmodel.h"

#include "distributions/forceddist.h"

Forcedmodel::Forcedmodel(const string& overall, const string& family) : Filemodel("fpt") {
  distribution = forced = Forceddist::getforceddist(overall, family);
}

void Forcedmodel::output() { forced->overallforcedrecombout(); }

void Forcedmodel::print() const { forced->print(); }
