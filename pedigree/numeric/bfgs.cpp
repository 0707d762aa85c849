/*
 * Minimises a two- or three-variable objective under linear inequality constraints, keeping an
 * orthonormal basis Z of the directions that leave the active constraints unchanged and a
 * quasi-Newton matrix B in those coordinates. Each step of minimize goes through findsearchdir,
 * then possibly findlambda and removeconstraint, then linesearch (bounded by maxstep), a BFGS
 * update of B and, if a constraint blocked the step, activate. findsearchdir leaves the reduced
 * gradient s and reduced direction r in members, and the update afterwards reads them. Constraints
 * added before minimize stay in place across calls; only their active flags are reset.
 */
#include "pedigree/numeric/bfgs.h"

#include <cmath>

#include "pedigree/warning.h"

namespace {

// The message gets " in BFGS" appended and the run stops.
[[noreturn]] void bfgsfailure(const string& what) { fatal(what + " in BFGS"); }

}  // namespace

BFGS::BFGS(unsigned long maxit, unsigned long nvar, unsigned long mc, double hh, double t, double e, bool c)
    : maxiter(maxit), n(nvar), maxcon(mc), h(hh), tol(t), eta(e), central(c) {
  // Vec and Mat have fixed size 3, and addconstraint's geometry covers only the plane and space.
  if (n != 2 && n != 3) fatal("Illegal n in BFGS");
  // Pre-sized so that each new constraint is written at index ncon.
  A.assign(maxcon, Vec{});
  b.assign(maxcon, 0.0);
  isactive.assign(maxcon, false);
  activelist.assign(maxcon, 0);
}

// Only the first n components count, so the unused third entry is ignored when n is 2.
double BFGS::dot(const Vec& a, const Vec& c) const {
  double d = 0;
  for (unsigned long i = 0; i < n; i++) d += a[i] * c[i];
  return d;
}

double BFGS::addconstraint(double** p) {
  if ((n != 2 && n != 3) || ncon >= maxcon) internalerror();
  Vec a{};
  if (n == 2) {
    // With p0 = (0,0) and p1 = (1,0), the normal is (0,1), so the feasible side y >= 0 lies to the
    // left of p0 -> p1.
    a[0] = p[0][1] - p[1][1];
    a[1] = p[1][0] - p[0][0];
  } else {
    Vec u{}, v{};
    for (int i = 0; i < 3; i++) {
      u[i] = p[1][i] - p[0][i];
      v[i] = p[2][i] - p[1][i];
    }
    // The cross product u x v.
    a = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  }
  double len = std::sqrt(dot(a, a));
  for (unsigned long i = 0; i < n; i++) a[i] /= len;
  double offset = 0;
  // The offset a . p0 puts the boundary through p0.
  for (unsigned long i = 0; i < n; i++) offset += a[i] * p[0][i];
  A[ncon] = a;
  b[ncon] = offset;
  ncon++;
  return offset;
}

// The normal is stored unscaled.
void BFGS::addconstraint(const double* normal, double offset) {
  if (ncon >= maxcon) internalerror();
  Vec a{};
  for (unsigned long i = 0; i < n; i++) a[i] = normal[i];
  A[ncon] = a;
  b[ncon] = offset;
  ncon++;
}

double BFGS::eval(const Vec& x) {
  // Copied because the objective takes a non-const pointer, which leaves x untouched whatever it
  // does.
  Vec c = x;
  return f(c.data(), tag);
}

// Forward differences reuse fx and cost n evaluations; central differences cost 2n. None of these
// evaluations are counted in nevals.
void BFGS::numgrad(Vec& g, const Vec& x, double fx) {
  ngrads++;
  g = Vec{};
  for (unsigned long i = 0; i < n; i++) {
    Vec y = x;
    y[i] += h;
    if (central) {
      Vec z = x;
      z[i] -= h;
      g[i] = (eval(y) - eval(z)) / (2 * h);
    } else {
      g[i] = (eval(y) - fx) / h;
    }
  }
}

