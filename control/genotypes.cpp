// Vardun-format input: the tables, the six readers and the per-chromosome
// set-up of map, allele numbering, frequencies and genotypes.

#include "control/genotypes.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#include "control/control.h"
#include "control/outputld.h"
#include "options/options.h"
#include "pedigree/family.h"
#include "pedigree/files.h"
#include "pedigree/warning.h"

using namespace std::string_literals;

// Each Marker takes the next value of this counter as its index, so the order of first mention in
// the input decides the markers' rows in every person's genotype array (PN::add is called with
// m->index).
int32_t Marker::nextidx = 0;
// Holds the markers that readmap takes off their own chromosome because the options name them as
// unplaced; getmarkerindex and initializechromosome walk its list, so its order decides their
// genotype slots.
Chromosome unknownchromosome("unknown");

namespace {

// bucketsfor returns the first entry that is at least the requested count, so the table must stay
// ascending.
const uint64_t PRIMES[] = {53,        97,        193,       389,        769,        1543,
                           3079,      6151,      12289,     24593,      49157,      98317,
                           196613,    393241,    786433,    1572869,    3145739,    6291469,
                           12582917,  25165843,  50331653,  100663319,  201326611,  402653189,
                           805306457, 1610612741, 3221225473u, 4294967291u};

// Repeats from here up never get an allele number.
const int32_t NOREPEAT = 9999999;
// Largest repeat numbered after the smallest one of a marker.
const int32_t MAXREPEAT = 9999;

// Discards the rest of the current line, however long.
void skiprest(std::istream& in) { in.ignore(std::numeric_limits<std::streamsize>::max(), '\n'); }

// Whole-token number conversions: "12x" or "" is no number.
bool parseint(const string& t, int32_t& v) {
  // An empty token has no digits for strtol to read, so it is refused here rather than read as 0.
  if (t.empty()) return false;
  // strtol sets errno only on failure, so it is cleared first; a stale ERANGE from an earlier call
  // would otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  const long x = std::strtol(t.c_str(), &end, 10);
  // All three checks are needed: end must reach the terminator ("12x" stops at 'x'), ERANGE
  // catches overflow of long, and the bounds catch values such as 3000000000 that fit a 64-bit
  // long but not int32_t.
  if (*end != '\0' || errno == ERANGE || x < std::numeric_limits<int32_t>::min() ||
      x > std::numeric_limits<int32_t>::max())
    return false;
  v = static_cast<int32_t>(x);
  return true;
}

// Same whole-token rule as parseint; isfinite also refuses "inf", "nan" and overflow such as
// "1e999", which strtod returns as infinity.
bool parsedouble(const string& t, double& v) {
  if (t.empty()) return false;
  char* end = nullptr;
  const double x = std::strtod(t.c_str(), &end);
  if (*end != '\0' || !std::isfinite(x)) return false;
  v = x;
  return true;
}

// Suffix for input messages, e.g. n 7 and file "map.txt" give " at record 7 in map.txt".
string atrecord(unsigned long n, const string& file) { return " at record "s + n + " in " + file; }

// Linear search of the MODEL marker list of the options; called once per map record.
bool isunplaced(const string& name) {
  const std::vector<string>& u = options->unknownchromosomemarkers;
  return std::find(u.begin(), u.end(), name) != u.end();
}

}  // namespace

// Example: n 100 gives 193 and n 53 gives 53; a count above the last entry ends in internalerror.
uint64_t bucketsfor(uint64_t n) {
  for (uint64_t p : PRIMES)
    if (p >= n) return p;
  internalerror();
}

// ---------------------------------------------------------------- records

Marker::Marker(const string& n) : name(n), index(nextidx++) {}

// Numbering continues after the allele numbers already given, usually by the old-frequency file:
// with {150→1} already there and weights for 150, 152 and 154, nextallele starts at 2 and 152 gets
// 2 and 154 gets 3, in the iteration order of repfreq. Only the first newly numbered repeat may be
// above MAXREPEAT.
void Marker::assignrep2allele() {
  nextallele = static_cast<int32_t>(rep2allele.size()) + 1;
  bool first = true;
  for (const auto& rw : repfreq) {
    const int32_t r = rw.first;
    if (r >= NOREPEAT || rep2allele.find(r)) continue;
    if (!first && r > MAXREPEAT) fatal("Repeat "s + r + " too long!");
    rep2allele.insert(r, nextallele++);
    first = false;
  }
}

