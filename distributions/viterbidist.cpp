#include "distributions/viterbidist.h"

#include <algorithm>
#include <cmath>

#include "distributions/pathsteps.h"
#include "options/options.h"
#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

namespace {

inline unsigned ones(uint32_t x) { return static_cast<unsigned>(__builtin_popcount(x)); }

// Moving to the other vector of the pair costs r; on a tie an entry keeps
// its own value and back-pointer. Written without branches: which side wins
// follows the data and cannot be predicted.
inline void staystep(double* d, uint32_t* p, uint32_t x, uint32_t y, double r) {
  const double dx = d[x], dy = d[y], mx = dy * r, my = dx * r;
  const uint32_t px = p[x], py = p[y];
  const bool tox = dx < mx, toy = dy < my;
  d[x] = tox ? mx : dx;
  p[x] = tox ? py : px;
  d[y] = toy ? my : dy;
  p[y] = toy ? px : py;
}

// Staying costs r, moving is free; on a tie an entry keeps its own value,
// scaled by r, and its own back-pointer.
inline void flipstep(double* d, uint32_t* p, uint32_t x, uint32_t y, double r) {
  const double dx = d[x], dy = d[y], sx = dx * r, sy = dy * r;
  const uint32_t px = p[x], py = p[y];
  const bool tox = dy > sx, toy = dx > sy;
  d[x] = tox ? dy : sx;
  p[x] = tox ? py : px;
  d[y] = toy ? dx : sy;
  p[y] = toy ? px : py;
}

void staybit(double* d, uint32_t* p, uint32_t size, uint32_t bit, double r) {
  for (uint32_t base = 0; base < size; base += 2 * bit)
    for (uint32_t i = base; i < base + bit; i++) staystep(d, p, i, i + bit, r);
}

void flipbit(double* d, uint32_t* p, uint32_t size, uint32_t bit, double r) {
  for (uint32_t base = 0; base < size; base += 2 * bit)
    for (uint32_t i = base; i < base + bit; i++) flipstep(d, p, i, i + bit, r);
}

// The founder transition over the n bits from lowbit up of an array of
// size entries, at every combination of the other bits: the better of the
// founder's two phases, s^d against s^(n + 1 - d) for a move over d bits.
// cd, cp: scratch of size entries.
void plainfoundersteps(double* d, uint32_t* p, uint32_t size, uint32_t lowbit, unsigned n, double s,
                       double* cd, uint32_t* cp) {
  if (n == 0) return;
  std::copy(d, d + size, cd);
  std::copy(p, p + size, cp);
  for (unsigned j = 0; j < n; j++) staybit(cd, cp, size, lowbit << j, s);
  for (unsigned j = 0; j < n; j++) flipbit(d, p, size, lowbit << j, s);
  for (uint32_t i = 0; i < size; i++) {
    // The phase-flipped side wins a tie.
    const double flip = s * d[i];
    const bool keep = cd[i] > flip;
    d[i] = keep ? cd[i] : flip;
    p[i] = keep ? cp[i] : p[i];
  }
}

// Entries of a founder's block are handled in tiles of at most this many
// values, so that the scratch does not grow with the family.
const uint32_t TILE = 1 << 15;

// Entries of a founder couple's block: its children's bits twice and the
// grandchildren's.
uint32_t coupleblock(const Foundercouple* fc) {
  return uint32_t(1) << (2 * ones(fc->wife->childrenmask) + ones(fc->grandchildmask));
}

// Columns of a tile of a founder's block.
uint32_t tilewidth(const Person* f) {
  return std::min(f->bitboundary, std::max<uint32_t>(1, TILE >> ones(f->childrenmask)));
}

}  // namespace

Viterbidist::Viterbidist(const string& p)
    : Distribution(p), calc(Calcviterbi::getcalcviterbi(p)), haspath(false), prepared(nullptr), started(false) {}

