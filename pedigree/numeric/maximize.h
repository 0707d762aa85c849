#ifndef MORVANE_PEDIGREE_NUMERIC_MAXIMIZE_H
#define MORVANE_PEDIGREE_NUMERIC_MAXIMIZE_H

// One-dimensional maximiser: an even grid over [lo, hi], a golden-section
// refinement from every local maximum the grid shows (both ends of a plateau
// included), and an end search at a grid end that is higher than its
// neighbour, which with `mayleave` may follow a rising function beyond the
// interval. The objective is a plain function of (x, tag); the tag (such as
// a position index) is passed through and shown in warnings. Values are
// compared with the tolerance 1e-6, so the argmax is good to about 1e-3.
//
// The objective may return -infinity where the model is not defined; it
// must not return NaN.

#include <vector>

class Maximizor {
 public:
  typedef double (*Objective)(double x, unsigned long tag);

  double lo, hi;
  unsigned long maxiter;  // refinement steps of one maximize call, all searches together
  unsigned long ngrid;    // at least 2
  std::vector<double> grid;    // grid[i] = lo + i (hi - lo) / (ngrid - 1)
  std::vector<double> values;  // objective at the grid points in the current call
  bool mayleave;
  double startx = 0, startvalue = 0;
  Objective f = nullptr;
  unsigned long tag = 0;
  unsigned long iterations = 0;
  bool found = false;
  double bestx = 0, best = 0;

  // ngrid below 2 is an internal error.
  Maximizor(double lo, double hi, unsigned long maxiter, unsigned long ngrid, bool mayleave);

  // fx0 must be f(x0, tag). Returns the best point and its value; a maximum
  // below fx0 is never returned, and when nothing better is found the start
  // point itself (lo when x0 lies outside [lo, hi]). Warns "Multiple maxima
  // at <tag>" (with WARNONMULTIPLEMAXIMA) and "Maximum number of
  // iterations(<maxiter>) exceeded at <tag>".
  void maximize(double fx0, double x0, Objective f, unsigned long tag, double& argmax, double& max);

  static int sign(double x) { return x < 0 ? -1 : (x > 0 ? 1 : 0); }

 private:
  double eval(double x) { return f(x, tag); }
  // Flat pair a, b with the common value fab.
  void goldenstart(double a, double b, double fab);
  // Grid peak at b between a and c.
  void goldenstart(double a, double b, double c, double fb);
  // Bracket a < b < c (or reversed) whose inner point b has the value fb.
  void goldensearch(double a, double b, double c, double fb);
  // Grid end a, higher than its neighbour b.
  void goldenbound(double a, double b, double fa);
  void updatemaximum(double x, double fx);
};

#endif
