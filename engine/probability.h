#ifndef MORVANE_ENGINE_PROBABILITY_H
#define MORVANE_ENGINE_PROBABILITY_H

// The inheritance-vector engine of one family. An inheritance vector is an
// index below numiv = 2^bits with one bit per modelled meiosis: 0 means the
// child received the parent's paternal allele, 1 the maternal one. Meioses
// fixed by the symmetries of founders and founder couples have no bit. The
// engine assigns the bits (the layout every consumer of inheritance vectors
// relies on), computes each marker's single-locus vector from the
// founder-allele graph, moves vectors along the map in the Walsh-Hadamard
// domain, and combines left and right vectors into the posterior vector of
// every analysis position.
//
// The run driver builds one engine per family (exactly one exists at a
// time), runs the left pass (fromhere per marker, findlq from informative
// marker to informative marker), then ignoreuninformative and findp from
// the last position to the first, then deletefoundergraph, and destroys it.
// The engine owns none of the row stores, the work vector, the family or
// the map; it owns its per-marker and per-position arrays and its scratch.
// Deleted-point and crossover data leave through `handover`.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/singlelocus.h"
#include "engine/transition.h"
#include "pedigree/family.h"
#include "pedigree/map.h"
#include "pedigree/matrix.h"
#include "pedigree/vecutil.h"

using std::string;

typedef Matrix<double, double*> Rowstore;

class Options;
// final: nothing derives from it and the row stores cannot delete it
// through Rowsource, so its destructor need not be virtual.
class Probability final : public Rowsource {
 public:
  Rowstore* q;      // single-locus vector of each marker
  Rowstore* lq;     // left-conditioned vector of each marker
  Rowstore* lqhat;  // transform of each lq row
  double* work;     // right vector of the right pass, in the transform domain between steps
  std::vector<double> scale;            // per marker: running scale of the left pass (Monte Carlo)
  std::vector<double> lqfactor;         // per marker: the factor the left pass's renormalisation put on its lq row
  std::vector<bool> informative;        // per marker, set by fromhere
  uint32_t numiv;
  uint32_t bits;
  std::vector<int> leftinformative;     // per position: informative marker at or left of it, -1 none
  std::vector<int> rightinformative;    // per position: informative marker right of it, -1 none
  std::vector<double> theta;            // per interval (male with SEXSPECIFIC); filled by the driver
  std::vector<double> thetaf;           // per interval, female (SEXSPECIFIC)
  double power[64];                     // (1 - 2 theta)^k of the current step
  double powerf[64];
  std::vector<uint8_t> weight;          // transition exponent per transform index
  std::vector<uint8_t> weightf;         // female exponent (SEXSPECIFIC only)
  Weightblocks weightblocks;            // weight's blocks that share their exponents (not SEXSPECIFIC)
  Family* family;
  Map* map;
  bool tracing;  // the engine writes the QFILE

  // The founder-allele graph of the current family; null when none.
  static Graph* graph;
  // Paces the renormalisation of the running vectors over the families of
  // a chromosome; every chromosome starts it at CHECKCOUNTSTART.
  static constexpr int CHECKCOUNTSTART = 10;
  static int checkcount;
  // The engine of the current family (the last one built and not yet
  // destroyed); the marker-likelihood calculator scores with it.
  static Probability* current;

  // Assigns the family's bits, builds the transition weights and the
  // founder-allele graph, and opens the QFILE when it is named and trace is
  // set (not for an engine that only hands out the family's bits). lq,
  // lqhat and work may be null when no multipoint pass is made. Stops the
  // run for PSEUDOAUTOSOMAL with a founder couple (checkpseudoautosomal).
  Probability(Rowstore* q, Rowstore* lq, Rowstore* lqhat, double* work, Family* family, Map* map,
              bool trace = true);
  // Also deletes the founder-allele graph when the driver has not.
  ~Probability();
  Probability(const Probability&) = delete;
  Probability& operator=(const Probability&) = delete;

  // ---- bits and transition weights ----
  void createmasks();
  void addbit(uint32_t& counter, uint32_t& bit, uint32_t& mask);
  void createweight();
  // Nearest informative markers of every position, from `informative`.
  void ignoreuninformative();

  // ---- single-locus vectors ----
  void createfoundergraph();
  void deletefoundergraph();
  // The marker's single-locus vector into p (numiv values, sum 1), then its
  // classification; returns the marker's likelihood times numiv (the left
  // pass divides by numiv). A marker with inconsistent genotypes allowed by
  // ALLOWINCONSISTENT gets a uniform vector and returns numiv: it drops out
  // of the family's likelihood as it drops out of the analysis.
  double fromhere(unsigned long marker, double* p) override;
  // Single-locus vector with the given allele frequencies; returns the sum
  // over all vectors of the probability of the genotypes, times the
  // homozygous founders' factors. No classification.
  double fromhere(unsigned long marker, double* p, const double* freq, Family* family);
  // Classifies p, the vector just computed for the marker: not flat sets
  // the informative bit; flat marks the marker uninformative; all zero is
  // an inconsistency. Returns whether p is not flat.
  bool checkq(unsigned long marker, double* p);
  // checkq's classification of p from its flags: some value differs from
  // p[0], some value is not 0.
  bool classify(unsigned long marker, double* p, bool differs, bool nonzero);
  void markuninformative(unsigned long marker);

