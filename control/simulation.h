#ifndef MORVANE_CONTROL_SIMULATION_H
#define MORVANE_CONTROL_SIMULATION_H

// Genotype simulation (SIMULATE): instead of analysing, every family gets
// new marker genotypes drawn on its pedigree and written, replicate after
// replicate, into LINKAGE-style pedigree files prefile + "." + j. With a
// disease locus the family's inheritance vector there is drawn given its
// phenotypes under the trait model; crossovers continue the meioses to both
// sides by a renewal process with gamma-mixture distances (interference),
// on the male and the female map. Founder alleles follow the allele
// frequencies; typing is thinned by the yield and disturbed by the error
// rate. Every draw comes from the one random stream, so a fixed SEED
// repeats the files.
//
// The files are written under hidden temporary names from the first family
// on and get their names only when the run completes (finish), so a run
// that stops leaves the files of an earlier run as they were. Their text is
// held in memory and appended to them one file at a time whenever the held
// total passes a bound, and at the end: an open stream per file would make
// each close walk the C library's list of every open one.

#include <memory>
#include <string>
#include <vector>

#include "options/requests.h"
#include "pedigree/family.h"
#include "pedigree/files.h"
#include "pedigree/map.h"

class Trait;

class Simulation {
 public:
  double dloc;  // centimorgans on the sex-averaged map; negative: no disease locus
  unsigned long npre, rep;
  double err, yield, het;
  bool perfectdata;
  Trait* trait = nullptr;  // set from the locus data file's trait when simulating
  double interf[2];        // male, female
  Family* family = nullptr;
  // Per vector of the current family: running sums of the trait weights
  // (numiv doubles, resized per family).
  std::vector<double> traitprob;
  bool firstcall = true;
  // Per nonfounder in family order: strand state (0 the parent's paternal
  // allele, 1 the maternal one) of the paternal and the maternal meiosis.
  std::vector<int> patstate, matstate;

  explicit Simulation(const Simulationsettings& s);
  // Files not finished are removed: they lack what was held.
  ~Simulation();

  // Simulates family f: every replicate into every file's text, which is
  // written out whenever the held total passes its bound. The family's
  // engine (Probability) must have assigned its meiosis bits.
  void simulate(Family* f, const Map& map);
  void setfoundergenotypes(const Map& map);
  void simulatefromdiseaselocus(const Map& map, uint32_t v);
  void simulateicd(const Map& map, long m, std::vector<double>& pat, std::vector<double>& mat, int direction);
  void simulatemarker(const Map& map, unsigned long m);
  void inittrans(uint32_t v);
  // Crossovers d before and g after x: left = x - d, right = x + g.
  static void initicd(double x, double f, double& left, double& right);

  // The i-th output file's name: prefile + "." + i, zero-padded to the
  // digits of npre.
  string filename(const string& prefile, unsigned long i) const;

  // With perfectdata: the largest allele number the founders of these
  // families get (two per founder, one per X-linked male founder), and a
  // warning naming the markers whose locus data give fewer alleles, so
  // that the files cannot be read back with them.
  unsigned long perfectdataalleles(Family* families) const;
  void warnalleles(Family* families, const Map& map) const;
  // Before the first family: a folder that takes no output file stops the
  // run there, naming it and the reason; then the files are made.
  void start();
  // The bound on the text held, in bytes, and the most held at once since
  // the files were made.
  uint64_t heldbound() const { return holdbound; }
  uint64_t peakheld() const { return mostheld; }
  // Every output file written whole, then every one given its name; a failed write
  // stops the run and leaves the files of that name as they were. Called
  // by the run driver when the run completes.
  void finish();

 private:
  std::vector<Person*> persons;     // family order
  std::vector<Person*> nonfounders;
  std::vector<int> parent[2];       // per person: index of father, mother; -1 founder
  std::vector<int> patallele, matallele;  // per person: alleles at the current marker
  std::vector<std::unique_ptr<Outfile>> files;  // the npre files, from the first family on
  std::vector<string> texts;                    // per file: what is not yet written to it
  std::vector<unsigned long> pending;           // the files whose text is not empty
  uint64_t held = 0;                            // their total
  // Past it the texts are written: few writes with many families, and a
  // small part of MAXMEMORY.
  uint64_t holdbound = 0;
  uint64_t mostheld = 0;
  void openfiles();
  // Appends every held text to its file, each opened in turn.
  void writeheld();
  // The family's persons and parents in family order; the meiosis bits are
  // the engine's, so that a vector means what it means to the analyses.
  void collect();
  uint32_t drawvector();
  string block(unsigned long r) const;
};

#endif
