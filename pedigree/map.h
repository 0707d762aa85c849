#ifndef MORVANE_PEDIGREE_MAP_H
#define MORVANE_PEDIGREE_MAP_H

// The genetic map of the chromosome being analysed: markers with names,
// allele counts and allele frequencies (one set per input file pair), the
// recombination fractions between adjacent markers, marker positions in
// centimorgans (Haldane), and the analysis positions of the multipoint
// passes. Three maps side by side: 0 sex-averaged, 1 male, 2 female; with
// SEXSPECIFIC off only map 0 matters.

#include <string>
#include <vector>

#include "pedigree/files.h"

using std::string;

// Haldane: the recombination fraction of cm centimorgans (either sign).
double haldane(double cm);

// Bytes per analysis position of the map and the engine, as the memory plan
// counts them.
const double POSITIONBYTES = 48;

class Map {
 public:
  unsigned long npos;      // analysis positions
  unsigned long nmarkers;
  std::vector<unsigned long> nalleles;  // per marker
  // freq[s][m][a]: normalised frequency of allele a+1 of marker m in set s;
  // an empty entry has not been filled.
  std::vector<std::vector<std::vector<double>>> freq;
  // Per marker, the input's own allele numbers of alleles 1..n (Vardun input).
  std::vector<std::vector<int>> origalleles;
  // theta[k][i]: recombination fraction between markers i and i+1 in map k;
  // the last entry belongs to no interval.
  std::vector<double> theta[3];
  std::vector<double> position[3];   // analysis positions (cM); first npos used
  std::vector<double> markerpos[3];  // marker positions (cM); first marker at 0
  std::vector<string> markername;
  // Per analysis position: the marker at it or nearest to its left.
  std::vector<int> leftmarker;
  std::vector<bool> markerstep;  // per marker: a requested analysis position
  std::vector<bool> between;     // per position: strictly between markers
  unsigned long nmaps;  // 1, or 3 with SEXSPECIFIC
  int unit;             // input distances: 0 cM, 1 recombination fraction, 2 decide

  Map();
  ~Map();

  // Empties every list; unit from the UNIT option; nmaps unchanged.
  void start();
  // Releases the frequency sets and empties the per-marker and per-position
  // lists; npos, nmarkers and origalleles stay.
  void deallocate();
  void reset();
  // nmarkers = n, per-marker lists sized to n.
  void init(unsigned long n);
  // Position lists of all three maps sized to n. Positions that MAXMEMORY
  // cannot hold are refused before they are made (the memory plan's
  // message).
  void allocate(unsigned long n);
  // Allele count, name and frequency set 0 of marker m (< nmarkers).
  void addmarker(unsigned long m, unsigned long n, const double* f, const string& name);
  // Stores the n frequencies f, normalised, as set s of marker m. Refuses
  // negative or infinite frequencies and a sum that is not positive.
  void addpopulationfreq(unsigned long m, unsigned long s, unsigned long n, const double* f);
  // The nmarkers-1 distances d (in the unit of `unit`) as map k; builds its
  // marker positions and, after map 0 or 2, the analysis positions.
  // Refuses a recombination fraction outside [0, 0.5).
  void adddist(const double* d, int k);
  // Allele number (from 1) of marker m drawn from set 0 with one runif().
  unsigned long randomallele(unsigned long m) const;

  // Analysis positions by MAXSTEPLENGTH, else STEPFILE, else STEPS.
  void createpos();
  void maxsteplength();
  void fixedstep();
  void readstepfile(Infile& f);
  // The parse of an open step file named name, and the positions it gives.
  void readsteps(std::istream& f, const string& name);

 private:
  // Fills positions p.. of every map for interval j with k inner positions;
  // returns the next position index.
  unsigned long fillinterval(unsigned long p, unsigned long j, unsigned long k);
  void lastmarker(unsigned long p);
  void markerposition(unsigned long p, unsigned long i);
};

#endif
