// LINKAGE-style input: locus data ("dat") and pedigree ("pre") files, read
// in pairs; the first locus data file defines the map and the trait.

#include "control/inputld.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "control/control.h"
#include "control/registry.h"
#include "control/trait.h"
#include "options/options.h"
#include "pedigree/family.h"
#include "pedigree/fmtout.h"
#include "pedigree/warning.h"

using namespace std::string_literals;

namespace {

// Highest penetrance row index a pedigree may name.
const unsigned long MAXLIABILITYINDEX = 9999;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// What >> reads into a string at text[pos]: the next word, or nothing.
void readword(const string& text, size_t& pos, string& word) {
  const size_t n = text.size();
  while (pos < n && blank(text[pos])) pos++;
  const size_t start = pos;
  while (pos < n && !blank(text[pos])) pos++;
  word.assign(text, start, pos - start);
}

// readnumeric of an int at text[pos], without the stream's cost for every
// allele of a large file: the same numbers, the same failures (no digits,
// a value beyond int, -1 with only blanks behind), and pos past the blanks
// behind.
bool readint(const string& text, size_t& pos, int& value) {
  const size_t n = text.size();
  while (pos < n && blank(text[pos])) pos++;
  size_t at = pos;
  const bool negative = at < n && text[at] == '-';
  if (at < n && (text[at] == '-' || text[at] == '+')) at++;
  if (at == n || text[at] < '0' || text[at] > '9') return false;
  long long v = 0;
  for (; at < n && text[at] >= '0' && text[at] <= '9'; at++)
    if (v <= 2147483648LL) v = v * 10 + (text[at] - '0');
  if (v > (negative ? 2147483648LL : 2147483647LL)) return false;
  value = static_cast<int>(negative ? -v : v);
  pos = at;
  while (pos < n && blank(text[pos])) pos++;
  return !(pos == n && value == -1);
}

}  // namespace

void getnextline(std::istream& file, unsigned long& linecount, string& text) {
  linecount++;
  if (file.eof()) fatal("Datafile input "s + linecount + ": Unable to read line");
  std::getline(file, text);
}

void getnextline(std::istream& file, unsigned long& linecount, std::istringstream& line) {
  string text;
  getnextline(file, linecount, text);
  line.clear();
  line.str(text);
}

unsigned long Control::markerused(unsigned long m, const std::vector<unsigned long>& markerorder,
                                  unsigned long nused) {
  for (unsigned long i = 0; i < nused && i < markerorder.size(); i++)
    if (markerorder[i] == m) return i;
  return static_cast<unsigned long>(-1);
}

void Control::inputld() {
  std::vector<unsigned long> markerorder;
  unsigned long nused = 0, nfilemarkers = 0;
  for (unsigned long i = 0; i < options->prefile.size(); i++) {
    {
      Infile dat(options->datfile[i]);
      getdat(dat, markerorder, nused, nfilemarkers, i);
    }
    Infile pre(options->prefile[i]);
    getpre(pre, markerorder, nused, nfilemarkers, i);
  }
  if (!readfamilies) fatal("\nNo informative families to analyse!");
}

void Control::getdat(Infile& file, std::vector<unsigned long>& markerorder, unsigned long& nused,
                     unsigned long& nfilemarkers, unsigned long population) {
  file.open();
  readdat(file, markerorder, nused, nfilemarkers, population);
  file.close();
}

