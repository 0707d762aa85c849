/*
 * Draws nsamples inheritance-vector paths for each family, marker by marker from right to left.
 * The per-family driver calls set twice per position, first with the vector kept as L and then
 * with q. The rightmost informative marker is drawn from L alone, and each one further left given
 * the sample's vector to its right. The transition is factored into founder couples, lone founders
 * and nonfounder meioses, whose tables prepare builds per family. Once the leftmost informative
 * marker is drawn, fillin simulates the markers never drawn and each path goes to ivout.
 */
#include "distributions/montecarlo.h"

#include <algorithm>
#include <cmath>

#include "engine/probability.h"
#include "options/options.h"
#include "pedigree/numeric/rgamma.h"
#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

Probability* Montecarlo::prob = nullptr;

namespace {

// The change list holds one 32-bit pattern per vector.
const uint32_t MAXMONTECARLOBITS = 24;
// Change patterns whose weights outside the couples are computed together.
const uint32_t CHANGEBLOCK = 4096;

// __builtin_ctz is undefined for zero, so lowbit gives 0 there; a founder without children then
// gets low 0 and n 0.
inline unsigned ones(uint32_t x) { return static_cast<unsigned>(__builtin_popcount(x)); }
inline unsigned lowbit(uint32_t x) { return x ? static_cast<unsigned>(__builtin_ctz(x)) : 0; }

}  // namespace

Montecarlo* Montecarlo::getmontecarlo(unsigned long n, const string& haplo, const string& inher, const string& ihaplo,
                                      const string& founder, const string& markers) {
  // An existing distribution of point type cpt counts as an earlier MONTECARLO line.
  for (Distribution* d : distributions) optassert(d->pt != "cpt", "More than one MONTECARLO lines.");
  return new Montecarlo(n, haplo, inher, ihaplo, founder, markers);
}

// Empty names take the m-prefixed defaults, and a count of 0 becomes one sample. The marker list
// is read word by word in its order, and every word counts as a marker name.
Montecarlo::Montecarlo(unsigned long n, const string& haplo, const string& inher, const string& ihaplo,
                       const string& founder, const string& markers)
    : Haplodist(haplo.empty() ? "mhaplo.out" : haplo, inher.empty() ? "minher.out" : inher,
                ihaplo.empty() ? "mihaplo.out" : ihaplo, founder.empty() ? "mfounder.out" : founder, "cpt"),
      nsamples(n == 0 ? 1 : n) {
  if (!markers.empty()) {
    Infile list(markers);
    optassert(list.fileok(), "Cannot open Montecarlo markers " + markers);
    recordinputname(markers, "Montecarlo markers");
    list.open();
    string word;
    while (list >> word) markerlist.push_back(word);
  }
}

void Montecarlo::print() const {
  message("MONTECARLO " + std::to_string(nsamples) + " " + haplofile.name + " " + inherfile.name + " " +
          ihaplofile.name + " " + founderfile.name);
}

// For a couple whose husband and wife have two children each and one grandchild bit, a table has
// 2^(2+2+1) = 32 doubles, and two are counted. Only the largest family's tables count, since
// prepare rebuilds them per family.
double Montecarlo::memoryneed(const Chromosomesize& size) const {
  // The change list of the largest family, the couples' pattern tables (two
  // per couple in the fill-in), the sample records with their paths.
  const double tables = size.once(this, "tables", [&] {
    double largest = 0;
    for (Family* f = size.families; f; f = f->next) {
      double t = 0;
      // Counted before the engines set the masks.
      for (Foundercouple* fc = f->foundercouples; fc; fc = fc->next)
        t += 2 * heapbytes(std::ldexp(1.0, static_cast<int>(Family::childbits(fc->husband) +
                                                           Family::childbits(fc->wife) + Family::grandchildbits(fc))),
                           sizeof(double));
      largest = std::max(largest, t);
    }
    return largest;
  });
  const double n = static_cast<double>(nsamples);
  return Haplodist::memoryneed(size) + heapbytes(static_cast<double>(size.maxnumiv), sizeof(uint32_t)) + tables +
         heapbytes(n, sizeof(Sample)) + n * heapbytes(static_cast<double>(size.nmarkers), sizeof(uint32_t)) +
         heapbytes(n, sizeof(unsigned long)) + heapbytes(CHANGEBLOCK, sizeof(double)) + size.nmarkers / 8.0;
}

