// The left and right passes of the engine: left steps from informative
// marker to informative marker, the right vector carried from the last
// position to the first, posterior and deleted-point vectors, and the
// trace files.

#include <cmath>
#include <iomanip>

#include "engine/handover.h"
#include "engine/probability.h"
#include "options/options.h"
#include "pedigree/fmtout.h"
#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

namespace {

inline bool inmemory(const Rowstore* s) { return s->storagetype == 0 || s->inmemory; }

}  // namespace

void writeline(Outfile& f, const string& line) {
  if (!f.is_open()) internalerror();
  f << line;
  if (!f) fatal("Unable to write to file " + f.path());
}

void Probability::outputvec(std::ostream& os, int index, const double* v, unsigned long n) {
  os << std::scientific << std::setprecision(12);
  // Normalised in the output only: a trace file never changes a result.
  double f = 1;
  if (!options->montecarlo) {
    const double s = vsum(v, n);
    if (s != 0) f = 1 / s;
  }
  for (unsigned long k = 0; k < n; k++) os << index << '\t' << k << '\t' << (f == 1 ? v[k] : v[k] * f) << '\n';
}

void Probability::trace(Outfile& file, unsigned long index, const double* v) {
  if (!file.is_open() || !file.good() || index > options->maxlocusforoutput) return;
  outputvec(file, static_cast<int>(index), v, numiv);
  if (!file) fatal("Unable to write to file " + file.path());
}

double Probability::check(const string& name, int index, double* v, double* loglik, bool transformed) {
  checkcount++;
  const uint32_t cc = options->checkcondition;
  if (cc == 0 || checkcount % cc != 0) return 1;
  // The total of a transform is its coefficient 0, not the sum of its
  // coefficients.
  const double s = transformed ? v[0] : vsum(v, numiv);
  if (s == 0) return 1;  // nothing to rescale; a factor of 1/0 would poison scale and loglik
  const double f = 1 / s;
  vscale(v, f, numiv);
  if (name == "lq") scale[index] *= f;
  if (loglik) *loglik -= std::log(f);
  return f;
}

void Probability::findlq(double* prev, double* out, double* values, double* r, unsigned long index,
                        unsigned long idx, double& loglik) {
  Tfft(values, prev, theta[index], theta[index], thetaf[index]);
  if (options->montecarlo) scale[idx] = vsum(values, numiv);
  trace(options->lfile, idx, values);
  // The renormalisation must come before the forward transform; when this
  // step's check will not renormalise, the product fuses with the transform.
  const uint32_t cc = options->checkcondition;
  const bool renormalise = cc != 0 && (checkcount + 1) % static_cast<int>(cc) == 0;
  bool nonzero;
  if (!renormalise) {
    nonzero = mulfft(out, values, r, numiv, bits);
  } else {
    elemprod(values, values, r, numiv);
    nonzero = !allzero(values, numiv);
  }
  if (!nonzero)
    fatal("The distance between markers " + map->markername[index] + " and " + map->markername[idx] + " is only " +
          Floattostring(theta[index], 12) + ", and is causing numerical inconsistencies");
  lqfactor[idx] = check("lq", static_cast<int>(idx), values, &loglik);
  if (renormalise) fft(out, values, numiv, bits);
}

void Probability::mrktopos(double* p, const double* qv, unsigned long marker, unsigned long pos) {
  double th[3] = {haldane(map->position[0][pos] - map->markerpos[0][marker]), 0, 0};
  if (options->sexspecific)
    for (int k = 1; k < 3; k++) th[k] = haldane(map->position[k][pos] - map->markerpos[k][marker]);
  Tfft(p, qv, th[0], th[1], th[2]);
}

void Probability::startright(int marker) {
  fft(work, q->getrow(static_cast<unsigned long>(marker), true), numiv, bits);
  check("r", marker, work, nullptr, true);
}

void Probability::lqfromlqhat(int row, double* p) {
  const double* marker = q->getrow(static_cast<unsigned long>(row), true);
  int e = row - 1;
  while (e >= 0 && !informative[e]) e--;
  if (e >= 0) {
    Tfft(p, lqhat->getrow(static_cast<unsigned long>(e), true), theta[e], theta[e], thetaf[e]);
    elemprod(p, p, marker, numiv);
    if (lqfactor[row] != 1) vscale(p, lqfactor[row], numiv);
  } else if (options->pseudoautosomal) {
    pseudoautosomalnull(family, *this, *map, static_cast<unsigned long>(row), p);
    elemprod(p, marker, p, numiv);
  } else {
    copyvec(p, marker, numiv);
  }
}

const double* Probability::lqrow(int row, const double* avoid) {
  if (inmemory(lq)) {
    const double* slot = lq->getrow(static_cast<unsigned long>(row), true);
    if (slot != avoid) return slot;
  }
  // The one-row buffer may hold a posterior under another row's name.
  lqfromlqhat(row, scratch.data());
  return scratch.data();
}

