// The file-naming and input lines, and the analysis lines other than MODEL.

#include <algorithm>
#include <climits>
#include <cstdint>

#include "options/options.h"
#include "options/parseitem.h"
#include "options/table.h"
#include "pedigree/warning.h"

namespace {

// Exact, case-sensitive comparison of w with each listed word in turn.
bool oneof(const string& w, std::initializer_list<const char*> words) {
  for (const char* x : words)
    if (w == x) return true;
  return false;
}

// Names an output file and checks that it can be written; nothing is opened.
// A file of the options themselves (option) has one name at a time.
void nameoutput(Outfile& file, const string& name, const string& defaultname, const string& description,
                bool option = false) {
  // The check below fails when no name results, either given or by default.
  file.setname(name, defaultname);
  optassert(!file.name.empty(), "No " + description + " given");
  // An options output file is renamed under its description; any other output file is only checked
  // to be writable.
  if (option)
    renameoutput(file, description);
  else
    checkoutputname(file, description);
}

}  // namespace

// Reads names until the line ends. Each one must be non-empty and must open, and it is recorded
// under the upper-cased keyword. Names are appended in line order, so repeated lines of the same
// keyword add to the same list.
void Options::filenamesline(std::istream& line, std::vector<string>& names, const string& keyword) {
  while (!atend(line)) {
    const string name = readword(line);
    skipwhite(line);
    Infile file(name);
    optassert(!name.empty(), "No " + keyword + " given");
    optassert(file.fileok(), "Cannot open " + keyword + " " + name);
    recordinputname(name, uppercase(keyword));
    names.push_back(name);
  }
}

void Options::prefileline(std::istream& line) { filenamesline(line, prefile, "prefile"); }

void Options::datfileline(std::istream& line) { filenamesline(line, datfile, "datfile"); }

// The description comes first and the file second. A missing description draws only a warning, and
// the line is then ignored.
void Options::nullfileline(std::istream& line) {
  Nullfilerequest r;
  r.describe = readword(line);
  r.file = readword(line);
  skipwhite(line);
  if (r.describe.empty())
    optwarning("Illegal nullfile option, use e.g. 'NULLFILENAME pairs'");
  else
    setnullfilename(r);
}

// Three words: point type, description and file. As with NULLFILENAME, an empty description only
// warns.
void Options::probfileline(std::istream& line) {
  Probfilerequest r;
  r.pointtype = readword(line);
  r.describe = readword(line);
  r.file = readword(line);
  skipwhite(line);
  if (r.describe.empty())
    optwarning("Illegal probfile option, use e.g. 'PROBFILENAME mpt pairs'");
  else
    setprobfilename(r);
}

// Builds the chromosome list in line order by keeping a pointer to the last node's next field. The
// list can be filled only once per run.
void Options::chromosomesline(std::istream& line) {
  optassert(chromosomes == nullptr, "Only one CHROMOSOMES option allowed");
  Chromosomename** tail = &chromosomes;
  while (!atend(line)) {
    const string name = readword(line);
    skipwhite(line);
    const bool isall = lowercase(name) == "all";
    // Each chromosome is analysed once, into a folder of its own.
    for (const Chromosomename* c = chromosomes; c; c = c->next)
      optassert(c->name != name && !(isall && c->isall), "Chromosome " + name + " named twice in CHROMOSOMES");
    // "all" must stand alone. For "all 1" the second word fails because the head is all; for "1
    // all", "all" fails because the list is not empty.
    optassert(isall ? !chromosomes : !(chromosomes && chromosomes->isall),
              "all used with other chromosomenames in CHROMOSOMES");
    *tail = new Chromosomename{isall ? "all" : name, isall, nullptr};
    tail = &(*tail)->next;
  }
  // A line with no words leaves the list empty and is rejected.
  optassert(chromosomes != nullptr,
            "At least one chromosome (or all) must be specified in CHROMOSOMES option");
}