// Runs per chromosome before any family. prepared is cleared so that the first family is always
// prepared, and every path gets one entry per marker of the new map.
void Montecarlo::reset(unsigned long points) {
  prepared = nullptr;
  sampled.assign(map ? map->nmarkers : 0, false);
  // Made per chromosome, once the memory plan has counted them: a count
  // from the options file is not allocated before it is checked.
  samples.assign(nsamples, Sample());
  for (Sample& s : samples) s.path.assign(sampled.size(), 0);
  if (!options->hapasshaplotypes && !options->compresshaplotypes) {
    Haplodist::reset(points);
    return;
  }
  // The formats that report selected markers: the listed ones, else all
  // but the added end markers.
  Viterbidist::reset(points);
  // Listed names keep the list's order. A name on no marker of this map is dropped, and only the
  // first marker bearing a name counts. With addendmarkers and M = 5, markers 1, 2 and 3 are
  // selected.
  selectedmarkers.clear();
  const unsigned long M = sampled.size();
  if (markerlist.empty()) {
    for (unsigned long m = 0; m < M; m++)
      if (!(options->addendmarkers && (m == 0 || m + 1 == M))) selectedmarkers.push_back(m);
  } else {
    for (const string& name : markerlist)
      for (unsigned long m = 0; m < M; m++)
        if (map->markername[m] == name) {
          selectedmarkers.push_back(m);
          break;
        }
  }
}

void Montecarlo::printresults(const std::vector<int**>& inheritance, std::vector<int**>& alleles,
                              std::vector<int**> founders) {
  if (!options->compresshaplotypes) Haplodist::printresults(inheritance, alleles, founders);
}

// Fills changes with all numiv = 2^bits flip patterns, level k holding those with k bits set, so
// drawgiven tries the vectors nearest the right-hand one first. For bits = 3 the list is 0; 1, 2,
// 4; 3, 5, 6; 7. A pattern is only extended by bits above its highest one, so none repeats.
void Montecarlo::buildchanges(uint32_t bits, uint32_t numiv) {
  if (bits == changesbits) return;  // the list depends on the bit count alone
  changes.assign(numiv, 0);
  // Level by level: every pattern of the level before, extended by each
  // bit above its highest one.
  size_t n = 1, from = 0;
  for (uint32_t level = 1; level <= bits; level++) {
    const size_t end = n;
    for (size_t i = from; i < end; i++) {
      const uint32_t e = changes[i];
      // The bit right above e's highest one is computed in 64 bits, so a highest bit of 31 gives
      // 2^32 and ends the loop instead of overflowing; the empty pattern starts from bit 0.
      for (uint64_t c = e ? uint64_t(1) << (32 - __builtin_clz(e)) : 1; c < numiv; c <<= 1) {
        if (n >= numiv) fatal("Bug in MC");
        changes[n++] = e | static_cast<uint32_t>(c);
      }
    }
    from = end;
  }
  if (n != numiv) fatal("Bug in MC");
  changesbits = bits;
}

void Montecarlo::nextfam(unsigned long point, double*) {
  if (point != 0) internalerror();
  prepare(curfamily());
}