// Weight of each allele at index allele-1, 0 for a numbered repeat with no weight; with out given,
// writes one line per repeat (name, repeat, weight, allele), which is how control.frq is filled. A
// weighted repeat without a number (at or above NOREPEAT) makes the counts differ and stops the
// run.
std::vector<double> Marker::getfreq(std::ostream* out) const {
  const size_t n = rep2allele.size();
  std::vector<double> f(n, 0.0);
  rep2allele.walk([&](int32_t r, int32_t a) {
    if (a < 1 || static_cast<size_t>(a) > n) internalerror();
    auto w = repfreq.find(r);
    const double weight = w == repfreq.end() ? 0.0 : w->second;
    f[a - 1] = weight;
    if (out) *out << name << '\t' << r << '\t' << weight << '\t' << a << '\n';
  });
  if (repfreq.size() != n) fatal(name + " incorrectly processed!");
  return f;
}

// Storage grows 1000 markers at a time and new slots take missingallele, so markers never added
// read as untyped. Example: nrows 0 and index 2500 grow it three times to 3000 rows (6000
// entries). A later add for the same index overwrites.
void PN::add(int32_t index, int32_t a1, int32_t a2) {
  if (index < 0) internalerror();
  while (index >= nrows) {
    genotypes.resize(2 * (static_cast<size_t>(nrows) + 1000), options->missingallele);
    nrows += 1000;
  }
  genotypes[2 * static_cast<size_t>(index)] = a1;
  genotypes[2 * static_cast<size_t>(index) + 1] = a2;
}

// An index beyond the stored rows reads as missing, so a person is untyped at any marker the
// genotype file never gave him.
int32_t PN::first(int32_t index) const {
  return index >= 0 && index < nrows ? genotypes[2 * static_cast<size_t>(index)] : options->missingallele;
}

int32_t PN::second(int32_t index) const {
  return index >= 0 && index < nrows ? genotypes[2 * static_cast<size_t>(index) + 1]
                                     : options->missingallele;
}

// A genotype counts only when both alleles are present; one missing allele makes the whole marker
// untyped.
bool PN::typedat(int32_t index) const {
  return first(index) != options->missingallele && second(index) != options->missingallele;
}

// Scans every stored row; initializechromosome gives genotype arrays only to persons for whom this
// is true.
bool PN::genotyped() const {
  for (int32_t i = 0; i < nrows; i++)
    if (typedat(i)) return true;
  return false;
}

// Keeps the list in ascending position order; a marker tied with the last one goes behind it, and
// a tie inside the list goes behind the equal ones. The name check walks the whole list on every
// add.
void Chromosome::add(Marker* m) {
  for (Marker* k = first; k; k = k->next)
    if (k->name == m->name) fatal("Marker " + m->name + " is duplicated in map!");
  const double p = m->position;
  if (!first) {
    first = last = m;
    m->next = nullptr;
  } else if (p >= last->position) {
    last->next = m;
    m->next = nullptr;
    last = m;
  } else if (p <= first->position) {
    m->next = first;
    first = m;
  } else {
    Marker* after = first;
    while (after->next && after->next->position <= p) after = after->next;
    m->next = after->next;
    after->next = m;
    if (!m->next) last = m;
  }
  nmarkers++;
}

// Only unlinks: the markers stay in their table, and clearing their chromosome pointer lets
// readmap's repeat check accept them again.
void Chromosome::empty() {
  for (Marker* m = first; m;) {
    Marker* next = m->next;
    m->next = nullptr;
    m->chromosome = nullptr;
    m = next;
  }
  first = last = nullptr;
  nmarkers = 0;
}

// A chromosome name becomes a folder in the working directory, so names that are empty, would
// reach another folder ("/" or ".."), or begin like a command-line option are refused; only the
// first matching reason is reported.
void checkfoldername(const string& name) {
  string why;
  if (name.empty())
    why = "it is empty";
  else if (name.find('/') != string::npos)
    why = "it contains \"/\"";
  else if (name.find("..") != string::npos)
    why = "it contains \"..\"";
  else if (name[0] == '-')
    why = "it starts with \"-\"";
  if (!why.empty()) fatal("Chromosome name '" + name + "' cannot name an output folder: " + why);
}

