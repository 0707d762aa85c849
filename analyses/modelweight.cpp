#include "analyses/modelweight.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include "options/options.h"
#include "pedigree/family.h"
#include "pedigree/files.h"
#include "pedigree/fmtout.h"
#include "pedigree/warning.h"

double Modelweightequal::assign(const string&, double) const { return 1.0; }

Modelweightpower::Modelweightpower(double q) : power(q) {
  if (q == 0) optwarning("Illegal ASM weights specification (using equal weights)");
}

double Modelweightpower::assign(const string&, double sd) const {
  // pow(0, q < 0) is infinite and would void every other family's weight.
  if (sd == 0 && power < 0) return 0.0;
  return std::pow(sd, power);
}

std::vector<double> Modelweight::assignall(const std::vector<string>& famids, const std::vector<double>& sd) const {
  std::vector<double> w(famids.size());
  for (size_t i = 0; i < w.size(); i++) w[i] = assign(famids[i], sd[i]);
  return w;
}

std::vector<double> Modelweightpower::assignall(const std::vector<string>& famids,
                                                const std::vector<double>& sd) const {
  std::vector<double> w = Modelweight::assignall(famids, sd);
  double top = 0;
  bool finite = true;
  for (double x : w) {
    finite = finite && std::isfinite(x);
    top = std::max(top, x);
  }
  // The rescaling sums squares: they must stay normal doubles.
  if (finite && top >= 1e-150 && top <= 1e150) return w;
  // Relative to the family of the largest weight, every weight is at most 1;
  // one that then vanishes was negligible beside it.
  double ref = 0, best = 0;
  for (double s : sd)
    if (s > 0 && (ref == 0 || power * std::log(s) > best)) {
      ref = s;
      best = power * std::log(s);
    }
  for (size_t i = 0; i < w.size(); i++) w[i] = sd[i] > 0 ? std::pow(sd[i] / ref, power) : 0.0;
  return w;
}

string Modelweightpower::describe() const { return "power:" + Floattostring(power, 2); }

void Modelweighthodge::setninfmaff(const string& famid, unsigned long n) { ninfmaff[famid] = n; }

double Modelweighthodge::assign(const string& famid, double) const {
  auto it = ninfmaff.find(famid);
  if (it == ninfmaff.end()) internalerror();
  return std::sqrt(std::max(static_cast<double>(it->second) - 1.0, 0.0));
}

// Every hodge weighting writes the same weights: one writer.
Modelweighthodge::Modelweighthodge() {
  recordoutputname("hodge.weights", "hodge weights file", Written::always, "hodge weights");
}

void Modelweighthodge::initialize(std::vector<Family*>& families) {
  // Beside the chromosome's tables: with several chromosomes each keeps its
  // own weights in its folder; with one, the working folder.
  Outfile os("hodge.weights");
  os.open();
  for (Family* f : families) {
    unsigned long n = f->hodgeninfm();
    setninfmaff(f->id, n);
    unsigned long m = n > 1 ? n - 1 : 0;
    os << f->id << '\t' << m << '\t' << std::sqrt(static_cast<double>(m)) << '\n';
  }
  if (!os.commit()) fatal("Cannot write hodge.weights");
}

Modelweightfile::Modelweightfile(const string& name) : filename(name) {
  optassert(!filename.empty(), string("No ") + "ASM weight file" + " given");
  Infile f(filename);
  optassert(f.fileok(), string("Cannot open ") + "ASM weight file" + " " + filename);
  recordinputname(filename, "ASM weight file");
  f.open();
  optassert(read(f), "Illegal format of ASM weight file " + filename);
  f.close();
}

bool Modelweightfile::read(std::istream& is) {
  famids.clear();
  famweights.clear();
  string id, token;
  while (is >> id) {
    // A last record without its weight is refused as well.
    if (!(is >> token)) return false;
    // The whole token is the number: "1.2x" is no weight, nor is a weight
    // that would leave the rest of the file out of step.
    const char* start = token.c_str();
    char* end = nullptr;
    const double w = std::strtod(start, &end);
    if (end == start || *end != '\0' || !std::isfinite(w)) return false;
    famids.push_back(id);
    famweights.push_back(w);
  }
  count = static_cast<int>(famids.size());
  // An empty file weighs no family: surely not what was meant.
  return count > 0;
}

double Modelweightfile::assign(const string& famid, double) const {
  auto it = std::find(famids.begin(), famids.end(), famid);
  if (it != famids.end()) return famweights[it - famids.begin()];
  optwarning("No weight found for" + famid + " in ASM weight file (using 0)");
  return 0.0;
}