double Viterbidist::memoryneed(const Chromosomesize& size) const {
  // The largest family's scratch: 2 x couple block entries (4 x for a
  // couple the kernels do not take), 2 x a founder tile for a founder they
  // do not take; each entry a double and a 32-bit word.
  // Counted before the engines set the masks: a founder's tile at its
  // widest.
  const double entries = size.once(this, "scratch", [&] {
    double largest = 0;
    for (Family* family = size.families; family; family = family->next) {
      for (Foundercouple* fc = family->foundercouples; fc; fc = fc->next) {
        const unsigned n = Family::childbits(fc->wife);
        largest = std::max(largest, (n <= pathsteps::MAXFOUNDERBITS ? 2.0 : 4.0) *
                                        std::ldexp(1.0, static_cast<int>(2 * n + Family::grandchildbits(fc))));
      }
      for (Person* f = family->first; f && f != family->firstnonfounder; f = f->next) {
        const unsigned n = Family::childbits(f);
        if (!f->foundercouple && n > pathsteps::MAXFOUNDERBITS)
          largest = std::max(largest, 2.0 * std::ldexp(1.0, static_cast<int>(n)) * std::max<uint32_t>(1, TILE >> n));
      }
    }
    return largest;
  });
  // Path: one 32-bit word per point.
  return heapbytes(pointcount(pt, *size.map), sizeof(uint32_t)) + heapbytes(entries, sizeof(double)) +
         heapbytes(entries, sizeof(uint32_t));
}

void Viterbidist::reset(unsigned long points) {
  path.assign(points, 0);
  prepared = nullptr;
  haspath = false;
  started = false;
}

void Viterbidist::nextfam(unsigned long point, double*) {
  if (point != 0) internalerror();
  prepare(curfamily());
}

void Viterbidist::prepare(Family* family) {
  if (!family || !map) internalerror();
  calc->nextfam(map->nmarkers, family->numiv);
  prepared = family;
  haspath = false;
  started = false;
}

void Viterbidist::gettheta(unsigned long point, double& theta, double& thetaf) const {
  if (options->sexspecific) {
    theta = map->theta[1][point];
    thetaf = map->theta[2][point];
  } else {
    theta = map->theta[0][point];
    thetaf = -1.0;
  }
}

void Viterbidist::set(double* q, unsigned long marker) { step(q, marker); }

double Viterbidist::step(double* q, unsigned long marker) {
  Family* family = curfamily();
  // Pseudo-autosomal runs give this point type no per-family call.
  if (family != prepared) prepare(family);
  const uint32_t numiv = family->numiv;
  if (!calc->scores || calc->numscores < numiv || marker >= map->nmarkers) internalerror();
  double* delta = calc->scores;
  double result = 0;
  if (marker + 1 == map->nmarkers) {
    copyvec(delta, q, numiv);
    haspath = sum(delta, numiv) > 0;
    started = true;
  } else {
    // The forward vector is this family's only from its last marker on.
    if (!started) internalerror();
    uint32_t* row = calc->psi->getrow(marker, false);
    pathsteps::identity(row, numiv);
    double theta, thetaf;
    gettheta(marker, theta, thetaf);
    const double r = theta / (1 - theta);
    const double rf = thetaf / (1 - thetaf);
    transition(family, delta, row, r, rf);
    calc->psi->store(marker);
    // As elemprod then normal.
    result = pathsteps::product(delta, q, numiv);
    if (result != 0) pathsteps::scale(delta, 1 / result, numiv);
    if (std::isnan(delta[0])) internalerror();
    if (result == 0) haspath = false;
  }
  if (marker == 0 && haspath) traceback(family, delta);
  return result;
}

void Viterbidist::traceback(Family* family, const double* delta) {
  double best = -1;
  for (uint32_t v = 0; v < family->numiv; v++)
    if (delta[v] > best) best = delta[v];
  if (!(best > -1)) internalerror();
  // Equally likely paths resolve to the smallest first vector, also when
  // rounding leaves their scores a few units of the last place apart.
  uint32_t arg = 0;
  while (delta[arg] < best * (1 - 1e-12)) arg++;
  path[0] = arg;
  for (unsigned long i = 1; i < map->nmarkers; i++) {
    const uint32_t* row = calc->psi->getrow(i - 1, true);
    path[i] = row[path[i - 1]];
  }
}

