/*
 * Keeps the registry of every distribution and drives them as a group. The options reader names
 * and checks their prob and null files. The run driver resets them per chromosome, hands each
 * family to those whose usefamily accepts it, and passes per-point vectors on through set and
 * setscaled. The inactive flag, set in takefamily and curfamuninformative, decides whether later
 * set, write and null calls reach a distribution for the current family. When the null is not
 * constant, takefamily walks the family's null vector along the merged positions and markers and
 * feeds each point to the distributions of the matching point type.
 */
#include "distributions/distribution.h"

#include <algorithm>
#include <cmath>

#include "engine/calc/calc.h"
#include "options/options.h"
#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

#include "distributions/haplodist.h"
#include "distributions/montecarlo.h"
#include "engine/handover.h"
#include "engine/probability.h"

// Never destroyed, so that a run stopping on an error still reaches every
// distribution through it.
std::vector<Distribution*>& Distribution::distributions = *new std::vector<Distribution*>;
// Null until the static reset(map) runs; takefamily and writeprobfiles stop on an internal error
// while it is unset.
const Map* Distribution::map = nullptr;
// True until setnullconstant changes it, so nnulldist reports one null vector per family by
// default.
bool Distribution::nullconstant = true;

// Starts inactive, so no per-family call reaches it before it takes a family.
Distribution::Distribution(const string& p) : inactive(1), npoints(0), pt(p), nullwriter(true) {
  distributions.push_back(this);
}

// Closes any open prob or null file first, then leaves the registry, so the static dispatchers
// never reach a freed distribution.
Distribution::~Distribution() {
  endchromosome();
  distributions.erase(std::remove(distributions.begin(), distributions.end(), this), distributions.end());
}

void Distribution::endchromosome() {
  // Appended to family by family (WRITEPROBFILES): named only now, and a
  // failed write stops the run rather than pass for a complete file.
  for (Outfile* f : {&probout, &nullout})
    if (f->is_open()) f->close();
}

double Distribution::memoryneed(const Chromosomesize&) const { return 0; }

// size.once runs the walk once for this distribution and key and reuses the count afterwards,
// because memoryneed is asked again after every family.
unsigned long Distribution::countfamilies(const Chromosomesize& size) const {
  return static_cast<unsigned long>(size.once(this, "families", [&] {
    double n = 0;
    for (Family* f = size.families; f; f = f->next)
      if (usefamily(f)) n++;
    return n;
  }));
}

const string& Distribution::getfamid(unsigned long i) const {
  if (i >= nfam()) internalerror();
  return families[i]->id;
}

unsigned long Distribution::nfam() const { return families.size(); }

bool Distribution::usefamily(Family* family) const { return family->bits != 0; }

bool Distribution::useuninformative() const { return true; }

bool Distribution::writesfiles() const { return false; }

string Distribution::sharekey() const { return describe(); }

unsigned long Distribution::nnulldist() const { return nullconstant ? 1 : npoints; }

// Returns the first match in creation order, so factories that share a description and point type
// reuse the earliest distribution.
Distribution* Distribution::finddistribution(const string& description, const string& p) {
  for (Distribution* d : distributions)
    if (d->describe() == description && d->pt == p) return d;
  return nullptr;
}

// Empties the registry before deleting, so each destructor's erase searches the emptied list
// instead of the one being iterated.
void Distribution::cleanup() {
  std::vector<Distribution*> all;
  all.swap(distributions);
  for (Distribution* d : all) delete d;
}

// ---- file naming --------------------------------------------------------------

namespace {

// Requires a name, then the file's check for the direction asked.
void checkfile(File& f, bool ok, const string& label) {
  optassert(!f.name.empty(), "No " + label + " given");
  optassert(ok, "Cannot open " + label + " " + f.name);
}

// The file's own check for its direction; an output name is checked where
// it will be written.
void checkfile(File& f, const string& label) { checkfile(f, f.fileok(), label); }
void checkfile(Outfile& f, const string& label) {
  optassert(!f.name.empty(), "No " + label + " given");
  checkoutputname(f, label);
}

}  // namespace

