/*
 * Gives the run driver single calls into the calculators, distributions and analyses, most of them
 * forwarding unchanged to a static entry point. The three memory functions walk the registered
 * lists Calc::calcs, Distribution::distributions and Model::models and ask each member for its
 * memoryneed of the chromosome. endchromosome and cleanup pair Calc::finishall with the
 * distributions' own step, calculators first.
 */
#include "control/registry.h"

#include "analyses/model.h"
#include "analyses/output.h"
#include "analyses/parmodel.h"
#include "distributions/distribution.h"
#include "distributions/scoredist.h"
#include "engine/calc/calc.h"
#include "engine/calc/calcviterbi.h"
#include "pedigree/warning.h"

namespace registry {

double memoryneed(const Chromosomesize& size) {
  double bytes = 0;
  for (const Calc* c : Calc::calcs) bytes += c->memoryneed(size);
  for (const Distribution* d : Distribution::distributions) bytes += d->memoryneed(size);
  return bytes;
}

// Analyses that keep their tables are summed; of those that free them afterwards only the largest
// counts, as they hold theirs one at a time. Example: kept 10 and 20, freed 5 and 30 bytes give 30
// + 30 = 60.
double tablesneed(const Chromosomesize& size) {
  double kept = 0, largest = 0;
  for (const Model* m : Model::models) {
    const double bytes = m->memoryneed(size);
    if (!m->freesaftertables())
      kept += bytes;
    else if (bytes > largest)
      largest = bytes;
  }
  return kept + largest;
}

double largestneed(const Chromosomesize& size, string& what) {
  // Starting below zero lets a need of 0 still name its holder; the strict comparison keeps the
  // first of equal needs, in the order calculators, distributions, analyses. With nothing
  // registered, what is untouched and 0 is returned.
  double most = -1;
  auto consider = [&](double bytes, const string& name) {
    if (bytes > most) {
      most = bytes;
      what = name;
    }
  };
  for (const Calc* c : Calc::calcs) consider(c->memoryneed(size), "the " + c->describe() + " calculator");
  for (const Distribution* d : Distribution::distributions) consider(d->memoryneed(size), d->memoryname());
  for (const Model* m : Model::models) consider(m->memoryneed(size), "the tables of " + m->totfile.name);
  return most < 0 ? 0 : most;
}

void preparemodels() {
  // The score distributions' degrees are reset before the analyses prepare.
  Scoredist::resetdegrees();
  Model::preparemodels();
}

bool precountneeded() { return Distribution::precountneeded(); }

void startprecount() { Distribution::startprecount(); }

void precount(Family* family) { Distribution::precountfamily(family); }

double countvecsneeded(Family* families, unsigned long numiv) { return Calc::countvecsneeded(families, numiv); }

void resetcalculators(Family* families, unsigned long numiv) { Calc::reset(families, numiv); }

void registerbuf(uint32_t* buffer, unsigned long size) { Calcviterbi::registerbuf(buffer, size); }

void withdrawbuf(uint32_t* buffer) { Calcviterbi::withdrawbuf(buffer); }

void releasepathstores() { Calcviterbi::releaseall(); }

unsigned long nlentbuffers() { return Calcviterbi::buffers.size(); }

void setnullconstant(bool constant) { Distribution::setnullconstant(constant); }

void resetdistributions(const Map& map) { Distribution::reset(map); }

void nextfam(Probability& engine, Family* family, double* work) { Distribution::nextfam(engine, family, work); }

void set(double* vector, unsigned long index, const string& pointtype) { Distribution::set(vector, index, pointtype); }

void setscaled(double* vector, double factor, uint64_t n, unsigned long index, const string& pointtype) {
  Distribution::setscaled(vector, factor, n, index, pointtype);
}

void curfamuninformative() { Distribution::curfamuninformative(); }

void writeprobfiles() { Distribution::writeprobfiles(); }

void writenullfiles() { Distribution::writenullfiles(); }

void startchromosome() { Distribution::chromosomestart(); }

void endchromosome() {
  // Calculators finish before the distributions end the chromosome.
  Calc::finishall();
  Distribution::chromosomeend();
}

void cleanup() {
  Calc::finishall();
  Distribution::cleanup();
}

void printmodels() { Model::printmodels(); }

void modeloutput(const string& chromosome) { Model::modeloutput(chromosome); }

unsigned long nmodels() { return Model::models.size(); }

void setoutputmap(Map* map) { Output::map = map; }

void setdefaulttrait(Trait* t) { Parmodel::setdefaulttrait(t); }

Trait* defaulttrait() { return Parmodel::getdefaulttrait(); }

}  // namespace registry