// An existing folder must be writable and searchable; a missing one needs a writable working
// directory to be made. lstat after an ENOENT from stat catches a symbolic link whose target is
// gone, and any other stat failure is reported with its system text.
void checkchromosomefolder(const string& name) {
  const string what = "Unable to use directory " + name + " for the output of chromosome " + name + ": ";
  struct stat st;
  if (stat(name.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) fatal(what + "a file of that name is in the way");
    if (access(name.c_str(), W_OK | X_OK) != 0) fatal(what + "it is not writable");
  } else if (errno != ENOENT) {
    fatal(what + std::strerror(errno));
  } else if (lstat(name.c_str(), &st) == 0) {
    fatal(what + "a symbolic link to nothing is in the way");
  } else if (access(".", W_OK | X_OK) != 0) {
    fatal(what + "the working directory is not writable");
  }
}

// ---------------------------------------------------------------- readers

namespace {

// Records of the two frequency files, a marker name first. The name is
// looked up only when it differs from the previous record's; a record of a
// marker the genotype file does not name is skipped. parse(marker, n)
// reads the rest of record n, whose line is then skipped.
template <class Parse>
void eachmarkerrecord(std::istream& in, Key2Class<Marker>& markers, Parse&& parse) {
  // m keeps the previous record's lookup, null included, so every record of a marker the genotype
  // file lacks is skipped without a new lookup.
  Marker* m = nullptr;
  string previous, name;
  unsigned long n = 0;
  while (in >> name) {
    // The first record always looks its name up, whatever previous holds.
    if (n++ == 0 || name != previous) {
      m = markers.get(name, false);
      previous = name;
    }
    // The rest of the line is skipped after parse, so extra columns are ignored and a skipped
    // record consumes its whole line.
    if (m) parse(*m, n);
    skiprest(in);
  }
}

// Opens a Vardun input file of the options, parses it and closes it.
template <class Parse>
void readfile(Infile& f, Parse&& parse) {
  // The file is opened here, so a missing input file ends the run inside open before any parsing.
  f.open();
  parse(static_cast<std::istream&>(f), f.name);
  f.close();
}

}  // namespace

// Each reader below takes its file from the options and hands the stream to the matching parser;
// the order of the calls is set in inputvardun.
void readgenotypefile(Key2Class<Marker>& markers, Key2Class<PN>& persons) {
  readfile(options->genotypefile,
           [&](std::istream& in, const string& file) { readgenotypes(in, file, markers, persons); });
}

void readchromosomefile(Key2Class<Chromosome>& chromosomes) {
  readfile(options->chromosomefile,
           [&](std::istream& in, const string& file) { readchromosomes(in, file, chromosomes); });
}

void readmapfile(Key2Class<Marker>& markers, Key2Class<Chromosome>& chromosomes) {
  readfile(options->mapfile,
           [&](std::istream& in, const string& file) { readmap(in, file, markers, chromosomes); });
}

void readfreqfile(Key2Class<Marker>& markers) {
  readfile(options->freqfile, [&](std::istream& in, const string& file) { readfreqs(in, file, markers); });
}

void readaffectionfile(Key2Class<PN>& persons) {
  readfile(options->affectionfile,
           [&](std::istream& in, const string& file) { readaffections(in, file, persons); });
}

void readoldfreqfile(Key2Class<Marker>& markers) {
  readfile(options->oldfreqfile,
           [&](std::istream& in, const string& file) { readoldfreqs(in, file, markers); });
}

// Records of four tokens in free layout; an empty file is a record cut short.
void readgenotypes(std::istream& in, const string& file, Key2Class<Marker>& markers,
                   Key2Class<PN>& persons) {
  // The loop body runs at least once, so an empty file fails with an empty first token; each
  // record makes its person and marker if new, so this file defines the marker set the other files
  // are matched against.
  unsigned long n = 0;
  do {
    n++;
    string person, marker, t1, t2;
    int32_t a1 = 0, a2 = 0;
    in >> person >> marker >> t1 >> t2;
    // n counts records, not lines, since the layout is free.
    if (!parseint(t1, a1) || !parseint(t2, a2)) fatal("Illegal value at line "s + n + " in " + file);
    PN* p = persons.get(person, true);
    Marker* m = markers.get(marker, true);
    p->add(m->index, a1, a2);
    in >> std::ws;
  } while (in.good());
}