void Viterbidist::transition(Family* family, double* delta, uint32_t* psi, double r, double rf) {
  const uint32_t numiv = family->numiv;

  // Founder couples: the better of keeping and exchanging the spouses, the
  // exchange paying for the fixed grandchild meiosis.
  for (Foundercouple* fc = family->foundercouples; fc; fc = fc->next) {
    if (options->sexspecific) internalerror();
    const unsigned n = ones(fc->wife->childrenmask);
    const unsigned g = ones(fc->grandchildmask);
    if (n > pathsteps::MAXFOUNDERBITS) {
      plaincouple(fc, numiv, delta, psi, r);
      continue;
    }
    const uint32_t hb = fc->husband->bitboundary;  // lowest couple bit
    const uint32_t gl = fc->grandchildmask ? fc->rangeend : 1;
    const uint32_t size = coupleblock(fc), columns = uint32_t(1) << g, rows = size >> g;
    const uint32_t hmask = (uint32_t(1) << n) - 1;
    const uint32_t outside = fc->couplemask | fc->grandchildmask;
    if (workdelta.size() < 2 * size_t(size)) {
      workdelta.resize(2 * size_t(size));
      workpsi.resize(2 * size_t(size));
    }
    // Compact blocks, grandchild bits lowest, then the husband's, then the
    // wife's: cd keeps the pairing, pd holds the block with the spouses
    // exchanged and the grandchild bits inverted.
    double *cd = workdelta.data(), *pd = cd + size;
    uint32_t *cp = workpsi.data(), *pp = cp + size;
    levelbits.clear();
    levelratios.assign(g, r);
    for (unsigned j = 0; j < g; j++) levelbits.push_back(uint32_t(1) << j);
    // Every b with none of the couple's bits, in increasing order.
    for (uint32_t b = 0; b < numiv; b = ((b | outside) + 1) & ~outside) {
      for (uint32_t q = 0; q < rows; q++) {
        const uint32_t w = q >> n, h = q & hmask;
        const double* from = delta + b + q * hb;
        const uint32_t* pfrom = psi + b + q * hb;
        double* c = cd + q * columns;
        uint32_t* cq = cp + q * columns;
        double* e = pd + ((h << n | w) << g) + columns - 1;
        uint32_t* eq = pp + ((h << n | w) << g) + columns - 1;
        for (uint32_t x = 0; x < columns; x++) {
          c[x] = *(e - x) = from[x * gl];
          cq[x] = *(eq - x) = pfrom[x * gl];
        }
      }
      pathsteps::foundertransition(cd, cp, size, uint32_t(1) << (g + n), n, r);
      pathsteps::foundertransition(cd, cp, size, uint32_t(1) << g, n, r);
      pathsteps::stays(cd, cp, size, levelbits.data(), levelratios.data(), g);
      pathsteps::foundertransition(pd, pp, size, uint32_t(1) << g, n, r);
      pathsteps::foundertransition(pd, pp, size, uint32_t(1) << (g + n), n, r);
      pathsteps::stays(pd, pp, size, levelbits.data(), levelratios.data(), g);
      // The exchanged pairing wins a tie.
      for (uint32_t q = 0; q < rows; q++) {
        const uint32_t at = b + q * hb, k = q * columns;
        if (gl == 1) {
          pathsteps::better(delta + at, psi + at, cd + k, cp + k, pd + k, pp + k, r, columns);
          continue;
        }
        for (uint32_t x = 0; x < columns; x++) {
          const uint32_t i = at + x * gl;
          if (cd[k + x] > r * pd[k + x]) {
            delta[i] = cd[k + x];
            psi[i] = cp[k + x];
          } else {
            delta[i] = r * pd[k + x];
            psi[i] = pp[k + x];
          }
        }
      }
    }
  }

  // Every other founder with bits, in place.
  for (Person* f = family->first; f && f != family->firstnonfounder; f = f->next) {
    if (f->foundercouple || f->childrenmask == 0) continue;
    const double s = options->sexspecific && f->sex == 1 ? rf : r;
    const unsigned n = ones(f->childrenmask);
    if (n <= pathsteps::MAXFOUNDERBITS)
      pathsteps::foundertransition(delta, psi, numiv, f->bitboundary, n, s);
    else
      plainfounder(f, numiv, delta, psi, s);
  }

  // Meioses from nonfounder parents.
  nonfounderlevels(family, r, rf);
  pathsteps::stays(delta, psi, numiv, levelbits.data(), levelratios.data(), static_cast<unsigned>(levelbits.size()));
}

