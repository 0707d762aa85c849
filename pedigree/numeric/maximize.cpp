/*
 * Maximizes a one-dimensional objective: maximize evaluates it on the fixed grid, and wherever the
 * signs of consecutive differences show a strict peak or a plateau end it hands a bracket to a
 * golden-section routine. Grid ends that rise above their neighbours are searched afterwards.
 * Every search ends in updatemaximum, which keeps the best result at or above the start value in
 * the shared fields bestx, best and found. One iterations counter serves all searches of a call,
 * so maxiter caps their total, and f and tag must be set before any eval.
 */
#include "pedigree/numeric/maximize.h"

#include <algorithm>
#include <cmath>

#include "options/options.h"
#include "pedigree/warning.h"

namespace {
const double phi = 1.61803398875;
const double Phi = phi + 1;  // phi squared
const double tolerance = 1e-6;
}  // namespace

Maximizor::Maximizor(double l, double h, unsigned long mi, unsigned long ng, bool ml)
    : lo(l), hi(h), maxiter(mi), ngrid(ng), mayleave(ml) {
  if (ngrid < 2) internalerror();
  grid.resize(ngrid);
  values.resize(ngrid);
  for (unsigned long i = 0; i < ngrid; i++) grid[i] = lo + i * (hi - lo) / (ngrid - 1);
}

void Maximizor::maximize(double fx0, double x0, Objective fn, unsigned long t, double& argmax, double& max) {
  iterations = 0;
  f = fn;
  tag = t;
  // The start value is reused when the first grid point is x0, saving one evaluation.
  values[0] = grid[0] == x0 ? fx0 : eval(grid[0]);
  double sx = x0, sv = fx0;
  if (x0 < grid[0] || x0 > grid[ngrid - 1]) {
    sx = grid[0];
    sv = values[0];
  }
  startx = bestx = sx;
  startvalue = best = sv;
  found = false;

  // v is the sign of the previous step. At i == 1 it equals u, so no branch below can fire and
  // grid[i - 2] is only read from i = 2 on.
  int v = 0;
  for (unsigned long i = 1; i < ngrid; i++) {
    values[i] = grid[i] == startx ? startvalue : eval(grid[i]);
    int u = sign(values[i] - values[i - 1]);
    if (i == 1) v = u;
    // Flat then falling ends a plateau, rising then flat starts one, and rising then falling is a
    // strict peak. For example, values 1, 3, 2 give v = 1, u = -1 at i = 2.
    if (v == 0 && u == -1)
      goldenstart(grid[i - 2], grid[i - 1], values[i - 1]);
    else if (v == 1 && u == 0)
      goldenstart(grid[i - 1], grid[i], values[i - 1]);
    else if (v == 1 && u == -1)
      goldenstart(grid[i - 2], grid[i - 1], grid[i], values[i - 1]);
    v = u;
  }
  if (values[0] > values[1]) goldenbound(grid[0], grid[1], values[0]);
  if (values[ngrid - 1] > values[ngrid - 2]) goldenbound(grid[ngrid - 1], grid[ngrid - 2], values[ngrid - 1]);
  argmax = bestx;
  max = best;
}

void Maximizor::goldenstart(double a, double b, double fab) {
  // Probes 1/Phi (about 0.382) of the way from a to b. A rise above the plateau gives the bracket
  // a, c, b; otherwise the plateau's value is kept at a.
  double c = a + (b - a) / Phi;
  double fc = eval(c);
  if (fc > fab)
    goldensearch(a, c, b, fc);
  else
    updatemaximum(a, fab);
}

void Maximizor::goldenstart(double a, double b, double c, double fb) {
  // Starting both ends one below fb makes the loop condition true on entry.
  double l = a, r = c, fl = fb - 1, fr = fb - 1;
  double lprev = a, rprev = c;
  // Both ends move inward until one rises above the peak or the ends agree
  // with it.
  while (iterations < maxiter && std::max(fl, fr) <= fb && fb - std::min(fl, fr) > tolerance) {
    // Each end moves 1/Phi of the width inward, leaving 1 - 2/Phi, about 0.236, of it.
    double d = (r - l) / Phi;
    lprev = l;
    rprev = r;
    l += d;
    r -= d;
    fl = eval(l);
    fr = eval(r);
    iterations++;
  }
  // An end that rose is bracketed by its previous position and the other end.
  if (fb >= std::max(fl, fr))
    updatemaximum(b, fb);
  else if (fl >= fr)
    goldensearch(lprev, l, r, fl);
  else
    goldensearch(l, r, rprev, fr);
}

void Maximizor::goldensearch(double a, double b, double c, double fb) {
  double x1, x2, f1, f2;
  // The second inner point mirrors b in the longer part, so that x1 + x2 = a + c.
  if (std::fabs(b - a) > std::fabs(c - b)) {
    x1 = a + c - b;
    f1 = eval(x1);
    x2 = b;
    f2 = fb;
  } else {
    x1 = b;
    f1 = fb;
    x2 = c - (b - a);
    f2 = eval(x2);
  }
  // Starting below fb keeps the first tests from stopping the loop.
  double h1 = fb - 1, h2 = fb - 2;
  // h2 is the lower inner value of two steps back: stop when the best value
  // has not moved by more than the tolerance over two steps.
  while (std::fabs(std::max(f1, f2) - h2) > tolerance && iterations < maxiter) {
    h2 = h1;
    h1 = std::min(f1, f2);
    if (f2 > f1) {
      // Dropping a keeps x1 + x2 = a + c for the new bracket.
      double nx2 = c - (x2 - x1);
      a = x1;
      x1 = x2;
      x2 = nx2;
      f1 = f2;
      f2 = eval(x2);
    } else {
      double nx1 = a + (x2 - x1);
      c = x2;
      x2 = x1;
      x1 = nx1;
      f2 = f1;
      f1 = eval(x1);
    }
    iterations++;
  }
  if (f1 > f2)
    updatemaximum(x1, f1);
  else
    updatemaximum(x2, f2);
}

void Maximizor::goldenbound(double a, double b, double fa) {
  double far = b;
  double fprev = fa - 1;
  // The loop stops once a step stops raising the value by more than the tolerance.
  while (iterations < maxiter && fa - fprev > tolerance) {
    if (mayleave) {
      // Step outward; the distance to far grows by phi at every step.
      double d = (far - a) * phi / Phi;
      b = a;
      fprev = fa;
      a -= d;
      fa = eval(a);
    } else {
      // Without leave, b moves 1/Phi of the way toward a until it is no longer clearly lower.
      far = b;
      b = a + (b - a) / Phi;
      fprev = eval(b);
    }
    iterations++;
  }
  // A last step that still rose, or an exhausted budget, keeps the end point. Otherwise a, b, far
  // is a bracket with the higher inner point b.
  if (iterations >= maxiter || fprev < fa)
    updatemaximum(a, fa);
  else
    goldensearch(a, b, far, fprev);
}

void Maximizor::updatemaximum(double x, double fx) {
  // Points below the start value are never taken.
  if (fx < startvalue) return;
  if (found && options->warnonmultiplemaxima) warning(string("Multiple maxima at ") + tag);
  if (!found || fx > best) {
    bestx = x;
    best = fx;
    found = true;
  }
  // Once the budget is spent, every later accepted point warns again.
  if (iterations >= maxiter) warning(string("Maximum number of iterations(") + maxiter + ") exceeded at " + tag);
}
