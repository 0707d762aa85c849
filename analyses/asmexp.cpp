#include "analyses/asmexp.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analyses/modelweight.h"
#include "distributions/scoredist.h"
#include "distributions/scoredistfull.h"
#include "options/options.h"
#include "pedigree/numeric/convolve.h"
#include "pedigree/numeric/maximize.h"
#include "pedigree/warning.h"

ASMexp* expcaller = nullptr;

namespace {

// A sum of q_k e^(a y_k) kept as e^shift x scaled, scaled = sum q_k e^(a y_k
// - shift) with shift the largest exponent of a positive q_k: scaled is then
// at least that q_k, and neither overflows nor vanishes. The tilted first
// and second moments of y come along.
struct Tilted {
  double shift = 0, scaled = 0, first = 0, second = 0;

  Tilted(double a, const double* y, const double* q, unsigned long n) {
    bool any = false;
    for (unsigned long k = 0; k < n; k++)
      if (q[k] > 0 && (!any || a * y[k] > shift)) {
        shift = a * y[k];
        any = true;
      }
    for (unsigned long k = 0; k < n; k++) {
      if (q[k] == 0) continue;
      const double t = q[k] * std::exp(a * y[k] - shift);
      scaled += t;
      first += t * y[k];
      second += t * y[k] * y[k];
    }
  }
  bool positive() const { return scaled > 0; }
  double log() const { return shift + std::log(scaled); }
  double mean() const { return first / scaled; }
  double variance() const {
    const double m = mean();
    return second / scaled - m * m;
  }
};

// ln 10 for LOD scores.
double log10of(double x) { return x / MORVANELOG10; }

}  // namespace

ASMexp::ASMexp(Calcscore* score, const string& p) : ASMmodel(p, "exp") {
  distribution = Scoredist::getscoredist(pt, score, 0);
}

ASMexp::~ASMexp() {}

double ASMexp::memoryneed(const Chromosomesize& size) const {
  const double n = pt == "mpt" ? size.npos : size.nmarkers;
  const double rows = Distribution::nullconstant ? 1 : n;
  const auto* scores = static_cast<const Scoredistfull*>(distribution);
  // Distinct scores of every family: as counted before the first family,
  // or those taken and at least one for each to come.
  const double nf = static_cast<double>(scores->countfamilies(size));
  const double distinct = scores->expecteddistinct(size);
  // zscore rows x sum of distinct scores, postprob nf x n pointers, nullprob
  // rows x nf pointers, the score counts and values per family.
  double bytes = ASMmodel::memoryneed(size) + rows * (heapbytes(nf, sizeof(std::vector<double>)) + nf * 16) +
                 rows * distinct * sizeof(double) + nf * heapbytes(n, sizeof(double*)) +
                 rows * heapbytes(nf, sizeof(double*)) + 2 * heapbytes(nf, sizeof(double));
  // LODEXACTP: three tables of 10001; exact p-values: the Convolver's 4 x
  // 50000 and the weighted scores.
  if (options->lodexactp) bytes += 3 * heapbytes(tablesize, sizeof(double));
  if (options->lodexactp || options->nplexactp)
    bytes += 4 * heapbytes(convolverbins, sizeof(double)) + nf * 16 + distinct * sizeof(double);
  return bytes;
}