void Viterbidist::plaintransition(Family* family, double* delta, uint32_t* psi, double r, double rf) {
  const uint32_t numiv = family->numiv;
  for (Foundercouple* fc = family->foundercouples; fc; fc = fc->next) {
    if (options->sexspecific) internalerror();
    plaincouple(fc, numiv, delta, psi, r);
  }
  for (Person* f = family->first; f && f != family->firstnonfounder; f = f->next)
    if (!f->foundercouple && f->childrenmask != 0)
      plainfounder(f, numiv, delta, psi, options->sexspecific && f->sex == 1 ? rf : r);
  nonfounderlevels(family, r, rf);
  for (size_t i = 0; i < levelbits.size(); i++) staybit(delta, psi, numiv, levelbits[i], levelratios[i]);
}

void Viterbidist::nonfounderlevels(Family* family, double r, double rf) {
  levelbits.clear();
  levelratios.clear();
  if (!options->sexspecific) {
    for (uint32_t bit = 1; bit != 0 && bit <= family->nonfoundermask; bit <<= 1)
      if (bit & family->nonfoundermask) {
        levelbits.push_back(bit);
        levelratios.push_back(r);
      }
  } else {
    for (Person* p = family->firstnonfounder; p; p = p->next)
      for (Plist* l = p->children; l; l = l->next) {
        const uint32_t bit = p->sex == 1 ? l->person->matbit : l->person->patbit;
        if (bit) {
          levelbits.push_back(bit);
          levelratios.push_back(p->sex == 1 ? rf : r);
        }
      }
  }
}

// A couple whose spouses have more children than the kernels take: the
// pair steps over compact copies of the block.
void Viterbidist::plaincouple(Foundercouple* fc, uint32_t numiv, double* delta, uint32_t* psi, double r) {
  const unsigned n = ones(fc->wife->childrenmask);
  const unsigned g = ones(fc->grandchildmask);
  const uint32_t hb = fc->husband->bitboundary;
  const uint32_t gl = fc->grandchildmask ? fc->rangeend : 1;
  const uint32_t size = coupleblock(fc);
  const uint32_t gmask = (uint32_t(1) << g) - 1, hmask = (uint32_t(1) << n) - 1;
  const uint32_t outside = fc->couplemask | fc->grandchildmask;
  if (workdelta.size() < 4 * size_t(size)) {
    workdelta.resize(4 * size_t(size));
    workpsi.resize(4 * size_t(size));
  }
  double *bd = workdelta.data(), *cd = bd + size, *pd = cd + size, *sd = pd + size;
  uint32_t *bp = workpsi.data(), *cp = bp + size, *pp = cp + size, *sp = pp + size;
  for (uint32_t b = 0; b < numiv; b++) {
    if (b & outside) continue;
    auto at = [&](uint32_t k) { return b + (k >> g) * hb + (k & gmask) * gl; };
    for (uint32_t k = 0; k < size; k++) {
      bd[k] = cd[k] = delta[at(k)];
      bp[k] = cp[k] = psi[at(k)];
    }
    plainfoundersteps(cd, cp, size, uint32_t(1) << (g + n), n, r, sd, sp);
    plainfoundersteps(cd, cp, size, uint32_t(1) << g, n, r, sd, sp);
    for (unsigned j = 0; j < g; j++) staybit(cd, cp, size, uint32_t(1) << j, r);
    for (uint32_t k = 0; k < size; k++) {
      const uint32_t x = k & gmask, h = (k >> g) & hmask, w = k >> (g + n);
      const uint32_t e = ((h << n | w) << g) | (~x & gmask);
      pd[e] = bd[k];
      pp[e] = bp[k];
    }
    plainfoundersteps(pd, pp, size, uint32_t(1) << g, n, r, sd, sp);
    plainfoundersteps(pd, pp, size, uint32_t(1) << (g + n), n, r, sd, sp);
    for (unsigned j = 0; j < g; j++) staybit(pd, pp, size, uint32_t(1) << j, r);
    for (uint32_t k = 0; k < size; k++) {
      const uint32_t i = at(k);
      // The exchanged pairing wins a tie.
      if (cd[k] > r * pd[k]) {
        delta[i] = cd[k];
        psi[i] = cp[k];
      } else {
        delta[i] = r * pd[k];
        psi[i] = pp[k];
      }
    }
  }
}

