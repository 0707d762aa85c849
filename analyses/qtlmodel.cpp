/*
 * Computes variance-component LOD scores row by row. run() settles the null model once, then
 * maximises the alternative likelihood at each row with a one-, two- or three-dimensional search,
 * chosen by which components are free, and recomputes each row's family values at the maximum
 * found. calculate() is the one likelihood evaluation behind every search; it calls readrow() only
 * when the row changes, so all evaluations on one row reuse that row's pattern probabilities. The
 * searches reach calculate() through maxcaller, fl and Gglob, which run() sets before searching
 * and clears afterwards. initialize() must come before run(), as output() orders them.
 */
#include "analyses/qtlmodel.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "distributions/inherdist.h"
#include "options/options.h"
#include "pedigree/numeric/bfgs.h"
#include "pedigree/numeric/maximize.h"
#include "pedigree/warning.h"

// The objective functions reach the analysis being maximised through these;
// set by run() just before it maximises, one maximisation at a time.
QTLmodel* maxcaller = nullptr;
// The family-value array the objectives hand to calculate(): run() points it at nullfam for the
// null search and at altfam for the row searches.
double* fl = nullptr;
// The fixed shared component used by the A and D objectives; run() sets it to shared, and those
// objectives are chosen only when G is not estimated.
double Gglob = 0;