// Must run before set draws for a family. It fixes the change list, clears the sampled flags and
// secondcall, and rebuilds the couple tables, the lone-founder list and the meiosis masks that
// every weight below reads.
void Montecarlo::prepare(Family* family) {
  if (!family) internalerror();
  prepared = family;
  if (family->bits > MAXMONTECARLOBITS)
    fatal("Family " + family->id + " has " + std::to_string(family->bits) +
          " bits; Monte Carlo sampling takes families of at most " + std::to_string(MAXMONTECARLOBITS) + " bits");
  buildchanges(family->bits, family->numiv);
  sampled.assign(sampled.size(), false);
  secondcall = false;

  couples.clear();
  for (Foundercouple* fc = family->foundercouples; fc; fc = fc->next) {
    Couple c;
    c.wife = fc->wife->childrenmask;
    c.husband = fc->husband->childrenmask;
    c.grand = fc->grandchildmask;
    c.nw = ones(c.wife);
    c.low = lowbit(c.husband);
    c.ng = ones(c.grand);
    c.glow = lowbit(c.grand);
    // The compact index needs both blocks contiguous, the wife's right above
    // the husband's.
    if (ones(c.husband) != c.nw || (c.husband << c.nw) != c.wife ||
        (c.grand && (c.grand >> c.glow) != (uint32_t(1) << c.ng) - 1))
      internalerror();
    c.P.assign(size_t(1) << (2 * c.nw + c.ng), 0.0);
    c.P2.assign(c.P.size(), 0.0);
    couples.push_back(std::move(c));
  }
  singles.clear();
  // Founders outside any couple. Each one's children mask must be one contiguous run, so that a
  // change shifted by low lands on it.
  for (Person* p = family->first; p && p != family->firstnonfounder; p = p->next) {
    if (p->foundercouple) continue;
    const uint32_t m = p->childrenmask;
    if (m && (m >> lowbit(m)) != (uint32_t(1) << ones(m)) - 1) internalerror();
    singles.push_back({m, ones(m), lowbit(m), p->sex == 1});
  }
  nonfounder = family->nonfoundermask;
  // Without sexspecific both masks cover every bit and outside reads nonfounder alone. With it, a
  // nonfounder's paternal bit joins malemask only when its father has a mother, and its maternal
  // bit joins femalemask only when its mother has one.
  malemask = femalemask = family->numiv - 1;
  if (options->sexspecific) {
    malemask = femalemask = 0;
    for (Person* p = family->firstnonfounder; p; p = p->next) {
      if (p->father && p->father->mother) malemask |= p->patbit;
      if (p->mother && p->mother->mother) femalemask |= p->matbit;
    }
    malemask &= family->nonfoundermask;
    femalemask &= family->nonfoundermask;
  }
}

// Powers for exponents 0 to 33 are computed once per theta, so the weights below index them
// instead of calling pow per pattern.
void Montecarlo::Powers::set(double theta) {
  t = theta;
  for (int k = 0; k < 34; k++) {
    p[k] = std::pow(theta, k);
    q[k] = std::pow(1 - theta, k);
  }
}

// Compact index e: the low ng bits are grandchild changes, the next nw bits the husband's block
// and the top nw bits the wife's. With nw = 1 and ng = 1, P has 8 entries, and e = 0b101 has one
// grandchild change, no husband change and one wife change.
void Montecarlo::couplepattern(const Couple& c, const Powers& pw, std::vector<double>& P) const {
  const uint32_t n = static_cast<uint32_t>(P.size()), gmask = (uint32_t(1) << c.ng) - 1;
  const uint32_t spouse = (uint32_t(1) << c.nw) - 1;
  for (uint32_t e = 0; e < n; e++) {
    const uint32_t pair = e >> c.ng;
    P[e] = pw.bits(ones(e & gmask), c.ng) * pw.tf(c.nw, ones(pair >> c.nw)) * pw.tf(c.nw, ones(pair & spouse));
  }
}

// Weight of going from a to b within the couple: pattern a ^ b weighted 1 - t, and the pattern of
// a against b's exchange weighted t.
double Montecarlo::couplekernel(const Couple& c, const std::vector<double>& P, double t, uint32_t a, uint32_t b) {
  // Either vector its own exchange: both pairings lead to the same pattern.
  if (c.exchange(a) == a || c.exchange(b) == b) return P[c.index(a ^ b)];
  return (1 - t) * P[c.index(a ^ b)] + t * P[c.index(a ^ c.exchange(b))];
}

