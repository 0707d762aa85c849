// Reading the options file: the line loop, the keyword look-up, the lines
// the reader handles itself, and the checks and summary after the last line.

#include "options/options.h"

#include "control/simulation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "engine/probability.h"
#include "options/table.h"
#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

Options* options = nullptr;

Options::Options() {}

Options::Options(const string& name) {
  seedfromclock();
  std::ifstream in(name);
  if (!in.is_open()) fatal("Cannot open optionsfile " + name);
  optionsfile = name;
  message("Using options file " + name);
  read(in);
  // A read error must not pass for the end of the file.
  if (in.bad()) fatal("Cannot read optionsfile " + name);
  afterreading();
}

Options::~Options() {
  while (chromosomes) {
    Chromosomename* next = chromosomes->next;
    delete chromosomes;
    chromosomes = next;
  }
  delete simulationsettings;
  delete simulation;
}

namespace {

// The clock seed and a one-number SEED line share this rule; the divisor
// 65535 (not 65536) keeps the streams of earlier runs reproducible.
void setseed(unsigned short seed[3], uint64_t n) {
  seed[0] = static_cast<unsigned short>(n >> 16);
  seed[1] = static_cast<unsigned short>(n % 65535);
  seed[2] = 0x330E;
}

typedef void (Options::*Linehandler)(std::istream&);

// The lines after the keyword tables, in look-up order.
const struct {
  const char* keyword;
  Linehandler handler;
} linehandlers[] = {
    {"unit", &Options::unitline},
    {"prefile", &Options::prefileline},
    {"datfile", &Options::datfileline},
    {"crossoverrate", &Options::xoverline},
    {"crossoverfile", &Options::xoverline},
    {"uninformative", &Options::uninformativeline},
    {"uninformativefile", &Options::uninformativeline},
    {"allowinconsistent", &Options::allowinconsistentline},
    {"model", &Options::modelline},
    {"nullfilename", &Options::nullfileline},
    {"probfilename", &Options::probfileline},
    {"simulate", &Options::simulateline},
    {"haplotype", &Options::haplotypeline},
    {"montecarlo", &Options::montecarloline},
    {"forcedxovers", &Options::forcedxoversline},
    {"inherdistfolder", &Options::inherdistfolderline},
    {"swapdirname", &Options::swapdirnameline},
    {"chromosomes", &Options::chromosomesline},
    {"printoriginalalleles", &Options::printoriginalallelesline},
    {"pairwiseibd", &Options::pairwiseibdline},
    {"famfiles", &Options::famfilesline},
    {"foundercount", &Options::foundercountline},
    {"seed", &Options::seedline},
};

}  // namespace

void Options::seedfromclock() { setseed(seed, static_cast<uint64_t>(std::time(nullptr))); }