void ASMexp::initialize() {
  ASMmodel::initialize();
  if (pt != "mpt" && pt != "spt" && pt != "dpt") internalerror();
  lodexactp = options->lodexactp;
  nplexactp = options->nplexactp;
  const unsigned long n = npos(), nf = nfam(), rows = nnullrows();
  if (lodexactp) {
    ptable.assign(tablesize, 0.0);
    lodtable.assign(tablesize, 0.0);
    scoretable.assign(tablesize, 0.0);
    lodpvalue.assign(n, 0.0);
  }
  if (nplexactp) nplpvalue.assign(n, 0.0);

  nscores.assign(nf, 0);
  scorevalues.assign(nf, nullptr);
  std::vector<double*> values(nf, nullptr);
  std::vector<double**> probs(nf, nullptr);
  std::vector<std::vector<double*>> nulls(rows, std::vector<double*>(nf, nullptr));
  std::vector<double**> nullrows(rows);
  for (unsigned long r = 0; r < rows; r++) nullrows[r] = nulls[r].data();
  static_cast<Scoredistfull*>(distribution)->getresults(nscores.data(), values.data(), probs.data(), nullrows.data());
  nullprob.assign(rows, std::vector<const double*>(nf, nullptr));
  postprob.assign(nf, std::vector<const double*>(n, nullptr));
  for (unsigned long f = 0; f < nf; f++) {
    scorevalues[f] = values[f];
    for (unsigned long r = 0; r < rows; r++) {
      if (!nulls[r][f]) internalerror();
      nullprob[r][f] = nulls[r][f];
    }
    for (unsigned long p = 0; p < n; p++) postprob[f][p] = probs[f][p] ? probs[f][p] : nullprob[row(p)][f];
  }

  for (unsigned long r = 0; r < rows; r++)
    for (unsigned long f = 0; f < nf; f++) {
      double mean = 0, square = 0;
      for (unsigned long k = 0; k < nscores[f]; k++) {
        mean += nullprob[r][f][k] * scorevalues[f][k];
        square += nullprob[r][f][k] * scorevalues[f][k] * scorevalues[f][k];
      }
      const double variance = square - mean * mean;
      // Below 1e-8 the sd is rounding: the score cannot vary.
      double sd = variance > 0 ? std::sqrt(variance) : 0.0;
      if (sd < 1e-8) sd = 0;
      nullmean[r][f] = mean;
      nullsd[r][f] = sd;
    }
  zscore.assign(rows, std::vector<std::vector<double>>(nf));
  for (unsigned long r = 0; r < rows; r++)
    for (unsigned long f = 0; f < nf; f++) zscore[r][f].assign(nscores[f], 0.0);
  expcaller = this;
}

void ASMexp::cleanup() {
  ASMmodel::cleanup();
  for (auto* v : {&ptable, &lodtable, &scoretable}) std::vector<double>().swap(*v);
  std::vector<unsigned long>().swap(nscores);
  std::vector<std::vector<const double*>>().swap(nullprob);
  std::vector<const double*>().swap(scorevalues);
  std::vector<std::vector<const double*>>().swap(postprob);
  std::vector<std::vector<std::vector<double>>>().swap(zscore);
  std::vector<std::vector<double>>().swap(weightedscores);
}

void ASMexp::run() {
  compute_wnpl();
  morvaneexponential();
  compute_final_stats();
  morvaneexpinfo();
  if (lodexactp || nplexactp) exactp();
}

void ASMexp::compute_wnpl() {
  const unsigned long n = npos(), nf = nfam();
  for (unsigned long r = 0; r < zscore.size(); r++)
    for (unsigned long f = 0; f < nf; f++) {
      const double m = nullmean[r][f], s = nullsd[r][f];
      for (unsigned long k = 0; k < nscores[f]; k++)
        zscore[r][f][k] = s < 1e-8 ? 0.0 : (scorevalues[f][k] - m) / s;
    }
  for (unsigned long f = 0; f < nf; f++)
    for (unsigned long p = 0; p < n; p++) {
      const std::vector<double>& z = zscore[row(p)][f];
      const double* post = postprob[f][p];
      double e = 0;
      for (unsigned long k = 0; k < nscores[f]; k++) e += z[k] * post[k];
      famnpl[f][p] = famweight[row(p)][f] * e;
    }
}

double ASMexp::famloglr(unsigned long f, unsigned long p, double delta) const {
  const unsigned long r = row(p);
  const double a = delta * famweight[r][f];
  const double* z = zscore[r][f].data();
  const double* post = postprob[f][p];
  const double* null = nullprob[r][f];
  const unsigned long n = nscores[f];
  // Fast path: both sums shifted by the largest exponent, one exp per score.
  // Only a posterior sum that comes out (nearly) subnormal needs shifts of
  // its own.
  double top = 0;
  for (unsigned long k = 0; k < n; k++)
    if (k == 0 || a * z[k] > top) top = a * z[k];
  double hs = 0, gs = 0;
  for (unsigned long k = 0; k < n; k++) {
    const double e = std::exp(a * z[k] - top);
    hs += post[k] * e;
    gs += null[k] * e;
  }
  if (hs > 1e-280 && gs > 1e-280) return std::log(hs) - std::log(gs);
  const Tilted h(a, z, post, n), g(a, z, null, n);
  if (!h.positive() || !g.positive()) return -1000;
  return h.log() - g.log();
}

