/*
 * Exposes the ordered or unordered founder-haplotype count distribution as an analysis; that
 * distribution does all the writing and printing.
 */
#include "analyses/founderhaplomodel.h"

#include "distributions/founderhaplodist.h"

Founderhaplomodel::Founderhaplomodel(bool ord, const string& file) : Filemodel("spt"), ordered(ord) {
  distribution = counts = ordered ? Founderhaplodist::getorderedfounderhaplodist(file)
                                  : Founderhaplodist::getfounderhaplodist(file);
}

void Founderhaplomodel::print() const { counts->print(); }