void Options::read(std::istream& in) {
  Table<File*> filetable;
  filetable.add("genotypefile", &genotypefile);
  filetable.add("mapfile", &mapfile);
  filetable.add("chromosomefile", &chromosomefile);
  filetable.add("freqfile", &freqfile);
  filetable.add("affectionfile", &affectionfile);
  filetable.add("oldfreqfile", &oldfreqfile);
  filetable.add("traitfile", &traitfile);
  filetable.add("stepfile", &stepfile);
  filetable.add("lfile", &lfile);
  filetable.add("rfile", &rfile);
  filetable.add("qfile", &qfile);
  filetable.add("pfile", &pfile);
  filetable.add("calclikelihood", &calclikelihood);
  filetable.add("deltabounds", &deltabounds);

  Table<Unsignedmember> unsignedtable;
  unsignedtable.add("steps", &steps);
  unsignedtable.add("maxlocusforoutput", &maxlocusforoutput);
  unsignedtable.add("maxmemory", &maxmemory);
  unsignedtable.add("maxunloop", &maxunloop);
  unsignedtable.add("checkcondition", &checkcondition);
  // The crossover tables print rates with at most 9 decimals.
  unsignedtable.add("xoverrateprecision", Unsignedmember(&xoverrateprecision, 9));

  Table<Doublemember> doubletable;
  doubletable.add("maxsteplength", Doublemember(&maxsteplength, DBL_MAX));
  // The Vardun allele weights of a marker are summed: with a larger prior
  // the sum overflows and no allele would have a frequency.
  doubletable.add("controlprior", Doublemember(&controlprior, 1e300));

  Table<bool*> booltable;
  booltable.add("readprobfiles", &readprobfiles);
  booltable.add("writeprobfiles", &writeprobfiles);
  booltable.add("foundercouples", &foundercouples);
  booltable.add("nplexactp", &nplexactp);
  booltable.add("lodexactp", &lodexactp);
  booltable.add("entropy", &entropy);
  booltable.add("nplpfile", &nplpfile);
  booltable.add("markerdistzero", &markerdistzero);
  booltable.add("sexspecific", &sexspecific);
  booltable.add("warnonmultiplemaxima", &warnonmultiplemaxima);
  booltable.add("haplotypefixbits", &haplotypefixbits);
  booltable.add("hapasshaplotypes", &hapasshaplotypes);
  booltable.add("compresshaplotypes", &compresshaplotypes);
  booltable.add("addendmarkers", &addendmarkers);
  booltable.add("printpairscores", &printpairscores);
  booltable.add("pseudoautosomal", &pseudoautosomal);
  booltable.add("allownegativevc", &allownegativevc);
  booltable.add("nosplitting", &nosplitting);
  booltable.add("faminfo", &faminfo);

  // The end is tested before each line, so a final newline yields one more
  // (empty) counted line, whose number the checks after reading report.
  std::vector<string> lines;
  for (string text; in.good();) {
    std::getline(in, text);
    lines.push_back(text.substr(0, text.find('%')));
  }
  // Where an output name goes depends on a CHROMOSOMES line that may come
  // after it; without one of several chromosomes every name is checked on
  // its line.
  outputnames() = Outputnames();
  for (const string& text : lines) {
    std::istringstream line(text);
    if (lowercase(readword(line)) != "chromosomes") continue;
    const string first = readword(line);
    skipwhite(line);
    if (lowercase(first) == "all" || !atend(line)) outputnames().folders = true;
  }
  int linenumber = 0;
  for (const string& text : lines) {
    setoptlinenum(++linenumber);
    std::istringstream line(text);
    const string keyword = lowercase(readword(line));
    skipwhite(line);
    if (keyword.empty()) continue;
    keywordlines[keyword] = linenumber;

    if (auto e = filetable.find(keyword)) {
      filetable.get(e->target, keyword, line);
    } else if (auto e = unsignedtable.find(keyword)) {
      unsignedtable.get(e->target, keyword, line);
    } else if (auto e = doubletable.find(keyword)) {
      doubletable.get(e->target, keyword, line);
    } else if (auto e = booltable.find(keyword)) {
      booltable.get(e->target, keyword, line);
      // Either would have the Monte Carlo paths drawn and nothing written.
      const bool nooutput = e->target == &hapasshaplotypes || e->target == &compresshaplotypes;
      optassert(!nooutput || !*e->target,
                (e->target == &hapasshaplotypes ? "HAPASSHAPLOTYPES" : "COMPRESSHAPLOTYPES") +
                    string(" on is refused: COMPRESSHAPLOTYPES and HAPASSHAPLOTYPES define no "
                           "Monte Carlo output"));
    } else {
      Linehandler handler = nullptr;
      for (const auto& h : linehandlers)
        if (keyword == h.keyword) {
          handler = h.handler;
          break;
        }
      if (handler) {
        (this->*handler)(line);
      } else {
        optwarning("Unknown option");
        line.ignore(499);
      }
    }
    if (!atend(line)) optwarning("Extra characters at end of line");
  }
}

void Options::unitline(std::istream& line) {
  const string w = lowercase(readword(line));
  skipwhite(line);
  if (w == "centimorgan" || w == "centimorgans")
    unit = 0;
  else if (w == "recombination" || w == "recombinations")
    unit = 1;
  else
    optwarning("Illegal unit, using default");
}

void Options::seedline(std::istream& line) {
  bool negative;
  uint64_t n;
  const bool ok = readinteger(line, negative, n);
  skipwhite(line);
  if (!ok || (negative && n != 0) || n > UINT32_MAX) {
    optwarning("Illegal value of seed - using the clock seed");
    return;
  }
  if (atend(line)) {
    setseed(seed, n);
    return;
  }
  seed[0] = static_cast<unsigned short>(n & 0xFFFF);
  for (int i = 1; i < 3; i++) {
    uint64_t v;
    // A word that is no 16-bit number leaves its part of the seed as it was.
    if (readinteger(line, negative, v) && !(negative && v != 0) && v <= 0xFFFF)
      seed[i] = static_cast<unsigned short>(v);
    skipwhite(line);
  }
}

