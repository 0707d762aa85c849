// Where the options lines hand over to the calculators, distributions and
// analyses. A line whose analysis this build does not have stops here,
// after its own checks, instead of being ignored.

#include "options/requests.h"

#include "analyses/asmpoly.h"
#include "analyses/forcedmodel.h"
#include "analyses/founderhaplomodel.h"
#include "analyses/haplomodel.h"
#include "analyses/recombmodel.h"
#include "control/simulation.h"
#include "analyses/modelweight.h"
#include "distributions/distribution.h"
#include "distributions/entropy.h"
#include "distributions/montecarlo.h"
#include "engine/calc/calcscore.h"
#include "pedigree/warning.h"

namespace {

[[noreturn]] void unavailable(const string& keyword) {
  optassert(false, keyword + " is not available yet");
  internalerror();
}

}  // namespace

namespace {

// The score calculator of an allele-sharing line, or null when its scoring
// function is not available.
Calcscore* sharingscore(const Modelrequest& r) {
  for (const char* word : {"pairs", "all", "homoz", "robdom", "mnallele"})
    if (r.scoring == word) return Calcqualitativescore::getcalcqualitativescore(r.scoring);
  if (r.scoring == "ps") return Calcparentspecificscore::getcalcparentspecificscore("ps", r.ps[0], r.ps[1], r.ps[2]);
  return nullptr;
}

Modelweight* sharingweights(const Modelrequest& r) {
  if (r.weighting == "equal") return new Modelweightequal();
  if (r.weighting == "power") return new Modelweightpower(r.power);
  if (r.weighting == "hodge") return new Modelweighthodge();
  if (r.weighting == "weights") return new Modelweightfile(r.weightfile);
  internalerror();
}

}  // namespace

// The linear and polynomial allele-sharing kinds: calculator, analysis,
// weighting, then the files, whose default names need the weighting.
void createmodel(const Modelrequest& r) {
  Calcscore* score = (r.kind == "lin" || r.kind == "poly") ? sharingscore(r) : nullptr;
  if (!score) unavailable("MODEL");
  ASMpoly* analysis = new ASMpoly(score, r.pointtype, r.name, r.degree);
  analysis->setweights(sharingweights(r));
  analysis->setupfiles(r.totfile, r.famfile);
}
void createpairwiseibd(const Pairwiseibdrequest&) { unavailable("PAIRWISEIBD"); }
void createcrossover(const Crossoverrequest& r) { new Recombmodel(r.file, r.famfile); }
void createhaplotype(const Haplotyperequest& r) { new Haplomodel(r.haplofile, r.inherfile, r.ihaplofile, r.founderfile); }
void createmontecarlo(const Montecarlorequest& r) {
  Montecarlo::getmontecarlo(r.count, r.haplofile, r.inherfile, r.ihaplofile, r.founderfile, r.markerfile);
}
void createfoundercount(const Foundercountrequest& r) { new Founderhaplomodel(r.ordered, r.file); }
void createforcedxovers(const Forcedxoversrequest& r) { new Forcedmodel(r.file, r.famfile); }
Simulation* createsimulation(const Simulationsettings& s) { return new Simulation(s); }
void setprobfilename(const Probfilerequest& r) { Distribution::setprobfilename(r.pointtype, r.describe, r.file); }
void setnullfilename(const Nullfilerequest& r) { Distribution::setnullfilename(r.describe, r.file); }

void createentropy(const string& pointtype) { Entropy::getentropy(pointtype); }

size_t registeredanalyses() { return Model::models.size(); }
void setdistributionnames(bool read, bool write) { Distribution::setnames(read, write); }
bool distributionprobfilesexist() { return Distribution::probfilesexist(); }
void printprobfileswritten() { Distribution::printprobfileswritten(); }
