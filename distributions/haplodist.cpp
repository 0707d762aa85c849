/*
 * Writes each family's haplotypes along the Viterbi path that Viterbidist keeps. reset reopens
 * four files per chromosome, works out the column width and writes a header of marker names. set
 * forwards each marker to Viterbidist, and at marker 0 ivout reads the path. ivout renumbers the
 * persons and picks couple exchanges and founder phases marker by marker. It then fills three
 * tables (meiosis bits, graph-assigned alleles and founder-allele labels), which printresults
 * writes as four blocks. The static graph must be set before any family reaches ivout.
 */
#include "distributions/haplodist.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "analyses/output.h"
#include "engine/singlelocus.h"
#include "options/options.h"
#include "pedigree/numeric/rgamma.h"
#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

// Shared by every Haplodist; ivout stops with an internal error while it is null.
Graph* Haplodist::graph = nullptr;

Haplodist* Haplodist::gethaplodist(const string& haplo, const string& inher, const string& ihaplo,
                                   const string& founder) {
  // Each registered distribution is checked, so a second HAPLOTYPE line is an options-file error.
  for (Distribution* d : distributions) optassert(d->pt != "hpt", "More than one HAPLOTYPE lines.");
  return new Haplodist(haplo, inher, ihaplo, founder, "hpt");
}

// allelewidth starts at 3 and is recomputed in reset for each chromosome.
Haplodist::Haplodist(const string& haplo, const string& inher, const string& ihaplo, const string& founder,
                     const string& p)
    : Viterbidist(p), allelewidth(3) {
  haplofile.setname(haplo, "haplo.out");
  inherfile.setname(inher, "inher.out");
  // The prefix goes on the file's own name, not on its directory.
  ihaplofile.setname(ihaplo, prefixname(haplofile.name, "i"));
  founderfile.setname(founder, "founder.out");
  // Four files of one line: each its own writer, so that no two share a name.
  int k = 0;
  for (Outfile* f : {&haplofile, &inherfile, &ihaplofile, &founderfile})
    recordoutputname(f->name, "haplotype output", Written::always, p + " haplotype output " + std::to_string(++k));
}

Haplodist::~Haplodist() { closefiles(); }

void Haplodist::print() const {
  message("HAPLOTYPE " + haplofile.name + " " + ihaplofile.name + " " + founderfile.name + " " + inherfile.name);
}

// Files that are not open are skipped, so reset can call this before the first chromosome.
void Haplodist::closefiles() {
  for (Outfile* f : {&inherfile, &haplofile, &ihaplofile, &founderfile})
    if (f->is_open()) closewritten(*f, "haplotype output");
}

void Haplodist::openfiles() {
  for (Outfile* f : {&inherfile, &haplofile, &ihaplofile, &founderfile}) f->open();
}

// The width must be set before header() runs, because the header's cells are allelewidth wide.
void Haplodist::reset(unsigned long points) {
  closefiles();
  openfiles();
  if (!map) internalerror();
  // Column width: the widest allele as it will be printed.
  long W;
  // The widest allele spans the range of original numbers, skipping the added end markers. An
  // allele with no original number counts as its own number.
  if (options->printoriginalalleles) {
    long lo = 0, hi = 0;
    const unsigned long n = map->nmarkers;
    for (unsigned long m = 0; m < n; m++) {
      if (options->addendmarkers && (m == 0 || m + 1 == n)) continue;
      for (unsigned long a = 1; a <= map->nalleles[m]; a++) {
        const long x = m < map->origalleles.size() && a <= map->origalleles[m].size()
                           ? map->origalleles[m][a - 1]
                           : static_cast<long>(a);
        if (x < lo) lo = x;
        if (x > hi) hi = x;
      }
    }
    // lo = -12 gives floor(log10(12.1)) + 1 = 2, and hi = 250 gives floor(log10(250.1)) = 2.
    // Adding 2 to the larger of these and the missing-allele string's length gives W = 4.
    const long d = lo < 0 ? static_cast<long>(std::floor(std::log10(0.1 - lo))) + 1 : 0;
    W = std::max<long>(std::max<long>(static_cast<long>(options->originalallelemissing.size()), d),
                       static_cast<long>(std::floor(std::log10(hi + 0.1)))) +
        2;
  } else {
    // With numbered alleles, up to 12 alleles gives floor(log10 12) + 2 = 3 columns.
    unsigned long most = 1;
    for (unsigned long a : map->nalleles) most = std::max(most, a);
    W = static_cast<long>(std::floor(std::log10(static_cast<double>(most)))) + 2;
  }
  // Whichever branch ran, the width is never below 3.
  allelewidth = static_cast<unsigned long>(std::max<long>(W, 3));
  const string h = header();
  for (Outfile* f : {&inherfile, &haplofile, &ihaplofile, &founderfile}) *f << h;
  Viterbidist::reset(points);
}