namespace {

// Turns natural-log likelihoods into log10 values, the scale of a LOD.
const double LN10 = std::log(10.0);

// A space, then v fixed with 4 decimals in the given width; zerorule gets the same precision.
void fixedcol(std::ostream& os, double v, int width) {
  os << ' ' << std::setw(width) << std::fixed << std::setprecision(4) << zerorule(v, 4);
}

// The one-dimensional objectives give the residual whatever the components leave, so S + G + A + D
// is always 1. maxfunc_G ignores its row and evaluates row 0; it is used only where A = D = 0.
double maxfunc_G(double x, unsigned long) { return maxcaller->calculate(fl, 1 - x, x, 0, 0, 0); }
double maxfunc_A(double x, unsigned long row) { return maxcaller->calculate(fl, 1 - Gglob - x, Gglob, x, 0, row); }
double maxfunc_D(double x, unsigned long row) { return maxcaller->calculate(fl, 1 - Gglob - x, Gglob, 0, x, row); }
// BFGS minimises, so these return minus the likelihood; x holds the free components in the order
// G, A, D, with minfunc_AD taking G from Gglob.
double minfunc_GA(double* x, unsigned long row) {
  return -maxcaller->calculate(fl, 1 - x[0] - x[1], x[0], x[1], 0, row);
}
double minfunc_GD(double* x, unsigned long row) {
  return -maxcaller->calculate(fl, 1 - x[0] - x[1], x[0], 0, x[1], row);
}
double minfunc_GAD(double* x, unsigned long row) {
  return -maxcaller->calculate(fl, 1 - x[0] - x[1] - x[2], x[0], x[1], x[2], row);
}
double minfunc_AD(double* x, unsigned long row) {
  return -maxcaller->calculate(fl, 1 - Gglob - x[0] - x[1], Gglob, x[0], x[1], row);
}

// A search that ended above its start lost its way in rounding: the
// likelihood of trait values far from mean 0 and variance 1 is too steep for
// its finite differences. Its start is no maximum to report.
[[noreturn]] void searchfailed(unsigned long row) {
  // The failing row's location is given with 3 decimals.
  std::ostringstream where;
  where << std::fixed << std::setprecision(3) << zerorule(maxcaller->position(row), 3);
  fatal("The variance-component search at location " + where.str() +
        " ended above its start value: the likelihood is too steep for it, as with trait values far from mean 0 "
        "and variance 1");
}

// Each row r gets its own search of f, its argument going to argmax[r] and its value to max[r];
// run() passes the null log10 likelihood N0 as startvalue.
void univariatemaximization(std::vector<double>& argmax, double bound, std::vector<double>& max,
                            double startvalue, Maximizor::Objective f, unsigned long rows) {
  Maximizor m(0.0, 0.999999999 * bound, 50, 4, false);
  for (unsigned long r = 0; r < rows; r++) m.maximize(startvalue, 0.0, f, r, argmax[r], max[r]);
}

// The triangle and tetrahedron corners sit this far above 0 on each axis, so the searches keep
// every free component above 0.
const double lo = 5e-6;

// The feasible region is the triangle with corners (lo, lo), (lo, bound2 - 1e-4) and (bound1 -
// 1e-4, lo), handed to BFGS as its three edges, each a pair of corners taken in turn around it.
void bivariatemaximization(std::vector<double>& first, double bound1, std::vector<double>& second, double bound2,
                           std::vector<double>& max, BFGS::Objective f, unsigned long rows) {
  // run() passes 1 or 1 - shared, and the constructor refuses a fixed shared of 1 or more, so both
  // bounds are positive.
  if (!(bound1 > 0) || !(bound2 > 0)) internalerror();
  BFGS m(100, 2, 3, 1e-7, 1e-5, 0.1, false);
  double p0[2] = {lo, lo}, p1[2] = {lo, bound2 - 1e-4}, p2[2] = {bound1 - 1e-4, lo};
  double* e1[2] = {p1, p0};
  double* e2[2] = {p2, p1};
  double* e3[2] = {p0, p2};
  m.addconstraint(e1);
  m.addconstraint(e2);
  m.addconstraint(e3);
  // (0.1, 0.1) lies outside a small triangle: start at its centre then.
  double start[2] = {0.1, 0.1};
  // With bounds 1, (0.1 - lo)/(0.9999 - lo) twice is about 0.2 and the start stays. With bounds
  // 0.15, each term is about 0.1/0.1499, or 0.667, summing to 1.33, so the start moves to the
  // centroid, about (0.05, 0.05).
  if ((start[0] - lo) / (p2[0] - lo) + (start[1] - lo) / (p1[1] - lo) >= 0.99)
    for (int i = 0; i < 2; i++) start[i] = (p0[i] + p1[i] + p2[i]) / 3;
  for (unsigned long r = 0; r < rows; r++) {
    double x[2] = {start[0], start[1]}, xl[2], fmin;
    if (!m.minimize(x, xl, fmin, r, f)) searchfailed(r);
    first[r] = x[0];
    second[r] = x[1];
    // fmin is minus the log10 likelihood at the minimum; run() later replaces this value with the
    // LOD.
    max[r] = -fmin;
  }
}

// The tetrahedron has one corner at lo on every axis and one at 0.9999 of each bound on its own
// axis, handed to BFGS as four faces of three corners. Its start (0.1, 0.1, 0.1) is not checked:
// run() calls this only with bounds 1, where the start lies well inside.
void trivariatemaximization(std::vector<double>& first, double bound1, std::vector<double>& second, double bound2,
                            std::vector<double>& third, double bound3, std::vector<double>& max, BFGS::Objective f,
                            unsigned long rows) {
  BFGS m(100, 3, 4, 1e-7, 1e-5, 0.1, false);
  double q0[3] = {lo, lo, lo}, q1[3] = {lo, 0.9999 * bound2, lo}, q2[3] = {0.9999 * bound1, lo, lo},
         q3[3] = {lo, lo, 0.9999 * bound3};
  double* f1[3] = {q0, q2, q1};
  double* f2[3] = {q0, q3, q2};
  double* f3[3] = {q0, q1, q3};
  double* f4[3] = {q2, q3, q1};
  for (double** face : {f1, f2, f3, f4}) m.addconstraint(face);
  for (unsigned long r = 0; r < rows; r++) {
    double x[3] = {0.1, 0.1, 0.1}, xl[3], fmin;
    if (!m.minimize(x, xl, fmin, r, f)) searchfailed(r);
    first[r] = x[0];
    second[r] = x[1];
    third[r] = x[2];
    max[r] = -fmin;
  }
}

}  // namespace

QTLmodel::QTLmodel(const string& p, bool cl, bool est, bool add, bool dom, double nullres, double sh)
    : Model(p), condlik(cl), estimateshared(est), additive(add), dominance(dom), shared(sh), nullresidual(nullres) {
  // Other point types have no rows for these tables: refused here, before
  // any computing.
  optassert(pt == "mpt" || pt == "spt" || pt == "dpt",
            "Illegal point value " + pt + " should be either mpt, spt or dpt");
  if (!estimateshared) {
    optassert(shared < 1, "Fixed shared variance component must be below 1");
    // The null model has the variance of the alternative at A = D = 0, so
    // that no linkage gives LOD 0.
    nullresidual = 1 - shared;
  }
  // Both point to the same object: vectors keeps the Inherdist type that getdist() needs, and
  // distribution is the base's view that lists and filters the families.
  vectors = Inherdist::getinherdist(pt);
  distribution = vectors;
}

