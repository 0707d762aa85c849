// Where the options lines hand over to the engine, distributions and
// analyses. None of those exist in this build yet: every line that would
// create one stops here, after its own checks, instead of being ignored.

#include "options/requests.h"

#include "pedigree/warning.h"

namespace {

[[noreturn]] void unavailable(const string& keyword) {
  optassert(false, keyword + " is not available yet");
  internalerror();
}

}  // namespace

// For the allele-sharing kinds the calculator and the analysis are made
// before the weighting group is checked, so their own errors come first.
void createmodel(const Modelrequest&) { unavailable("MODEL"); }
void createpairwiseibd(const Pairwiseibdrequest&) { unavailable("PAIRWISEIBD"); }
void createcrossover(const Crossoverrequest&) { unavailable("CROSSOVERRATE"); }
void createhaplotype(const Haplotyperequest&) { unavailable("HAPLOTYPE"); }
void createmontecarlo(const Montecarlorequest&) { unavailable("MONTECARLO"); }
void createfoundercount(const Foundercountrequest&) { unavailable("FOUNDERCOUNT"); }
void createforcedxovers(const Forcedxoversrequest&) { unavailable("FORCEDXOVERS"); }
void createsimulation(const Simulationsettings&) { unavailable("SIMULATE"); }
void setprobfilename(const Probfilerequest&) { unavailable("PROBFILENAME"); }
void setnullfilename(const Nullfilerequest&) { unavailable("NULLFILENAME"); }

void createentropy(const string&) { fatal("ENTROPY is not available yet"); }

// No analysis or distribution can have been created (see above): the
// registries are empty.
size_t registeredanalyses() { return 0; }
void setdistributionnames(bool, bool) {}
bool distributionprobfilesexist() { return true; }
void printprobfileswritten() {}