// Reflects the active normals to triangular form and applies each reflection to identity rows,
// building an orthogonal Q. Columns from nactive on are orthogonal to every active normal. out[k]
// receives column first + k.
void BFGS::householder(Mat& out, unsigned long first, unsigned long count) {
  if (nactive > n) internalerror();
  const unsigned long rows = nactive + n;
  for (unsigned long i = 0; i < nactive; i++) W[i] = A[activelist[i]];
  for (unsigned long j = 0; j < n; j++) {
    W[nactive + j] = Vec{};
    W[nactive + j][j] = 1.0;
  }
  for (unsigned long i = 0; i < nactive; i++) {
    double s2 = 0;
    for (unsigned long m = i; m < n; m++) s2 += W[i][m] * W[i][m];
    double sn = std::sqrt(s2);
    double old = W[i][i];
    // The reflection vector takes the sign of the diagonal entry so that the addition never
    // cancels.
    double sigma = old < 0 ? -1.0 : 1.0;
    W[i][i] += sigma * sn;
    // This equals 2 / (v . v), since v . v = 2 sn (sn + |old|).
    double beta = 1.0 / ((sn + std::fabs(old)) * sn);
    for (unsigned long j = i + 1; j < rows; j++) {
      double d = 0;
      for (unsigned long m = i; m < n; m++) d += W[i][m] * W[j][m];
      for (unsigned long m = i; m < n; m++) W[j][m] -= beta * d * W[i][m];
    }
  }
  for (unsigned long k = 0; k < count; k++)
    for (unsigned long j = 0; j < n; j++) out[k][j] = W[nactive + j][first + k];
}

// Solves M x = c by M = L L' with forward and back substitution, reading only the upper triangle
// of M. For example, [[1,2],[2,1]] leaves 1 - 4 = -3 at the second pivot and stops the run.
void BFGS::chol(const double (*M)[3], double* x, const double* c, unsigned long k) {
  double L[3][3] = {};
  for (unsigned long i = 0; i < k; i++) {
    for (unsigned long j = i; j < k; j++) {
      double a = M[i][j];
      for (unsigned long m = 0; m < i; m++) a -= L[i][m] * L[j][m];
      if (j == i) {
        if (!(a > 0)) bfgsfailure("Choleski failed");
        L[i][i] = std::sqrt(a);
      } else {
        L[j][i] = a / L[i][i];
      }
    }
  }
  double y[3];
  for (unsigned long i = 0; i < k; i++) {
    y[i] = c[i];
    for (unsigned long m = 0; m < i; m++) y[i] -= L[i][m] * y[m];
    y[i] /= L[i][i];
  }
  for (unsigned long i = k; i-- > 0;) {
    x[i] = y[i];
    for (unsigned long m = i + 1; m < k; m++) x[i] -= L[m][i] * x[m];
    x[i] /= L[i][i];
  }
}

// Checks, to within eps, that Z is orthonormal and orthogonal to every active normal.
void BFGS::checkintegrity() {
  if (nactive + nfree != n) internalerror();
  for (unsigned long i = 0; i < nfree; i++) {
    for (unsigned long j = 0; j < nfree; j++)
      if (std::fabs(dot(Z[i], Z[j]) - (i == j ? 1.0 : 0.0)) > eps) internalerror();
    for (unsigned long a = 0; a < nactive; a++)
      if (std::fabs(dot(Z[i], A[activelist[a]])) > eps) internalerror();
  }
}

void BFGS::activate(unsigned long k) {
  Zold = Z;
  activelist[nactive++] = k;
  isactive[k] = true;
  nfree--;
  householder(Z, nactive, nfree);
  // Carry the reduced Hessian over to the new basis: B := T' B T with
  // T[i][j] = zold_i . znew_j.
  double T[3][3] = {};
  // The old basis has nfree + 1 vectors, so T has nfree + 1 rows and nfree columns.
  for (unsigned long i = 0; i <= nfree; i++)
    for (unsigned long j = 0; j < nfree; j++) T[i][j] = dot(Zold[i], Z[j]);
  Mat nb{};
  for (unsigned long i = 0; i < nfree; i++)
    for (unsigned long j = 0; j < nfree; j++) {
      double v = 0;
      for (unsigned long a = 0; a <= nfree; a++)
        for (unsigned long c = 0; c <= nfree; c++) v += T[a][i] * B[a][c] * T[c][j];
      nb[i][j] = v;
    }
  B = nb;
  checkintegrity();
}

void BFGS::removeconstraint(unsigned long j) {
  nfree++;
  unsigned long k = activelist[j];
  // The released constraint is moved last, so the first nactive - 1 normals used by householder
  // are the ones that stay active.
  for (unsigned long i = j; i + 1 < nactive; i++) activelist[i] = activelist[i + 1];
  activelist[nactive - 1] = k;
  // The direction orthogonal to the remaining active normals that the
  // released one excluded.
  Mat one{};
  householder(one, nactive - 1, 1);
  Z[nfree - 1] = one[0];
  // The new direction has no curvature information yet, so it gets a unit row and column in B.
  for (unsigned long i = 0; i < nfree; i++) B[i][nfree - 1] = B[nfree - 1][i] = 0.0;
  B[nfree - 1][nfree - 1] = 1.0;
  isactive[k] = false;
  nactive--;
  checkintegrity();
}