void Options::inherdistfolderline(std::istream& line) {
  const string w = readword(line);
  skipwhite(line);
  if (!w.empty()) inherdistfolder = w;
}

void Options::swapdirnameline(std::istream& line) {
  const string w = readword(line);
  skipwhite(line);
  if (!w.empty()) swapdirname = w;
}

bool Options::chromosomefolders() const {
  return inputstyle == Inputstyle::vardun && chromosomes && (chromosomes->next || chromosomes->isall);
}

int Options::lineof(std::initializer_list<const char*> keywords) const {
  int line = 0;
  for (const char* k : keywords) {
    auto it = keywordlines.find(k);
    if (it != keywordlines.end()) line = std::max(line, it->second);
  }
  return line ? line : optlinenum();
}

namespace {

// Checks after reading that concern one line report that line.
void warnonline(int line, const string& s) {
  const int last = optlinenum();
  setoptlinenum(line);
  optwarning(s);
  setoptlinenum(last);
}

void assertonline(int line, bool c, const string& s) {
  if (c) return;
  setoptlinenum(line);
  optassert(false, s);
}

}  // namespace

void Options::checkoutputnames() const {
  const bool folders = chromosomefolders();
  // The folders CHROMOSOMES names; with "all" they are known only from the
  // chromosome file, where each is checked again (Control::checkchromosomes).
  std::vector<string> named;
  if (folders && !chromosomes->isall)
    for (const Chromosomename* c = chromosomes; c; c = c->next) named.push_back(c->name);
  for (const Outputname& o : outputnames().names) {
    if (folders) {
      refuseleaving("", o);
      for (const string& folder : named) refuseleaving(folder, o);
    } else if (o.deferred && outputwritten(o)) {
      Outfile file(o.name);
      assertonline(o.line, file.fileok(), "Cannot open " + o.what + " " + o.name);
    }
  }
  // With "all" the chromosomes are known only from the chromosome file:
  // till then the inputs and the log are checked.
  checkrunfiles(folders ? named : std::vector<string>{""});
}

