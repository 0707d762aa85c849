/*
 * Counts, for each marker of the current map, the allele copies of persons weighted as cases
 * (weight above 0) and controls (below 0) over the working families, and can estimate allele
 * frequencies from those counts. The base res does the counting and calls the subclass's assign
 * for each typed person. The fraction and file variants first do their own work in res and then
 * call the base res, so their weights already exist when assign reads them. getfreq returns either
 * the estimates built by res or frequency set 0 of the map.
 */
#include "engine/calc/calcassoc.h"

#include <cmath>
#include <cstdint>
#include <map>

#include "control/control.h"
#include "options/options.h"
#include "pedigree/files.h"
#include "pedigree/fmtout.h"
#include "pedigree/warning.h"

// Null unless set, so currentmap falls back to the run driver, which is itself used as a Map.
const Map* Calcassoc::map = nullptr;

const Map& Calcassoc::currentmap() {
  // With neither a set map nor a run driver the run stops with an internal error.
  const Map* m = map ? map : static_cast<const Map*>(control);
  if (!m) internalerror();
  return *m;
}

Calcassoc::Calcassoc(bool own) : Calc("assocweight"), ownfreq(own) {}

void Calcassoc::calcnumscores(Family*, unsigned long) { numscores = 0; }

void Calcassoc::operator()(Family*) {}

string Calcassoc::describe() const { return prefix(); }

string Calcassoc::sharekey() const {
  // Unique per object: the address cannot repeat while the calculator lives,
  // and calculators live to the end of the run.
  return "assocweight@" + std::to_string(reinterpret_cast<uintptr_t>(this));
}

// The bounds check keeps a typed vector shorter than the map from being read past its end; such a
// marker counts as untyped.
bool Calcassoc::typedat(const Person* p, unsigned long m) {
  return p->genotyped && m < p->typed.size() && p->typed[m];
}

// With own frequencies the pointer goes into freqest, so it holds only until the next res rebuilds
// it; asking before any res, while freqest is empty, is an internal error.
const double* Calcassoc::getfreq(unsigned long m) const {
  if (ownfreq) {
    if (m >= freqest.size()) internalerror();
    return freqest[m].data();
  }
  const Map& mp = currentmap();
  if (mp.freq.empty() || m >= mp.freq[0].size()) internalerror();
  return mp.freq[0][m].data();
}

void Calcassoc::deletepi() { freqest.clear(); }

// Every per-marker vector is reassigned from the current map, so counts and estimates of a
// previous chromosome never remain.
void Calcassoc::res(Family* families, unsigned long) {
  const Map& mp = currentmap();
  const unsigned long M = mp.nmarkers;
  if (ownfreq) {
    deletepi();
    freqest.resize(M);
  }
  casecount.assign(M, std::vector<unsigned long>());
  controlcount.assign(M, std::vector<unsigned long>());
  ncases.assign(M, 0);
  ncontrols.assign(M, 0);
  for (unsigned long m = 0; m < M; m++) {
    const unsigned long n = mp.nalleles[m];
    casecount[m].assign(n, 0);
    controlcount[m].assign(n, 0);
    for (Family* f = families; f; f = f->next)
      for (Person* p = f->first; p; p = p->next) {
        if (!typedat(p, m)) continue;
        const double w = assign(p, m);
        // A weight of 0 leaves the person out of both groups and out of the totals.
        if (w == 0.0) continue;
        const int a = p->a1[m], b = p->a2[m];
        // The pedigree readers keep alleles in range; counting relies on it.
        if (a < 1 || b < 1 || static_cast<unsigned long>(a) > n || static_cast<unsigned long>(b) > n)
          internalerror();
        // Only the sign of the weight is used here; its size does not scale the counts. Each
        // person adds two copies, two to one allele when homozygous, so 2 * ncases minus an
        // allele's copies gives the other alleles in getaffa.
        std::vector<unsigned long>& count = w > 0.0 ? casecount[m] : controlcount[m];
        count[a - 1]++;
        count[b - 1]++;
        (w > 0.0 ? ncases[m] : ncontrols[m])++;
      }
    if (ownfreq) {
      freqest[m].assign(n, 0.0);
      // Each counted person carries two copies, so the counts over all alleles sum to 2 * total
      // and the factor 0.5 / total makes the estimates sum to 1. Example: 3 persons with allele 1
      // seen 4 times give 4 * 0.5 / 3, about 0.667. With nobody counted every estimate stays 0.
      const unsigned long total = ncases[m] + ncontrols[m];
      if (total != 0)
        for (unsigned long j = 0; j < n; j++)
          freqest[m][j] = static_cast<double>(casecount[m][j] + controlcount[m][j]) * 0.5 / static_cast<double>(total);
    }
  }
}

// ---- fixed weights ------------------------------------------------------------

Calcassocsimple::Calcassocsimple(bool own, double wa, double wu) : Calcassoc(own), waff(wa), wunaff(wu) {}

string Calcassocsimple::describe() const {
  return prefix() + "waff:" + Floattostring(waff, 2) + " wunaff:" + Floattostring(wunaff, 2);
}

// A status other than affected or unaffected, such as unknown, gets 0 and is not counted.
double Calcassocsimple::assign(Person* p, unsigned long m) {
  if (!typedat(p, m)) return 0.0;
  if (p->origdstat == dsaffected) return waff;
  if (p->origdstat == dsunaffected) return wunaff;
  return 0.0;
}