void Control::readdat(std::istream& in, std::vector<unsigned long>& markerorder,
                      unsigned long& nused, unsigned long& nfilemarkers,
                      unsigned long population) {
  unsigned long n = 0;  // number of the line being parsed
  std::istringstream line;
  auto prefix = [&n]() { return "Input datafile "s + n + ": "; };
  auto fail = [&prefix](const string& text) { fatal(prefix() + text); };
  auto next = [&]() { getnextline(in, n, line); };

  const unsigned long none = static_cast<unsigned long>(-1);
  unsigned long traitposition = none;  // markers named before the trait locus

  if (population == 0) {
    next();
    unsigned long loci, ignored;
    int sexlinked;
    readnumeric(loci, line, prefix() + "Unable to to read number of markers");
    readnumeric(ignored, line, prefix() + "ignore 1");
    readnumeric(sexlinked, line, prefix() + "Unable to read sexlinked flag");
    readnumeric(ignored, line, prefix() + "ignore 2");
    nfilemarkers = loci - 1;
    // A locus count of 0 would wrap to a huge marker count.
    if (loci == 0 || nfilemarkers == 0) fail("invalid number of markers ("s + nfilemarkers + ")");
    if (static_cast<unsigned>(sexlinked) > 1) fail("sex-linked flag must be either 0 or 1");
    options->sexlinked = sexlinked == 1;

    next();  // mutation and haplotype settings

    next();  // order line
    nused = 0;
    markerorder.clear();
    line >> std::ws;
    while (!line.eof()) {
      unsigned long v;
      readnumeric(v, line, prefix() + "Unable to read which markers to use");
      if (v == 0) fail("Do not include disease locus (locus 1) in list of markers "s + "to analyse");
      if (v == 1) {
        traitposition = nused;
        continue;
      }
      if (nused == nfilemarkers) fail("More markers to use than specified in line 1");
      if (v > nfilemarkers + 1) fail("Illegal marker number "s + v);
      // A second occurrence would leave its map position without a marker.
      if (std::find(markerorder.begin(), markerorder.end(), v - 1) != markerorder.end())
        fail("Locus "s + v + " appears more than once in list of markers to analyse");
      markerorder.push_back(v - 1);
      nused++;
    }
    if (nused == 0) fail("No marker to analyse in list of markers to analyse");
    init(nused);

    next();  // trait locus type and allele count

    next();
    double freq;
    readnumeric(freq, line, prefix() + "Unable to read disease gene freq");
    if (!(freq >= 0 && freq <= 1)) fail("Invalid prevelance (disease gene freq. = "s + freq + ")");

    next();
    unsigned long classes;
    readnumeric(classes, line, prefix() + "Unable to read number of liability classes");
    if (classes == 0) fail("Invalid number of liability classes (0)");
    // Rows are collected before the trait is made, so that a class count
    // the file cannot back up ends at its last line, not in a huge allocation.
    std::vector<double> rows;
    for (unsigned long c = 0; c < classes; c++) {
      next();
      const string text = prefix() + "Unable to read penetrance number " + c;
      double p[3];
      for (double& x : p) readnumeric(x, line, text);
      if (!(p[0] >= 0 && p[1] >= 0 && p[2] >= 0)) fail("Invalid penetrance");
      rows.insert(rows.end(), p, p + 3);
      if (options->sexlinked) {
        next();
        const string maletext = prefix() + "Unable to read penetrance number " + c;
        double m[2];
        for (double& x : m) readnumeric(x, line, maletext);
        if (!(m[0] >= 0 && m[1] >= 0)) fail("Invalid penetrance");
        rows.insert(rows.end(), {m[0], m[1], 0.0});
      }
    }
    delete trait;  // null in a run, which reads one; not so for repeated readers
    trait = new Trait(freq, rows.size() / 3, sexlinked != 0);
    for (unsigned long r = 0; r < trait->nclasses; r++)
      std::copy(rows.begin() + 3 * r, rows.begin() + 3 * r + 3, trait->penetrance[r]);
  } else {
    for (int k = 0; k < 6; k++) next();
    for (unsigned long k = 0; k < trait->nclasses; k++) next();
  }

  unsigned long generatednames = 0;
  for (unsigned long m = 1; m <= nfilemarkers; m++) {
    next();  // type line
    const unsigned long i = markerused(m, markerorder, nused);
    if (i == none) {
      next();  // its frequencies
      continue;
    }
    unsigned long type, nall;
    readnumeric(type, line, prefix() + "Unable to read penetrance");
    if (type != 3) fail("Unknown marker type "s + type);
    readnumeric(nall, line, prefix() + "Unable to read penetrance");
    string name, comment;
    line >> comment >> std::ws >> name;  // the first word after the count is a comment mark
    if (name.empty()) name = "M"s + (++generatednames);
    if (nall == 0) fail("Invalid number of alleles (0) for marker "s + name);
    // Every consumer of the map reads the allele count of the first file.
    if (population > 0 && nall != nalleles[i])
      fail("Marker "s + name + " has " + nall + " alleles, but " + nalleles[i] +
           " in the first locus data file");
    next();
    std::vector<double> f;
    for (unsigned long a = 0; a < nall; a++) {
      double x;
      readnumeric(x, line, prefix() + "Unable to read allele frequency for marker " + name);
      if (!(x >= 0 && x <= 1)) fail("Invalid allele frequency for marker " + name);
      f.push_back(x);
    }
    if (population == 0)
      addmarker(i, nall, f.data(), name);
    else
      addpopulationfreq(i, population, nall, f.data());
  }
  if (population > 0) return;

  next();
  unsigned long sexdifference;
  readnumeric(sexdifference, line, prefix() + "Unable to read sex-difference type");
  if (sexdifference != 0) options->sexspecific = true;
  // A male and a female line with sex-specific maps. The program line after
  // them is read unparsed; a file may end before it.
  const int nlines = options->sexspecific ? 2 : 1;

  for (int k = 1; k <= nlines; k++) {
    next();
    if (traitposition == 0) {
      double ignored;
      readnumeric(ignored, line,
                  prefix() + "Unable to read distance from disease locus to first marker");
    }
    std::vector<double> d(nused - 1);
    for (unsigned long j = 0; j + 1 < nused; j++) {
      const string text = prefix() + "Unable to read intermarker distance number " + (j + 1);
      auto distance = [&]() {
        double x;
        readnumeric(x, line, text);
        if (x < 0) fail("Negative distance between markers: " + Floattostring(x, 4));
        return x;
      };
      if (traitposition != none && traitposition > 0 && traitposition < nused &&
          j == traitposition - 1) {
        // Two values around the trait locus make one interval.
        const double d1 = distance();
        const double d2 = distance();
        d[j] = options->unit == 1 ? d1 + d2 - 2 * d1 * d2 : d1 + d2;
      } else {
        d[j] = distance();
      }
    }
    for (double& x : d) {
      if (x == 0) {
        warning("Distance between two markers set to 0 in datfile!");
      } else if (x > 1000) {
        warning("Distance between two markers greater than 1000cM in datfile, set to 1000cM!");
        x = 1000;
      }
    }
    adddist(d.data(), nlines == 1 ? 0 : k);
  }

  next();  // program settings
  registry::setdefaulttrait(trait);
}