void Options::afterreading() {
  if (readprobfiles) fatal("The readprobfiles feature has been temporarily turned off");
  if (entropy) {
    if (multipoint) createentropy("mpt");
    // Deleted-point analyses read their information column from a "dpt"
    // information content, which must collect from the first family on.
    if (dpt) createentropy("dpt");
    createentropy("spt");
  }
  optassert(steps >= 1, "Minimum number of steps is 1.");

  const bool linkage = !prefile.empty() && !datfile.empty();
  const bool vardun = !genotypefile.name.empty() && !mapfile.name.empty() &&
                      !freqfile.name.empty() && !chromosomefile.name.empty();
  const bool simulating = simulationsettings != nullptr;
  const string analysing = "Simulation and analysis can not be performed in the same run";
  optassert(!simulating || registeredanalyses() == 0, analysing);
  // A simulation computes no inheritance vectors: these lines would be
  // ignored.
  if (simulating) {
    assertonline(lineof({"montecarlo"}), !montecarlo, analysing);
    assertonline(lineof({"calclikelihood"}), calclikelihood.name.empty(), analysing);
    assertonline(lineof({"uninformative", "uninformativefile"}), uninformative.name.empty(), analysing);
  }
  optassert(linkage || vardun,
            "Neither linkage inputfiles (pre/dat)" + string(" or probfiles given for input"));
  // With both complete, the readers would disagree on which input to read.
  optassert(!(linkage && vardun),
            "Both linkage style (PREFILE, DATFILE) and Vardun style (GENOTYPEFILE, MAPFILE, "
            "FREQFILE, CHROMOSOMEFILE) input files given; use one input style");
  inputstyle = linkage ? Inputstyle::linkage : Inputstyle::vardun;
  optassert(!simulating || linkage,
            "Both a prefile and a datfile must be given for" + string(" simulation to be performed"));
  if (simulating && simulation)
    for (unsigned long j = 1; j <= simulationsettings->npre; j++)
      outputnames().names.push_back({simulatedfilename(*simulation, prefile.at(0), j), "simulated pedigree file",
                                     lineof({"simulate"}), false, Written::always, "simulation"});
  optassert(chromosomes || !vardun, "CHROMOSOMES option must be specified with Vardun format");
  optassert(affectionfile.name.empty() || vardun,
            "AFFECTINFILE option must only be specified with Vardun format");
  optassert(!linkage || prefile.size() == datfile.size(),
            "The same number of DATFILEs and PREFILEs must be supplied");
  optassert(!vardun || prefile.size() == 1, "Only one prefile may be specified with Vardun format");
  optassert(!printoriginalalleles || vardun, "Can not use PRINTORIGINALALLELES with old style input");
  optassert(!qtl || !traitfile.name.empty(), "Traitfile must be given when running QTL analysis");
  // Only Vardun input names its markers apart from the map they lie on.
  if (linkage && !unknownchromosomemarkers.empty())
    fatal("MODEL marker:" + unknownchromosomemarkers.front() +
          " needs Vardun style input: the markers of LINKAGE style input (PREFILE, DATFILE) all lie on "
          "the map, so none is left to position");
  // Refused here rather than at the first family with a founder couple,
  // hours into a scan.
  checkpseudoautosomal(*this);
  if (pseudoautosomal && associationrequested())
    fatal("PSEUDOAUTOSOMAL can not be used with association analyses: their null moments assume the "
          "same null distribution at every marker");
  if (pseudoautosomal && (nplexactp || lodexactp) && exactpvaluesasked())
    fatal("NPLEXACTP and LODEXACTP need one null distribution for every position, which PSEUDOAUTOSOMAL "
          "data do not have: turn one or the other off");

  if (!calclikelihood.name.empty()) {
    multipoint = true;
    calcinheritance = true;
  }
  swapdirname = (swapdirname.empty() ? string(".") : swapdirname) + "/" + std::to_string(getpid());
  if (readprobfiles || writeprobfiles) setdistributionnames(readprobfiles, writeprobfiles);
  checkoutputnames();
  probfilesexist = distributionprobfilesexist();
  // 64 bits keep limits of 4096 megabytes and more exact.
  maxmemory = maxmemory == 0 ? uint64_t(2047) << 20 : maxmemory << 20;
  if (maxunloop == 0)
    maxunloop = 4;
  else if (maxunloop > 4)
    fatal("Illegal maximum number of bits to unloop");
  setmaxunloop(maxunloop);
  if (!vardun) addendmarkers = false;

  // Only the exponential analyses compute exact p-values, and only they
  // write the p-value file.
  const bool exact = exactpvaluesasked();
  const string noexp = " has no effect: exact p-values are computed only by MODEL lines with exp";
  if (nplexactp && !exact) warnonline(lineof({"nplexactp"}), "NPLEXACTP" + noexp);
  if (lodexactp && !exact) warnonline(lineof({"lodexactp"}), "LODEXACTP" + noexp);
  if (nplpfile && !(exact && (nplexactp || lodexactp)))
    warnonline(lineof({"nplpfile"}),
               "NPLPFILE has no effect: the exact p-value file is written only when NPLEXACTP or "
               "LODEXACTP is on and a MODEL line has exp");

  summary();
}

void Options::summary() const {
  message("");
  if (inputstyle == Inputstyle::linkage) {
    message("Using linkage style input files:");
    string pre = "PREFILE ", dat = "DATFILE ";
    for (const string& n : prefile) pre += n + " ";
    for (const string& n : datfile) dat += n + " ";
    message(pre);
    message(dat);
    message("");
    if (writeprobfiles) {
      printprobfileswritten();
      message("");
    }
  } else {
    message("Using Vardun style input files:");
    message("PREFILE " + prefile.front());
    message("GENOTYPEFILE " + genotypefile.name);
    if (!affectionfile.name.empty()) message("AFFECTIONFILE " + affectionfile.name);
    message("MAPFILE " + mapfile.name);
    message("FREQFILE " + freqfile.name);
    message("CHROMOSOMEFILE " + chromosomefile.name);
    message("");
    if (chromosomes->isall) {
      message("All chromosomes will be analyzed");
    } else {
      message("The following chromosome" + string(chromosomes->next ? "s" : "") + " will be analysed:");
      string names;
      for (const Chromosomename* c = chromosomes; c; c = c->next) names += c->name + " ";
      message(names);
    }
    message("");
  }
  if (simulationsettings) {
    const Simulationsettings& s = *simulationsettings;
    message("SIMULATE dloc:" + string() + s.dloc + " npre:" + s.npre + " rep:" + s.rep + " err:" +
            s.err + " yield:" + s.yield + " het:" + s.het);
  }
  const size_t analyses = registeredanalyses();
  if (analyses == 1)
    message("The following analysis will be performed:");
  else if (analyses > 1)
    message("The following analyses will be performed:");
}