// get with create: a chromosome named twice reuses its record and its later length wins.
void readchromosomes(std::istream& in, const string& file, Key2Class<Chromosome>& chromosomes) {
  // Else a chromosome without a name would be refused for its length.
  if (!(in >> std::ws).good()) fatal("Chromosome file " + file + " is empty: it names no chromosome");
  unsigned long n = 0;
  do {
    n++;
    string name, t;
    in >> name;
    // A missing name token would be read as an empty name, hence the empty-file check before the
    // loop.
    Chromosome* c = chromosomes.get(name, true);
    in >> t;
    // A length that is no number reads as 0 and is refused as such.
    if (!parsedouble(t, c->length)) c->length = 0;
    // The test also refuses negative lengths and the 0 given to unreadable ones.
    if (!(c->length > 0)) fatal("Illegal chromosome length "s + c->length + " for " + name + atrecord(n, file));
    if (options->sexspecific) {
      in >> t;
      if (!parsedouble(t, c->femalelength)) c->femalelength = 0;
      if (!(c->femalelength > 0))
        fatal("Illegal female chromosome length "s + c->femalelength + " for " + name + atrecord(n, file));
    }
    string type;
    in >> type;
    // Only the first letter counts: "Autosome" and "a" both give type 0, and type 1 makes
    // initializechromosome set sexlinked.
    const char k = type.empty() ? '\0' : type[0];
    if (k == 'A' || k == 'a')
      c->type = 0;
    else if (k == 'S' || k == 's')
      c->type = 1;
    else
      fatal("Unknown chromosome type '" + type + "' for " + name + atrecord(n, file));
    // Tokens after the type are ignored; the trailing ws lets the loop end at end of file instead
    // of reading an empty record.
    skiprest(in);
    in >> std::ws;
  } while (in.good());
}

// Markers are looked up without creating, so a map line of a marker the genotype file never names
// is skipped silently; the chromosome column, though, must name a chromosome of the chromosome
// file.
void readmap(std::istream& in, const string& file, Key2Class<Marker>& markers,
             Key2Class<Chromosome>& chromosomes) {
  Chromosome* chromosome = nullptr;
  string previous;
  bool lookup = true;
  unsigned long n = 0;
  string name;
  while (in >> name) {
    if (name[0] == '%') continue;  // a comment is this one token
    n++;
    // lookup forces a fresh chromosome lookup for the first record and for the record after an
    // unplaced marker; otherwise consecutive records of one chromosome share one lookup.
    if (lookup || name != previous) {
      chromosome = chromosomes.get(name, false);
      if (!chromosome) fatal("Chromosome " + name + " in map file is not in chromosomefile");
      previous = name;
      lookup = false;
    }
    string markername;
    in >> markername;
    Marker* m = markers.get(markername, false);
    if (!m) {
      skiprest(in);
      continue;
    }
    Chromosome* target = chromosome;
    // An unplaced marker goes onto unknownchromosome whatever chromosome its record names.
    if (isunplaced(markername)) {
      target = &unknownchromosome;
      lookup = true;
      // Every other table of the chromosome changes with it.
      warning("Marker " + markername + " of chromosome " + name +
              " is positioned by a marker model: it is left out of the map of chromosome " + name +
              " for every analysis of this run");
    }
    // A marker already placed stops the run: "duplicated" when it is already the highest-placed
    // marker of the same target, "repeated" otherwise.
    if (m->chromosome) {
      if (m->chromosome == target && target->last == m)
        fatal("Marker " + markername + " is duplicated in map!");
      fatal("Marker " + markername + " repeated in map!");
    }
    string t;
    in >> t;
    // The position is parsed into the marker before add, since add sorts by it; an unreadable or
    // non-finite position stops the run.
    if (!parsedouble(t, m->position))
      fatal("Illegal position '" + t + "' for marker " + markername + atrecord(n, file));
    if (options->sexspecific) {
      in >> t;
      if (!parsedouble(t, m->femaleposition))
        fatal("Illegal female position '" + t + "' for marker " + markername + atrecord(n, file));
    }
    target->add(m);
    m->chromosome = target;
    skiprest(in);
  }
}