// Weight of the change v outside the couples: one factor per lone founder from the changes among
// its children's bits, using the female powers under sexspecific, times one factor over the
// nonfounder meioses.
double Montecarlo::outside(uint32_t v, const Powers& pm, const Powers& pf) const {
  double T = 1;
  for (const Single& s : singles)
    if (s.mask) T *= (s.female && options->sexspecific ? pf : pm).tf(s.n, ones(v & s.mask));
  const uint32_t m = nonfounder;
  if (options->sexspecific)
    return T * pm.bits(ones(v & malemask), ones(malemask)) * pf.bits(ones(v & femalemask), ones(femalemask));
  return T * pm.bits(ones(v & m), ones(m));
}

// Overwrites each couple's P with the table for theta.
double Montecarlo::transition(uint32_t w, uint32_t x, double theta, double thetaf) {
  Powers pm, pf;
  pm.set(theta);
  pf.set(options->sexspecific ? thetaf : theta);
  double T = outside(w ^ x, pm, pf);
  for (Couple& c : couples) {
    couplepattern(c, pm, c.P);
    T *= couplekernel(c, c.P, theta, w, x);
  }
  return T;
}

// Draws each sample's vector at the rightmost informative marker from L alone, among vectors with
// nonzero q. Example: L = {0.2, 0, 0.8}, U = 1 and threshold 0.5: the running sum is 0.2 at vector
// 0 and 1.0 at vector 2, so the sample takes vector 2.
void Montecarlo::drawrightmost(const double* q, const double* L, double U, unsigned long left) {
  const uint32_t numiv = curfamily()->numiv;
  for (Sample& s : samples) s.threshold = runif() * U;
  // Placing the samples in the order of their thresholds walks the vectors
  // once; each still gets the first vector whose running sum reaches it.
  order.resize(nsamples);
  for (unsigned long s = 0; s < nsamples; s++) order[s] = s;
  std::stable_sort(order.begin(), order.end(),
                   [this](unsigned long a, unsigned long b) { return samples[a].threshold < samples[b].threshold; });
  double sum = 0;
  unsigned long placed = 0;
  uint32_t last = numiv;  // last vector of positive weight
  for (uint32_t v = 0; v < numiv && placed < nsamples; v++) {
    if (q[v] == 0) continue;
    sum += L[v];
    if (!(L[v] > 0)) continue;
    last = v;
    while (placed < nsamples && samples[order[placed]].threshold <= sum) samples[order[placed++]].path[left] = v;
  }
  if (last == numiv || !(sum / U < 1.0000001)) internalerror();
  // A threshold beyond the total by rounding.
  while (placed < nsamples) samples[order[placed++]].path[left] = last;
}