// Ratio test over the inactive constraints that p moves towards (a . p < 0). For a = (0,1), b = 0,
// x = (0,2) and p = (0,-1), the step is (0 - 2) / -1 = 2. k receives the first constraint hit, or
// -1 if none.
double BFGS::maxstep(const Vec& x, const Vec& p, long& k) {
  double m = 1e99;
  k = -1;
  for (unsigned long i = 0; i < ncon; i++) {
    if (isactive[i]) continue;
    double ap = dot(A[i], p);
    if (ap >= 0) continue;
    double step = (b[i] - dot(A[i], x)) / ap;
    if (step < m) {
      m = step;
      k = static_cast<long>(i);
    }
  }
  // No constraint lies in the way, which cannot happen when the region is bounded.
  if (m > 9e98) internalerror();
  if (!(m > 0)) bfgsfailure("Maxstep nonpositive");
  return m;
}

// Solves B r = Z g and takes p = -sum r_i Z_i; it returns a zero step when no free direction is
// left or the 1x1 or 2x2 B is singular.
void BFGS::findsearchdir(const Vec& g, Vec& p) {
  p = Vec{};
  r = Vec{};
  if (nfree == 0) return;
  if (nfree == 1 && B[0][0] == 0) return;
  if (nfree == 2 && B[0][0] * B[1][1] - B[0][1] * B[1][0] == 0) return;
  for (unsigned long i = 0; i < nfree; i++) s[i] = dot(Z[i], g);
  double M[3][3];
  for (unsigned long i = 0; i < nfree; i++)
    for (unsigned long j = 0; j < nfree; j++) M[i][j] = B[i][j];
  chol(M, r.data(), s.data(), nfree);
  for (unsigned long i = 0; i < nfree; i++) {
    r[i] = -r[i];
    for (unsigned long j = 0; j < n; j++) p[j] += r[i] * Z[i][j];
  }
}

// Least-squares multipliers: it solves (A A') lambda = A g over the active normals and returns the
// smallest multiplier with its position in activelist. It returns 1e99 when nothing is active.
double BFGS::findlambda(const Vec& g, unsigned long& jmin) {
  jmin = 0;
  if (nactive == 0) return 1e99;
  double M[3][3], c[3], lambda[3];
  for (unsigned long j = 0; j < nactive; j++) {
    for (unsigned long k = 0; k < nactive; k++) M[j][k] = dot(A[activelist[j]], A[activelist[k]]);
    c[j] = dot(A[activelist[j]], g);
  }
  chol(M, lambda, c, nactive);
  double m = lambda[0];
  for (unsigned long j = 1; j < nactive; j++)
    if (lambda[j] < m) {
      m = lambda[j];
      jmin = j;
    }
  return m;
}

void BFGS::linesearch(const Vec& x, const Vec& p, double f0, const Vec& g, double& alpha, double& fnew,
                      Vec& gnew, long& block) {
  block = -1;
  // A zero direction leaves the point unchanged; alpha 0 also keeps minimize from treating the
  // skipped update as a failure.
  if (std::sqrt(dot(p, p)) < eps) {
    alpha = 0;
    fnew = f0;
    gnew = g;
    return;
  }
  const double d0 = dot(g, p);
  long km;
  const double M = maxstep(x, p, km);
  double ft, dt;
  Vec gt;
  auto evaluate = [&](double a) {
    Vec y{};
    for (unsigned long i = 0; i < n; i++) y[i] = x[i] + a * p[i];
    ft = eval(y);
    nevals++;
    numgrad(gt, y, ft);
    dt = dot(gt, p);
  };
  // Accepts a decrease whose slope has shrunk below eta times the starting slope.
  auto acceptable = [&]() { return ft < f0 && std::fabs(dt) < eta * std::fabs(d0); };
  auto accept = [&](double a) {
    alpha = a;
    fnew = ft;
    gnew = gt;
    // Only a step that reaches the bound names the blocking constraint.
    block = a >= M - eps ? km : -1;
  };
  alpha = std::min(1.0, M);
  evaluate(alpha);
  if (acceptable()) return accept(alpha);
  double lo = 0, flo = f0;
  // With M = 5, the trials go 1, 2, 4, 5 while f keeps falling and the slope stays negative.
  if (M > 1) {
    while (alpha < M && ft <= flo && dt <= 0 && !acceptable()) {
      if (dt < 0 && ft < f0) {
        lo = alpha;
        flo = ft;
      }
      alpha = std::min(2 * alpha, M);
      evaluate(alpha);
    }
    if (acceptable()) return accept(alpha);
    // Still descending at the bound: stop on the constraint.
    if (alpha >= M && ft <= flo && dt <= 0) return accept(alpha);
  } else if (ft <= f0 && dt <= 0) {
    return accept(alpha);
  }
  // Bisects between lo, the last point still descending, and alpha; every midpoint is below M, so
  // none blocks.
  while (lo < alpha) {
    double mid = (lo + alpha) * 0.5;
    if (mid > M) internalerror();
    evaluate(mid);
    if (acceptable() || alpha - lo < eps) {
      alpha = mid;
      fnew = ft;
      gnew = gt;
      block = -1;
      return;
    }
    // A point no lower than flo, or one with a nonnegative slope, shows the minimum lies below
    // mid.
    if (ft >= flo || dt >= 0)
      alpha = mid;
    else {
      lo = mid;
      flo = ft;
    }
  }
  internalerror();
}