// famfiles is 0 while unset, 1 for on and 2 for off; a bare FAMFILES line means on. A second line
// fails, whatever the first one set.
void Options::famfilesline(std::istream& line) {
  optassert(famfiles == 0, "Famfiles flag set twice in option file");
  const string w = lowercase(readword(line));
  skipwhite(line);
  if (w.empty() || w == "on" || w == "yes")
    famfiles = 1;
  else if (w == "off" || w == "no")
    famfiles = 2;
  else
    optassert(false, "Famfiles flag not regocnised '" + w + "'");
}

// Both words are optional: the missing-allele code replaces the stored one only when given, and
// the number must be a whole count of at most INT_MAX, so it fits the int.
void Options::printoriginalallelesline(std::istream& line) {
  const string missing = readword(line), number = readword(line);
  skipwhite(line);
  if (!missing.empty()) originalallelemissing = missing;
  if (!number.empty()) {
    uint64_t n = 0;
    optassert(wholecount(number, INT_MAX, n), "Illegal number " + number + " in PRINTORIGINALALLELES");
    originalallelenumber = static_cast<int>(n);
  }
  printoriginalalleles = true;
}

// Takes a single name, and the check is the one made for options output files.
void Options::outputfileline(std::istream& line, Outfile& file, const string& defaultname,
                             const string& description) {
  const string name = readword(line);
  skipwhite(line);
  nameoutput(file, name, defaultname, description, true);
}

void Options::uninformativeline(std::istream& line) {
  outputfileline(line, uninformative, "uninformative.out", "uninformative marker file");
}

void Options::allowinconsistentline(std::istream& line) {
  outputfileline(line, allowinconsistent, "inconsistent.out", "inconsistent marker file");
}

// Four words in fixed order. The pair type is checked before the point type, and unnamed files
// default to e.g. "prior.mpt" and "posterior.mpt". The checked names replace the words in the
// request.
Pairwiseibdrequest Options::parsepairwiseibd(std::istream& line) {
  Pairwiseibdrequest r;
  r.pointtype = readword(line);
  r.pairtype = readword(line);
  r.priorfile = readword(line);
  r.posteriorfile = readword(line);
  skipwhite(line);
  optassert(oneof(r.pairtype, {"all", "genotyped", "affected", "qtl", "informative"}),
            "Illegal type of " + string("pairwise ibd, use all, genotyped, affected, qtl or informative ") +
                "instead");
  optassert(oneof(r.pointtype, {"mpt", "spt", "dpt"}),
            "Illegal point value " + r.pointtype + " should be either mpt, spt or dpt");
  Outfile prior, posterior;
  nameoutput(prior, r.priorfile, "prior." + r.pointtype, "pairwise prior IBD probability file");
  nameoutput(posterior, r.posteriorfile, "posterior." + r.pointtype,
             "pairwise posterior probability IBD file");
  r.priorfile = prior.name;
  r.posteriorfile = posterior.name;
  calcinheritance = true;
  // mpt and dpt both need the multipoint pass.
  multipoint = multipoint || r.pointtype != "spt";
  // The engine hands over deleted-point vectors only when asked to.
  dpt = dpt || r.pointtype == "dpt";
  return r;
}

void Options::pairwiseibdline(std::istream& line) { createpairwiseibd(parsepairwiseibd(line)); }

// Output file and family file, either of which may be empty; the flags are set on every call.
Crossoverrequest Options::parsecrossover(std::istream& line) {
  Crossoverrequest r;
  r.file = readword(line);
  r.famfile = readword(line);
  skipwhite(line);
  multipoint = crossoverrate = calcinheritance = true;
  return r;
}

void Options::xoverline(std::istream& line) { createcrossover(parsecrossover(line)); }

// Four file names in fixed order; missing ones are read as empty words.
Haplotyperequest Options::parsehaplotype(std::istream& line) {
  haplotype = calcinheritance = true;
  Haplotyperequest r;
  r.haplofile = readword(line);
  r.inherfile = readword(line);
  r.ihaplofile = readword(line);
  r.founderfile = readword(line);
  skipwhite(line);
  return r;
}

void Options::haplotypeline(std::istream& line) { createhaplotype(parsehaplotype(line)); }

