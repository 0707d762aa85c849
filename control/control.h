#ifndef MORVANE_CONTROL_CONTROL_H
#define MORVANE_CONTROL_CONTROL_H

// The run driver. One object, the global `control`, built after the options
// file: its constructor reads the trait value file and all pedigree and
// genotype input; probs() runs the chromosome loop. A Control is also the
// genetic map of the chromosome being analysed.
//
// Every fault in the input ends the run through the message functions with
// status 1.

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pedigree/family.h"
#include "control/genotypes.h"
#include "pedigree/basic.h"
#include "pedigree/files.h"
#include "pedigree/map.h"
#include "pedigree/matrix.h"

using std::string;

class Family;
class Probability;

typedef Matrix<double, double*> Rowstore;

// Number of 1 bits of every index below the largest vector count of the
// current chromosome; rebuilt by Control::findnums when that count changes.
extern unsigned char* wt;

// The input kind of the run, as the options reader decided it
// (Options::inputstyle).
bool linkagestyle();
bool vardunstyle();

// Stops the run unless it can end in a result: an analysis, or the
// CALCLIKELIHOOD file. Called once the input is read and the memory plan
// made, so that "-m" and "Nothing to be done" end as they always do.
void requireresult();

// "" below 2, else "s".
string plurals(long n);

// The storage plan of a chromosome for its per-marker rows.
struct Memoryplan {
  int plan = 0;             // 1 to 4; 0 when none is needed or none fits
  double need = 0;          // doubles per inheritance vector the plan needs
  double fixed = 0;         // bytes needed besides, whatever the plan
  // Bytes held besides fixed once the row stores are freed after the last
  // family (score buffers, the analyses' tables while they are written).
  double after = 0;
  unsigned long qsize = 0;  // buffer capacities in doubles
  unsigned long lqsize = 0;
  unsigned long lqhatsize = 0;
};

// Chooses the first plan whose need fits maxmemory bytes, for largest
// vector count v, m markers and calculators needing s arrays of v doubles.
// h and f: HAPLOTYPE and FORCEDXOVERS requested. extra: doubles per vector
// held beside the row stores and the calculators (the engine's and the
// driver's own vectors); fixed: bytes held whatever the plan (the
// distributions' stores); after: bytes held besides fixed once the stores
// are freed (Memoryplan::after). When none fits, plan is 0 and need holds
// the need of the last plan.
Memoryplan choosememoryplan(unsigned long v, unsigned long m, double s, uint64_t maxmemory,
                            bool multipoint, bool h, bool f, double extra = 0, double fixed = 0,
                            double after = 0);
// Bytes a plan needs for vector count v at its peak: max(v * need * 8,
// after) + fixed.
double planbytes(const Memoryplan& p, unsigned long v);
// The announcement of a chosen plan, e.g. "Keeping all calculations in
// memory (~1Mb)".
string memoryplanmessage(const Memoryplan& p, unsigned long v);

class Control : public Map {
 public:
  Family* families;           // working families of the current chromosome; owned
  Family* readfamilies;       // families as read, in input order; owned
  // No chromosome after this one copies the read families again:
  // setupfamilies frees each once it has its working copy.
  bool lastcopy = false;
  unsigned long nfamilies;    // working families
  int maxbits;                // largest bit count of a working family; -1 before counting
  unsigned long maxnumiv;     // largest vector count of a working family
  // TRAITFILE values by person name (no family part).
  std::unordered_map<string, double> traitvalues;
  Nameuse traitnames;  // trait-file names seen, per family
  // Vardun input by name; filled once by inputvardun.
  Key2Class<Chromosome> chromosometable;
  Key2Class<PN> pntable;
  Key2Class<Marker> markertable;
  // The chromosome of the current map (Vardun input); empty before the
  // first.
  string chromosomename;