bool BFGS::minimize(double* x0, double* xlast, double& fmin, unsigned long t, Objective fn) {
  nactive = 0;
  nfree = n;
  isactive.assign(maxcon, false);
  f = fn;
  tag = t;
  B = Mat{};
  for (unsigned long i = 0; i < n; i++) B[i][i] = 1.0;
  Vec x{};
  for (unsigned long i = 0; i < n; i++) x[i] = x0[i];
  double fx = eval(x);
  nevals++;
  const double fstart = fx;
  fmin = fx;
  Vec g;
  numgrad(g, x, fx);
  double fprev = fx;
  // With nothing active there are no reflections, so Z starts as the identity.
  householder(Z, 0, n);
  bool converged = false;
  for (unsigned long step = 1; step < maxiter; step++) {
    Vec p;
    findsearchdir(g, p);
    // Equals 0.5 r' B r, the decrease that the quadratic model predicts.
    double delta = -0.5 * dot(p, g);
    if (!(delta >= 0)) bfgsfailure("delta negative");
    // On the first step fprev equals fx, so this test is skipped; after a release, fprev = fx
    // skips it on the next step too.
    if (delta < fprev - fx) {
      unsigned long jmin;
      double m = findlambda(g, jmin);
      if (m >= 0 && delta <= tol) {
        converged = true;
        break;
      }
      if (m < 0) {
        fprev = fx;
        removeconstraint(jmin);
        findsearchdir(g, p);
      }
    }
    double alpha, fnew;
    Vec gnew;
    long block;
    linesearch(x, p, fx, g, alpha, fnew, gnew, block);
    Vec xl{};
    for (unsigned long i = 0; i < n; i++) xl[i] = x[i] + alpha * p[i];
    Vec y{};
    // Change of the reduced gradient, measured against s in the basis used for this step.
    for (unsigned long i = 0; i < nfree; i++) y[i] = dot(Z[i], gnew) - s[i];
    double yr = 0;
    for (unsigned long i = 0; i < nfree; i++) yr += y[i] * r[i];
    // Curvature condition; alpha cancels in the second term, which uses r for both B r and r' B r.
    if (alpha * yr > eps) {
      Vec br{};
      for (unsigned long i = 0; i < nfree; i++)
        for (unsigned long j = 0; j < nfree; j++) br[i] += B[i][j] * r[j];
      double tt = 0;
      for (unsigned long i = 0; i < nfree; i++) tt += r[i] * br[i];
      if (tt < eps) bfgsfailure("nonpositive pBp");
      for (unsigned long i = 0; i < nfree; i++)
        for (unsigned long j = 0; j < nfree; j++) B[i][j] += y[i] * y[j] / (alpha * yr) - br[i] * br[j] / tt;
    } else if (alpha > 0 && block < 0) {
      bfgsfailure("ytd <= eps");
    }
    // Activation follows the update, so activate carries the updated B into the smaller basis.
    if (block >= 0) activate(static_cast<unsigned long>(block));
    fx = fnew;
    x = xl;
    g = gnew;
  }
  if (!converged) warning("Max step-count exceeded in BFGS");
  // An unchanged value is never above the start: beyond |f| of about 1e6
  // fstart + eps rounds to fstart.
  if (!(fx <= fstart || fx < fstart + eps)) {
    fmin = fstart;
    for (unsigned long i = 0; i < n; i++) xlast[i] = x0[i];
    return false;
  }
  fmin = fx;
  // The caller's start is overwritten only on success.
  for (unsigned long i = 0; i < n; i++) x0[i] = xlast[i] = x[i];
  return true;
}