// Marker names stand vertically, one character per row, with a shorter name filling only the lower
// rows. With L = 5, "M12" shows '2', '1' and 'M' on rows 2, 3 and 4.
string Haplodist::header() const {
  size_t L = 0;
  for (unsigned long m = 0; m < map->nmarkers; m++) L = std::max(L, map->markername[m].size());
  const size_t lead = options->famidwidth + 3 * options->personidwidth + allelewidth + 7;
  string out;
  for (size_t r = 0; r < L; r++) {
    string row(lead, ' ');
    for (unsigned long m = 0; m < map->nmarkers; m++) {
      const string& name = map->markername[m];
      const size_t at = L - 1 - r;
      string cell = at < name.size() ? string(1, name[at]) : string();
      cell.resize(allelewidth, ' ');
      row += cell;
    }
    out += row + "\n";
  }
  return out;
}

// Output happens only at marker 0, after Viterbidist::set has handled it. With no path, the family
// gets a warning and no lines.
void Haplodist::set(double* q, unsigned long marker) {
  Viterbidist::set(q, marker);
  if (marker != 0) return;
  Family* family = curfamily();
  if (!haspath)
    warning("No haplotypes for family " + family->id + ": its marker data are impossible under every inheritance vector");
  else
    ivout(path, true);
}

namespace {

inline int bitvalue(uint32_t x, uint32_t bit) { return (x & bit) ? 1 : 0; }

// Table of rows x 2 integers, zeroed; null for no rows.
int** newtable(unsigned long rows) {
  int** t = newmatrix<int>(rows, 2);
  for (unsigned long i = 0; i < rows; i++) t[i][0] = t[i][1] = 0;
  return t;
}

}  // namespace

// The person count is the largest family's, computed once per chromosome size.
double Haplodist::memoryneed(const Chromosomesize& size) const {
  const double persons = size.once(this, "persons", [&] {
    double largest = 0;
    for (Family* f = size.families; f; f = f->next) largest = std::max(largest, static_cast<double>(f->npersons));
    return largest;
  });
  // While a family's path is written: three tables of persons x 2 ints per
  // marker.
  const double table = heapbytes(persons, sizeof(int*)) + heapbytes(2 * persons, sizeof(int));
  // Each marker adds three table pointers, plus three tables that are each sized for the largest
  // family's persons x 2 ints.
  return Viterbidist::memoryneed(size) + heapbytes(size.nmarkers, 3 * sizeof(int**)) + 3 * size.nmarkers * table;
}