// Gives default names only to files that no PROBFILENAME or NULLFILENAME line has named:
// describe() D with point type mpt gives probD.mpt and nullD.dat. With readprob the default file
// must open for reading, and with writeprob its name must pass the output check.
void Distribution::setnames(bool readprob, bool writeprob) {
  for (Distribution* d : distributions) {
    if (!d->writesfiles()) continue;
    if (d->probin.name.empty()) {
      d->probout.setname("prob" + d->describe() + "." + d->pt);
      string label = d->pt + "probfile";
      if (readprob) {
        Infile in(d->probout.name);
        checkfile(in, in.fileok(), label);
      }
      if (writeprob) checkfile(d->probout, label);
    }
    if (d->nullin.name.empty()) {
      d->nullout.setname("null" + d->describe() + ".dat");
      string label = "nullfile";
      if (readprob) {
        Infile in(d->nullout.name);
        checkfile(in, in.fileok(), label);
      }
      if (writeprob) checkfile(d->nullout, label);
    }
  }
  checkfilenames();
}

// Every distribution with this point type and description gets the name for both reading and
// writing. If none matches, the run stops, and the new name is checked against all others at once.
void Distribution::setprobfilename(const string& p, const string& description, const string& filename) {
  bool found = false;
  for (Distribution* d : distributions) {
    if (d->describe() != description || d->pt != p) continue;
    found = true;
    d->probin.setname(filename);
    d->probout.setname(filename);
    string label = d->pt + " " + description + " probfile";
    checkfile(d->probin, label);
    checkfile(d->probout, label);
  }
  optassert(found, "PROBFILENAME " + p + " " + description + " matches no analysis of an earlier line");
  checkfilenames();
}

// Matches on description alone, so every point type of one analysis gets this null file;
// checkfilenames then leaves only the first of them writing it.
void Distribution::setnullfilename(const string& description, const string& filename) {
  bool found = false;
  for (Distribution* d : distributions) {
    if (d->describe() != description) continue;
    found = true;
    d->nullin.setname(filename);
    d->nullout.setname(filename);
    string label = description + " nullfile";
    checkfile(d->nullin, label);
    checkfile(d->nullout, label);
  }
  optassert(found, "NULLFILENAME " + description + " matches no analysis of an earlier line");
  checkfilenames();
}

// No two distributions write one file. Distributions with the same null
// content (one calculator, several point types) may share a null file
// name: the first of them writes it.
void Distribution::checkfilenames() {
  // Only writers are compared, each against those created before it. Of two writers that share a
  // null name and sharekey, the later one gets nullwriter false.
  std::vector<Distribution*> writers;
  for (Distribution* d : distributions)
    if (d->writesfiles()) writers.push_back(d);
  for (size_t i = 0; i < writers.size(); i++) {
    Distribution* d = writers[i];
    // Reset on every call, since a later PROBFILENAME or NULLFILENAME line can change which names
    // clash.
    d->nullwriter = true;
    const string& prob = d->probout.name;
    const string& null = d->nullout.name;
    optassert(prob.empty() || prob != null, "Prob file and null file would both be written to " + prob);
    for (size_t j = 0; j < i; j++) {
      Distribution* e = writers[j];
      optassert(prob.empty() || (prob != e->probout.name && prob != e->nullout.name),
                "Two analyses would write to the same file " + prob);
      optassert(null.empty() || null != e->probout.name, "Two analyses would write to the same file " + null);
      if (!null.empty() && null == e->nullout.name) {
        optassert(d->sharekey() == e->sharekey(), "Two analyses would write to the same file " + null);
        d->nullwriter = false;
      }
    }
  }
}

// True only when every file-writing distribution already has both its prob file and its null file
// on disk.
bool Distribution::probfilesexist() {
  for (Distribution* d : distributions)
    if (d->writesfiles() && !(d->probout.exists() && d->nullout.exists())) return false;
  return true;
}

void Distribution::printprobfileswritten() {
  message("Writing probfiles and nullprobfiles:");
  for (Distribution* d : distributions)
    if (d->writesfiles()) message("NULLFILENAME " + d->describe() + " " + d->nullout.name);
  for (Distribution* d : distributions)
    if (d->writesfiles()) message("PROBFILENAME " + d->pt + " " + d->describe() + " " + d->probout.name);
}