// Each weight is the file frequency plus CONTROLPRIOR; a repeat given twice keeps its last line.
// hascontrolfreq tells weighrepeats not to count the data for this marker.
void readfreqs(std::istream& in, const string& file, Key2Class<Marker>& markers) {
  eachmarkerrecord(in, markers, [&](Marker& m, unsigned long n) {
    string t, u;
    int32_t r;
    double f;
    in >> t >> u;
    if (!parseint(t, r)) fatal("Illegal repeat '" + t + "' for marker " + m.name + atrecord(n, file));
    if (!parsedouble(u, f) || f < 0)
      fatal("Illegal frequency '" + u + "' for marker " + m.name + " repeat " + r + atrecord(n, file));
    m.repfreq[r] = f + options->controlprior;
    m.hascontrolfreq = 1;
  });
}

// Persons are created here too, so a name absent from the genotype file still gets a record; a
// non-integer status stops the run.
void readaffections(std::istream& in, const string& file, Key2Class<PN>& persons) {
  unsigned long n = 0, outside = 0;
  string firstoutside;
  string name;
  while (in >> name) {
    n++;
    PN* p = persons.get(name, true);
    string t;
    int32_t status;
    in >> t;
    if (!parseint(t, status)) fatal("Illegal disease status in affection file at line "s + n);
    // Anything but 0, 1 and 2 (such as the common unknown code 9) is unknown,
    // never affected.
    if (status < 0 || status > 2) {
      // Only the first out-of-range record is quoted; e.g. three records with status 9 give one
      // warning counting 3 statuses, quoting the first.
      if (outside++ == 0) firstoutside = " (the first at record "s + n + ": " + name + " " + status + ")";
      status = 0;
    }
    p->affection = status;
    in >> std::ws;
  }
  if (outside > 0)
    warning(""s + outside + " disease status" + (outside > 1 ? "es" : "") + " outside 0, 1, 2 in " +
            file + " taken as unknown (0)" + firstoutside);
}

// Records are repeat, an unread middle word and allele number; a repeat or an allele number given
// twice for one marker stops the run. Numbers fixed here come before those assignrep2allele gives.
void readoldfreqs(std::istream& in, const string& file, Key2Class<Marker>& markers) {
  eachmarkerrecord(in, markers, [&](Marker& m, unsigned long n) {
    string t, word, u;
    int32_t r, a;
    in >> t >> word >> u;
    if (!parseint(t, r)) fatal("Illegal repeat '" + t + "' for marker " + m.name + atrecord(n, file));
    if (!parseint(u, a) || a < 1)
      fatal("Illegal allele number '" + u + "' for marker " + m.name + " repeat " + r + atrecord(n, file));
    if (m.rep2allele.find(r))
      fatal("Repeat "s + r + " of marker " + m.name + " given twice" + atrecord(n, file));
    bool taken = false;
    int32_t other = 0;
    m.rep2allele.walk([&](int32_t rr, int32_t aa) {
      if (aa == a && !taken) {
        taken = true;
        other = rr;
      }
    });
    if (taken)
      fatal("Allele number "s + a + " given to repeats " + other + " and " + r + " of marker " + m.name +
            atrecord(n, file));
    m.rep2allele.insert(r, a);
  });
}

// ---------------------------------------------------------------- set-up

void Control::inputvardun() {
  // Order matters: the genotype file makes the markers and persons the map and frequency files
  // look up, the chromosome file must precede the map, and the unplaced check needs both the map
  // and the frequencies.
  readgenotypefile(markertable, pntable);
  readchromosomefile(chromosometable);
  // The folders of "all" are known now: an end before their check keeps
  // the held log off the outputs in them.
  if (options->chromosomefolders() && options->chromosomes->isall) options->watchrunfiles(chromosomenames());
  readmapfile(markertable, chromosometable);
  readfreqfile(markertable);
  if (!options->affectionfile.name.empty()) readaffectionfile(pntable);
  if (!options->oldfreqfile.name.empty()) readoldfreqfile(markertable);
  checkunplacedmarkers(markertable, pntable);
  Infile pre(options->prefile.front());
  // Empty marker order and zero counts read the pedigree file without genotype columns, since
  // genotypes come from the genotype file.
  getpre(pre, std::vector<unsigned long>(), 0, 0, 0);
  if (!readfamilies) fatal("\nNo informative families to analyse!");
}