// Draws each sample's vector x at marker left, given its vector w at marker right, in proportion
// to the one-step weight from w to x times L[x]; vectors with zero q are skipped. Each pattern of
// positive weight becomes the candidate, so a sample whose threshold is never reached keeps the
// last one.
void Montecarlo::drawgiven(const double* q, const double* L, double U, unsigned long left, unsigned long right) {
  const uint32_t numiv = curfamily()->numiv;
  const double theta = prob->theta[left], thetaf = prob->thetaf[left];
  Powers pm, pf;
  pm.set(theta);
  pf.set(options->sexspecific ? thetaf : theta);
  for (Couple& c : couples) couplepattern(c, pm, c.P);
  for (Sample& s : samples) {
    // threshold arrives as the fraction set by the previous call; times U it is in the units of
    // the running weight.
    s.threshold *= U;
    s.weight = 0;
    s.path[left] = numiv;  // no candidate yet
  }
  // The samples move through the change patterns block by block: a sample
  // only ever adds to its own sum, so walking a block sample by sample
  // places every sample where the walk pattern by pattern would, while the
  // weights outside the couples are computed once per pattern and the
  // vector entries a sample will read can be fetched ahead.
  const uint32_t block = std::min<uint32_t>(numiv, CHANGEBLOCK);
  const uint32_t ahead = 16;
  outsideweight.resize(block);
  long head = 0;
  // head < 0 means every sample is placed, and the remaining blocks are skipped.
  for (uint32_t start = 0; start < numiv && head >= 0; start += block) {
    const uint32_t end = std::min(numiv, start + block);
    for (uint32_t i = start; i < end; i++) outsideweight[i - start] = outside(changes[i], pm, pf);
    // link points at the field leading to sample k, so a placed sample is unlinked in place.
    long* link = &head;
    for (long k = head; k >= 0; k = samples[k].next) {
      Sample& s = samples[k];
      const uint32_t w = s.path[right];
      bool placed = false;
      for (uint32_t i = start; i < end && !placed; i++) {
        if (i + ahead < end) {
          __builtin_prefetch(q + (w ^ changes[i + ahead]));
          __builtin_prefetch(L + (w ^ changes[i + ahead]));
        }
        const uint32_t x = w ^ changes[i];
        if (q[x] == 0) continue;
        double weight = outsideweight[i - start];
        for (const Couple& c : couples) weight *= couplekernel(c, c.P, theta, w, x);
        const double add = weight * L[x];
        s.weight += add;
        if (add > 0) {
          s.path[left] = x;
          if (s.threshold <= s.weight) {
            if (!(q[x] > 0)) internalerror();
            placed = true;
          }
        }
      }
      if (placed)
        *link = s.next;
      else
        link = &s.next;
    }
  }
  // Thresholds beyond the total by rounding keep their last candidate of
  // positive weight.
  for (long k = head; k >= 0; k = samples[k].next)
    if (samples[k].path[left] == numiv) internalerror();
}

// Takes each position in two calls: the first only keeps vector as L, the second brings q and
// draws. secondcall pairs them, so one unpaired call shifts every later pair.
void Montecarlo::set(double* vector, unsigned long position) {
  if (!secondcall) {
    leftvector = vector;
    secondcall = true;
    return;
  }
  secondcall = false;
  // With pseudo-autosomal data the per-family driver takes the family
  // without nextfam.
  if (prepared != curfamily()) prepare(curfamily());
  const double* q = vector;
  const double* L = leftvector;
  const uint32_t numiv = curfamily()->numiv;
  if (!prob || position >= prob->leftinformative.size()) internalerror();
  // right is negative at the rightmost informative marker, which selects drawrightmost.
  const long left = prob->leftinformative[position], right = prob->rightinformative[position];
  if (left < 0 || static_cast<unsigned long>(left) >= sampled.size()) internalerror();
  sampled[left] = true;
  double U = 0;
  for (uint32_t v = 0; v < numiv; v++) U += L[v];
  // Links all samples into the list of unplaced ones that drawgiven walks: 0 -> 1 -> ... ->
  // nsamples - 1 -> -1.
  for (unsigned long s = 0; s < nsamples; s++) samples[s].next = s + 1 < nsamples ? static_cast<long>(s + 1) : -1;

  if (right < 0)
    drawrightmost(q, L, U, left);
  else
    drawgiven(q, L, U, left, right);

  // With an informative marker further left, its draw comes in a later call, so only the
  // thresholds are prepared here. Otherwise this was the leftmost one and the paths are complete
  // at the informative markers.
  if (position > 0 && prob->leftinformative[position - 1] >= 0) {
    // The threshold for the next marker to the left, as a fraction of that
    // marker's left-conditioned total: L[v] / q[v] is the left pass's
    // prediction at this marker, scale[left] its total.
    for (Sample& s : samples) {
      const uint32_t v = s.path[left];
      // q[v] is nonzero for every drawn v, since both draws skip zero entries of q.
      s.threshold = runif() * L[v] / (prob->scale[left] * q[v]);
      if (!std::isfinite(s.threshold)) internalerror();
    }
    return;
  }
  fillin();
  if (options->hapasshaplotypes) return;
  // Choices left open are drawn at random (best false). A sample whose genotypes cannot be placed
  // writes nothing, and the other samples go on.
  for (Sample& s : samples) ivout(s.path, false);
}