// The first free word is the iteration count. Up to four more name the haplotype, inheritance,
// i-haplotype and founder files.
Montecarlorequest Options::parsemontecarlo(std::istream& line) {
  calcinheritance = multipoint = montecarlo = true;
  ParseItems items;
  ParseKeywordArgument markers("markers", items);
  std::vector<string> words;
  parseline(items, line, words);

  Montecarlorequest r;
  const string countword = words.empty() ? string() : words[0];
  uint64_t count = 0;
  // A count of 0, or none, draws one.
  optassert(countword.empty() || wholecount(countword, UINT32_MAX, count),
            "Illegal number of Monte Carlo iterations " + countword);
  if (count == 0) optwarning("Only one iteration will be performed in Monte Carlo");
  r.count = count == 0 ? 1 : static_cast<uint32_t>(count);
  // Padding to five leaves missing file names empty and drops any words beyond the fifth.
  words.resize(5);
  r.haplofile = words[1];
  r.inherfile = words[2];
  r.ihaplofile = words[3];
  r.founderfile = words[4];
  r.markerfile = markers.argument;
  // Only the haplotype-association and compressed formats would select
  // markers, and neither writes anything.
  if (markers.used) optwarning("markers: has no effect: no Monte Carlo output uses the marker list");
  return r;
}

void Options::montecarloline(std::istream& line) { createmontecarlo(parsemontecarlo(line)); }

// A leading "ordered" shifts the file name to the second word; otherwise the second word is read
// and left unused.
Foundercountrequest Options::parsefoundercount(std::istream& line) {
  const string first = readword(line), second = readword(line);
  skipwhite(line);
  Foundercountrequest r;
  r.ordered = first == "ordered";
  r.file = r.ordered ? second : first;
  return r;
}

void Options::foundercountline(std::istream& line) { createfoundercount(parsefoundercount(line)); }

Forcedxoversrequest Options::parseforcedxovers(std::istream& line) {
  forcedxovers = calcinheritance = true;
  Forcedxoversrequest r;
  r.file = readword(line);
  r.famfile = readword(line);
  skipwhite(line);
  return r;
}

void Options::forcedxoversline(std::istream& line) { createforcedxovers(parseforcedxovers(line)); }

// Every word must be one of the keywords: any leftover word is reported, the first one by name.
Simulationsettings Options::parsesimulate(std::istream& line) {
  ParseItems items;
  ParseNumeric dloc("dloc", items, -100000, 100000, -1);
  // Each file is a folder entry; each replicate a copy of every family in
  // every file.
  ParseCount npre("npre", items, 1, MAXSIMULATIONFILES, 1);
  ParseCount rep("rep", items, 1, MAXREPLICATES, 1);
  ParseNumeric err("err", items, 0, 1, 0);
  ParseNumeric yield("yield", items, 0, 1, 1);
  ParseNumeric het("het", items, 0, 1, 0);
  ParseKeyword perfectdata("perfectdata", items);
  // The crossover process draws about 1/f times per Morgan: below the bound
  // a family's draws run into millions; 0 has no process at all.
  ParseNumericVector interf("interf", items, MININTERFERENCE, 1000000, 2, 2);
  std::vector<string> rest;
  parseline(items, line, rest);

  optassert(rest.empty(), "Illegal option in SIMULATE: " + (rest.empty() ? string() : rest[0]));
  // Perfect data excludes any error rate other than 0 and any yield other than 1.
  optassert(!perfectdata.used || (err.value == 0 && yield.value == 1),
            "Can not simulate errors/yield and perfect data at the same time");
  Simulationsettings s;
  s.dloc = dloc.value;
  s.npre = static_cast<uint32_t>(npre.value);
  s.rep = static_cast<uint32_t>(rep.value);
  s.err = err.value;
  s.yield = yield.value;
  s.het = het.value;
  s.perfectdata = perfectdata.used;
  // Without interf, the settings keep their own interference values.
  if (interf.used) {
    s.interf[0] = interf.get(0);
    s.interf[1] = interf.get(1);
  }
  return s;
}

// The settings are kept on Options, allocated once, and the simulation is created from that stored
// copy.
void Options::simulateline(std::istream& line) {
  optassert(simulationsettings == nullptr, "Only one simulation can be performed each run");
  simulationsettings = new Simulationsettings(parsesimulate(line));
  simulation = createsimulation(*simulationsettings);
}
