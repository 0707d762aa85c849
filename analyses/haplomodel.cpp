/*
 * Exposes the haplotype distribution, built from four file names, as an analysis; print() is
 * passed to it.
 */
#include "analyses/haplomodel.h"

#include "distributions/haplodist.h"

Haplomodel::Haplomodel(const string& h, const string& inher, const string& ihaplo, const string& founder)
    : Filemodel("hpt") {
  distribution = haplo = Haplodist::gethaplodist(h, inher, ihaplo, founder);
}

void Haplomodel::print() const { haplo->print(); }