// initialize() sizes the tables and run() fills them before the base output writes them.
void QTLmodel::output() {
  initialize();
  run();
  Output::output();
}

// rows is positions for "mpt" and markers for "spt" and "dpt". The six row arrays cover lod, the
// estimates and their siblings. Each family adds its LOD row and the patterns' fixed parts, and
// only one vector distribution, that of the largest family, is counted.
double QTLmodel::memoryneed(const Chromosomesize& size) const {
  return size.once(this, "bytes", [&] {
    const double rows = pt == "mpt" ? size.npos : size.nmarkers;
    double bytes = 6 * heapbytes(rows, sizeof(double)), nf = 0, largest = 1;
    for (Family* f = size.families; f; f = f->next) {
      if (distribution && !distribution->usefamily(f)) continue;
      nf++;
      // A family with numiv 0 is counted as 1 vector, as readrow() treats it.
      const double numiv = f->numiv ? f->numiv : 1, nq = static_cast<double>(FindNormalLoglik::phenotyped(f).size());
      largest = std::max(largest, numiv);
      bytes += heapbytes(rows, sizeof(double)) + sizeof(Sharingpatterns) + 3 * sizeof(std::vector<double>);
      if (nq == 0) continue;
      // The pattern tree's leaf of every vector (4 x numiv bytes), the trait
      // values and kinship, and 2 doubles per phenotyped pair.
      bytes += heapbytes(numiv, sizeof(uint32_t)) + heapbytes(nq, sizeof(double)) + heapbytes(nq * nq, sizeof(double)) +
               2 * heapbytes(nq * (nq - 1) / 2, sizeof(double));
    }
    // One family's vector distribution at a time.
    return bytes + nf * sizeof(std::vector<double>) + heapbytes(largest, sizeof(double));
  });
}

// Sizes every table for the current chromosome and builds the sharing patterns of the phenotyped
// families only. Components that are not free get empty estimate vectors, matching the flags
// totline() tests. cachedrow = -1 makes the first calculate() read its row.
void QTLmodel::initialize() {
  if (pt != "mpt" && pt != "spt" && pt != "dpt") internalerror();
  const unsigned long rows = npos();
  const unsigned long nf = nfam();
  lod.assign(rows, 0.0);
  famlod.assign(nf, std::vector<double>(rows, 0.0));
  sharedest.assign(estimateshared ? rows : 0, 0.0);
  additiveest.assign(additive ? rows : 0, 0.0);
  dominanceest.assign(dominance ? rows : 0, 0.0);
  rowprobs.clear();
  leafprobs.assign(nf, std::vector<double>());
  patterns.assign(nf, Sharingpatterns());
  phenotyped.assign(nf, 0);
  for (unsigned long i = 0; i < nf; i++) {
    Family* f = distribution->families[i];
    phenotyped[i] = !FindNormalLoglik::phenotyped(f).empty();
    if (phenotyped[i]) normal.findpatterns(f, patterns[i]);
  }
  rowp1.assign(nf, std::vector<double>());
  rowp2.assign(nf, std::vector<double>());
  cachedrow = -1;
}

