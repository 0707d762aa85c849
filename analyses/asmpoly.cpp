#include "analyses/asmpoly.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>

#include "analyses/modelweight.h"
#include "distributions/scoredist.h"
#include "distributions/scoredistmoments.h"
#include "options/options.h"
#include "pedigree/numeric/maximize.h"
#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

ASMpoly* polycaller = nullptr;

namespace {

// sum over k = order..degree of a^(k-order)/(k-order)! M_k, with M_0 = 1 and
// M_k = m[k-1]: the order-th derivative of the moment series in a.
double series(double a, const double* m, unsigned long degree, unsigned long order) {
  double s = 0, term = 1;
  for (unsigned long k = order; k <= degree; k++) {
    s += term * (k == 0 ? 1.0 : m[k - 1]);
    term *= a / static_cast<double>(k - order + 1);
  }
  return s;
}

// The polynomial models alive, for morvanelinear's shared estimates.
std::vector<ASMpoly*>& polymodels() {
  static std::vector<ASMpoly*> models;
  return models;
}

}  // namespace

double momentseries(double a, const double* m, unsigned long degree) { return series(a, m, degree, 0); }

ASMpoly::ASMpoly(Calcscore* score, const string& p, const string& t, unsigned long d)
    : ASMmodel(p, t), degree(d), nmoments(std::max(d, 2UL)) {
  if (degree < 1) internalerror();
  nplexactp = lodexactp = false;
  distribution = Scoredist::getscoredist(pt, score, nmoments);
  polymodels().push_back(this);
}

ASMpoly::~ASMpoly() {
  cleanup();
  std::vector<ASMpoly*>& m = polymodels();
  m.erase(std::remove(m.begin(), m.end(), this), m.end());
}

void ASMpoly::beforechromosome() {
  maximised = false;
  for (auto* v : {&rawdhat, &rawlod, &sharedweight}) std::vector<double>().swap(*v);
  for (auto* v : {&sharedpost, &sharednull}) std::vector<const double*>().swap(*v);
  std::vector<char>().swap(sharedconstant);
  // Without a family table nothing reads the posterior variance.
  nmoments = famtablewanted() ? std::max(degree, 2UL) : degree;
  auto* s = static_cast<Scoredist*>(distribution);
  if (s->degree < nmoments) s->degree = nmoments;
}

double ASMpoly::memoryneed(const Chromosomesize& size) const {
  const double nf = static_cast<double>(distribution ? distribution->countfamilies(size) : size.nfamilies);
  // The moments stay the distribution's: a row of each per family, and the
  // scores' range.
  return ASMmodel::memoryneed(size) + 4 * heapbytes(nf, sizeof(double));
}

void ASMpoly::initialize() {
  ASMmodel::initialize();
  const unsigned long nf = nfam(), rows = nnullrows();
  auto* moments = static_cast<Scoredistmoments*>(distribution);
  if (moments->width() < nmoments && nf > 0) internalerror();
  poststride = moments->width();
  nullstride = moments->nullwidth();
  postbase.assign(nf, nullptr);
  nullbase.assign(nf, nullptr);
  minscore.assign(nf, 0.0);
  maxscore.assign(nf, 0.0);
  std::vector<double*> means(rows), sds(rows);
  for (unsigned long r = 0; r < rows; r++) {
    means[r] = nullmean[r].data();
    sds[r] = nullsd[r].data();
  }
  moments->getresults(postbase.data(), nullbase.data(), means.data(), sds.data(), minscore.data(),
                      maxscore.data());
}

void ASMpoly::cleanup() {
  ASMmodel::cleanup();
  for (auto* v : {&postbase, &nullbase}) std::vector<const double*>().swap(*v);
  for (auto* v : {&minscore, &maxscore}) std::vector<double>().swap(*v);
}

void ASMpoly::run() {
  compute_fam_npl();
  morvanelinear();
  compute_final_stats();
  morvaneinfo();
}

