#ifndef MORVANE_OPTIONS_OPTIONS_H
#define MORVANE_OPTIONS_OPTIONS_H

// The whole run configuration: one object, reached through the global
// `options`, built from the options file and read directly by every
// subsystem. Members are named after the keywords that set them.

#include <cstdint>
#include <istream>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "options/requests.h"
#include "options/runfiles.h"
#include "pedigree/files.h"

using std::string;

class Simulation;

// One node of the CHROMOSOMES list.
struct Chromosomename {
  string name;
  bool isall = false;  // the name is "all": every chromosome of the chromosome file
  Chromosomename* next = nullptr;
};

// Which input the run reads: LINKAGE-style pre and dat files, or the
// Vardun files beside one pedigree file.
enum class Inputstyle { none, linkage, vardun };

class Options {
 public:
  // Every member with its default; reads nothing.
  Options();
  // Reads and checks the options file; returns only when it was accepted.
  // Every fault ends the run with status 1.
  explicit Options(const string& name);
  // Frees the CHROMOSOMES list and the simulation settings.
  ~Options();

  // The lines of an open options file, up to its end.
  void read(std::istream& in);
  // After the last line: checks across lines, final values, run summary.
  void afterreading();
  // The clock seed of the random stream.
  void seedfromclock();
  // Several chromosomes (or "all") of Vardun input: each chromosome writes
  // its tables and files into a folder of its name.
  bool chromosomefolders() const;
  // Refuses, on the line that names it, an output that would land on an
  // input of the run or on another output: every output of the options
  // file and, with Vardun input, the pre, dat, map and control.frq each
  // chromosome gets, written into each of the folders ("" for the working
  // folder, else the chromosome names). Names are compared by the file
  // they reach (Landing), and the log, written in place, also by every
  // other name of an existing file. Without folders only the inputs and
  // the log.
  void checkrunfiles(const std::vector<string>& folders) const;
  // Keeps the held log off the same files before they are checked: the
  // chromosomes, and so the folders, of "all" are known before the inputs
  // have all been read.
  void watchrunfiles(const std::vector<string>& folders) const;
  // Whether the output is written, as far as lines after its own decide.
  bool outputwritten(const Outputname& o) const;

  // The options file being read; empty when read from a stream.
  string optionsfile;

  // Line handlers, each given the line positioned after its keyword and the
  // white space behind it.
  void unitline(std::istream& line);
  void seedline(std::istream& line);
  void inherdistfolderline(std::istream& line);
  void swapdirnameline(std::istream& line);
  void prefileline(std::istream& line);
  void datfileline(std::istream& line);
  void nullfileline(std::istream& line);
  void probfileline(std::istream& line);
  void chromosomesline(std::istream& line);
  void famfilesline(std::istream& line);
  void printoriginalallelesline(std::istream& line);
  void uninformativeline(std::istream& line);
  void allowinconsistentline(std::istream& line);
  void modelline(std::istream& line);
  void pairwiseibdline(std::istream& line);
  void xoverline(std::istream& line);
  void haplotypeline(std::istream& line);
  void montecarloline(std::istream& line);
  void foundercountline(std::istream& line);
  void forcedxoversline(std::istream& line);
  void simulateline(std::istream& line);

  // The checking halves of the analysis lines: every check of the line and
  // the flags it sets, without creating anything.
  Modelrequest parsemodel(std::istream& line);
  Pairwiseibdrequest parsepairwiseibd(std::istream& line);
  Crossoverrequest parsecrossover(std::istream& line);
  Haplotyperequest parsehaplotype(std::istream& line);
  Montecarlorequest parsemontecarlo(std::istream& line);
  Foundercountrequest parsefoundercount(std::istream& line);
  Forcedxoversrequest parseforcedxovers(std::istream& line);
  Simulationsettings parsesimulate(std::istream& line);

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
  // Whether a family table is written: one named on its line unless FAMFILES
  // is off, one by its default name only with FAMFILES on.
  bool famtablewanted(bool named) const { return famfiles == 1 || (famfiles == 0 && named); }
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
  uint64_t maxmemory = 0;  // megabytes as read; bytes after reading, exact above 4 GB
  bool memorycheck = false;
  std::vector<string> unknownchromosomemarkers;
  bool qtl = false;

  // Decided once after the last line; every input reader branches on it.
  Inputstyle inputstyle = Inputstyle::none;
  // The SIMULATE line's settings; set exactly when the run simulates.
  Simulationsettings* simulationsettings = nullptr;

 private:
  // The last line of every keyword read, for checks after reading that
  // concern one line.
  std::unordered_map<string, int> keywordlines;
  // The last line of any of the keywords; the current line when none was read.
  int lineof(std::initializer_list<const char*> keywords) const;
  void filenamesline(std::istream& line, std::vector<string>& names, const string& keyword);
  void outputfileline(std::istream& line, Outfile& file, const string& defaultname,
                      const string& description);
  void summary() const;
  // The output names read: absolute ones and those leading out of the
  // folder refused with chromosome folders (each chromosome's output would
  // replace the one before), without them those with a folder part checked
  // now, and every output against the run's other files (checkrunfiles).
  // With folders, where each is written is checked before the first
  // chromosome (Control::checkchromosomes).
  void checkoutputnames() const;
  // The files of checkrunfiles, in its order.
  std::vector<Runfile> runfiles(const std::vector<string>& folders) const;
};

extern Options* options;

#endif