namespace {

// The persons of the table that are typed at marker m, in table order.
template <class F>
void eachtyped(const Key2Class<PN>& persons, const Marker& m, F&& f) {
  // Walks every person of the table, including those of no pedigree family.
  persons.walk([&](const PN& p) {
    if (p.typedat(m.index)) f(p.first(m.index), p.second(m.index));
  });
}

// Weights of the repeats seen in the data: CONTROLPRIOR for a repeat the
// frequency file lacks and, without a frequency file line for the marker,
// also the count of the repeat among every typed genotype. Done once per
// marker: the data do not change between chromosomes.
void weighrepeats(const Key2Class<PN>& persons, Marker& m) {
  // Example without frequency lines and CONTROLPRIOR 1, genotypes 150/152 and 150/150: the first
  // pass gives 150 and 152 weight 1, the count adds 3 and 1, ending at 4 and 2. A repeat whose
  // frequency-file weight is 0 is also treated as lacking one.
  if (m.weighted) return;
  m.weighted = true;
  const double prior = options->controlprior;
  eachtyped(persons, m, [&](int32_t r1, int32_t r2) {
    for (int32_t r : {r1, r2}) {
      double& w = m.repfreq[r];
      if (w == 0) {
        if (m.hascontrolfreq) warning("No control frequency available for " + m.name + " repeat " + r);
        w = prior;
      }
    }
  });
  if (!m.hascontrolfreq) {
    warning("No control frequencies available for " + m.name + " (using data as controls)");
    eachtyped(persons, m, [&](int32_t r1, int32_t r2) {
      m.repfreq[r1] += 1;
      m.repfreq[r2] += 1;
    });
  }
}

// Allele numbering of a marker and its repeats by allele number.
std::vector<int> numberrepeats(Marker& m) {
  // Every weighted repeat must get a number; the walk then requires the numbers to run from 1 to n
  // without gaps, e.g. an old-frequency allele number 3 on a marker with two repeats stops the
  // run. The result maps allele number minus 1 to its repeat.
  m.assignrep2allele();
  if (m.rep2allele.size() != m.repfreq.size()) fatal(m.name + " incorrectly processed");
  const size_t n = m.rep2allele.size();
  std::vector<int> repeats(n, 0);
  std::vector<bool> used(n, false);
  m.rep2allele.walk([&](int32_t r, int32_t a) {
    if (a < 1 || static_cast<size_t>(a) > n || used[a - 1])
      fatal("Allele numbers of marker "s + m.name + " do not run from 1 to " + n + ": repeat " + r +
            " has allele number " + a + " (see the old-frequency file)");
    used[a - 1] = true;
    repeats[a - 1] = r;
  });
  return repeats;
}

}  // namespace

// A marker is usable when it has a weight or any person is typed at it.
bool hasrepeats(const Key2Class<PN>& persons, const Marker& m) {
  if (!m.repfreq.empty()) return true;
  bool typed = false;
  persons.walk([&](const PN& p) { typed = typed || p.typedat(m.index); });
  return typed;
}

// A MODEL marker must be in the genotype file, be placed on unknownchromosome (which readmap does
// only for map records), and have data to position it.
void checkunplacedmarkers(Key2Class<Marker>& markers, const Key2Class<PN>& persons) {
  for (const string& name : options->unknownchromosomemarkers) {
    const string model = "MODEL marker:" + name + ": ";
    const Marker* m = markers.get(name, false);
    if (!m) fatal(model + name + " is not a marker of the genotype file " + options->genotypefile.name);
    if (m->chromosome != &unknownchromosome)
      fatal(model + name + " is not a marker of the map file " + options->mapfile.name);
    if (!hasrepeats(persons, *m))
      fatal(model + name + " has no typed genotype and no frequency line, so it cannot be positioned");
  }
}