bool Haplodist::ivout(const std::vector<uint32_t>& path, bool best) {
  Family* family = curfamily();
  // The path must hold one vector per marker.
  if (!family || !graph || !map || path.size() < map->nmarkers) internalerror();
  Graph& g = *graph;
  const unsigned long M = map->nmarkers;
  const bool fixbits = options->haplotypefixbits, sexlinked = options->sexlinked;
  const bool sexspecific = options->sexspecific;

  // Person numbers: nonfounders first, then founders. Other users of the
  // numbering get theirs back at the end.
  std::vector<std::pair<Person*, int>> saved;
  // Nonfounders take indices 0 to nnonfounders - 1, so the inheritance table needs only their
  // rows. Founders follow, so with 4 nonfounders and 3 founders the founders get 4 to 6.
  int n = 0;
  for (Person* p = family->first; p; p = p->next) saved.push_back({p, p->index});
  for (Person* p = family->firstnonfounder; p; p = p->next) p->index = n++;
  const unsigned long nnonfounders = static_cast<unsigned long>(n);
  for (Person* p = family->first; p && p != family->firstnonfounder; p = p->next) p->index = n++;
  const unsigned long npersons = static_cast<unsigned long>(n);
  // Every exit goes through release, which calls this, so the original indices always come back.
  auto restore = [&saved] {
    for (auto& s : saved) s.first->index = s.second;
  };

  std::vector<Foundercouple*> couples;
  for (Foundercouple* fc = family->foundercouples; fc; fc = fc->next) couples.push_back(fc);
  // Phase flags of the founders with children, in the order they are
  // handled: each couple's wife and husband, then the other founders.
  std::vector<int> phaseof(npersons, -1);
  int nphases = 0;
  for (Foundercouple* fc : couples) {
    phaseof[fc->wife->index] = nphases++;
    phaseof[fc->husband->index] = nphases++;
  }
  for (Person* p = family->first; p && p != family->firstnonfounder; p = p->next)
    if (p->children && !p->foundercouple && !(sexlinked && p->sex != 1)) phaseof[p->index] = nphases++;
  std::vector<int> swapflag(couples.size(), 0), swaptie(couples.size(), 0);
  std::vector<int> phase(nphases, 0), phasetie(nphases, 0);
  // With haplotypefixbits all flags stay 0, because every later update is also gated on !fixbits.
  if (!fixbits) {
    for (int& s : swapflag) s = runif() >= 0.5 ? 1 : 0;
    for (int& s : phase) s = runif() >= 0.5 ? 1 : 0;
  }

  // Inheritance columns hold the paternal (0) and maternal (1) meiosis.
  std::vector<int**> inheritance(M), alleles(M), founders(M);
  for (unsigned long k = 0; k < M; k++) {
    inheritance[k] = newtable(nnonfounders);
    alleles[k] = newtable(npersons);
    founders[k] = newtable(npersons);
  }
  auto release = [&] {
    for (unsigned long k = 0; k < M; k++) {
      deletematrix(inheritance[k]);
      deletematrix(alleles[k]);
      deletematrix(founders[k]);
    }
    restore();
  };

  // The couple's exchange: wife and husband bits swapped, grandchild bits flipped.
  auto exchange = [](const Foundercouple* fc, uint32_t x) {
    const uint32_t W = fc->wife->childrenmask, H = fc->husband->childrenmask, G = fc->grandchildmask;
    const unsigned s = static_cast<unsigned>(__builtin_popcount(W));
    return (x & ~(W | H | G)) | ((W & x) >> s) | ((H & x) << s) | (~x & G);
  };
  // Whether to flip a choice that keeps `stay` and flipping `move` meioses
  // without crossover (the flip paying one more, so move = stay + 1 ties);
  // ties alternate through the tie flag.
  auto choose = [&](int& flag, int& tie, unsigned long stay, unsigned long move, double theta) {
    if (best) {
      if (stay < move) {
        if (move == stay + 1) {
          if (tie) flag = !flag;
          tie = !tie;
        } else {
          flag = !flag;
        }
      }
    } else {
      const double A = std::pow(theta, static_cast<double>(stay + 1)) * std::pow(1 - theta, static_cast<double>(move));
      const double B = std::pow(theta, static_cast<double>(move)) * std::pow(1 - theta, static_cast<double>(stay + 1));
      if (runif() <= A / (A + B)) flag = !flag;
    }
  };
  // In best mode a phase is revisited only when the founder's children's bits change between
  // markers. When sampling, a change at theta 0 is an internal error.
  auto phaseupdate = [&](int i, uint32_t e, uint32_t f, uint32_t mask, double theta) {
    if (best && !((e ^ f) & mask)) return;
    unsigned long same, changed;
    countfounderrecombs(mask, e, f, same, changed);
    if (!best && changed > 0 && !(theta > 0)) internalerror();
    choose(phase[i], phasetie[i], same, changed, theta);
  };
  // The meiosis values of person's children under vector x, in the column
  // of person's sex.
  auto childvalues = [&](Person* p, uint32_t x, int** table) {
    const int col = p->sex == 1 ? 1 : 0;
    const bool flipped = !p->mother && phaseof[p->index] >= 0 && phase[phaseof[p->index]];
    bool firstchild = true;
    for (Plist* l = p->children; l; l = l->next) {
      Person* c = l->person;
      int value = bitvalue(x, col ? c->matbit : c->patbit);
      if (flipped) value = firstchild ? 1 : !value;
      table[c->index][col] = value;
      firstchild = false;
    }
  };
  // theta[m][k - 1] belongs to the interval from marker k - 1 to k. Index 0 is used for couples;
  // with sexspecific, persons of sex 1 read index 2 and others index 1.
  auto theta = [&](unsigned long k, int m) { return map->theta[m][k - 1]; };

  // Frees the tables and restores the indices; the caller then returns false, and the family gets
  // no lines.
  auto inconsistent = [&](unsigned long k) {
    g.haploreset();
    warning("No consistent allele assignment at " + map->markername[k] + " in family " + family->id +
            "; no haplotypes written for it");
    release();
  };

  // These are the graph nodes behind each person's two alleles at the current marker. A child's
  // nodes are copied from its parents' nodes, which are filled earlier in the same family walk.
  std::vector<Node*> patnode(npersons), matnode(npersons);
  for (unsigned long k = 0; k < M; k++) {
    // u is 0 at marker 0, where every update is skipped because each one needs k > 0.
    const uint32_t v = path[k], u = k > 0 ? path[k - 1] : 0;
    int** inh = inheritance[k];
    for (size_t j = 0; j < couples.size(); j++) {
      Foundercouple* fc = couples[j];
      const uint32_t e = swapflag[j] ? exchange(fc, u) : u;
      uint32_t f = swapflag[j] ? exchange(fc, v) : v;
      // In best mode an exchange is reconsidered only when couple or grandchild bits change.
      if (k > 0 && !fixbits && (!best || ((e ^ f) & (fc->couplemask | fc->grandchildmask)))) {
        unsigned long keep, swap;
        countfcrecombs(fc, e, f, keep, swap);
        // Exchanging costs the fixed grandchild meiosis.
        choose(swapflag[j], swaptie[j], keep, swap, theta(k, 0));
        // Recomputed because choose may have flipped swapflag[j].
        f = swapflag[j] ? exchange(fc, v) : v;
      }
      for (Person* spouse : {fc->wife, fc->husband}) {
        if (k > 0 && !fixbits) phaseupdate(phaseof[spouse->index], e, f, spouse->childrenmask, theta(k, 0));
        childvalues(spouse, f, inh);
      }
      for (Plist* l = fc->wife->children; l; l = l->next)
        if (l->person->children) childvalues(l->person, f, inh);
      // The couple's orientation is recorded as the meiosis from the wife's first child to that
      // child's first child.
      Person* c0 = fc->wife->children->person;
      Person* g0 = c0->children->person;
      inh[g0->index][c0->sex == 1 ? 1 : 0] = swapflag[j];
    }

    g.haploreset();
    for (Person* p = family->first; p; p = p->next) {
      if (p->children && !p->foundercouple) {
        const int i = phaseof[p->index];
        if (!p->mother && i >= 0 && k > 0 && !fixbits)
          phaseupdate(i, u, v, p->childrenmask, theta(k, sexspecific ? (p->sex == 1 ? 2 : 1) : 0));
        childvalues(p, v, inh);
      }
      const int x = p->index;
      if (!p->mother) {
        patnode[x] = p->patwork;
        matnode[x] = p->matwork;
      } else {
        const int fa = p->father->index, mo = p->mother->index;
        // A bit of 1 takes the mother's maternal node and 0 her paternal node.
        matnode[x] = inh[x][1] ? matnode[mo] : patnode[mo];
        // An X-linked person of sex other than 1 has one X, so both slots share the maternal node.
        if (sexlinked && p->sex != 1)
          patnode[x] = matnode[x];
        else
          patnode[x] = inh[x][0] ? matnode[fa] : patnode[fa];
      }
      // A typed genotype that the graph cannot accept stops the family.
      if (typedat(p, k) && !g.addgenotype(patnode[x], matnode[x], p->a1[k], p->a2[k])) {
        inconsistent(k);
        return false;
      }
    }
    // Alleles are assigned using the allele frequencies of the family's population at this marker.
    g.freq = map->freq[family->population][k].data();
    g.assignalleles(best);
    for (Person* p = family->first; p; p = p->next) {
      const int a = patnode[p->index]->allele, b = matnode[p->index]->allele;
      alleles[k][p->index][0] = a;
      alleles[k][p->index][1] = b;
      // The graph gives way to a later genotype by clearing what an earlier
      // one assigned; every genotype must still be the person's alleles.
      if (typedat(p, k) && !((a == p->a1[k] && b == p->a2[k]) || (a == p->a2[k] && b == p->a1[k]))) {
        inconsistent(k);
        return false;
      }
    }
    // After a reset, founder i in list order gets labels 2i (paternal) and 2i + 1 (maternal).
    // Nonfounders share those nodes, so the founder table shows which founder allele each person
    // carries.
    g.haploreset();
    int label = 0;
    for (Person* p = family->first; p && p != family->firstnonfounder; p = p->next) {
      p->patwork->allele = label++;
      p->matwork->allele = label++;
    }
    for (Person* p = family->first; p; p = p->next) {
      founders[k][p->index][0] = patnode[p->index]->allele;
      founders[k][p->index][1] = matnode[p->index]->allele;
    }
    g.haploreset();
  }
  printresults(inheritance, alleles, founders);
  release();
  return true;
}