// ---- per-family driver ----------------------------------------------------------

unsigned long Distribution::pointcount(const string& p, const Map& m) {
  if (p == "spt" || p == "dpt" || p == "hpt" || p == "fpt") return m.nmarkers;
  // Monte Carlo is handed its markers by their analysis positions.
  if (p == "mpt" || p == "rpt" || p == "cpt") return m.npos;
  internalerror();
}

bool Distribution::precountneeded() {
  for (Distribution* d : distributions)
    if (d->precounts()) return true;
  return false;
}

void Distribution::startprecount() {
  for (Distribution* d : distributions) d->clearprecount();
}

// Families with zero bits are skipped before any usefamily check.
void Distribution::precountfamily(Family* family) {
  if (family->bits == 0) return;
  // The scores are made again when the family is taken, and printed then.
  const bool print = options && options->printpairscores;
  if (print) options->printpairscores = false;
  for (Distribution* d : distributions)
    if (d->precounts() && d->usefamily(family)) d->precount(family);
  if (print) options->printpairscores = true;
}

// Each distribution's own reset runs before npoints is stored. Every distribution forgets its
// families and starts inactive for the new chromosome.
void Distribution::reset(const Map& m) {
  map = &m;
  // The engine hands the deleted-point vectors of its right pass straight
  // to the distributions.
  handover.set = &Distribution::set;
  for (Distribution* d : distributions) {
    unsigned long n = pointcount(d->pt, m);
    d->reset(n);
    d->npoints = n;
    d->families.clear();
    d->inactive = 1;
  }
}

// The graph and the engine are handed to Haplodist and Montecarlo before any distribution takes
// the family. The null step wraps Ttrans and passes theta as both of its first two fractions.
void Distribution::nextfam(Probability& engine, Family* family, double* nullvector) {
  Haplodist::graph = Probability::graph;
  Montecarlo::prob = &engine;
  takefamily(family, nullvector, [&engine](double* in, double* out, double theta, double thetaf) {
    engine.Ttrans(out, in, theta, theta, thetaf);
  });
}

void Distribution::takefamily(Family* family, double* nullvector, const Nullstep& step) {
  // Every calculator scores the family before any distribution sees it.
  Calc::calculate(family);
  for (Distribution* d : distributions) {
    if (!d->usefamily(family)) {
      d->inactive = 1;
      continue;
    }
    d->inactive = 0;
    d->families.push_back(family);
    // With a constant null, each distribution that takes the family gets a single nextfam call
    // with point 0 and no vector, and the walk below is skipped.
    if (nullconstant) d->nextfam(0, nullptr);
  }
  if (nullconstant) return;

  // Pseudoautosomal data: walk the null distribution along the chromosome
  // over the positions and markers merged by their sex-averaged position.
  if (!nullvector || !map) internalerror();
  const Map& m = *map;
  const uint64_t numiv = family->numiv;
  const bool sexspecific = options && options->sexspecific;
  // pseudonull fills nullvector before the first point, and the walk then moves it along in place.
  family->pseudonull(nullvector);
  // The transition writes out of place, so founder couples need no care.
  std::vector<double> scratch(numiv);
  // Map positions of the previous point, starting from 0 in each, so the first step covers the
  // distance from 0 to the first point.
  double prev[3] = {0.0, 0.0, 0.0};
  unsigned long ip = 0, im = 0;
  // Every point of both lists gets its null vector: positions beyond the
  // last marker too.
  while (ip < m.npos || im < m.nmarkers) {
    bool ispos, ismarker;
    // Points within 1e-10 of each other count as one and advance both indices; otherwise the
    // smaller one goes first. Positions 0, 5 and 10 with one marker at 5 give: position 0, then
    // position 1 together with marker 0, then position 2.
    if (ip < m.npos && im < m.nmarkers) {
      double x = m.position[0][ip], y = m.markerpos[0][im];
      ispos = std::fabs(x - y) < 1e-10 || x < y;
      ismarker = std::fabs(x - y) < 1e-10 || !(x < y);
    } else {
      // Once one list is used up, the rest of the other list is walked alone.
      ispos = ip < m.npos;
      ismarker = !ispos;
    }
    double cm[3];
    for (int k = 0; k < 3; k++) {
      const std::vector<double>& v = ispos ? m.position[k] : m.markerpos[k];
      unsigned long idx = ispos ? ip : im;
      // Where the list for index k is shorter than the point index, the position reads as 0.
      cm[k] = idx < v.size() ? v[idx] : 0.0;
    }
    double theta, thetaf = 0.0;
    // Sex-specific runs take theta from index 1 and thetaf from index 2. Otherwise thetaf stays 0
    // and theta comes from index 0, each through the Haldane map function.
    if (sexspecific) {
      theta = haldane(cm[1] - prev[1]);
      thetaf = haldane(cm[2] - prev[2]);
    } else {
      theta = haldane(cm[0] - prev[0]);
    }
    for (int k = 0; k < 3; k++) prev[k] = cm[k];
    // A female-only distance moves the vector too.
    if (theta > 0.0 || thetaf > 0.0) {
      // Transforms, steps into scratch, and transforms back into nullvector. A zero distance
      // leaves the vector as it is, but it is still normalised below.
      fft(nullvector, nullvector, numiv, family->bits);
      step(nullvector, scratch.data(), theta, thetaf);
      fft(nullvector, scratch.data(), numiv, family->bits);
    }
    normal(nullvector, numiv);
    // spt and dpt distributions get a call at each marker and mpt ones at each position; a merged
    // point serves both. Other point types get no call here.
    for (Distribution* d : distributions) {
      if (d->inactive) continue;
      // Deleted-point distributions count markers, as single-point ones do.
      if (ismarker && (d->pt == "spt" || d->pt == "dpt"))
        d->nextfam(im, nullvector);
      else if (ispos && d->pt == "mpt")
        d->nextfam(ip, nullvector);
    }
    if (ispos) ip++;
    if (ismarker) im++;
  }
}

