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

// The sampler keeps a few vectors of the family's size per sample step;
// beyond this it would outgrow any memory plan.
const uint32_t MAXMONTECARLOBITS = 24;

double haldane(double cm) { return (1.0 - std::exp(-2.0 * std::fabs(cm) / 100.0)) / 2.0; }

}  // namespace

Montecarlo* Montecarlo::getmontecarlo(unsigned long n, const string& haplo, const string& inher, const string& ihaplo,
                                      const string& founder, const string& markers) {
  for (Distribution* d : distributions) optassert(d->pt != "cpt", "More than one MONTECARLO lines.");
  return new Montecarlo(n, haplo, inher, ihaplo, founder, markers);
}

Montecarlo::Montecarlo(unsigned long n, const string& haplo, const string& inher, const string& ihaplo,
                       const string& founder, const string& markers)
    : Haplodist(haplo.empty() ? "mhaplo.out" : haplo, inher.empty() ? "minher.out" : inher,
                ihaplo.empty() ? "mihaplo.out" : ihaplo, founder.empty() ? "mfounder.out" : founder, "cpt"),
      nsamples(n == 0 ? 1 : n), paths(nsamples) {
  if (!markers.empty()) {
    Infile list(markers);
    optassert(list.fileok(), "Cannot open Montecarlo markers " + markers);
    list.open();
    string word;
    while (list >> word) markerlist.push_back(word);
  }
}

void Montecarlo::print() const {
  message("MONTECARLO " + std::to_string(nsamples) + " " + haplofile.name + " " + inherfile.name + " " +
          ihaplofile.name + " " + founderfile.name);
}

double Montecarlo::memoryneed(const Chromosomesize& size) const {
  // 4 x numiv doubles of the largest family, nsamples x markers 32-bit
  // words of paths.
  return Haplodist::memoryneed(size) + 4 * heapbytes(static_cast<double>(size.maxnumiv), sizeof(double)) +
         static_cast<double>(nsamples) * heapbytes(static_cast<double>(size.nmarkers), sizeof(uint32_t)) +
         heapbytes(static_cast<double>(nsamples), sizeof(std::vector<uint32_t>)) + size.nmarkers / 8.0;
}

void Montecarlo::reset(unsigned long points) {
  Haplodist::reset(points);
  sampled.assign(map ? map->nmarkers : 0, false);
  for (auto& p : paths) p.assign(sampled.size(), 0);
}

void Montecarlo::nextfam(unsigned long point, double*) {
  if (point != 0) internalerror();
  Family* family = curfamily();
  if (family->bits > MAXMONTECARLOBITS)
    fatal("Family " + family->id + " has " + std::to_string(family->bits) +
          " bits; Monte Carlo sampling takes families of at most " + std::to_string(MAXMONTECARLOBITS) + " bits");
  sampled.assign(sampled.size(), false);
  secondcall = false;
  for (auto* v : {&column, &other, &weight, &scratch}) v->assign(family->numiv, 0.0);
}

void Montecarlo::fraction(unsigned long a, unsigned long b, double& t, double& tf) const {
  if (options->sexspecific) {
    t = haldane(map->markerpos[1][b] - map->markerpos[1][a]);
    tf = haldane(map->markerpos[2][b] - map->markerpos[2][a]);
  } else {
    t = haldane(map->markerpos[0][b] - map->markerpos[0][a]);
    tf = 0.0;
  }
}

void Montecarlo::spread(uint32_t v, double t, double tf) {
  Family* family = curfamily();
  const uint32_t numiv = family->numiv;
  zero(column.data(), numiv);
  column[v] = 1.0;
  fft(column.data(), column.data(), numiv, family->bits);
  prob->Ttrans(scratch.data(), column.data(), t, t, tf);
  fft(column.data(), scratch.data(), numiv, family->bits);
  for (uint32_t x = 0; x < numiv; x++)
    if (column[x] < 0) column[x] = 0;  // rounding residue of the transform
}

uint32_t Montecarlo::draw(const double* w, uint32_t n) {
  double total = 0.0;
  for (uint32_t x = 0; x < n; x++) total += w[x];
  if (!(total > 0.0) || !std::isfinite(total)) internalerror();
  const double r = runif() * total;
  double sum = 0.0;
  uint32_t last = n;
  for (uint32_t x = 0; x < n; x++) {
    if (w[x] <= 0.0) continue;
    last = x;
    sum += w[x];
    if (r < sum) return x;
  }
  return last;
}

