#ifndef MORVANE_OPTIONS_REQUESTS_H
#define MORVANE_OPTIONS_REQUESTS_H

// What the analysis lines of the options file ask for, as plain records
// filled once a line has passed every check of its own, and the calls that
// turn them into analyses, calculators and distributions. Those objects
// belong to the engine, distributions and analyses; until they exist, each
// create call stops the run saying that the line's analysis is not
// available, so that no requested result is silently missing.

#include <cstddef>
#include <cstdint>
#include <string>

using std::string;

// One MODEL line. Numbers a line does not give keep the defaults below,
// which are the values the analyses expect for "not given".
struct Modelrequest {
  string pointtype;  // "mpt", "spt" or "dpt"
  string kind;       // "exp", "lin", "poly", "par", "varcomp", "condlik", "marker" or "assoc"
  string totfile;    // total table; empty: the analysis picks its default name
  string famfile;    // family table; empty likewise

  // Allele-sharing kinds ("exp", "lin", "poly").
  string name;          // analysis name: "exp", "lin" or "poly:" + degree
  uint32_t degree = 0;  // 1 for "lin", n for "poly:n"
  string scoring;       // the scoring word, also the calculator's name
  double ps[3] = {0, 0, 0};
  double corr = 0, var = 1;  // "qtlhe", "qtlnhe", "qtlscore", "qtlwpc"
  // "qtlpairs", "qtlpairsncp", "qtlgenpairsncp", "qtlfamily", "qtlfamilyncp":
  // residual, shared, additive, dominance
  double components[4] = {0, 0, 0, 0};
  string pairweightfile;  // "genpairs:file"
  string weighting;       // "equal", "power", "hodge" or "weights"
  double power = 0;
  string weightfile;  // "weights:file": family weights, or with "assoc" the person weights

  // "par": frequency and penetrances -1 when not given (the locus data
  // file's trait is used); pen[3], pen[4] only with "X".
  bool het = false;
  double freq = -1;
  double pen[5] = {-1, -1, -1, -1, -1};

  // "varcomp", "condlik"
  bool estimateshared = true;
  bool additive = false, dominant = false, pihat = false;
  double shared = -1;

  // "marker"
  string marker;
  bool xlinked = false;

  // "assoc"
  bool useweightfile = false;  // the weight-file form
  double waff = 0, wunaff = 0;
  bool estimatefreq = true;  // false with "datfreq"
  string controlfile, patientfile;
};

// PAIRWISEIBD point pairtype [priorfile [posteriorfile]], names defaulted.
struct Pairwiseibdrequest {
  string pointtype, pairtype, priorfile, posteriorfile;
};

// CROSSOVERRATE or CROSSOVERFILE [file [familyfile]]; empty names default.
struct Crossoverrequest {
  string file, famfile;
};

// HAPLOTYPE [haplofile [inherfile [ihaplofile [founderfile]]]]
struct Haplotyperequest {
  string haplofile, inherfile, ihaplofile, founderfile;
};

// MONTECARLO [count [four files]] [markers:file]
struct Montecarlorequest {
  uint32_t count = 1;
  string haplofile, inherfile, ihaplofile, founderfile, markerfile;
};

// FOUNDERCOUNT [ordered] [file]
struct Foundercountrequest {
  bool ordered = false;
  string file;
};

// FORCEDXOVERS [file [familyfile]]
struct Forcedxoversrequest {
  string file, famfile;
};

// Bounds of the SIMULATE line's numbers.
const double MAXSIMULATIONFILES = 10000;  // npre
const double MAXREPLICATES = 100000;      // rep
const double MININTERFERENCE = 0.01;      // each interf value

// The settings of the SIMULATE line.
struct Simulationsettings {
  double dloc = -1;  // centimorgans; negative: no disease locus
  uint32_t npre = 1;
  uint32_t rep = 1;
  double err = 0;
  double yield = 1;
  double het = 0;
  bool perfectdata = false;
  double interf[2] = {1, 1};  // male, female
};

// PROBFILENAME point describe file
struct Probfilerequest {
  string pointtype, describe, file;
};

// NULLFILENAME describe file
struct Nullfilerequest {
  string describe, file;
};

// Each is called by its line's handler after the line's own checks.
void createmodel(const Modelrequest& r);
void createpairwiseibd(const Pairwiseibdrequest& r);
void createcrossover(const Crossoverrequest& r);
void createhaplotype(const Haplotyperequest& r);
void createmontecarlo(const Montecarlorequest& r);
void createfoundercount(const Foundercountrequest& r);
void createforcedxovers(const Forcedxoversrequest& r);
// The run's one simulation, owned by the options.
class Simulation;
Simulation* createsimulation(const Simulationsettings& s);
// The name of the simulation's i-th pedigree file.
string simulatedfilename(const Simulation& s, const string& prefile, unsigned long i);
void setprobfilename(const Probfilerequest& r);
void setnullfilename(const Nullfilerequest& r);

// Called after the last line of the options file.
void createentropy(const string& pointtype);  // information content per point type
size_t registeredanalyses();
// Some MODEL line asked for an association analysis.
bool associationrequested();
// Whether an analysis computes exact p-values when NPLEXACTP or LODEXACTP is on.
bool exactpvaluesasked();
void setdistributionnames(bool read, bool write);
bool distributionprobfilesexist();
void printprobfileswritten();

#endif