void Distribution::set(double* vector, unsigned long point, const string& p) { setscaled(vector, 1, 0, point, p); }

// Scales in place first and then reads, so a distribution without its own setscaled sees the
// scaled vector.
void Distribution::setscaled(double* vector, double factor, uint64_t n, unsigned long point) {
  scalvec(vector, factor, vector, n);
  set(vector, point);
}

// With factor 0.5 and two mpt distributions, the first scales while it reads through setscaled,
// leaving the vector halved, and the second reads it with set. With factor 1 every distribution
// uses set and nothing is scaled.
void Distribution::setscaled(double* vector, double factor, uint64_t n, unsigned long point, const string& p) {
  if (p != "spt" && p != "mpt" && p != "dpt" && p != "hpt" && p != "fpt" && p != "cpt") internalerror();
  bool scaled = factor == 1;
  for (Distribution* d : distributions) {
    if (d->inactive || d->pt != p) continue;
    if (point >= d->npoints) internalerror();
    if (scaled) {
      d->set(vector, point);
    } else {
      d->setscaled(vector, factor, n, point);
      scaled = true;
    }
  }
  // If no distribution read the vector, it is scaled here, so the caller still gets it scaled on
  // return.
  if (!scaled) scalvec(vector, factor, vector, n);
}

// Only distributions that refuse uninformative families drop it. The family is popped, skipfam
// drops its per-family record, and the distribution turns inactive so later set and write calls
// pass it by.
void Distribution::curfamuninformative() {
  for (Distribution* d : distributions) {
    if (d->inactive || d->useuninformative()) continue;
    if (d->families.empty()) internalerror();
    d->families.pop_back();
    d->skipfam();
    d->inactive = 1;
  }
}

// Only distributions that took the current family write: the others would
// write an earlier family's record again, or have none.
void Distribution::writeprobfiles() {
  if (!map) internalerror();
  for (Distribution* d : distributions)
    if (!d->inactive) d->writeprob(*map);
}

void Distribution::writenullfiles() {
  for (Distribution* d : distributions)
    if (!d->inactive) d->writenull();
}

void Distribution::chromosomestart() {
  for (Distribution* d : distributions) d->startchromosome();
}

void Distribution::chromosomeend() {
  for (Distribution* d : distributions) d->endchromosome();
}