void Montecarlo::set(double* vector, unsigned long position) {
  if (!secondcall) {
    leftvector = vector;
    secondcall = true;
    return;
  }
  secondcall = false;
  const double* q = vector;
  const double* L = leftvector;
  Family* family = curfamily();
  const uint32_t numiv = family->numiv;
  const long left = prob->leftinformative[position], right = prob->rightinformative[position];
  if (left < 0) internalerror();
  sampled[left] = true;
  if (right < 0) {
    for (uint32_t x = 0; x < numiv; x++) weight[x] = q[x] != 0 ? L[x] : 0.0;
    for (auto& p : paths) p[left] = draw(weight.data(), numiv);
  } else {
    double t, tf;
    fraction(left, right, t, tf);
    for (uint32_t x = 0; x < numiv; x++) weight[x] = q[x] != 0 ? L[x] : 0.0;
    if (!family->foundercouples) {
      // Without founder couples the transition is a convolution over the
      // vectors: P(x -> w) depends on x xor w alone, the column of 0.
      spread(0, t, tf);
      for (auto& p : paths) {
        const uint32_t w = p[right];
        for (uint32_t x = 0; x < numiv; x++) other[x] = weight[x] * column[x ^ w];
        p[left] = draw(other.data(), numiv);
      }
    } else {
      uint32_t spreadfrom = numiv;  // none yet
      for (auto& p : paths) {
        // The transition is symmetric: P(x -> w) is the column of w.
        if (p[right] != spreadfrom) spread(spreadfrom = p[right], t, tf);
        for (uint32_t x = 0; x < numiv; x++) other[x] = weight[x] * column[x];
        p[left] = draw(other.data(), numiv);
      }
    }
  }
  if (position == 0 || prob->leftinformative[position - 1] < 0) {
    fillin();
    for (auto& p : paths) ivout(p, false);
  }
}

void Montecarlo::fillin() {
  const unsigned long M = sampled.size();
  long first = -1, last = -1;
  for (unsigned long m = 0; m < M; m++)
    if (sampled[m]) {
      if (first < 0) first = static_cast<long>(m);
      last = static_cast<long>(m);
    }
  if (first < 0) internalerror();
  const uint32_t numiv = curfamily()->numiv;
  double t, tf;
  const bool convolution = !curfamily()->foundercouples;  // see set()
  // Every sample's vector at target given its vector at the neighbour known.
  auto outwards = [&](long known, long target) {
    fraction(std::min(known, target), std::max(known, target), t, tf);
    if (convolution) spread(0, t, tf);
    for (auto& p : paths) {
      if (convolution) {
        for (uint32_t x = 0; x < numiv; x++) weight[x] = column[x ^ p[known]];
      } else {
        spread(p[known], t, tf);
        weight = column;
      }
      p[target] = draw(weight.data(), numiv);
    }
  };
  for (long target = first - 1; target >= 0; target--) outwards(target + 1, target);
  for (long target = first + 1; target < last; target++) {
    if (sampled[target]) continue;
    long right = target + 1;
    while (!sampled[right]) right++;
    double t2, t2f;
    fraction(target - 1, target, t, tf);
    fraction(target, right, t2, t2f);
    if (convolution) {
      spread(0, t2, t2f);
      other = column;
      spread(0, t, tf);
    }
    for (auto& p : paths) {
      // P(c | left, right) is proportional to P(c | left) P(right | c).
      const uint32_t x = p[target - 1], y = p[right];
      if (convolution) {
        for (uint32_t c = 0; c < numiv; c++) weight[c] = column[c ^ x] * other[c ^ y];
      } else {
        spread(y, t2, t2f);
        other = column;
        spread(x, t, tf);
        for (uint32_t c = 0; c < numiv; c++) weight[c] = column[c] * other[c];
      }
      p[target] = draw(weight.data(), numiv);
    }
  }
  for (long target = last + 1; target < static_cast<long>(M); target++) outwards(target - 1, target);
}
