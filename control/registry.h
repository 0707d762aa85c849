#ifndef MORVANE_CONTROL_REGISTRY_H
#define MORVANE_CONTROL_REGISTRY_H

// The run driver's one door to the calculators, the distributions and the
// analyses: each function forwards to the static entry point named beside
// it.

#include <cstdint>
#include <string>

using std::string;

class Family;
struct Chromosomesize;
class Map;
class Probability;
class Trait;

namespace registry {

// The memory the calculators and distributions hold for a chromosome
// besides the calculators' score buffers, in bytes: the sum of their
// memoryneed, held from the first family until the tables are written.
double memoryneed(const Chromosomesize& size);
// Before a chromosome's memory plan: the analyses ask their distributions
// for what their tables need.
void preparemodels();
// The memory the analyses hold while they write their tables, after the
// last family: those that free theirs afterwards one at a time, the others
// together.
double tablesneed(const Chromosomesize& size);
// The single calculator, distribution or analysis that needs the most of
// the two above: its bytes, and what it is in words.
double largestneed(const Chromosomesize& size, string& what);
// Whether a distribution's need depends on the scores of families it has
// not taken yet (Distribution::precounts): then the driver counts them
// before the memory plan, by startprecount and precount of every family.
bool precountneeded();
void startprecount();
// Distribution::precountfamily: the family's bits handed out by its engine.
void precount(Family* family);
// Calc::countvecsneeded: the calculators' score storage for these families,
// in arrays of numiv doubles.
double countvecsneeded(Family* families, unsigned long numiv);
// Calc::reset: per chromosome, size every calculator's score buffer.
void resetcalculators(Family* families, unsigned long numiv);
// Calcviterbi::registerbuf: lend size 32-bit words at buffer to the
// most-likely-path calculators for the current chromosome.
void registerbuf(uint32_t* buffer, unsigned long size);
// Calcviterbi::withdrawbuf: takes a lent buffer out of that pool again (and
// from the calculator that took it); called before it is freed.
void withdrawbuf(uint32_t* buffer);
// Calcviterbi::releaseall: the traceback stores and their swap files go.
void releasepathstores();
// Buffers currently in the pool.
unsigned long nlentbuffers();

// Distribution::nullconstant.
void setnullconstant(bool constant);
// Distribution::reset: the map of the new chromosome.
void resetdistributions(const Map& map);
// Distribution::nextfam: scores the family and registers it; work is
// scratch of at least the family's vector count.
void nextfam(Probability& engine, Family* family, double* work);
// Distribution::set: hands a vector (the caller's) to every active
// distribution of that point type. Point types other than "spt", "mpt",
// "dpt", "hpt", "fpt", "cpt" are an internal error.
void set(double* vector, unsigned long index, const string& pointtype);
// Distribution::setscaled: set for the vector's n values scaled by factor
// in place.
void setscaled(double* vector, double factor, uint64_t n, unsigned long index, const string& pointtype);
// Distribution::curfamuninformative.
void curfamuninformative();
// Distribution::writeprobfiles and Distribution::writenullfiles.
void writeprobfiles();
void writenullfiles();
// Distribution::chromosomestart: before anything else of a chromosome, in
// its folder.
void startchromosome();
// Calc::finishall, then Distribution::chromosomeend: what a chromosome
// wrote family by family gets its name in that chromosome's folder.
void endchromosome();
// Calc::finishall, then Distribution::cleanup: after the last chromosome.
void cleanup();

// Model::printmodels.
void printmodels();
// Model::modeloutput: every analysis with families writes its tables, the
// others warn that they have none on this chromosome.
void modeloutput(const string& chromosome);
// Number of registered analyses (Model::models).
unsigned long nmodels();
// Output::map.
void setoutputmap(Map* map);
// Parmodel::setdefaulttrait.
void setdefaulttrait(Trait* t);
// Parmodel::defaulttrait: the trait set last, or null.
Trait* defaulttrait();

}  // namespace registry

#endif