double ASMexp::f_exp(double delta, unsigned long p) {
  const ASMexp* m = expcaller;
  double s = 0;
  for (unsigned long f = 0; f < m->nfam(); f++) {
    const double l = m->famloglr(f, p, delta);
    if (l == -1000) return -1000;
    s += l;
  }
  return std::fabs(s) < 1e-8 ? 0.0 : s;
}

void ASMexp::morvaneexponential() {
  Maximizor maximizor(-5, 5, 100, 11, true);
  expcaller = this;
  const unsigned long n = npos(), nf = nfam();
  for (unsigned long p = 0; p < n; p++) {
    if (!reported(p)) continue;
    maximizor.maximize(0, 0, f_exp, p, dhat[p], lod[p]);
    if (std::fabs(dhat[p]) > 99) {
      dhat[p] = dhat[p] > 0 ? 99 : -99;
      lod[p] = f_exp(dhat[p], p);
    }
    lod[p] = log10of(lod[p]);
  }
  for (unsigned long p = 0; p < n; p++) {
    if (!reported(p)) continue;
    for (unsigned long f = 0; f < nf; f++) famlod[f][p] = log10of(famloglr(f, p, dhat[p]));
  }
}

void ASMexp::morvaneexpinfo() {
  for (unsigned long p = 0; p < npos(); p++)
    if (reported(p)) info[p] = std::fabs(npl[p]) < 0.01 ? RIf(p) : RIp(p);
}

double ASMexp::RIp(unsigned long p) const {
  const unsigned long r = row(p);
  double s = 0;
  for (unsigned long f = 0; f < nfam(); f++) {
    const double a = dhat[p] * famweight[r][f];
    const Tilted g(a, zscore[r][f].data(), nullprob[r][f], nscores[f]);
    if (!g.positive()) continue;
    s += a * g.mean() - g.log();
  }
  if (!(std::fabs(s) >= 1e-8)) return 0.0;
  return lod[p] * MORVANELOG10 / s;
}

double ASMexp::RIf(unsigned long p) const {
  const unsigned long r = row(p);
  double v0 = 0, v1 = 0;
  for (unsigned long f = 0; f < nfam(); f++) {
    const double w = famweight[r][f], a = dhat[p] * w;
    const double* z = zscore[r][f].data();
    const Tilted g(a, z, nullprob[r][f], nscores[f]), h(a, z, postprob[f][p], nscores[f]);
    if (!g.positive() || !h.positive()) continue;
    v0 += w * w * g.variance();
    v1 += w * w * h.variance();
  }
  // Without null variance there is nothing to learn: no information.
  if (!(v0 > 1e-12)) return 0.0;
  return (v0 - v1) / v0;
}

void ASMexp::compute_fam_info() {
  const unsigned long n = npos(), nf = nfam();
  for (unsigned long f = 0; f < nf; f++)
    for (unsigned long p = 0; p < n; p++) {
      const std::vector<double>& z = zscore[row(p)][f];
      const double* post = postprob[f][p];
      double e1 = 0, e2 = 0;
      for (unsigned long k = 0; k < nscores[f]; k++) {
        e1 += z[k] * post[k];
        e2 += z[k] * z[k] * post[k];
      }
      familyinfo[f][p] = std::max(-99.0, 1 - (e2 - e1 * e1));
    }
}

double ASMexp::f_delta(double delta, double& l, double& scoresum) const {
  double sum = 0, k = 0;
  for (unsigned long f = 0; f < nfam(); f++) {
    const Tilted t(delta, weightedscores[f].data(), nullprob[0][f], nscores[f]);
    if (!t.positive()) continue;
    k += t.log();
    sum += t.mean();
  }
  if (std::fabs(sum) < 1e-8) sum = 0;
  scoresum = sum;
  l = log10of(delta * sum - k);
  if (delta < 0) l = -l;
  return scoresum;
}

void ASMexp::calclodps(const Convolver& c, double lower, double upper) {
  const double step = (upper - lower) / static_cast<double>(tablesize - 1);
  double delta = lower;
  for (unsigned long i = 0; i < tablesize; i++, delta += step) {
    f_delta(delta, lodtable[i], scoretable[i]);
    ptable[i] = c.calcpvalue(scoretable[i]);
  }
}

double ASMexp::calclodpvalue(double x) const {
  const unsigned long last = tablesize - 1;
  unsigned long i = 0;
  while (i < tablesize && lodtable[i] < x) i++;
  if (i == tablesize) return ptable[last];
  if (i == 0) return ptable[0];
  return ptable[i - 1] + (x - lodtable[i - 1]) / (lodtable[i] - lodtable[i - 1]) * (ptable[i] - ptable[i - 1]);
}

