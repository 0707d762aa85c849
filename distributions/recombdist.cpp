#include "distributions/recombdist.h"

#include <cmath>

#include "engine/handover.h"
#include "options/options.h"
#include "pedigree/map.h"
#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

namespace {

inline unsigned ones(uint32_t x) { return static_cast<unsigned>(__builtin_popcount(x)); }

// A founder whose meioses the recursion sums over: its bit block (empty for
// a single child) and the ratio of its sex.
struct Founderblock {
  uint32_t mask;
  uint32_t lowbit;
  unsigned meioses;  // bits + 1: the first child's meiosis is fixed
  bool male;
};

// Sums, over the founders' phases and the lower bits, the weight of every
// difference d between the left and the right vector and the expected
// recombinations it carries. Powers are r^k and rf^k for k below their
// length; the founder terms are computed without negative powers, so a
// small fraction cannot overflow them.
struct Accumulator {
  const std::vector<Founderblock>& founders;
  const double* items;
  const std::vector<double>& pw;   // male or sex-averaged
  const std::vector<double>& pwf;  // female (SEXSPECIFIC)
  bool sexspecific;
  uint32_t below;     // number of vectors of the bits below the founder blocks
  uint32_t malemask, femalemask, nonfoundermask;
  uint32_t A, B;      // grandchild bits of the swapped and unswapped couples
  unsigned c;         // swapped couples: their fixed grandchild meiosis recombines
  double sum = 0, sumfemale = 0, norm = 0;

  void founder(size_t k, uint32_t f, double g, double hm, double hf) {
    if (k == founders.size()) {
      leaf(f, g, hm, hf);
      return;
    }
    const Founderblock& b = founders[k];
    const bool female = sexspecific && !b.male;
    const std::vector<double>& p = female ? pwf : pw;
    for (uint64_t s = 0; s <= b.mask; s += b.lowbit) {
      const unsigned o = ones(static_cast<uint32_t>(s));
      // The founder's meioses read in its two phases: o or meioses - o recombine.
      const double x = p[o], y = p[b.meioses - o], w = x + y;
      if (w == 0) continue;
      const double e = (o * x + (b.meioses - o) * y) / w;
      founder(k + 1, f | static_cast<uint32_t>(s), g * w, female ? hm : hm + e, female ? hf + e : hf);
    }
  }

  void leaf(uint32_t f, double g, double hm, double hf);
};

// The popcount instruction where the CPU has it, chosen at run time: a
// count per vector.
__attribute__((target_clones("popcnt", "default"))) void leafsums(Accumulator& x, uint32_t f, double g, double hm,
                                                                  double hf) {
  const unsigned a = ones(x.A);
  for (uint32_t i = 0; i < x.below; i++) {
    const double v = x.items[f | i];
    if (v == 0) continue;
    if (x.sexspecific) {
      const unsigned m = ones(i & x.malemask), fe = ones(i & x.femalemask);
      const double w = v * g * x.pw[m] * x.pwf[fe];
      x.sum += w * (hm + m);
      x.sumfemale += w * (hf + fe);
      x.norm += w;
    } else {
      const unsigned ia = ones(i & x.A);
      // Grandchild bits of a swapped couple agree where the difference is 1.
      const unsigned k = x.c + (a - ia) + (ones(i) - ia);
      const double w = v * g * x.pw[k];
      x.sum += w * (hm + k);
      x.norm += w;
    }
  }
}

void Accumulator::leaf(uint32_t f, double g, double hm, double hf) {
  if (g == 0) return;
  leafsums(*this, f, g, hm, hf);
}

// items[d] >= 0 for every d: a negative rounding residue keeps a trace.
void clearresidues(double* items, uint32_t numiv) {
  for (uint32_t d = 0; d < numiv; d++)
    if (items[d] < 0) items[d] = -items[d] / 1000;
}

// Exchanges the wife's and the husband's bits of the couple in the indices
// of v.
void exchangespouses(double* v, uint32_t numiv, const Foundercouple* fc) {
  const uint32_t W = fc->wife->childrenmask, H = fc->husband->childrenmask, M = fc->couplemask;
  const unsigned s = ones(W);
  for (uint32_t u = 0; u < numiv; u++) {
    const uint32_t e = (u & ~M) | ((W & u) >> s) | ((H & u) << s);
    if (e > u) std::swap(v[u], v[e]);
  }
}

}  // namespace

