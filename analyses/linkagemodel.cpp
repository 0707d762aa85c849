/*
 * Turns the per-family likelihood ratios of a Linkagedist into LOD columns and, for analyses with
 * heterogeneity, HLOD and alpha columns in the common Output table layout. output fills lod, hlod
 * and alpha first; Output::output then calls totline and famline for each row, and these read
 * those vectors and the globals LRp and gfam. LOD sets those globals, so it must run before any
 * row is printed. f_lod reads the same globals because the maximizer passes it only a and the
 * point index.
 */
#include "analyses/linkagemodel.h"

#include <cfloat>
#include <cmath>
#include <iomanip>

#include "distributions/linkagedist.h"
#include "options/options.h"
#include "pedigree/numeric/maximize.h"
#include "pedigree/warning.h"

std::vector<double*> LRp;
unsigned long gfam = 0;

// A ratio of 0 or below DBL_MIN is floored, giving about -307.65 instead of minus infinity.
double lrlog10(double lr) { return lr > DBL_MIN ? std::log10(lr) : std::log10(DBL_MIN); }

double f_lod(double a, unsigned long i) {
  double f = 0.0;
  // With a = 0 every term is log10(1) = 0, so f = 0. With a = 1 the sum is the plain LOD without
  // the DBL_MIN floor.
  for (unsigned long j = 0; j < gfam; j++) f += std::log10(1 - a + a * LRp[j][i]);
  return f;
}

namespace {

void column(std::ostream& os, double v) {
  os << ' ' << std::setw(8) << std::fixed << std::setprecision(4) << zerorule(v, 4);
}

}  // namespace

Linkagedist* Linkagemodel::linkagedist() const {
  Linkagedist* d = dynamic_cast<Linkagedist*>(distribution);
  if (!d) internalerror();
  return d;
}

bool Linkagemodel::getsexlinked() const { return linkagedist()->getsexlinked(); }

std::vector<double> Linkagemodel::LOD(bool het) {
  if (pt != "mpt" && pt != "spt" && pt != "dpt") internalerror();
  const unsigned long n = npos();
  // LRp[j][i] is the ratio of family j at point i; there must be exactly one array per family.
  LRp = linkagedist()->getresult();
  gfam = nfam();
  if (LRp.size() != gfam) internalerror();
  std::vector<double> value(n, 0.0);
  if (!het) {
    for (unsigned long i = 0; i < n; i++)
      for (unsigned long j = 0; j < gfam; j++) value[i] += lrlog10(LRp[j][i]);
    return value;
  }
  alpha.assign(n, 0.0);
  for (unsigned long i = 0; i < n; i++) {
    // A fresh maximizer for each point searches for the proportion a maximizing f_lod at point i.
    // best becomes the HLOD and a is stored in alpha.
    Maximizor m(0.0, 1.0, 50, 11, false);
    double a = 0.0, best = 0.0;
    m.maximize(0.0, 0.0, f_lod, i, a, best);
    value[i] = best;
    alpha[i] = a;
  }
  return value;
}

void Linkagemodel::output() {
  // A model whose X-linkage differs from the run's option returns before computing anything and
  // leaves its tables unwritten.
  if (getsexlinked() != options->sexlinked) return;
  lod = LOD(false);
  if (heterogeneity()) hlod = LOD(true);
  Output::output();
}

void Linkagemodel::totheader(std::ostream& os) {
  os << (heterogeneity() ? "    LOD     alpha    HLOD    " : "    LOD    ");
}

void Linkagemodel::totline(std::ostream& os, unsigned long i) {
  column(os, lod[i]);
  if (heterogeneity()) {
    column(os, 1 - alpha[i]);
    column(os, hlod[i]);
  }
  os << "   ";
}

void Linkagemodel::famheader(std::ostream& os) { os << "    LOD    "; }

void Linkagemodel::famline(std::ostream& os, unsigned long j, unsigned long i) {
  // The family LOD is recomputed from LRp, which the last LOD call pointed at this chromosome's
  // arrays.
  column(os, lrlog10(LRp[j][i]));
  os << "   ";
}