void ASMpoly::compute_fam_npl() {
  if (famnpl.empty()) return;
  const unsigned long n = npos(), nf = nfam();
  for (unsigned long f = 0; f < nf; f++)
    for (unsigned long p = 0; p < n; p++) famnpl[f][p] = famweight[row(p)][f] * postmoments(f, p)[0];
}

double ASMpoly::famloglr(unsigned long f, unsigned long p, double a) const {
  const unsigned long r = row(p);
  if (constantscore(r, f)) return 0.0;
  const double num = momentseries(a, postmoments(f, p), degree);
  const double* m0 = nullmoments(r, f);
  // The null mean of a standardised score is 0: the linear model's null
  // series is exactly 1, and ln 1 = 0 needs no logarithm.
  if (degree == 1 && m0[0] == 0) return num > 0 ? std::log(num) : -std::numeric_limits<double>::infinity();
  const double den = momentseries(a, m0, degree);
  if (!(num > 0 && den > 0)) return -std::numeric_limits<double>::infinity();
  return std::log(num) - std::log(den);
}

double ASMpoly::f_lin(double delta, unsigned long p) {
  const ASMpoly* m = polycaller;
  if (p == m->linpoint) {
    // famloglr's terms in its order: ln(1 + delta w E[Z]) of every family
    // whose term can differ from 0. Families of one weight and mean share
    // the term, which is most of the time spent: each is taken once.
    // Pairs are numbered as they first come, so a run of families needs
    // the terms up to the highest number it holds: made run by run, the
    // logarithms of the next run overlap the additions of this one.
    const double* w = m->linweight.data();
    const double* z = m->linmean.data();
    const uint32_t* pair = m->linpair.data();
    double* lg = m->linlog.data();
    const size_t n = m->linpair.size();
    double s = 0;
    size_t made = 0;
    for (size_t i = 0; i < n; i += LINRUN) {
      const size_t end = std::min(n, i + LINRUN);
      for (const size_t upto = m->linmade[i / LINRUN]; made < upto; made++) {
        const double num = 1.0 + delta * w[made] * z[made];
        lg[made] = num > 0 ? std::log(num) : -std::numeric_limits<double>::infinity();
      }
      for (size_t j = i; j < end; j++) s += lg[pair[j]];
    }
    return s;
  }
  const std::vector<double>& w = m->famweight[m->row(p)];
  double s = 0;
  for (unsigned long f = 0; f < w.size(); f++) s += m->famloglr(f, p, delta * w[f]);
  return s;
}

void ASMpoly::linearbounds(double& lower, double& upper) const {
  lower = -99.9;
  upper = 99.9;
  for (unsigned long f = 0; f < nfam(); f++) {
    const double m = nullmean[0][f], s = nullsd[0][f], w = famweight[0][f];
    // A family whose score cannot vary, or without weight, bounds nothing.
    if (s == 0 || w == 0) continue;
    // 1 + delta c >= 0 for c = w zmax and c = w zmin; with w > 0 these are
    // delta >= -1/(w zmax) and delta <= -1/(w zmin), and a negative weight
    // from a weight file swaps them.
    for (double c : {w * (maxscore[f] - m) / s, w * (minscore[f] - m) / s}) {
      if (c > 0) lower = std::max(lower, -1 / c);
      if (c < 0) upper = std::min(upper, -1 / c);
    }
  }
}