void QTLmodel::readrow(unsigned long row) {
  const std::vector<Family*>& fams = distribution->families;
  for (size_t i = 0; i < fams.size(); i++) {
    Family* f = fams[i];
    const uint32_t numiv = f->numiv ? f->numiv : 1;
    rowprobs.resize(numiv);
    // A family with a single vector gets probability 1 without reading the distribution.
    if (numiv < 2)
      rowprobs[0] = 1.0;
    else
      vectors->getdist(f->id, numiv, row, rowprobs.data());
    if (!phenotyped[i]) continue;
    const Sharingpatterns& sp = patterns[i];
    leafprobs[i].assign(sp.leafnode.size(), 0.0);
    // Vectors with the same pattern pool their probabilities: if vectors 0 and 2 both map to leaf
    // 1 with 0.2 and 0.3, leafprobs[i][1] becomes 0.5.
    for (uint32_t v = 0; v < numiv; v++) leafprobs[i][sp.leafof[v]] += rowprobs[v];
    if (!pihat) continue;
    if (f->foundercouples) {
      // Both orientations of every couple count (the patterns know one).
      normal.sharing(f, rowprobs.data(), rowp1[i], rowp2[i]);
      continue;
    }
    // The expected sharing of every pair from the patterns' probabilities.
    const unsigned long pairs = sp.nq * (sp.nq - 1) / 2;
    rowp1[i].assign(pairs, 0.0);
    rowp2[i].assign(pairs, 0.0);
    double total = 0;
    for (size_t l = 0; l < sp.leafnode.size(); l++) total += leafprobs[i][l];
    for (size_t l = 0; l < sp.leafnode.size(); l++) {
      // The pattern probabilities are normalised to sum 1; if they sum to 0, the weight comes from
      // the pattern's count instead.
      const double w = total > 0 ? leafprobs[i][l] / total : sp.count[l] / numiv;
      if (w == 0) continue;
      // Walking from the leaf up to depth 1: node k adds person n = depth - 1, and ibd holds that
      // person's sharing with persons 0 to n - 1. Pair (n, c) is stored at n(n - 1)/2 + c, so n =
      // 3, c = 1 gives index 4. Sharing 0 adds nothing.
      for (long k = sp.leafnode[l]; sp.depth[k] > 1; k = sp.parent[k]) {
        const unsigned long n = sp.depth[k] - 1;
        const uint8_t* ibd = &sp.ibd[sp.ibdstart[k]];
        for (unsigned long c = 0; c < n; c++) {
          if (ibd[c] == 1) rowp1[i][n * (n - 1) / 2 + c] += w;
          else if (ibd[c] == 2) rowp2[i][n * (n - 1) / 2 + c] += w;
        }
      }
    }
  }
  // Set only after every family is done, so the cache names a fully read row.
  cachedrow = static_cast<long>(row);
}

void QTLmodel::leftout(Family* f) {
  // The set's insert succeeds only for a new family id, so each family is warned about once per
  // analysis, however many evaluations leave it out.
  if (undefined.insert(f->id).second)
    warning("Covariance of the trait values of family " + f->id +
            " is not positive definite; the family is left out where it is not");
}

double QTLmodel::calculate(double* fam, double S, double G, double A, double D, unsigned long row) {
  if (static_cast<long>(row) != cachedrow) readrow(row);
  const std::vector<Family*>& fams = distribution->families;
  double total = 0;
  std::vector<double> nosharing;
  for (size_t i = 0; i < fams.size(); i++) {
    Family* f = fams[i];
    fam[i] = 0;
    if (!phenotyped[i]) continue;
    if (pihat || (A == 0 && D == 0)) {
      // Without a locus component the sharing does not matter: one
      // evaluation instead of one per vector.
      const std::vector<double>* p1 = &rowp1[i];
      const std::vector<double>* p2 = &rowp2[i];
      if (!pihat) {
        unsigned long n = FindNormalLoglik::phenotyped(f).size();
        // The extra entry keeps the vector non-empty when only one person is phenotyped and there
        // are no pairs.
        nosharing.assign(n * (n - 1) / 2 + 1, 0.0);
        p1 = p2 = &nosharing;
      }
      double ll = normal.calc(f, p1->data(), p2->data(), S, G, A, D);
      if (!std::isfinite(ll)) {
        leftout(f);
        continue;
      }
      // A conditional likelihood without a locus component divides the likelihood by its own mean,
      // giving log 1 = 0, so it is set to 0 directly.
      fam[i] = (condlik && !pihat) ? 0.0 : ll / LN10;
      total += fam[i];
      continue;
    }
    // One likelihood per sharing pattern; a pattern stands for all its
    // vectors.
    const Sharingpatterns& sp = patterns[i];
    if (!normal.patternloglik(sp, S, G, A, D, logliks)) {
      leftout(f);
      continue;
    }
    // Sums of exponentials with the largest term taken out first, so that
    // no likelihood underflows to 0.
    const double* p = leafprobs[i].data();
    const size_t leaves = logliks.size();
    // m is the largest log likelihood among patterns with weight, used for the weighted sum; mall
    // is the largest of all patterns, used for the conditional mean, which counts every vector.
    double m = -HUGE_VAL, mall = -HUGE_VAL;
    for (size_t l = 0; l < leaves; l++) {
      if (p[l] > 0 && logliks[l] > m) m = logliks[l];
      if (logliks[l] > mall) mall = logliks[l];
    }
    // If no pattern has weight, the family adds 0.
    if (!(m > -HUGE_VAL)) continue;  // a distribution without weight
    double s = 0;
    for (size_t l = 0; l < leaves; l++)
      if (p[l] > 0) s += p[l] * std::exp(logliks[l] - m);
    // Example: logliks -1000 and -1001 with p 0.5 each give m = -1000, s = 0.5 + 0.5e^-1 = 0.684,
    // and value = -1000 + ln 0.684 = -1000.38.
    double value = m + std::log(s);
    if (condlik) {
      double total = 0, n = 0;
      for (size_t l = 0; l < leaves; l++) {
        total += sp.count[l] * std::exp(logliks[l] - mall);
        n += sp.count[l];
      }
      // Subtracts the log of the mean likelihood over all numiv vectors, each pattern weighted by
      // its count.
      value -= mall + std::log(total / n);
    }
    fam[i] = value / LN10;
    total += fam[i];
  }
  return total;
}