void Probability::released(Rowstore* store, const double* p) {
  if (store && !inmemory(store) && p == store->buffer) store->currentrow = -1;
}

void Probability::findp(unsigned long pos, double* values, double* factor) {
  if (!lq || !lqhat || !work) internalerror();
  if (factor) *factor = 1;
  const int m = map->leftmarker[pos];
  const bool atmarker = !map->between[pos];
  // The product's normalisation: left to the caller when it asked and
  // neither a trace file nor a deleted-point listener reads the posterior
  // first.
  const bool defer = factor && !options->pfile.is_open() && !(atmarker && options->dpt);
  auto normalby = [&](double s) {
    if (defer)
      *factor = s != 0 ? 1 / s : 1;
    else
      vnormalby(values, s, numiv);
  };
  // Made at the first position: a run whose right pass nobody reads never
  // touches it.
  if (scratch.size() != numiv) scratch.assign(numiv, 0.0);
  // The most-likely-path calculators may borrow the second half of a
  // one-row lqhat buffer for their traceback rows between two positions.
  if (!inmemory(lqhat) && (options->haplotype || options->forcedxovers || options->montecarlo))
    lqhat->currentrow = -1;
  const int left = leftinformative[pos], right = rightinformative[pos];
  if (atmarker && m < 0) internalerror();
  double* s = scratch.data();

  if (atmarker && (informative[m] || !map->markerstep[m])) {
    // At a marker: an informative one carries the right vector across it;
    // an uninformative one that nobody asked for is skipped.
    if (informative[m]) {
      if (left != m) internalerror();
      // The listener's scratch is ours, not values: at a marker that is not
      // asked for, values keeps the last posterior formed.
      if (right != -1 && options->crossoverrate && handover.recombset)
        handover.recombset(s, work, lqhat->getrow(left, true), left, theta[left],
                           options->sexspecific ? thetaf[left] : -1.0, "rpt");
      if (right == -1) {
        startright(left);
        const double* l = lqrow(left, values);
        if (l != values) copyvec(values, l, numiv);
        vnormal(values, numiv);
        if (options->dpt) finddpt(pos, nullptr);
      } else {
        // work: the right vector at marker `left`, without its own data.
        Tfft(work, work, theta[left], theta[left], thetaf[left]);
        check("r", left, work);
        trace(options->rfile, left, work);
        if (options->dpt) finddpt(pos, work);  // reads work, writes only the scratch vector
        // Formed at markers nobody asked for too: what values held before
        // depends on the memory plan.
        const double* l = lqrow(left, values);
        normalby(prodmulfft(values, l, work, q->getrow(left, true), numiv, bits));
      }
    }
  } else {
    if (left == -1) {
      if (right == -1) internalerror();
      mrktopos(values, work, right, pos);
      if (options->pseudoautosomal) {
        // The null distribution moved from the start of the map.
        family->pseudonull(s);
        fft(s, s, numiv, bits);
        double th[3];
        for (int k = 0; k < 3; k++) th[k] = haldane(map->position[k][pos]);
        Tfft(s, s, th[0], th[1], th[2]);
        if (vnormal(s, numiv) == 0) internalerror();
        elemprod(values, values, s, numiv);
      }
      vnormal(values, numiv);
    } else {
      mrktopos(values, lqhat->getrow(left, true), left, pos);
      if (right != -1) {
        mrktopos(s, work, right, pos);
        normalby(prodsum(values, values, s, numiv));
      } else {
        vnormal(values, numiv);
      }
    }
    // Leaving out an uninformative marker changes nothing: its posterior
    // is its deleted-point vector.
    if (atmarker && options->dpt && handover.set) handover.set(values, m, "dpt");
  }
  trace(options->pfile, pos, values);
  released(lq, values);
  released(q, values);
}

void Probability::skipright() {
  // findp checks once at every position of an informative marker.
  for (unsigned long pos = 0; pos < map->npos; pos++) {
    if (map->between[pos]) continue;
    const int m = map->leftmarker[pos];
    if (m >= 0 && informative[m]) checkcount++;
  }
}

void Probability::finddpt(unsigned long pos, double* p) {
  if (!handover.set) return;
  const int a = pos > 0 ? leftinformative[pos - 1] : -1;
  double* s = scratch.data();
  if (a == -1 && !p) {
    vfill(s, 1.0 / numiv, numiv);
  } else if (a != -1) {
    mrktopos(s, lqhat->getrow(a, true), a, pos);
    if (p)
      vnormalby(s, prodsum(s, s, p, numiv), numiv);
    else
      vnormal(s, numiv);
  } else {
    copyvec(s, p, numiv);
    vnormal(s, numiv);
  }
  handover.set(s, map->leftmarker[pos], "dpt");
}