// The sex column prints 2 for sex 1 and 1 otherwise, and a missing parent prints as "0".
string Haplodist::line(Family* family, Person* p, const std::vector<int**>& table, int col, bool original) const {
  std::ostringstream os;
  os << std::left << std::setw(static_cast<int>(options->famidwidth) + 1) << family->id
     << std::setw(static_cast<int>(options->personidwidth) + 1) << p->id
     << std::setw(static_cast<int>(options->personidwidth) + 1) << (p->father ? p->father->id : string("0"))
     << std::setw(static_cast<int>(options->personidwidth) + 1) << (p->mother ? p->mother->id : string("0"))
     << std::right << std::setw(1) << (p->sex == 1 ? 2 : 1) << std::setw(2) << static_cast<int>(p->origdstat)
     << ' ';
  const int w = static_cast<int>(allelewidth);
  for (unsigned long k = 0; k < table.size(); k++) {
    const int a = table[k][p->index][col];
    // In original mode, allele 0 prints the missing-allele string and a known number prints its
    // original value.
    if (original && options->printoriginalalleles) {
      if (a == 0)
        os << std::setw(w) << options->originalallelemissing;
      else if (k < map->origalleles.size() && static_cast<size_t>(a) <= map->origalleles[k].size())
        os << std::setw(w) << map->origalleles[k][a - 1];
      else
        os << std::setw(w) << a;
    } else {
      os << std::setw(w) << a;
    }
  }
  os << '\n';
  return os.str();
}