void ASMexp::exactp() {
  // One null distribution serves every point: exact p-values are refused
  // with pseudoautosomal data when the options are read.
  if (nnullrows() != 1) internalerror();
  const unsigned long n = npos(), nf = nfam();
  Convolver c(convolverbins, nf);
  weightedscores.assign(nf, std::vector<double>());
  std::vector<double*> y(nf), q(nf);
  for (unsigned long f = 0; f < nf; f++) {
    weightedscores[f].resize(nscores[f]);
    for (unsigned long k = 0; k < nscores[f]; k++) weightedscores[f][k] = famweight[0][f] * zscore[0][f][k];
    y[f] = weightedscores[f].data();
    q[f] = const_cast<double*>(nullprob[0][f]);
  }
  c.convolve(y.data(), q.data(), nscores.data());
  if (options->nplpfile) c.write(prefixname(totfile.name, "p"));

  if (lodexactp) {
    // Signed LODs the table must reach: negative ones below, positive ones
    // above; a positive delta never reaches a negative one.
    double minlod = 0, maxlod = 0;
    for (unsigned long p = 0; p < n; p++) {
      if (!reported(p)) continue;
      if (dhat[p] < 0)
        minlod = std::min(minlod, -lod[p]);
      else
        maxlod = std::max(maxlod, lod[p]);
    }
    // As |delta| grows the table's LOD tends to a finite limit, the sum of
    // -log10 of each family's null probability of its highest (lowest)
    // weighted score: no delta reaches a LOD at it, nor one that needs
    // |delta| past the cap; a LOD short of a limit that the capped table
    // does not reach gets the p-value of the table's end.
    double upperlimit = 0, lowerlimit = 0, ptotaltop = 1;
    for (unsigned long f = 0; f < nf; f++) {
      const std::vector<double>& y = weightedscores[f];
      if (y.empty()) continue;
      const double top = *std::max_element(y.begin(), y.end()), bottom = *std::min_element(y.begin(), y.end());
      double ptop = 0, pbottom = 0;
      for (unsigned long k = 0; k < y.size(); k++) {
        if (y[k] == top) ptop += nullprob[0][f][k];
        if (y[k] == bottom) pbottom += nullprob[0][f][k];
      }
      if (ptop > 0) upperlimit -= std::log10(ptop);
      if (pbottom > 0) lowerlimit += std::log10(pbottom);
      ptotaltop *= ptop;
    }
    double lower = -5, upper = 5;
    for (;;) {
      calclodps(c, lower, upper);
      // Within the maximiser's tolerance of a limit counts as at it.
      const bool widenlower = lodtable[0] > minlod && minlod > lowerlimit + 1e-6 && lower > -deltacap;
      const bool widenupper = lodtable[tablesize - 1] < maxlod && maxlod < upperlimit - 1e-6 && upper < deltacap;
      if (widenlower) lower -= 5;
      if (widenupper) upper += 5;
      if (!widenlower && !widenupper) break;
    }
    // A signed LOD at a limit is the extreme score sum itself, which the
    // table's end only approaches: every sum is at least the smallest (the
    // bins next to it already lack its mass), and only the largest is at
    // least the largest.
    for (unsigned long p = 0; p < n; p++) {
      if (!reported(p)) continue;
      const double x = dhat[p] < 0 ? -lod[p] : lod[p];
      if (x <= lowerlimit + 1e-6)
        lodpvalue[p] = 1;
      else if (x >= upperlimit - 1e-6)
        lodpvalue[p] = ptotaltop;
      else
        lodpvalue[p] = calclodpvalue(x);
    }
  }
  if (nplexactp) {
    const double root = std::sqrt(static_cast<double>(nf));
    for (unsigned long p = 0; p < n; p++)
      if (reported(p)) nplpvalue[p] = c.calcpvalue(npl[p] * root);
  }
  std::vector<std::vector<double>>().swap(weightedscores);
}

void ASMexp::printfaminfo() const {
  Outfile os(infofile.name);
  os.open();
  const std::vector<double> w = rawweights(0);
  for (unsigned long f = 0; f < nfam(); f++) os << getfamid(f) << ' ' << w[f] << std::endl;
  closewritten(os, "family information file");
}