void Control::getpre(Infile& file, const std::vector<unsigned long>& markerorder,
                     unsigned long nused, unsigned long nfilemarkers,
                     unsigned long population) {
  file.open();
  readpre(file, markerorder, nused, nfilemarkers, population);
  file.close();
}

void Control::appendfamily(Family* f, Family* previous) {
  // The family read before is the tail: no walk of the list per family.
  if (previous) {
    previous->next = f;
    return;
  }
  if (!readfamilies) {
    readfamilies = f;
    return;
  }
  Family* last = readfamilies;
  while (last->next) last = last->next;
  last->next = f;
}

void Control::completefamily(Family* f, std::vector<string>& fathers,
                             std::vector<string>& mothers) {
  if (linkagestyle()) {
    // With a SIMULATE line only the first marker was read.
    const unsigned long typedmarkers = options->simulation ? 1 : nmarkers;
    for (Person* p = f->first; p; p = p->next) {
      p->genotyped = 0;
      for (unsigned long i = 0; i < typedmarkers && i < p->typed.size(); i++)
        if (p->typed[i]) p->genotyped = 1;
    }
  } else {
    // Genotypes and, with an affection file, the status come from the
    // person table.
    const bool affection = !options->affectionfile.name.empty();
    for (Person* p = f->first; p; p = p->next) {
      const PN* record = pntable.get(p->id, false);
      p->genotyped = record && record->genotyped();
      if (affection) p->dstat = p->origdstat = static_cast<Diseasestatus>(record ? record->affection : 0);
      if (p->dstat > 2) fatal("Illegal affection status of "s + p->dstat + " for person " + p->id);
    }
  }
  f->organize(fathers, mothers);
  fathers.clear();
  mothers.clear();
}

namespace {
const unsigned long MAXIDLENGTH = 1000;
}  // namespace

