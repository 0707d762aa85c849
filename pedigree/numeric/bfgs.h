#ifndef MORVANE_PEDIGREE_NUMERIC_BFGS_H
#define MORVANE_PEDIGREE_NUMERIC_BFGS_H

// Minimiser of a smooth function of two or three variables under linear
// constraints a . x >= b: an active-set quasi-Newton method. The active
// constraints span a subspace; steps move in its orthogonal complement (an
// orthonormal basis from Householder reflections), a BFGS approximation of
// the Hessian is kept for that reduced space, gradients are taken by finite
// differences, and the line search stops at the first constraint in the
// way, which becomes active. A constraint is released when its Lagrange
// multiplier turns negative. The feasible region must be bounded.
//
// Numerical breakdowns end the run with "ERROR ... in BFGS"; running out of
// steps warns and returns the last point. A search that ends above its start
// value returns the start, and false, for the caller to report.

#include <array>
#include <vector>

class BFGS {
 public:
  typedef double (*Objective)(double* x, unsigned long tag);
  typedef std::array<double, 3> Vec;
  typedef std::array<Vec, 3> Mat;

  unsigned long maxiter;  // limit of the step counter: at most maxiter - 1 steps
  unsigned long n;        // variables: 2 or 3
  unsigned long maxcon;
  unsigned long ncon = 0;
  unsigned long tag = 0;
  unsigned long nactive = 0;
  unsigned long nfree = 0;  // nactive + nfree = n
  double h;                 // finite-difference step
  double tol;               // convergence threshold on the predicted decrease
  double eta;               // line-search curvature factor
  double eps = 1e-10;
  bool central;             // central instead of forward differences
  Mat B{}, Z{}, Zold{};
  std::array<Vec, 6> W{};
  std::vector<Vec> A;       // constraint normals
  std::vector<double> b;    // constraint offsets
  std::vector<bool> isactive;
  std::vector<unsigned long> activelist;  // in activation order
  Objective f = nullptr;
  unsigned long nevals = 0;  // objective evaluations, gradients excluded
  unsigned long ngrads = 0;

  // n other than 2 or 3 stops the run ("Illegal n in BFGS").
  BFGS(unsigned long maxiter, unsigned long n, unsigned long maxcon, double h, double tol, double eta,
       bool central);

  // The constraint through n points (two in the plane, three in space),
  // feasible to the left of p0 -> p1 in the plane, on the side of
  // (p1 - p0) x (p2 - p1) in space; the normal is scaled to length 1.
  // Returns the offset.
  double addconstraint(double** points);
  // normal . x >= offset, the normal as given.
  void addconstraint(const double* normal, double offset);
  // x: a feasible start, receives the minimiser; xlast (n doubles) ends
  // equal to x; fmin receives the minimum. False: the search ended above
  // the start value, and x, xlast and fmin hold the start.
  bool minimize(double* x, double* xlast, double& fmin, unsigned long tag, Objective f);

 private:
  Vec s{}, r{};  // reduced gradient and reduced direction of the last direction
  double eval(const Vec& x);
  void numgrad(Vec& g, const Vec& x, double fx);
  void activate(unsigned long k);
  void removeconstraint(unsigned long j);
  void householder(Mat& out, unsigned long first, unsigned long count);
  void chol(const double (*M)[3], double* x, const double* c, unsigned long k);
  double maxstep(const Vec& x, const Vec& p, long& k);
  void linesearch(const Vec& x, const Vec& p, double fx, const Vec& g, double& alpha, double& fnew,
                  Vec& gnew, long& block);
  void checkintegrity();
  void findsearchdir(const Vec& g, Vec& p);
  double findlambda(const Vec& g, unsigned long& jmin);
  double dot(const Vec& a, const Vec& c) const;
};

#endif