void QTLmodel::run() {
  const unsigned long nf = nfam();
  const unsigned long rows = npos();
  std::vector<double> nullfam(nf + 1, 0.0), altfam(nf + 1, 0.0);
  maxcaller = this;
  fl = nullfam.data();
  double N0;
  // With a locus component, the null G is maximised. Otherwise the null is evaluated directly: at
  // G = 0 when G is estimated, or at the fixed shared value with its residual.
  if (estimateshared && (additive || dominance)) {
    Maximizor m(0.0, 0.999999999, 50, 4, false);
    double arg;
    m.maximize(-1e300, 0.0, maxfunc_G, 0, arg, N0);
    nullshared = arg;
    // The family values of the null model at its maximum.
    N0 = calculate(nullfam.data(), 1 - arg, arg, 0, 0, 0);
  } else {
    N0 = calculate(nullfam.data(), nullresidual, estimateshared ? 0 : shared, 0, 0, 0);
    if (estimateshared) nullshared = 0;
  }
  fl = altfam.data();
  Gglob = shared;
  // Room left for A and D when G is fixed; positive, since the constructor refuses shared of 1 or
  // more.
  const double free = 1 - shared;
  if (estimateshared && additive && dominance)
    trivariatemaximization(sharedest, 1.0, additiveest, 1.0, dominanceest, 1.0, lod, minfunc_GAD, rows);
  else if (estimateshared && additive)
    bivariatemaximization(sharedest, 1.0, additiveest, 1.0, lod, minfunc_GA, rows);
  else if (estimateshared && dominance)
    bivariatemaximization(sharedest, 1.0, dominanceest, 1.0, lod, minfunc_GD, rows);
  else if (estimateshared)
    univariatemaximization(sharedest, 1.0, lod, N0, maxfunc_G, rows);
  else if (additive && dominance)
    bivariatemaximization(additiveest, free, dominanceest, free, lod, minfunc_AD, rows);
  else if (additive)
    univariatemaximization(additiveest, free, lod, N0, maxfunc_A, rows);
  else if (dominance)
    univariatemaximization(dominanceest, free, lod, N0, maxfunc_D, rows);
  else
    internalerror();
  // The family table at each row's maximum, so that it adds up to the total.
  for (unsigned long r = 0; r < rows; r++) {
    const double G = estimateshared ? sharedest[r] : shared;
    const double A = additive ? additiveest[r] : 0.0;
    const double D = dominance ? dominanceest[r] : 0.0;
    // Replaces the search's own maximum with the LOD, the total at the estimates minus N0, and
    // leaves altfam holding the family values at that point.
    lod[r] = calculate(altfam.data(), 1 - G - A - D, G, A, D, r) - N0;
    for (unsigned long i = 0; i < nf; i++) famlod[i][r] = altfam[i] - nullfam[i];
  }
  // Cleared after the last search, so the objectives work only while run() is maximising.
  maxcaller = nullptr;
  fl = nullptr;
}

void QTLmodel::totheader(std::ostream& os) {
  os << "    LOD    ";
  if (estimateshared) os << " shared   ";
  if (additive) os << "additive  ";
  if (dominance) os << "dominance ";
  // shrnull is the null model's G, the same on every row.
  if (estimateshared) os << " shrnull  ";
}

void QTLmodel::totline(std::ostream& os, unsigned long row) {
  fixedcol(os, lod[row], 8);
  if (estimateshared) fixedcol(os, sharedest[row], 9);
  if (additive) fixedcol(os, additiveest[row], 9);
  if (dominance) fixedcol(os, dominanceest[row], 9);
  if (estimateshared) fixedcol(os, nullshared, 9);
  os << "   ";
}

void QTLmodel::famheader(std::ostream& os) { os << "    LOD    "; }

void QTLmodel::famline(std::ostream& os, unsigned long famindex, unsigned long row) {
  fixedcol(os, famlod[famindex][row], 8);
  os << "   ";
}