void Control::readpre(std::istream& in, const std::vector<unsigned long>& markerorder,
                      unsigned long nused, unsigned long nfilemarkers,
                      unsigned long population) {
  const bool linkage = linkagestyle();
  // Alleles of the current line at the map positions of the used markers.
  std::vector<int> a1(nused), a2(nused);
  std::vector<string> fathers, mothers;
  // Map position of every file marker (from 1), looked up once.
  std::vector<unsigned long> usedat(nfilemarkers + 1);
  for (unsigned long m = 1; m <= nfilemarkers; m++) usedat[m] = markerused(m, markerorder, nused);
  unsigned long n = 0;  // records read
  // Each line is read from its text by hand: a stream per line costs more
  // than the rest of the reading for a file of many small families.
  string text;
  size_t pos = 0;
  auto prefix = [&n]() { return "Prefile input "s + n + ": "; };

  Family* current = nullptr;
  string f;
  bool more = static_cast<bool>(in >> f);
  for (bool firstrecord = true;; firstrecord = false) {
    if (!more || firstrecord || f != current->id) {
      if (!firstrecord) completefamily(current, fathers, mothers);
      if (!more) break;
      Family* previous = current;
      current = new Family(f, population);
      appendfamily(current, previous);
    }
    getnextline(in, n, text);
    pos = 0;
    string person, father, mother;
    readword(text, pos, person);
    readword(text, pos, father);
    readword(text, pos, mother);
    // Ids pad every row of the family tables to their width: no real id is
    // that long, and a damaged file must not make gigabytes of tables.
    if (f.size() > MAXIDLENGTH)
      fatal(prefix() + "Family id " + f.substr(0, 20) + "... is longer than " + MAXIDLENGTH + " characters");
    for (const string* id : {&person, &father, &mother})
      if (id->size() > MAXIDLENGTH)
        fatal(prefix() + "Person id " + id->substr(0, 20) + "... in family " + f + " is longer than " +
              MAXIDLENGTH + " characters");
    // A second person of the same id would silently change the family.
    if (current->findperson(person))
      fatal(prefix() + "Person " + person + " appears twice in family " + f);
    fathers.push_back(father);
    mothers.push_back(mother);

    int sex = -1;
    if (!readint(text, pos, sex)) fatal(prefix() + "Unable to read sex");
    // Any other code would index the penetrance rows of the wrong sex or
    // none at all.
    if (sex != 1 && sex != 2)
      fatal(prefix() + "Illegal sex " + sex + " for person " + person + " in family " + f +
           " (1 male, 2 female)");
    int status = 0;
    if (options->affectionfile.name.empty())
      if (!readint(text, pos, status)) fatal(prefix() + "Unable to read disease status");

    long index;
    const bool sexlinked = options->sexlinked;
    if (!linkage) {
      index = sexlinked ? 2 - sex : 0;
    } else if (trait->nclasses > (sexlinked ? 2UL : 1UL)) {
      int c = -1;
      if (!readint(text, pos, c)) fatal(prefix() + "Unable to read liability class");
      index = sexlinked ? 2 * (static_cast<long>(c) - 1) + (sex == 1 ? 1 : 0) : c - 1L;
    } else {
      index = sexlinked ? 2 - sex : 0;
    }

    if (linkage) {
      const unsigned long read = options->simulation ? std::min(1UL, nfilemarkers) : nfilemarkers;
      if (options->simulation) {
        std::fill(a1.begin(), a1.end(), 0);
        std::fill(a2.begin(), a2.end(), 0);
      }
      for (unsigned long m = 1; m <= read; m++) {
        auto first = [&] { return prefix() + "Unable to read first allele for marker number " + m; };
        auto second = [&] { return prefix() + "Unable to read second allele for marker number " + m; };
        const unsigned long i = usedat[m];
        if (i == static_cast<unsigned long>(-1)) {
          std::istringstream rest(text.substr(pos));
          unsigned long ignored;
          readnumeric(ignored, rest, first);
          readnumeric(ignored, rest, second);
          pos = rest.eof() ? text.size() : pos + static_cast<size_t>(rest.tellg());
          continue;
        }
        if (!readint(text, pos, a1[i])) fatal(first());
        if (!readint(text, pos, a2[i])) fatal(second());
        for (int a : {a1[i], a2[i]})
          if (a < 0 || static_cast<unsigned long>(a) > nalleles[i])
            fatal("Illegal allele value "s + a + " for marker number " + m);
      }
    }

    // Rows beyond the trait's penetrance table would be read out of bounds.
    if (static_cast<unsigned long>(index) > MAXLIABILITYINDEX ||
        (trait && static_cast<unsigned long>(index) >= trait->nclasses))
      fatal("Invalid liability class "s + index + " for person " + person + " in family " + f);

    double value = MISSING;
    if (!options->traitfile.name.empty()) {
      auto t = traitvalues.find(person);
      if (t != traitvalues.end()) {
        value = t->second;
        traitnames.use(person, f, "Trait value");
      }
    }
    Person* p = current->addperson(person, sex - 1, static_cast<Diseasestatus>(status),
                                   static_cast<unsigned long>(index), value);
    if (linkage) p->setgenotypes(a1.data(), a2.data(), nused);

    more = static_cast<bool>(in >> f);
  }
}
