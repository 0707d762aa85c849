// Where the options lines hand over to the calculators, distributions and
// analyses. A line whose analysis this build does not have stops here,
// after its own checks, instead of being ignored.

#include "options/requests.h"

#include "analyses/asmexp.h"
#include "analyses/asmpoly.h"
#include "analyses/assocmodel.h"
#include "analyses/condlikmodel.h"
#include "analyses/ibdpairmodel.h"
#include "analyses/markermodel.h"
#include "analyses/assocmodel.h"
#include "analyses/forcedmodel.h"
#include "analyses/founderhaplomodel.h"
#include "analyses/haplomodel.h"
#include "analyses/recombmodel.h"
#include "analyses/varcompmodel.h"
#include "control/simulation.h"
#include "analyses/modelweight.h"
#include "analyses/parmodel.h"
#include "distributions/distribution.h"
#include "distributions/entropy.h"
#include "engine/calc/calcqtl.h"
#include "distributions/montecarlo.h"
#include "engine/calc/calcscore.h"
#include "engine/genpairs.h"
#include "pedigree/warning.h"

namespace {

[[noreturn]] void unavailable(const string& keyword) {
  optassert(false, keyword + " is not available yet");
  internalerror();
}

}  // namespace

namespace {

// The quantitative-trait and genotype-pair scores, or null.
Calcscore* quantitativescore(const Modelrequest& r) {
  const double* c = r.components;
  for (const char* word : {"qtlhe", "qtlnhe", "qtlscore"})
    if (r.scoring == word) return Calcgenpairsshared::getcalcgenpairsshared(r.scoring, r.corr, r.var);
  if (r.scoring == "qtlwpc") return Calcgenpairsshared::getcalcgenpairsshared("qtlwpc", 0, 1);
  for (const char* word : {"qtlpairs", "qtlpairsncp", "qtlgenpairsncp"})
    if (r.scoring == word) return Calcgenpairsvc::getcalcgenpairsvc(r.scoring, c[0], c[1], c[2], c[3]);
  for (const char* word : {"qtlfamily", "qtlfamilyncp"})
    if (r.scoring == word) return CalcQTL::getcalcQTL(r.scoring, c[0], c[1], c[2], c[3]);
  if (r.scoring == "genpairs") return Calcgenpairsfile::getcalcgenpairsfile("genpairs", r.pairweightfile);
  return nullptr;
}

// The score calculator of an allele-sharing line, or null when its scoring
// function is not available.
Calcscore* sharingscore(const Modelrequest& r) {
  for (const char* word : {"pairs", "all", "homoz", "robdom", "mnallele"})
    if (r.scoring == word) return Calcqualitativescore::getcalcqualitativescore(r.scoring);
  if (r.scoring == "ps") return Calcparentspecificscore::getcalcparentspecificscore("ps", r.ps[0], r.ps[1], r.ps[2]);
  return quantitativescore(r);
}

Modelweight* sharingweights(const Modelrequest& r) {
  if (r.weighting == "equal") return new Modelweightequal();
  if (r.weighting == "power") return new Modelweightpower(r.power);
  if (r.weighting == "hodge") return new Modelweighthodge();
  if (r.weighting == "weights") return new Modelweightfile(r.weightfile);
  internalerror();
}

// "par" and "marker:": the analyses get their own calculators and
// distributions. Numbers not given are -1 (the locus data file's trait).
void createlinkagemodel(const Modelrequest& r) {
  if (r.kind == "par")
    new Parmodel(r.pointtype, r.het, r.totfile, r.famfile, r.freq, r.pen[0], r.pen[1], r.pen[2], r.pen[3], r.pen[4]);
  else
    new Markermodel(r.marker, r.xlinked, r.pointtype, r.totfile, r.famfile);
}

// The association kind: the analysis makes its own calculator and
// distributions; "controlfile" and "patientfile" are accepted and unused.
void createassoc(const Modelrequest& r) {
  if (r.useweightfile)
    new Assocmodel(r.pointtype, r.weightfile, r.estimatefreq, r.totfile, r.famfile);
  else
    new Assocmodel(r.pointtype, r.waff, r.wunaff, r.estimatefreq, r.totfile, r.famfile);
}

ASMmodel* sharinganalysis(Calcscore* score, const Modelrequest& r) {
  if (r.kind == "exp") return new ASMexp(score, r.pointtype);
  return new ASMpoly(score, r.pointtype, r.name, r.degree);
}

}  // namespace

// "varcomp" and "condlik": the analysis obtains its own distribution.
void createqtlmodel(const Modelrequest& r) {
  if (r.kind == "varcomp")
    new Varcompmodel(r.pointtype, r.estimateshared, r.additive, r.dominant, r.shared, r.pihat, r.totfile, r.famfile);
  else
    new Condlikmodel(r.pointtype, r.estimateshared, r.additive, r.dominant, r.shared, r.totfile, r.famfile);
}

bool associationrequested() {
  for (Model* m : Model::models)
    if (dynamic_cast<Assocmodel*>(m)) return true;
  return false;
}

// The allele-sharing kinds: calculator, analysis, weighting, then the
// files, whose default names need the weighting; other kinds first.
void createmodel(const Modelrequest& r) {
  if (r.kind == "par" || r.kind == "marker") return createlinkagemodel(r);
  if (r.kind == "assoc") return createassoc(r);
  if (r.kind == "varcomp" || r.kind == "condlik") return createqtlmodel(r);
  Calcscore* score = (r.kind == "lin" || r.kind == "poly" || r.kind == "exp") ? sharingscore(r) : nullptr;
  if (!score) unavailable("MODEL");
  ASMmodel* analysis = sharinganalysis(score, r);
  analysis->setweights(sharingweights(r));
  analysis->setupfiles(r.totfile, r.famfile);
}
void createpairwiseibd(const Pairwiseibdrequest& r) {
  new IBDpairmodel(r.pointtype, r.pairtype, r.priorfile, r.posteriorfile);
}
void createcrossover(const Crossoverrequest& r) { new Recombmodel(r.file, r.famfile); }
void createhaplotype(const Haplotyperequest& r) { new Haplomodel(r.haplofile, r.inherfile, r.ihaplofile, r.founderfile); }
void createmontecarlo(const Montecarlorequest& r) {
  Montecarlo::getmontecarlo(r.count, r.haplofile, r.inherfile, r.ihaplofile, r.founderfile, r.markerfile);
}
void createfoundercount(const Foundercountrequest& r) { new Founderhaplomodel(r.ordered, r.file); }
void createforcedxovers(const Forcedxoversrequest& r) { new Forcedmodel(r.file, r.famfile); }
Simulation* createsimulation(const Simulationsettings& s) { return new Simulation(s); }
string simulatedfilename(const Simulation& s, const string& prefile, unsigned long i) { return s.filename(prefile, i); }
void setprobfilename(const Probfilerequest& r) { Distribution::setprobfilename(r.pointtype, r.describe, r.file); }
void setnullfilename(const Nullfilerequest& r) { Distribution::setnullfilename(r.describe, r.file); }

void createentropy(const string& pointtype) { Entropy::getentropy(pointtype); }

size_t registeredanalyses() { return Model::models.size(); }
bool exactpvaluesasked() {
  for (Model* m : Model::models)
    if (dynamic_cast<ASMexp*>(m)) return true;
  return false;
}
void setdistributionnames(bool read, bool write) { Distribution::setnames(read, write); }
bool distributionprobfilesexist() { return Distribution::probfilesexist(); }
void printprobfileswritten() { Distribution::printprobfileswritten(); }