// Each written output name is tested by opening it inside the chromosome folder. When that folder
// does not exist yet, only names needing a subfolder are tested, since the others will land in a
// folder made fresh.
void checkchromosomeoutputs(const string& chromosome) {
  struct stat st;
  // Otherwise made empty when the chromosome starts (File::setsubdir).
  const bool made = stat(chromosome.c_str(), &st) == 0;
  for (const Outputname& o : outputnames().names) {
    refuseleaving(chromosome, o);
    if (o.name.empty() || o.name[0] == '/' || !options->outputwritten(o)) continue;
    if (!made && !needssubfolder(o.name)) continue;
    const string path = chromosome + "/" + o.name;
    const string folder = folderof(path);
    const string what = "Cannot open "s + o.what + " " + o.name + " on line " + o.line +
                        " in options file: chromosome " + chromosome;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      fatal(what + " writes it into folder " + folder + ", which does not exist");
    Outfile file(path);
    if (!file.fileok()) fatal(what + " cannot write " + path);
  }
}

// All chromosomes are checked before the first is analysed, so a bad later one stops the run
// before any output; the marker loop stops at the first marker with data. With folders, the run
// files and the held log come only after every name has passed.
void Control::checkchromosomes(const std::vector<string>& names, bool folders) {
  for (const string& name : names) {
    if (folders) checkfoldername(name);
    const Chromosome* chromosome = chromosometable.get(name, false);
    if (!chromosome) fatal("Unable to find chromosome " + name + " in map file");
    bool markers = false;
    for (const Marker* m = chromosome->first; m && !markers; m = m->next) markers = hasrepeats(pntable, *m);
    if (!markers) fatal("Chromosome " + name + " has no markers");
    if (folders) {
      checkchromosomefolder(name);
      checkchromosomeoutputs(name);
    }
  }
  if (!folders) return;
  options->checkrunfiles(names);
  openheldlog();
}