Recombdist* Recombdist::getrecombdist() {
  if (Distribution* d = finddistribution("recomb", "rpt"))
    if (Recombdist* r = dynamic_cast<Recombdist*>(d)) return r;
  return new Recombdist();
}

Recombdist::Recombdist() : Distribution("rpt"), lastmarker(-1) {}

double Recombdist::memoryneed(const Chromosomesize& size) const {
  // Per family: 2 x markers doubles, 4 x with SEXSPECIFIC.
  const double arrays = options->sexspecific ? 4 : 2;
  return static_cast<double>(countfamilies(size)) *
         (heapbytes(1, sizeof(Familydata)) + arrays * heapbytes(static_cast<double>(size.nmarkers), sizeof(double)));
}

void Recombdist::reset(unsigned long) {
  familydata.clear();
  lastmarker = -1;
  handover.recombset = &Recombdist::set;
}

void Recombdist::addrecord(Family* family) {
  if (!family || !map) internalerror();
  // One entry per marker interval (the last entry is unused).
  const unsigned long n = map->nmarkers;
  std::unique_ptr<Familydata> r(new Familydata);
  r->rec.assign(n, -1.0);
  r->xover.assign(n, 0.0);
  if (options->sexspecific) {
    r->recf.assign(n, -1.0);
    r->xoverf.assign(n, 0.0);
  }
  for (Person* p = family->first; p && p != family->firstnonfounder; p = p->next) {
    if (!p->children || p->children->next) continue;
    r->nsingle++;
    if (p->sex == 1)
      r->nsinglefemale++;
    else
      r->nsinglemale++;
  }
  if (r->nsinglemale > family->nnonfounders || r->nsinglefemale > family->nnonfounders) internalerror();
  r->nbitsmale = family->nnonfounders - r->nsinglemale;
  r->nbitsfemale = family->nnonfounders - r->nsinglefemale;
  r->nbits = r->nbitsmale + r->nbitsfemale;
  familydata.push_back(std::move(r));
}

void Recombdist::addrecords() {
  while (familydata.size() < families.size()) {
    addrecord(families[familydata.size()]);
    lastmarker = -1;
  }
}

void Recombdist::nextfam(unsigned long point, double*) {
  if (point == 0) addrecord(curfamily());
  lastmarker = -1;
}

void Recombdist::set(double*, unsigned long) { internalerror(); }

void Recombdist::skipfam() {
  if (familydata.size() > families.size()) familydata.pop_back();
}

void Recombdist::set(double* p, double* work, double* lqhat, unsigned long marker, double theta, double thetaf,
                     const string& pt) {
  if (pt != "rpt") internalerror();
  for (Distribution* d : distributions) {
    if (d->inactive || d->pt != pt) continue;
    Recombdist* r = dynamic_cast<Recombdist*>(d);
    if (!r) internalerror();
    r->setinterval(p, work, lqhat, marker, theta, thetaf);
  }
}