void ASMpoly::morvanelinear() {
  double lower = -5, upper = 5;
  if (degree == 1) {
    linearbounds(lower, upper);
    Outfile& db = options->deltabounds;
    if (!db.name.empty()) {
      db << distribution->describe() << '\t' << ' ' << std::fixed << std::setprecision(12) << std::setw(13)
         << zerorule(lower, 9) << ' ' << std::setw(13) << zerorule(upper, 9) << '\n';
      db.flush();
      if (db.fail()) fatal("Cannot write delta bounds file " + db.path());
    }
  }
  Maximizor maximizor(lower, upper, 100, 11, degree != 1);
  const unsigned long n = npos(), nf = nfam();
  // Equal inputs give equal estimates to the last bit.
  const bool onerow = nullmean.size() == 1;
  std::vector<const ASMpoly*> earlier;
  if (degree == 1 && onerow)
    for (const ASMpoly* a : polymodels())
      if (a != this && a->maximised && a->maxlower == lower && a->maxupper == upper && a->npos() == n &&
          a->sharedweight.size() == nf)
        earlier.push_back(a);
  rawdhat.assign(n, 0.0);
  rawlod.assign(n, 0.0);
  for (unsigned long p = 0; p < n; p++) {
    if (!reported(p)) continue;
    const ASMpoly* same = nullptr;
    for (const ASMpoly* a : earlier)
      if (!same && a->reported(p) && samelikelihood(*a, p)) same = a;
    if (same) {
      dhat[p] = same->rawdhat[p];
      lod[p] = same->rawlod[p];
    } else {
      polycaller = this;
      gatherlinear(p);
      maximizor.maximize(0, 0, f_lin, p, dhat[p], lod[p]);
      lod[p] /= MORVANELOG10;
    }
    rawdhat[p] = dhat[p];
    rawlod[p] = lod[p];
  }
  if (degree == 1 && onerow) {
    maximised = true;
    maxlower = lower;
    maxupper = upper;
    sharedweight = famweight[0];
    sharedpost = postbase;
    sharednull = nullbase;
    sharedstride = poststride;
    sharedconstant.assign(nf, 0);
    for (unsigned long f = 0; f < nf; f++) sharedconstant[f] = constantscore(0, f);
  }
  linpoint = static_cast<unsigned long>(-1);
  for (unsigned long p = 0; p < n && !famlod.empty(); p++) {
    if (!reported(p)) continue;
    const unsigned long r = row(p);
    for (unsigned long f = 0; f < nf; f++) {
      if (constantscore(r, f)) {
        famlod[f][p] = 0;
        continue;
      }
      double a = dhat[p] * famweight[r][f];
      famlod[f][p] =
          std::log(momentseries(a, postmoments(f, p), degree) / momentseries(a, nullmoments(r, f), degree)) /
          MORVANELOG10;
    }
  }
}

bool ASMpoly::samelikelihood(const ASMpoly& a, unsigned long p) const {
  for (unsigned long f = 0; f < nfam(); f++) {
    const bool constant = constantscore(0, f);
    if (constant != (a.sharedconstant[f] != 0)) return false;
    if (constant) continue;
    if (nullmoments(0, f)[0] != a.sharednull[f][0] || postmoments(f, p)[0] != a.sharedpost[f][p * a.sharedstride] ||
        famweight[0][f] != a.sharedweight[f])
      return false;
  }
  return true;
}

void ASMpoly::gatherlinear(unsigned long p) {
  linpoint = static_cast<unsigned long>(-1);
  linweight.clear();
  linmean.clear();
  linpair.clear();
  linmade.clear();
  if (degree != 1) return;
  const unsigned long r = row(p);
  // Distinct pairs by their bits (equal bits, equal terms to the last
  // bit), in an open-addressed table of twice the families or more.
  size_t slots = 16;
  while (slots < 2 * nfam()) slots *= 2;
  linslot.assign(slots, UINT32_MAX);
  for (unsigned long f = 0; f < nfam(); f++) {
    // A score that cannot vary, or a posterior mean of 0, gives the ratio 1
    // at every delta: a term ln 1 = +0 that leaves the sum as it is.
    if (constantscore(r, f)) continue;
    // A null series other than 1 needs famloglr's denominator.
    if (nullmoments(r, f)[0] != 0) return;
    const double z = postmoments(f, p)[0];
    if (z == 0) continue;
    const double w = famweight[r][f];
    uint64_t wb, zb;
    std::memcpy(&wb, &w, sizeof wb);
    std::memcpy(&zb, &z, sizeof zb);
    uint64_t h = (wb * 0x9e3779b97f4a7c15ULL) ^ (zb * 0xc2b2ae3d27d4eb4fULL);
    size_t at = static_cast<size_t>(h ^ (h >> 29)) & (slots - 1);
    uint32_t k;
    for (;; at = (at + 1) & (slots - 1)) {
      k = linslot[at];
      if (k == UINT32_MAX) {
        k = linslot[at] = static_cast<uint32_t>(linweight.size());
        linweight.push_back(w);
        linmean.push_back(z);
        break;
      }
      uint64_t kw, kz;
      std::memcpy(&kw, &linweight[k], sizeof kw);
      std::memcpy(&kz, &linmean[k], sizeof kz);
      if (kw == wb && kz == zb) break;
    }
    linpair.push_back(k);
    // Pairs are numbered as they first come: a run needs those numbered
    // by its end.
    if (linpair.size() % LINRUN == 0) linmade.push_back(static_cast<uint32_t>(linweight.size()));
  }
  if (linpair.size() % LINRUN != 0) linmade.push_back(static_cast<uint32_t>(linweight.size()));
  linlog.resize(linweight.size());
  linpoint = p;
}