// ---- fraction weights ---------------------------------------------------------

Calcassocfrac::Calcassocfrac(bool own) : Calcassoc(own) {}

string Calcassocfrac::describe() const { return prefix() + " "; }

// The weights are built before the base counting because that counting calls assign, which reads
// them.
void Calcassocfrac::res(Family* families, unsigned long maxnumiv) {
  const Map& mp = currentmap();
  const unsigned long M = mp.nmarkers;
  // Keyed by Person pointer, so persons with equal ids in different families keep separate
  // weights.
  fracweights.assign(M, std::unordered_map<const Person*, double>());
  for (unsigned long m = 0; m < M; m++) {
    std::unordered_map<const Person*, double>& w = fracweights[m];
    unsigned long naff = 0, nunaff = 0;
    for (Family* f = families; f; f = f->next)
      for (Person* p = f->first; p; p = p->next) {
        if (!typedat(p, m)) continue;
        if (p->origdstat == dsaffected) {
          // The 1 and -1 only mark the group for now; the loop below replaces them with fractions.
          w[p] = 1.0;
          naff++;
        } else if (p->origdstat == dsunaffected) {
          w[p] = -1.0;
          nunaff++;
        }
      }
    if (naff == 0)
      warning("No affecteds genotyped at " + mp.markername[m] +
              " so that fraction of alleles can not be used in association");
    else if (nunaff == 0)
      warning("No unaffecteds genotyped at " + mp.markername[m] +
              " so that fraction of alleles can not be used in association");
    // Example: 4 typed affecteds and 2 typed unaffecteds get 0.25 and -0.5 each, so the groups sum
    // to 1 and -1. With either group empty every person of the marker gets 0, and the base res
    // counts nobody there.
    for (auto& e : w) {
      if (naff == 0 || nunaff == 0)
        e.second = 0.0;
      else if (e.second > 0)
        e.second = 1.0 / static_cast<double>(naff);
      else
        e.second = -1.0 / static_cast<double>(nunaff);
    }
  }
  Calcassoc::res(families, maxnumiv);
}

double Calcassocfrac::assign(Person* p, unsigned long m) {
  // Before res has built the marker's map, and for persons absent from it (untyped or of unknown
  // status), the weight is 0.
  if (!typedat(p, m) || m >= fracweights.size()) return 0.0;
  auto it = fracweights[m].find(p);
  return it == fracweights[m].end() ? 0.0 : it->second;
}

// ---- weight file ----------------------------------------------------------------

Calcassocfile::Calcassocfile(bool own, const string& name) : Calcassoc(own), filename(name) {
  const string what = "Association weight file";
  Infile file(name);
  // Both checks come before open, so an empty name or an unreadable file stops the run with an
  // options-file error rather than reading nothing.
  optassert(!name.empty(), "No " + what + " given");
  optassert(file.fileok(), "Cannot open " + what + " " + name);
  recordinputname(name, what);
  file.open();
  readweights(file, filename, weights);
  file.close();
}

void Calcassocfile::readweights(std::istream& in, const string& name, std::unordered_map<string, double>& w) {
  string id;
  // The loop ends only when no further id can be read; example: "a 1.5 b 2 a 3" leaves a at 3 and
  // b at 2.
  while (in >> id) {
    double x;
    in >> x;
    // A missing weight at the end or a non-number fails the stream; an infinite or NaN value is
    // rejected as well.
    optassert(!in.fail() && std::isfinite(x), "Illegal format of association weight file " + name);
    w[id] = x;
  }
  // Reaching here without end of input means the stream stopped for another reason, which is also
  // a format error.
  optassert(in.eof(), "Illegal format of association weight file " + name);
}

string Calcassocfile::describe() const { return prefix() + " " + filename; }

void Calcassocfile::res(Family* families, unsigned long maxnumiv) {
  // Families in input order per id, for the message.
  std::map<string, std::vector<string>> where;
  // A std::map keeps the warnings in id order; the check against the last entry lists a family
  // once however many of its persons carry the id.
  for (Family* f = families; f; f = f->next)
    for (Person* p = f->first; p; p = p->next) {
      if (weights.find(p->id) == weights.end()) continue;
      std::vector<string>& fams = where[p->id];
      if (fams.empty() || fams.back() != f->id) fams.push_back(f->id);
    }
  for (const auto& e : where) {
    // Ids found in one family, ids warned about on an earlier chromosome (warned lasts for the
    // object's life) and, while warnings are held, all ids are skipped; ids skipped only for held
    // warnings stay unmarked and can be reported later.
    if (e.second.size() < 2 || warned.count(e.first) || warningsheld()) continue;
    warned.insert(e.first);
    string list;
    for (const string& f : e.second) list += (list.empty() ? "" : ", ") + f;
    warning("Person " + e.first + " of " + filename + " is found in the families " + list +
            "; its weight is given to each of them");
  }
  // The base counting runs after the checks and calls assign below for the weights.
  Calcassoc::res(families, maxnumiv);
}

double Calcassocfile::assign(Person* p, unsigned long m) {
  // The same weight at every typed marker; a person whose id the file lacks gets 0.
  if (!typedat(p, m)) return 0.0;
  auto it = weights.find(p->id);
  return it == weights.end() ? 0.0 : it->second;
}