// Markers left of the first drawn one are filled walking leftward from it, and those right of the
// last walking rightward. Markers in between go left to right, given their left neighbour and the
// next drawn marker, so target - 1 is always filled before target.
void Montecarlo::fillin() {
  const unsigned long M = sampled.size();
  long first = -1, last = -1;
  for (unsigned long m = 0; m < M; m++)
    if (sampled[m]) {
      if (first < 0) first = static_cast<long>(m);
      last = static_cast<long>(m);
    }
  if (first < 0) internalerror();
  const bool sexspecific = options->sexspecific;
  auto fraction = [&](long interval, double& t, double& tf) {
    // Interval i lies between markers i and i + 1. Under sexspecific row 1 gives t and row 2 tf,
    // the fraction for female bits; otherwise row 0 is used and tf -1 marks it unused.
    t = map->theta[sexspecific ? 1 : 0][interval];
    tf = sexspecific ? map->theta[2][interval] : -1.0;
  };
  double t, tf;
  for (long target = first - 1; target >= 0; target--) {
    fraction(target, t, tf);
    simulateend(target + 1, target, t, tf);
  }
  for (long target = first + 1; target < last; target++) {
    if (sampled[target]) continue;
    long right = target + 1;
    while (!sampled[right]) right++;
    double t1, t1f;
    fraction(target - 1, t1, t1f);
    // target and right need not be neighbours, so their fraction comes from the map distance
    // through Haldane's function.
    auto distance = [&](int k) { return haldane(map->markerpos[k][right] - map->markerpos[k][target]); };
    const double t2 = distance(sexspecific ? 1 : 0), t2f = sexspecific ? distance(2) : -1.0;
    simulateinbetween(target - 1, target, right, t1, t2, t1f, t2f);
  }
  for (long target = last + 1; target < static_cast<long>(M); target++) {
    fraction(target - 1, t, tf);
    simulateend(target - 1, target, t, tf);
  }
}

// Draws the target vector one step from a known neighbour. Each couple's compact pattern is drawn
// by its kernel from v, and each lone founder's children bits are v's bits flipped by a drawn
// change. Each nonfounder meiosis flips with probability t, or tf for female bits under
// sexspecific.
void Montecarlo::simulateend(unsigned long known, unsigned long target, double t, double tf) {
  const bool sexspecific = options->sexspecific;
  if (sexspecific && tf == -1.0) internalerror();
  Powers pm, pf;
  pm.set(t);
  pf.set(sexspecific ? tf : t);
  for (Couple& c : couples) couplepattern(c, pm, c.P);
  for (Sample& s : samples) s.path[target] = 0;
  for (Sample& s : samples) {
    const uint32_t v = s.path[known];
    for (const Couple& c : couples) {
      const double r = runif();
      const uint32_t e = pick(r, static_cast<uint32_t>(c.P.size()),
                              [&](uint32_t e) { return couplekernel(c, c.P, t, v, c.bits(e)); });
      s.path[target] |= c.bits(e);
    }
  }
  for (Sample& s : samples) {
    const uint32_t v = s.path[known];
    for (const Single& f : singles) {
      const Powers& pw = f.female && sexspecific ? pf : pm;
      const double r = runif();
      const uint32_t c = pick(r, uint32_t(1) << f.n, [&](uint32_t c) { return pw.tf(f.n, ones(c)); });
      s.path[target] |= (v & f.mask) ^ (c << f.low);
    }
    // b != 0 ends the loop once bit 31 shifts out, and b <= nonfounder ends it past the highest
    // nonfounder bit.
    for (uint32_t b = 1; b != 0 && b <= nonfounder; b <<= 1) {
      if (!(b & nonfounder)) continue;
      const double tb = sexspecific && (b & femalemask) ? tf : t;
      if (runif() < tb)
        s.path[target] |= ~v & b;
      else
        s.path[target] |= v & b;
    }
  }
}