  // Reads the trait value file and all input.
  Control();
  // An empty map and no families; reads nothing. For callers that feed the
  // readers themselves.
  struct Noinput {};
  explicit Control(Noinput);
  ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // Every chromosome, every family, every analysis.
  void probs();
  // One chromosome on the current map: working families, memory plan, the
  // family loop, the analyses' tables. Ends the run with status 0 ("Nothing
  // to be done") when no family is left.
  void analyzechromosome();
  // SIMULATE: every family simulated and written instead of analysed.
  void simulatechromosome();
  // Bit counts, widths of the name columns, wt and the family summary.
  void findnums();
  // Working copies of the read families, set up and split; with lastcopy
  // the read families are gone afterwards.
  void setupfamilies();
  // Score storage of the calculators in arrays of maxnumiv doubles.
  double countvecsneeded();

  // Left pass of one family: single-marker rows, left-conditioned rows and
  // the family log-likelihood. Returns 0 when a multipoint pass found no
  // informative marker, else 1. lq and lqhat are null without multipoint.
  int fromleft(Family* family, Probability& engine, Rowstore* q, Rowstore* lq, Rowstore* lqhat,
               double* work);
  // Right pass: posteriors, Monte Carlo, haplotype and forced-crossover rows.
  void fromright(Probability& engine, Rowstore* q, Rowstore* lq, Family* family);

  // Trait value file: pairs of person name and finite number.
  void readtraitvalues(std::istream& in);

  // LINKAGE-style input: every PREFILE/DATFILE pair, in order.
  void inputld();
  // Opens and reads one locus data file. Population 0 sets the map, the
  // sex flags, the trait and the marker order; later populations add their
  // allele frequencies as frequency set `population`.
  void getdat(Infile& file, std::vector<unsigned long>& markerorder, unsigned long& nused,
              unsigned long& nfilemarkers, unsigned long population);
  void readdat(std::istream& in, std::vector<unsigned long>& markerorder, unsigned long& nused,
               unsigned long& nfilemarkers, unsigned long population);
  // Opens and reads one pedigree file; its families are appended to
  // readfamilies. markerorder: map position -> file marker number (from 1).
  void getpre(Infile& file, const std::vector<unsigned long>& markerorder, unsigned long nused,
              unsigned long nfilemarkers, unsigned long population);
  void readpre(std::istream& in, const std::vector<unsigned long>& markerorder,
               unsigned long nused, unsigned long nfilemarkers, unsigned long population);
  // Vardun input: the six files, then the pedigree file without genotype
  // columns.
  void inputvardun();
  // Makes the chromosome of that name the current map: allele numbering and
  // weights of its markers, "control.frq" and "map", the sex-linked flag,
  // the liability classes and every genotyped person's genotypes. With
  // several chromosomes (or "all") its files go into a folder of its name.
  void initializechromosome(const string& name);
  // What the chromosome loop needs of every chromosome it will analyse,
  // checked before the first: each is in the chromosome file and has a
  // marker for the map, and with folders (several chromosomes or "all")
  // each name can name a folder that takes its files, the output names of
  // the options file included. Stops the run at the first fault.
  void checkchromosomes(const std::vector<string>& names, bool folders);
  // The chromosomes to analyse, in order: those of CHROMOSOMES, or with
  // "all" every one of the chromosome file.
  std::vector<string> chromosomenames() const;
  // Map position of file marker m, or -1 as unsigned long.
  static unsigned long markerused(unsigned long m, const std::vector<unsigned long>& markerorder,
                                  unsigned long nused);

  // Markers kept outside the map (Vardun input's unplaced markers), for the
  // marker positioning analysis: the weights by allele number of the named
  // one, not normalised (a new array, the caller's), and its index in the
  // persons' genotype arrays, nmarkers + its place among them. Any other
  // name stops the run with a message.
  void getmarkerallelefreq(const string& name, double*& freqs);
  unsigned long getmarkerindex(const string& name);

 private:
  // Per-chromosome vectors of maxnumiv doubles besides the row stores: the
  // posterior of the right pass and the thresholded copy of a marker row
  // for the forced-crossover distributions.
  Largearray<double> posterior;
  Largearray<double> forcedrow;

  // Appends to readfamilies; previous: the family appended last by the
  // caller, or null to find the tail.
  void appendfamily(Family* f, Family* previous);
  void completefamily(Family* f, std::vector<string>& fathers, std::vector<string>& mothers);
};

extern Control* control;

#endif
