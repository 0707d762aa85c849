#ifndef MORVANE_OPTIONS_OPTIONS_H
#define MORVANE_OPTIONS_OPTIONS_H

// The whole run configuration: one object, reached through the global
// `options`, built from the options file and read directly by every
// subsystem. Members are named after the keywords that set them.

#include <cstdint>
#include <string>
#include <vector>

#include "pedigree/files.h"

using std::string;

class Simulation;

// One node of the CHROMOSOMES list.
struct Chromosomename {
  string name;
  bool isall = false;  // the name is "all": every chromosome of the chromosome file
  Chromosomename* next = nullptr;
};

class Options {
 public:
  // Every member with its default; reads nothing.
  Options();
  // Reads and checks the options file; returns only when it was accepted.
  explicit Options(const string& name);

  std::vector<string> prefile;
  std::vector<string> datfile;
  Infile stepfile;
  Outfile uninformative;
  Outfile allowinconsistent;
  Outfile rfile;
  Outfile lfile;
  Outfile qfile;
  Outfile pfile;
  Outfile calclikelihood;
  Outfile deltabounds;
  uint32_t checkcondition = 35;
  Infile genotypefile;
  Infile mapfile;
  Infile freqfile;
  Infile affectionfile;
  Infile chromosomefile;
  Chromosomename* chromosomes = nullptr;
  double controlprior = 2.0;
  bool addendmarkers = true;
  Infile oldfreqfile;
  Infile traitfile;
  bool printpairscores = false;
  uint32_t steps = 2;
  uint32_t maxunloop = 0;  // 0 until read: becomes 4
  uint32_t maxlocusforoutput = 3;
  double maxsteplength = 0.0;
  bool readprobfiles = false;
  bool writeprobfiles = false;
  bool calcinheritance = false;
  bool multipoint = false;
  bool dpt = false;
  bool crossoverrate = false;
  bool haplotype = false;
  bool forcedxovers = false;
  bool probfilesexist = false;
  bool foundercouples = true;
  bool nplexactp = false;
  bool lodexactp = false;
  bool entropy = false;
  bool sexspecific = false;
  bool nplpfile = false;
  bool sexlinked = false;
  bool markerdistzero = false;
  bool montecarlo = false;
  bool haplotypefixbits = false;
  bool hapasshaplotypes = false;
  bool compresshaplotypes = false;
  bool warnonmultiplemaxima = false;
  bool printoriginalalleles = false;
  bool pseudoautosomal = false;
  int famfiles = 0;  // 0 not given, 1 always, 2 never
  bool faminfo = false;
  int missingallele = -999999;
  string originalallelemissing;
  int originalallelenumber = 0;
  uint32_t xoverrateprecision = 3;
  uint32_t famidwidth = 0;
  uint32_t personidwidth = 0;
  unsigned short seed[3] = {0, 0, 0};  // state of the one random stream
  bool allownegativevc = false;
  bool nosplitting = false;
  int unit = 2;  // 0 centimorgans, 1 recombination fractions, 2 from the data
  Simulation* simulation = nullptr;
  string swapdirname;
  bool swaplqhat = false;
  string inherdistfolder = "inhervecs";
  uint64_t maxmemory = 0;  // megabytes as read; bytes after the checks
  bool memorycheck = false;
  std::vector<string> unknownchromosomemarkers;
  bool qtl = false;
};

extern Options* options;

#endif