void Recombdist::setinterval(double* items, double* work, double* lqhat, unsigned long marker, double theta,
                             double thetaf) {
  Family* family = curfamily();
  if (!family || !map) internalerror();
  addrecords();
  if (familydata.size() != families.size() || marker + 1 >= map->nmarkers) internalerror();
  Familydata& fd = *familydata.back();
  const uint32_t numiv = family->numiv;
  const bool sexspecific = options->sexspecific, sexlinked = options->sexlinked;

  std::vector<Founderblock> founders;
  for (Person* f = family->first; f && f != family->firstnonfounder; f = f->next) {
    if (!f->children) continue;
    // An X-linked father passes his one X whole.
    if (sexlinked && f->sex != 1) continue;
    founders.push_back({f->childrenmask, f->bitboundary, ones(f->childrenmask) + 1, f->sex != 1});
  }
  uint32_t malemask = 0, femalemask = 0;
  for (Person* p = family->first; p; p = p->next)
    for (Plist* l = p->children; l; l = l->next) {
      if (p->sex == 1)
        femalemask |= l->person->matbit;
      else
        malemask |= l->person->patbit;
    }

  const size_t npowers = 2 * 33 + 2 * family->nfoundercouples + 4;
  std::vector<double> pw(npowers), pwf(npowers);
  const double r = theta / (1 - theta), rf = sexspecific ? thetaf / (1 - thetaf) : 0;
  pw[0] = pwf[0] = 1;
  for (size_t k = 1; k < npowers; k++) {
    pw[k] = pw[k - 1] * r;
    pwf[k] = pwf[k - 1] * rf;
  }

  Accumulator acc{founders, items, pw, pwf, sexspecific, family->founderboundary, malemask, femalemask,
                  family->nonfoundermask, 0, 0, 0};
  if (!family->foundercouples) {
    elemprod(items, work, lqhat, numiv);
    fft(items, items, numiv, family->bits);
    clearresidues(items, numiv);
    acc.founder(0, 0, 1, 0, 0);
  } else {
    if (sexspecific) internalerror();
    std::vector<Foundercouple*> couples;
    for (Foundercouple* fc = family->foundercouples; fc; fc = fc->next) couples.push_back(fc);
    // Every choice of swapped couples; the right vector's couples are
    // exchanged, the grandchild bits of the swapped ones flip.
    for (uint64_t choice = 0; choice < (uint64_t(1) << couples.size()); choice++) {
      copyvec(items, work, numiv);
      acc.A = acc.B = 0;
      acc.c = 0;
      for (size_t k = 0; k < couples.size(); k++) {
        if ((choice >> (couples.size() - 1 - k)) & 1) {
          exchangespouses(items, numiv, couples[k]);
          acc.A |= couples[k]->grandchildmask;
          acc.c++;
        } else {
          acc.B |= couples[k]->grandchildmask;
        }
      }
      elemprod(items, items, lqhat, numiv);
      fft(items, items, numiv, family->bits);
      clearresidues(items, numiv);
      acc.founder(0, 0, 1, 0, 0);
    }
  }

  const unsigned long counted = sexlinked ? fd.nbitsfemale : sexspecific ? fd.nbitsmale : fd.nbits;
  double& rec = fd.rec[marker];
  rec = counted && acc.norm > 0 ? acc.sum / acc.norm : 0;
  if (!(rec >= 0) || std::isinf(rec)) internalerror();
  if (sexspecific) {
    double& recf = fd.recf[marker];
    recf = fd.nbitsfemale && acc.norm > 0 ? acc.sumfemale / acc.norm : 0;
    if (!(recf >= 0) || std::isinf(recf)) internalerror();
  }

  // Uninformative markers between marker and the previous informative one
  // share the stretch's count by the map: a meiosis that recombines over
  // the stretch does so in exactly one part, one that does not in both or
  // neither.
  // The stretch ends at the informative marker of the previous call; the
  // rightmost stretch has none, and its end is where the map's fractions,
  // merged over the uninformative markers as the left pass merged them,
  // give theta.
  long right = lastmarker;
  if (right == -1) right = rightend(marker, theta);
  if (right != -1 && right - static_cast<long>(marker) > 1) {
    const unsigned long h = static_cast<unsigned long>(right);
    auto split = [&](std::vector<double>& v, int m, double n) {
      for (unsigned long b = marker + 1; b < h; b++) {
        const double c = map->theta[m][b - 1];
        const double rr = haldane(map->markerpos[m][h] - map->markerpos[m][b]);
        const double F = v[b - 1];
        const double G = c * (1 - rr) + rr * (1 - c);
        const double E = (n - F) * c * rr / (c * rr + (1 - c) * (1 - rr));
        v[b - 1] = (G > 0 ? F * c * (1 - rr) / G : 0) + E;
        v[b] = (G > 0 ? F * rr * (1 - c) / G : 0) + E;
      }
    };
    if (sexspecific) {
      split(fd.rec, 1, static_cast<double>(fd.nbitsmale + fd.nsinglemale));
      split(fd.recf, 2, static_cast<double>(fd.nbitsfemale + fd.nsinglefemale));
    } else if (sexlinked) {
      split(fd.rec, 0, static_cast<double>(fd.nbitsfemale + fd.nsinglefemale));
    } else {
      split(fd.rec, 0, static_cast<double>(fd.nbits + fd.nsingle));
    }
  }
  lastmarker = static_cast<long>(marker);
}

