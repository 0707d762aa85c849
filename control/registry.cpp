#include "control/registry.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "pedigree/warning.h"

namespace registry {

namespace {
// Lent buffers in lending order; the most-likely-path calculators will take
// theirs from here.
std::vector<std::pair<uint32_t*, unsigned long>> lentbuffers;
}  // namespace

double countvecsneeded(Family*, unsigned long) { return 0.0; }

void resetcalculators(Family*, unsigned long) {}

void registerbuf(uint32_t* buffer, unsigned long size) { lentbuffers.emplace_back(buffer, size); }

void withdrawbuf(uint32_t* buffer) {
  lentbuffers.erase(std::remove_if(lentbuffers.begin(), lentbuffers.end(),
                                   [buffer](const std::pair<uint32_t*, unsigned long>& b) {
                                     return b.first == buffer;
                                   }),
                    lentbuffers.end());
}

unsigned long nlentbuffers() { return lentbuffers.size(); }

void setnullconstant(bool) {}

void resetdistributions(const Map&) {}

void nextfam(Probability&, Family*, double*) {}

void set(double*, unsigned long, const string& pointtype) {
  if (pointtype != "spt" && pointtype != "mpt" && pointtype != "dpt" && pointtype != "hpt" &&
      pointtype != "fpt" && pointtype != "cpt")
    internalerror();
}

void curfamuninformative() {}

void writeprobfiles() {}

void writenullfiles() {}

void cleanup() {}

void printmodels() {}

void modeloutput() {}

unsigned long nmodels() { return 0; }

void setoutputmap(Map*) {}

void setdefaulttrait(Trait*) {}

}  // namespace registry
