#include "control/registry.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "analyses/model.h"
#include "analyses/output.h"
#include "analyses/parmodel.h"
#include "distributions/distribution.h"
#include "engine/calc/calc.h"
#include "pedigree/warning.h"

namespace registry {

namespace {
// Lent buffers in lending order; the most-likely-path calculators will take
// theirs from here.
std::vector<std::pair<uint32_t*, unsigned long>> lentbuffers;
}  // namespace

double countvecsneeded(Family* families, unsigned long numiv) { return Calc::countvecsneeded(families, numiv); }

void resetcalculators(Family* families, unsigned long numiv) { Calc::reset(families, numiv); }

void registerbuf(uint32_t* buffer, unsigned long size) { lentbuffers.emplace_back(buffer, size); }

void withdrawbuf(uint32_t* buffer) {
  lentbuffers.erase(std::remove_if(lentbuffers.begin(), lentbuffers.end(),
                                   [buffer](const std::pair<uint32_t*, unsigned long>& b) {
                                     return b.first == buffer;
                                   }),
                    lentbuffers.end());
}

unsigned long nlentbuffers() { return lentbuffers.size(); }

void setnullconstant(bool constant) { Distribution::setnullconstant(constant); }

void resetdistributions(const Map& map) { Distribution::reset(map); }

void nextfam(Probability& engine, Family* family, double* work) { Distribution::nextfam(engine, family, work); }

void set(double* vector, unsigned long index, const string& pointtype) { Distribution::set(vector, index, pointtype); }

void curfamuninformative() { Distribution::curfamuninformative(); }

void writeprobfiles() { Distribution::writeprobfiles(); }

void writenullfiles() { Distribution::writenullfiles(); }

void cleanup() { Distribution::cleanup(); }

void printmodels() { Model::printmodels(); }

void modeloutput(const string& chromosome) { Model::modeloutput(chromosome); }

unsigned long nmodels() { return Model::models.size(); }

void setoutputmap(Map* map) { Output::map = map; }

void setdefaulttrait(Trait* t) { Parmodel::setdefaulttrait(t); }

Trait* defaulttrait() { return Parmodel::getdefaulttrait(); }

}  // namespace registry