long Recombdist::rightend(unsigned long marker, double theta) const {
  const std::vector<double>& t = map->theta[options->sexspecific ? 1 : 0];
  double merged = t[marker];
  long end = merged == theta ? static_cast<long>(marker) + 1 : -1;
  for (unsigned long i = marker + 1; i + 1 < map->nmarkers; i++) {
    merged = merged + t[i] - 2 * merged * t[i];
    if (merged == theta) end = static_cast<long>(i) + 1;
  }
  return end;
}

double Recombdist::morgans(double theta, double cm) {
  // Unlinked markers (a fraction of 0.5) are as far apart as their map says.
  if (!(theta < 0.5)) return std::fabs(cm) / 100;
  return std::fabs(-0.5 * std::log(1 - 2 * theta));
}

double Recombdist::recombtoxovers(double theta, double cm, double rec, unsigned long n, unsigned long s) {
  if (n == 0) return 0;
  const double D = morgans(theta, cm);
  if (rec < 0) return D * n;
  if (D == 0) return 0;
  const double T = std::tanh(D);
  double x = rec > 0 ? rec * D / T + (n + s - rec) * D * T - D * s : -D * s;
  // The single-child founders' share is taken out; rounding must not leave
  // a negative count.
  return x > 0 ? x : 0;
}

void Recombdist::calcxovers() {
  if (!map) internalerror();
  // The last families may have had no interval.
  addrecords();
  const bool sexspecific = options->sexspecific, sexlinked = options->sexlinked;
  for (auto& r : familydata)
    for (unsigned long j = 0; j + 1 < map->nmarkers; j++) {
      auto cm = [&](int m) { return map->markerpos[m][j + 1] - map->markerpos[m][j]; };
      if (sexspecific) {
        r->xover[j] = recombtoxovers(map->theta[1][j], cm(1), r->rec[j], r->nbitsmale, r->nsinglemale);
        r->xoverf[j] = recombtoxovers(map->theta[2][j], cm(2), r->recf[j], r->nbitsfemale, r->nsinglefemale);
      } else if (sexlinked) {
        r->xover[j] = recombtoxovers(map->theta[0][j], cm(0), r->rec[j], r->nbitsfemale, r->nsinglefemale);
      } else {
        r->xover[j] = recombtoxovers(map->theta[0][j], cm(0), r->rec[j], r->nbits, r->nsingle);
      }
    }
}

const Recombdist::Familydata& Recombdist::record(unsigned long family) const {
  if (family >= familydata.size()) internalerror();
  return *familydata[family];
}

double Recombdist::xover(unsigned long family, unsigned long interval) const {
  const Familydata& r = record(family);
  if (interval >= r.xover.size()) internalerror();
  return r.xover[interval];
}

double Recombdist::xover_female(unsigned long family, unsigned long interval) const {
  const Familydata& r = record(family);
  if (interval >= r.xoverf.size()) internalerror();
  return r.xoverf[interval];
}

double Recombdist::xoversum(unsigned long interval) const {
  double s = 0;
  for (unsigned long f = 0; f < familydata.size(); f++) s += xover(f, interval);
  return s;
}

double Recombdist::xoversum_female(unsigned long interval) const {
  double s = 0;
  for (unsigned long f = 0; f < familydata.size(); f++) s += xover_female(f, interval);
  return s;
}

unsigned long Recombdist::nbits(unsigned long family) const { return record(family).nbits; }
unsigned long Recombdist::nbits_male(unsigned long family) const { return record(family).nbitsmale; }
unsigned long Recombdist::nbits_female(unsigned long family) const { return record(family).nbitsfemale; }

unsigned long Recombdist::bitsum_male() const {
  unsigned long s = 0;
  for (auto& r : familydata) s += r->nbitsmale;
  return s;
}

unsigned long Recombdist::bitsum_female() const {
  unsigned long s = 0;
  for (auto& r : familydata) s += r->nbitsfemale;
  return s;
}