// Steps in order: map markers, distances, allele numbering with control.frq, the map file, then
// genotypes; the genotype step depends on the numbering made before it.
void Control::initializechromosome(const string& name) {
  message("");
  message("Analysing chromosome " + name);
  message("");
  Chromosome* chromosome = chromosometable.get(name, false);
  if (!chromosome) fatal("Unable to find chromosome " + name + " in map file");
  chromosomename = name;
  if (options->chromosomefolders()) {
    checkfoldername(name);
    File::setsubdir(name);
  }

  // Markers of the chromosome that have repeats to number: one with neither
  // a typed genotype nor a frequency file line would enter the map without
  // alleles.
  std::vector<Marker*> placed;
  // Weighing happens once per marker, so a marker met again on a later chromosome keeps its
  // earlier weights.
  for (Marker* m = chromosome->first; m; m = m->next) {
    weighrepeats(pntable, *m);
    if (m->repfreq.empty())
      warning("Marker " + m->name + " on chromosome " + name +
              " has no typed genotype and no frequency; left out of the map");
    else
      placed.push_back(m);
  }
  std::vector<Marker*> unplaced;
  for (Marker* m = unknownchromosome.first; m; m = m->next) unplaced.push_back(m);

  const bool ends = options->addendmarkers;
  // U shifts the placed markers by one when START and END markers surround them.
  const unsigned long U = ends ? 1 : 0;
  const unsigned long c = placed.size();
  reset();
  unit = 0;
  init(c + 2 * U);
  // Checked after init, so a chromosome whose markers all lack data is refused only here, not in
  // checkchromosomes when one marker has data.
  if (c == 0) fatal("Chromosome " + name + " has no markers");
  for (unsigned long i = 0; i < c; i++) markername[U + i] = placed[i]->name;
  if (ends) {
    markername[0] = "START" + name;
    markername[c + 1] = "END" + name;
  }

  // Distances between consecutive markers in cM, START at 0 and END at the
  // chromosome's length when the ends are on.
  auto series = [&](double Marker::*pos, double length) {
    std::vector<double> d;
    if (ends) d.push_back(placed[0]->*pos);
    for (unsigned long i = 1; i < c; i++) d.push_back(placed[i]->*pos - placed[i - 1]->*pos);
    if (ends) d.push_back(std::max(0.0, length - placed[c - 1]->*pos));
    if (!options->markerdistzero)
      for (double& x : d)
        if (x == 0.0) x = 0.05;
    d.push_back(0.0);  // no interval behind the last marker
    return d;
  };
  if (options->sexspecific) {
    adddist(series(&Marker::position, chromosome->length).data(), 1);
    adddist(series(&Marker::femaleposition, chromosome->femalelength).data(), 2);
  } else {
    adddist(series(&Marker::position, chromosome->length).data(), 0);
  }

  origalleles.assign(nmarkers + unplaced.size(), std::vector<int>());
  // START and END get two alleles of equal weight, numbered 1 and 2.
  const double half[2] = {0.5, 0.5};
  if (ends) {
    addmarker(0, 2, half, "START" + name);
    origalleles[0] = {1, 2};
  }

  Outfile frq("control.frq");
  frq.open();
  for (unsigned long i = 0; i < c; i++) {
    Marker& m = *placed[i];
    origalleles[U + i] = numberrepeats(m);
    const std::vector<double> w = m.getfreq(&frq);
    addmarker(U + i, w.size(), w.data(), m.name);
  }
  // Unplaced markers are weighed and numbered for every chromosome but written to neither
  // control.frq nor the map.
  for (unsigned long j = 0; j < unplaced.size(); j++) {
    weighrepeats(pntable, *unplaced[j]);
    origalleles[nmarkers + j] = numberrepeats(*unplaced[j]);
  }
  closeoutput(frq);
  if (ends) {
    addmarker(nmarkers - 1, 2, half, "END" + name);
    origalleles[nmarkers - 1] = {1, 2};
  }

  Outfile mapfile("map");
  mapfile.open();
  // Only the placed markers are written, with their first position column; START and END are left
  // out.
  for (unsigned long l = U; l < nmarkers - U; l++)
    mapfile << name << '\t' << markername[l] << '\t' << markerpos[0][l] << '\n';
  closeoutput(mapfile);

  options->sexlinked = chromosome->type == 1;
  if (unplaced.size() != options->unknownchromosomemarkers.size()) internalerror();

  // Genotype index of every marker: the placed markers after START, then
  // the unplaced ones behind END.
  std::vector<std::pair<unsigned long, Marker*>> slots;
  for (unsigned long i = 0; i < c; i++) slots.emplace_back(U + i, placed[i]);
  for (unsigned long j = 0; j < unplaced.size(); j++) slots.emplace_back(nmarkers + j, unplaced[j]);
  // Liability 1 - sex applies only on a sex-linked chromosome; persons lacking a genotype record
  // or any typed marker get no genotype arrays.
  for (Family* f = readfamilies; f; f = f->next)
    for (Person* p = f->first; p; p = p->next) {
      p->liability = options->sexlinked ? static_cast<unsigned long>(1 - p->sex) : 0;
      const PN* record = pntable.get(p->id, false);
      if (!record || !record->genotyped()) continue;
      p->allocgenotypes(nmarkers + unplaced.size());
      for (const auto& slot : slots) {
        const Marker& m = *slot.second;
        const unsigned long k = slot.first;
        if (!record->typedat(m.index)) continue;
        // Every typed repeat was weighed and so numbered, unless at or above NOREPEAT, which ends
        // here in internalerror.
        const int32_t* a1 = m.rep2allele.find(record->first(m.index));
        const int32_t* a2 = m.rep2allele.find(record->second(m.index));
        if (!a1 || !a2) internalerror();
        p->a1[k] = *a1;
        p->a2[k] = *a2;
        p->typed[k] = 1;
      }
    }
}

namespace {

// Ends the run for any name of a positioning model that is not an unplaced marker.
[[noreturn]] void notunplaced(const string& name) {
  fatal("Marker " + name + " of a marker positioning model is not an unplaced marker of the input");
}

}  // namespace

// freqs is cleared before the lookup; the marker table holds placed markers too, and they pass
// here.
void Control::getmarkerallelefreq(const string& name, double*& freqs) {
  freqs = nullptr;
  const Marker* m = markertable.get(name, false);
  if (!m) notunplaced(name);
  const std::vector<double> w = m->getfreq(nullptr);
  freqs = new double[w.size()];
  std::copy(w.begin(), w.end(), freqs);
}

// Counts in the same list order that initializechromosome uses for the slots behind the map, so
// both give the same index.
unsigned long Control::getmarkerindex(const string& name) {
  unsigned long j = 0;
  for (Marker* m = unknownchromosome.first; m; m = m->next, j++)
    if (m->name == name) return nmarkers + j;
  notunplaced(name);
}