// A founder with more children than the kernels take: its block in tiles.
void Viterbidist::plainfounder(Person* f, uint32_t numiv, double* delta, uint32_t* psi, double s) {
  const unsigned n = ones(f->childrenmask);
  const uint32_t lowbit = f->bitboundary, blocksize = uint32_t(1) << n, span = lowbit << n;
  const uint32_t t = tilewidth(f);
  const uint32_t size = blocksize * t;
  if (workdelta.size() < 2 * size_t(size)) {
    workdelta.resize(2 * size_t(size));
    workpsi.resize(2 * size_t(size));
  }
  double *td = workdelta.data(), *sd = td + size;
  uint32_t *tp = workpsi.data(), *sp = tp + size;
  for (uint32_t hi = 0; hi < numiv; hi += span)
    for (uint32_t lo = 0; lo < lowbit; lo += t) {
      for (uint32_t k = 0; k < blocksize; k++) {
        std::copy(delta + hi + k * lowbit + lo, delta + hi + k * lowbit + lo + t, td + k * t);
        std::copy(psi + hi + k * lowbit + lo, psi + hi + k * lowbit + lo + t, tp + k * t);
      }
      plainfoundersteps(td, tp, size, t, n, s, sd, sp);
      for (uint32_t k = 0; k < blocksize; k++) {
        std::copy(td + k * t, td + (k + 1) * t, delta + hi + k * lowbit + lo);
        std::copy(tp + k * t, tp + (k + 1) * t, psi + hi + k * lowbit + lo);
      }
    }
}

void Viterbidist::countfounderrecombs(uint32_t mask, uint32_t from, uint32_t to, unsigned long& same,
                                      unsigned long& changed) const {
  const uint32_t e = ~(from ^ to);
  same = ones(mask & e);
  changed = ones(mask) - same;
}

namespace {
// Meioses of a founder's block without crossover (less its fixed meiosis)
// in its better phase, with agree of its n bits agreeing.
inline unsigned long bestphase(unsigned long agree, unsigned long n) {
  return std::max<long>(static_cast<long>(agree), static_cast<long>(n) - static_cast<long>(agree) - 1);
}
}  // namespace

unsigned long Viterbidist::countfcrecombs(Foundercouple* fc, uint32_t from, uint32_t to, unsigned long& keep,
                                          unsigned long& swap) const {
  const uint32_t wm = fc->wife->childrenmask, hm = fc->husband->childrenmask, gm = fc->grandchildmask;
  const unsigned n = ones(wm);
  const uint32_t e = ~(from ^ to);
  const unsigned long nw = ones(wm), nh = ones(hm);
  keep = bestphase(ones(wm & e), nw) + bestphase(ones(hm & e), nh) + ones(gm & e);
  const unsigned long a = ones(hm & ~(to ^ (from >> n)));
  const unsigned long c = ones(hm & ~(from ^ (to >> n)));
  swap = (ones(gm) - ones(gm & e)) + bestphase(a, nh) + bestphase(c, nh);
  return std::max<long>(static_cast<long>(keep), static_cast<long>(swap) - 1);
}

unsigned long Viterbidist::countrecombs(Family* family, uint32_t from, uint32_t to) const {
  unsigned long n = 0;
  for (Foundercouple* fc = family->foundercouples; fc; fc = fc->next) {
    unsigned long keep, swap;
    n += ones(fc->grandchildmask | fc->wife->childrenmask | fc->husband->childrenmask) -
         countfcrecombs(fc, from, to, keep, swap);
  }
  for (Person* f = family->first; f && f != family->firstnonfounder; f = f->next) {
    if (f->foundercouple || !f->children) continue;
    if (options->sexlinked && f->sex != 1) continue;
    unsigned long same, changed;
    countfounderrecombs(f->childrenmask, from, to, same, changed);
    n += ones(f->childrenmask) - bestphase(same, ones(f->childrenmask));
  }
  return n + ones(family->nonfoundermask & (from ^ to));
}