  // ---- transitions (transform domain; out may be in, with or without
  // founder couples) ----
  void Ttrans(double* out, const double* in, double theta, double thetam, double thetaf);
  void calculatefctrans(double* out, const double* in, double theta);
  // out = fft(Ttrans(in)): the step fused with the transform where it is
  // diagonal.
  void Tfft(double* out, const double* in, double theta, double thetam, double thetaf);

  // ---- left and right passes ----
  // One left step from informative marker index (prev: its lqhat row) to
  // marker idx: values = lq row of idx, out = its transform, r = q row of
  // idx. prev and out may be one buffer. loglik takes the logs of the
  // renormalisations; the family's log-likelihood is then: over every
  // marker log(fromhere) - log(numiv), after every step nfoundercouples *
  // log(1 - theta[index]), and at the end log of the sum of the last
  // informative marker's lq row.
  void findlq(double* prev, double* out, double* values, double* r, unsigned long index, unsigned long idx,
              double& loglik);
  void mrktopos(double* p, const double* q, unsigned long marker, unsigned long pos);
  // The posterior vector at position pos into values (sum 1), from the last
  // position to the first; hands over "dpt" and "rpt". values is only
  // written, never read, so it may be a row store's buffer: a one-row
  // store's claim on it is dropped. At an uninformative marker that is not
  // a requested position values is left as it is. With factor, the final
  // scaling may be left to the caller: values is then left to be multiplied
  // by *factor (1 when findp scaled it itself, as it does whenever a trace
  // file reads it).
  void findp(unsigned long pos, double* values, double* factor = nullptr);
  // Stands for a right pass whose results nobody reads: advances the
  // renormalisation count as the pass's checks would, so that every later
  // family renormalises at the same steps.
  void skipright();
  void finddpt(unsigned long pos, double* p);
  void startright(int marker);
  // lq row `row` into p as the left pass made it, bit for bit, from the
  // previous informative marker's transform and the row's own q row: a row
  // back-transformed from its own transform differs from the stored one by
  // rounding residues (some below 0, where the marker's data leave exact
  // zeros), and the posteriors must not depend on which memory plan kept
  // the row.
  void lqfromlqhat(int row, double* p) override;
  // Renormalises v every CHECKCONDITION calls over the run. "lq" rescales
  // scale[index]; loglik, when given, takes the log of the factor removed.
  // transformed: v is a transform, whose total is its coefficient 0.
  // Returns the factor applied, 1 when none.
  double check(const string& name, int index, double* v, double* loglik = nullptr, bool transformed = false);
  // One trace-file vector: "index<TAB>k<TAB>value" lines, values in
  // scientific notation with 12 decimals, normalised in the output (not in
  // v) unless MONTECARLO.
  void outputvec(std::ostream& os, int index, const double* v, unsigned long n);

 private:
  std::vector<double> scratch;            // intermediate vectors of findp and finddpt
  std::vector<bool> inconsistentwritten;  // per marker: ALLOWINCONSISTENT line written
  std::vector<Couplemasks> couples;       // the founder couples as kernel arguments
  std::vector<Relevant> relevant;         // fromhere's persons of the current marker
  bool qdiffers = false, qnonzero = false;  // flags of the last vector fromhere normalised

  void findq(std::vector<Relevant>& list, size_t at, double* p, uint32_t v);
  // Leaf of findq: product over the graph's nodes.
  double leafvalue() const;
  // lq row `row` for the right pass; never read through a one-row buffer
  // that may hold something else: an in-memory slot that is not `avoid`,
  // else the row rebuilt into the scratch vector.
  const double* lqrow(int row, const double* avoid);
  // Drops a one-row store's claim on its buffer after p was written there.
  void released(Rowstore* store, const double* p);
  // A trace-file vector when the file is open and good and index is within
  // MAXLOCUSFOROUTPUT; a failed write ends the run.
  void trace(Outfile& file, unsigned long index, const double* v);
  // Builds the power tables of one step; whether it is diagonal.
  bool preparestep(double theta, double thetam, double thetaf);
};

// Appends line to an output file of the engine, which the run driver has
// opened; a write that fails ends the run rather than losing the line.
void writeline(Outfile& f, const string& line);

// Stops the run when PSEUDOAUTOSOMAL is combined with founder couples: the
// spouse exchange that founder couples fold into one vector does not keep
// the sex-linked null distribution. For the options reader's cross-checks;
// the engine repeats it for every family that has a founder couple.
void checkpseudoautosomal(const Options& o);

// work := numiv times the pseudo-autosomal null distribution of the family,
// moved from the start of the chromosome to marker i.
template <class Engine>
void pseudoautosomalnull(Family* family, Engine& engine, const Map& map, unsigned long i,
                         double* work) {
  family->pseudonull(work);
  fft(work, work, family->numiv, family->bits);
  engine.Ttrans(work, work, haldane(map.markerpos[0][i]), haldane(map.markerpos[1][i]),
                haldane(map.markerpos[2][i]));
  fft(work, work, family->numiv, family->bits);
}

#endif