// Each block starts with a blank line. X-linked persons of sex other than 1 get only their
// maternal row.
void Haplodist::printresults(const std::vector<int**>& inheritance, std::vector<int**>& alleles,
                             std::vector<int**> founders) {
  Family* family = curfamily();
  const bool sexlinked = options->sexlinked;
  auto block = [&](Outfile& file, Person* from, const std::vector<int**>& table, bool original) {
    string s = "\n";
    for (Person* p = from; p; p = p->next) {
      if (!(sexlinked && p->sex != 1)) s += line(family, p, table, 0, original);
      s += line(family, p, table, 1, original);
    }
    file << s;
    file.flush();
    if (!file) fatal("Cannot write haplotype output " + file.path());
  };
  // The inheritance block starts at the first nonfounder because its table has rows only for
  // nonfounders.
  block(inherfile, family->firstnonfounder, inheritance, false);
  block(founderfile, family->first, founders, false);
  // The ihaplo file gets every assigned allele, untyped persons included. The zeroing below must
  // come after it, so that the haplo file keeps only typed persons' alleles.
  block(ihaplofile, family->first, alleles, true);
  for (Person* p = family->first; p; p = p->next)
    for (unsigned long k = 0; k < alleles.size(); k++)
      if (!typedat(p, k)) alleles[k][p->index][0] = alleles[k][p->index][1] = 0;
  block(haplofile, family->first, alleles, true);
}
