#ifndef MORVANE_CONTROL_PASSES_H
#define MORVANE_CONTROL_PASSES_H

// The left and right passes of one family along the current map. Written
// once over any engine with the interface of Probability (the run driver
// uses Probability; tests use small engines of their own) and any sink for
// the vectors handed over (the distributions, through the registry).
//
// Engine: fromhere, findlq, Ttrans, ignoreuninformative, findp, and the
// fields theta, thetaf, informative, leftinformative, rightinformative.
// Sink: set(vector, index, point type) and curfamuninformative().

#include <cmath>
#include <string>

#include "control/control.h"
#include "distributions/pathsteps.h"
#include "engine/probability.h"
#include "options/options.h"
#include "pedigree/family.h"
#include "pedigree/map.h"
#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

// The family log-likelihood line: name, a tab, a blank and L in 23
// characters, "%.16e", or "%.20f" when L is 0 or beyond +-9.9e300.
string loglikelihoodline(const string& family, double loglik);
// Writes one line to the CALCLIKELIHOOD file and flushes it; a failed write
// stops the run.
void writeloglikelihood(Outfile& file, const string& line);

// Control::fromleft.
template <class Engine, class Sink>
int leftpass(Family* family, Engine& engine, Sink& sink, const Map& map, Rowstore* q,
             Rowstore* lq, Rowstore* lqhat, double* work) {
  if (!options->calcinheritance) return 1;
  const unsigned long numiv = family->numiv;
  const unsigned long nmarkers = map.nmarkers;
  const bool multipoint = options->multipoint;
  const double lognumiv = std::log(static_cast<double>(numiv));

  long e = multipoint ? -1 : 0;  // last informative marker so far
  // The pass's own copy of the fractions: merging never changes the map.
  for (unsigned long i = 0; i + 1 < nmarkers; i++) {
    if (options->sexspecific) {
      engine.theta[i] = map.theta[1][i];
      engine.thetaf[i] = map.theta[2][i];
    } else {
      engine.theta[i] = map.theta[0][i];
    }
  }
  double loglik = 0;
  if (!options->lfile.name.empty()) options->lfile.open();

  for (unsigned long i = 0; i < nmarkers; i++) {
    double* r = q->getrow(i, false);
    loglik += std::log(engine.fromhere(i, r));
    if (i == 0) loglik -= lognumiv;
    const bool informative = engine.informative[i];

    if (!informative && e != -1 && i + 1 < nmarkers) {
      // Uninformative markers cost no transition: their interval joins e's.
      engine.theta[e] = engine.theta[e] + engine.theta[i] - 2 * engine.theta[e] * engine.theta[i];
      if (options->sexspecific)
        engine.thetaf[e] =
            engine.thetaf[e] + engine.thetaf[i] - 2 * engine.thetaf[e] * engine.thetaf[i];
    }

    if (options->pseudoautosomal) {
      pseudoautosomalnull(family, engine, map, i, work);
      elemprod(work, work, r, numiv);
      if (normal(work, numiv) == 0)
        fatal("Family " + family->id + ": its genotypes at marker " + map.markername[i] +
              " are impossible under the pseudoautosomal null distribution; its data do not fit a "
              "pseudoautosomal run (PSEUDOAUTOSOMAL on)");
      sink.set(work, i, "spt");
    } else {
      sink.set(r, i, "spt");
    }

    if (multipoint) {
      if (informative && e == -1) {
        double* left = lq->getrow(i, false);
        const double* marker = q->getrow(i, true);
        if (options->pseudoautosomal) {
          pseudoautosomalnull(family, engine, map, i, work);
          elemprod(left, marker, work, numiv);
        } else {
          copyvec(left, marker, numiv);
        }
        double* transform = lqhat->getrow(i, false);
        fft(transform, lq->getrow(i, true), numiv, family->bits);
        lqhat->store(i);
        // Every marker divides by numiv once; marker 0 did above.
        if (i > 0) loglik -= lognumiv;
      } else if (informative) {
        // In the one-row mode of the lqhat store both rows share its buffer;
        // findlq reads the previous transform before it writes the new one.
        double* previous = lqhat->getrow(e, true);
        double* transform = lqhat->getrow(i, false);
        double* left = lq->getrow(i, false);
        double* marker = q->getrow(i, true);
        engine.findlq(previous, transform, left, marker, e, i, loglik);
        loglik -= lognumiv;
        loglik += family->nfoundercouples * std::log(1 - engine.theta[e]);
        lqhat->store(i);
      } else if (i > 0) {
        loglik -= lognumiv;
      }
    } else if (i > 0) {
      loglik -= lognumiv;
    }
    if (informative) e = static_cast<long>(i);
  }

  if (!options->calclikelihood.name.empty()) {
    if (family->bits != 0 && e != -1 && lq)
      loglik += std::log(sum(lq->getrow(e, true), numiv));
    writeloglikelihood(options->calclikelihood, loglikelihoodline(family->id, loglik));
  }
  if (!options->qfile.name.empty() && options->qfile.is_open()) options->qfile.close();
  if (!options->lfile.name.empty() && options->lfile.is_open()) options->lfile.close();

  if (e == -1) {
    warning(family->id + " has no informative markers");
    sink.curfamuninformative();
    return 0;
  }
  return 1;
}

// Control::fromright. posterior: a vector of the family's vector count that
// belongs to no store; forcedrow likewise, needed with FORCEDXOVERS.
template <class Engine, class Sink>
void rightpass(Engine& engine, Sink& sink, const Map& map, Rowstore* q, Rowstore* lq,
               Family* family, double* posterior, double* forcedrow) {
  engine.ignoreuninformative();
  const unsigned long numiv = family->numiv;
  for (long a = static_cast<long>(map.npos) - 1; a >= 0; a--) {
    const bool atmarker = !map.between[a];
    const long m = map.leftmarker[a];
    if (options->montecarlo && lq && atmarker && engine.informative[m]) {
      const unsigned long j = engine.leftinformative[a];
      sink.set(lq->getrow(j, true), a, "cpt");
      sink.set(q->getrow(j, true), a, "cpt");
    }
    if (options->multipoint) {
      // The normalisation done as the analyses read the posterior: one
      // sweep over it fewer.
      double factor = 1;
      engine.findp(a, posterior, &factor);
      if (factor == 1)
        sink.set(posterior, a, "mpt");
      else
        sink.setscaled(posterior, factor, numiv, a, "mpt");
    }
    if ((options->haplotype || options->forcedxovers) && atmarker) {
      double* row = q->getrow(m, true);
      if (options->haplotype) sink.set(row, m, "hpt");
      if (options->forcedxovers) {
        // A copy: in memory the row is the stored single-marker distribution.
        pathsteps::indicators(forcedrow, row, static_cast<uint32_t>(numiv));
        sink.set(forcedrow, m, "fpt");
      }
    }
  }
}

#endif