void ASMpoly::morvaneinfo() {
  for (unsigned long p = 0; p < npos(); p++) {
    if (!reported(p)) continue;
    info[p] = (std::fabs(npl[p]) < 0.01 && degree > 2) ? RIf(p) : RIp(p);
  }
}

double ASMpoly::RIp(unsigned long p) const {
  const unsigned long r = row(p);
  double t = 0;
  for (unsigned long f = 0; f < nfam(); f++) {
    if (constantscore(r, f)) continue;
    const double a = dhat[p] * famweight[r][f];
    const double* m0 = nullmoments(r, f);
    double b = series(a, m0, degree, 0);
    if (!(b > 0)) continue;
    // The linear model's null series is exactly 1: ln 1 = +0 needs no
    // logarithm.
    t += a * series(a, m0, degree, 1) / b - (b == 1 ? 0.0 : std::log(b));
  }
  if (std::fabs(t) < 1e-8) return 0.0;
  return lod[p] * MORVANELOG10 / t;
}

double ASMpoly::RIf(unsigned long p) const {
  const unsigned long r = row(p);
  double v0 = 0, v1 = 0;
  for (unsigned long f = 0; f < nfam(); f++) {
    if (constantscore(r, f)) continue;
    const double a = dhat[p] * famweight[r][f];
    const double* m0 = nullmoments(r, f);
    const double* m1 = postmoments(f, p);
    double c0 = series(a, m0, degree, 0), c1 = series(a, m1, degree, 0);
    if (!(c0 > 0 && c1 > 0)) continue;
    double d0 = series(a, m0, degree, 1), d1 = series(a, m1, degree, 1);
    v0 += (series(a, m0, degree, 2) * c0 - d0 * d0) / (c0 * c0);
    v1 += (series(a, m1, degree, 2) * c1 - d1 * d1) / (c1 * c1);
  }
  if (v0 == 0) return 0.0;
  return 1 - v1 / v0;
}

void ASMpoly::compute_fam_info() {
  if (familyinfo.empty()) return;
  const unsigned long n = npos(), nf = nfam();
  for (unsigned long f = 0; f < nf; f++)
    for (unsigned long p = 0; p < n; p++) {
      const double* m = postmoments(f, p);
      familyinfo[f][p] = std::max(-99.0, 1 - (m[1] - m[0] * m[0]));
    }
}

void ASMpoly::printfaminfo() const {
  Outfile os(infofile.name);
  os.open();
  os << weights->describe() << '\n' << "Family\tweight\tzmin\tzmax" << '\n';
  const std::vector<double> w = rawweights(0);
  for (unsigned long f = 0; f < nfam(); f++) {
    const double m = nullmean[0][f], s = nullsd[0][f];
    const double zmin = s == 0 ? 0.0 : (minscore[f] - m) / s;
    const double zmax = s == 0 ? 0.0 : (maxscore[f] - m) / s;
    os << getfamid(f) << '\t' << w[f] << '\t' << zmin << '\t' << zmax << '\n';
  }
  closewritten(os, "family information file");
}