// Draws the target vector given both neighbours, at fraction t1 to the left and t2 to the right.
// t12 = t1 + t2 - 2·t1·t2 is the fraction across both intervals: t1 = 0.1 and t2 = 0.2 give 0.26.
void Montecarlo::simulateinbetween(unsigned long left, unsigned long target, unsigned long right, double t1,
                                   double t2, double t1f, double t2f) {
  const bool sexspecific = options->sexspecific;
  if (sexspecific && (t1f == -1.0 || t2f == -1.0)) internalerror();
  const double t12 = t1 + t2 - 2 * t1 * t2;
  const double t12f = sexspecific ? t1f + t2f - 2 * t1f * t2f : t12;
  Powers p1, p2, p12, p1f, p2f, p12f;
  p1.set(t1);
  p2.set(t2);
  p12.set(t12);
  p1f.set(sexspecific ? t1f : t1);
  p2f.set(sexspecific ? t2f : t2);
  p12f.set(t12f);
  for (Couple& c : couples) {
    couplepattern(c, p1, c.P);
    couplepattern(c, p2, c.P2);
  }
  for (Sample& s : samples) s.path[target] = 0;
  for (Sample& s : samples) {
    const uint32_t x = s.path[left], y = s.path[right];
    for (const Couple& c : couples) {
      auto weight = [&](uint32_t e) {
        const uint32_t b = c.bits(e);
        return couplekernel(c, c.P, t1, x, b) * couplekernel(c, c.P2, t2, y, b);
      };
      // Scaled by the sum of the weights themselves, which is the two-step
      // transition from x to y.
      double z = 0;
      const uint32_t n = static_cast<uint32_t>(c.P.size());
      for (uint32_t e = 0; e < n; e++) z += weight(e);
      const double r = runif();
      s.path[target] |= c.bits(pick(r * z, n, weight));
    }
  }
  for (Sample& s : samples) {
    const uint32_t x = s.path[left], y = s.path[right];
    for (const Single& f : singles) {
      const bool female = f.female && sexspecific;
      const Powers &a = female ? p1f : p1, &b = female ? p2f : p2, &ab = female ? p12f : p12;
      const uint32_t xc = (x & f.mask) >> f.low, yc = (y & f.mask) >> f.low;
      // ab's weight for the direct change xc ^ yc scales r to the sum of the two-step products
      // being picked from.
      const double r = runif() * ab.tf(f.n, ones(xc ^ yc));
      const uint32_t c =
          pick(r, uint32_t(1) << f.n, [&](uint32_t c) { return a.tf(f.n, ones(c ^ xc)) * b.tf(f.n, ones(c ^ yc)); });
      s.path[target] |= c << f.low;
    }
    for (uint32_t bit = 1; bit != 0 && bit <= nonfounder; bit <<= 1) {
      if (!(bit & nonfounder)) continue;
      const bool female = sexspecific && (bit & femalemask);
      const double u1 = female ? t1f : t1, u2 = female ? t2f : t2, u12 = female ? t12f : t12;
      // pa·pb/d is the chance the target bit is 1. With both neighbours 1, u1 = 0.1, u2 = 0.2 and
      // u12 = 0.26: pa·pb = 0.72 and d = 0.74, giving about 0.97; the 0 case gives 0.1·0.2 = 0.02,
      // and 0.72 + 0.02 = d.
      const double d = (x ^ y) & bit ? u12 : 1 - u12;
      const double pa = x & bit ? 1 - u1 : u1, pb = y & bit ? 1 - u2 : u2;
      if (runif() * d < pa * pb) s.path[target] |= bit;
    }
  }
}
