/*
 * Keeps one process-wide registry of calculators and drives all of them through it. reset sizes
 * and allocates every score buffer once per chromosome, calculate runs each calculator on a
 * family, and finishall lets each close its outputs.
 */
#include "engine/calc/calc.h"

#include <algorithm>

#include "pedigree/basic.h"

// Never destroyed: calculators live to the end of the process, and a run
// that stops on an error still holds them.
std::vector<Calc*>& Calc::calcs = *new std::vector<Calc*>;

double Calc::memoryneed(const Chromosomesize&) const { return 0; }

Calc::Calc(const string& name) : id(name), numscores(0), scores(nullptr) { calcs.push_back(this); }

Calc::~Calc() {
  delete[] scores;
  // Leaving the registry stops findcalc and the static drivers from reaching a freed calculator.
  calcs.erase(std::remove(calcs.begin(), calcs.end(), this), calcs.end());
}

void Calc::res(Family*, unsigned long) {}

void Calc::calcnumscores(Family* families, unsigned long n) {
  numscores = 0;
  for (Family* f = families; f; f = f->next) {
    // The first family seeds the size with n, so an empty list leaves 0 and any non-empty list
    // gets at least n.
    if (numscores == 0) numscores = n;
    // For example, numiv 8 with 2 asymmetric founder couples needs 8 << 2 = 32 doubles.
    unsigned long need = static_cast<unsigned long>(f->numiv) << f->nasymmetricfoundercouples();
    if (need > numscores) numscores = need;
  }
}

string Calc::getid() { return id; }

string Calc::describe() const { return id; }

string Calc::sharekey() const { return describe(); }

Calc* Calc::findcalc(const string& key) {
  for (Calc* c : calcs)
    if (c->sharekey() == key) return c;
  return nullptr;
}

double Calc::countvecsneeded(Family* families, unsigned long n) {
  double total = 0.0;
  for (Calc* c : calcs) {
    c->calcnumscores(families, n);
    if (c->numscores == 0) continue;
    // A non-zero buffer cannot be counted in units of zero doubles.
    if (n == 0) internalerror();
    total += static_cast<double>(c->numscores) / static_cast<double>(n);
  }
  return total;
}

void Calc::reset(Family* families, unsigned long n) {
  for (Calc* c : calcs) {
    // The previous chromosome's buffer is freed before resizing, because the new size may differ.
    delete[] c->scores;
    c->scores = nullptr;
    c->calcnumscores(families, n);
    if (c->numscores > 0) c->scores = newarray<double>(c->numscores);
    c->res(families, n);
  }
}

void Calc::calculate(Family* family) {
  if (family->bits == 0) return;
  for (Calc* c : calcs) (*c)(family);
}

void Calc::finish() {}

void Calc::finishall() {
  for (Calc* c : calcs) c->finish();
}
