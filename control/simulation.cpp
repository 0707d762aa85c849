#include "control/simulation.h"

#include <cmath>
#include <functional>
#include <numeric>
#include <sstream>

#include "analyses/output.h"
#include "control/trait.h"
#include "options/options.h"
#include "pedigree/files.h"
#include "pedigree/numeric/rgamma.h"
#include "pedigree/warning.h"

namespace {

// Phenotyped persons joined through shared founder alleles are summed over
// together; a larger group would take too long to enumerate.
const size_t MAXTRAITLABELS = 26;

unsigned digits(unsigned long n) {
  unsigned d = 1;
  while (n >= 10) {
    n /= 10;
    d++;
  }
  return d;
}

}  // namespace

Simulation::Simulation(const Simulationsettings& s)
    : dloc(s.dloc), npre(s.npre), rep(s.rep), err(s.err), yield(s.yield), het(s.het),
      perfectdata(s.perfectdata), interf{s.interf[0], s.interf[1]} {}

string Simulation::filename(const string& prefile, unsigned long i) const {
  const unsigned width = digits(npre), have = digits(i);
  return prefile + "." + string(width > have ? width - have : 0, '0') + std::to_string(i);
}

void Simulation::setbits() {
  persons.clear();
  nonfounders.clear();
  for (Person* p = family->first; p; p = p->next) persons.push_back(p);
  for (int k = 0; k < 2; k++) parent[k].assign(persons.size(), -1);
  uint32_t bit = 0;
  for (size_t i = 0; i < persons.size(); i++) {
    Person* p = persons[i];
    p->patbit = p->matbit = 0;
    if (!p->mother) continue;
    nonfounders.push_back(p);
    for (size_t j = 0; j < i; j++) {
      if (persons[j] == p->father) parent[0][i] = static_cast<int>(j);
      if (persons[j] == p->mother) parent[1][i] = static_cast<int>(j);
    }
    if (parent[0][i] < 0 || parent[1][i] < 0) internalerror();
    if (!p->patfixed) p->patbit = uint32_t(1) << bit++;
    if (!p->matfixed) p->matbit = uint32_t(1) << bit++;
  }
  if (bit != family->bits) internalerror();
  patstate.assign(nonfounders.size(), 0);
  matstate.assign(nonfounders.size(), 0);
  patallele.assign(persons.size(), 0);
  matallele.assign(persons.size(), 0);
}

double Simulation::traitweight(uint32_t v) const {
  const bool xlinked = options->sexlinked;
  const size_t n = persons.size();
  // Founder-allele labels each person carries in v: founder i owns 2i and
  // 2i + 1; a male founder of X-linked data carries 2i + 1 only.
  std::vector<int> pat(n), mat(n);
  int founders = 0;
  for (size_t i = 0; i < n; i++) {
    const Person* p = persons[i];
    if (!p->mother) {
      mat[i] = 2 * founders + 1;
      pat[i] = xlinked && p->sex == 0 ? mat[i] : 2 * founders;
      founders++;
      continue;
    }
    const int f = parent[0][i], m = parent[1][i];
    mat[i] = (v & p->matbit) ? mat[m] : pat[m];
    if (xlinked && p->sex == 0)
      pat[i] = mat[i];
    else
      pat[i] = (v & p->patbit) ? mat[f] : pat[f];
  }
  // Labels joined by a phenotyped person are summed over together.
  std::vector<int> root(2 * founders);
  std::iota(root.begin(), root.end(), 0);
  std::function<int(int)> find = [&](int a) { return root[a] == a ? a : root[a] = find(root[a]); };
  for (size_t i = 0; i < n; i++)
    if (persons[i]->dstat != dsunknown) root[find(pat[i])] = find(mat[i]);
  double weight = 1.0;
  std::vector<bool> done(2 * founders, false);
  for (size_t i = 0; i < n; i++) {
    if (persons[i]->dstat == dsunknown || done[find(pat[i])]) continue;
    const int r = find(pat[i]);
    done[r] = true;
    std::vector<int> labels, members;
    std::vector<int> slot(2 * founders, -1);
    for (size_t j = 0; j < n; j++) {
      if (persons[j]->dstat == dsunknown || find(pat[j]) != r) continue;
      members.push_back(static_cast<int>(j));
      for (int a : {pat[j], mat[j]})
        if (slot[a] < 0) {
          slot[a] = static_cast<int>(labels.size());
          labels.push_back(a);
        }
    }
    if (labels.size() > MAXTRAITLABELS)
      fatal("Family " + family->id + " is too large to simulate with a disease locus: " +
            std::to_string(labels.size()) + " founder alleles meet in its phenotyped persons");
    double sum = 0.0;
    // Bit k of s set: label k carries trait allele 1.
    for (uint64_t s = 0; s < (uint64_t(1) << labels.size()); s++) {
      double w = 1.0;
      for (size_t k = 0; k < labels.size(); k++) w *= (s >> k & 1) ? trait->freq : 1.0 - trait->freq;
      for (int j : members) {
        const Person* p = persons[j];
        const int a = (s >> slot[pat[j]] & 1) ? 1 : 2, b = (s >> slot[mat[j]] & 1) ? 1 : 2;
        const int column = xlinked && p->sex == 0 ? b - 1 : (a - 1) + (b - 1);
        const double pen = trait->penetrance[p->liability][column];
        w *= p->dstat == dsaffected ? pen : 1.0 - pen;
      }
      sum += w;
    }
    weight *= sum;
  }
  return weight;
}

uint32_t Simulation::drawvector() {
  const uint32_t numiv = family->numiv;
  if (dloc >= 0 && !(runif() < het)) {
    const double t = runif() * traitprob[numiv - 1];
    for (uint32_t v = 0; v < numiv; v++)
      if (traitprob[v] > t) return v;
    // Rounding at the very top: the last vector of positive weight.
    for (uint32_t v = numiv; v-- > 0;)
      if (v == 0 || traitprob[v] > traitprob[v - 1]) return v;
  }
  return static_cast<uint32_t>(nrunif() % numiv);
}

void Simulation::simulate(Family* f, const Map& map) {
  family = f;
  const unsigned long n = map.nmarkers;
  if (n == 0) fatal("SIMULATE needs at least one marker");
  for (Person* p = f->first; p; p = p->next)
    if (!p->genotyped || p->a1.size() != n) p->allocgenotypes(n);
  setbits();
  if (dloc >= 0) {
    if (!trait) fatal("SIMULATE with a disease locus needs the trait locus of the locus data file");
    traitprob.assign(f->numiv, 0.0);
    double sum = 0.0;
    for (uint32_t v = 0; v < f->numiv; v++) traitprob[v] = sum += traitweight(v);
    if (!(sum > 0.0) || !std::isfinite(sum))
      fatal("The phenotypes of family " + f->id + " are impossible under the trait model; it cannot be simulated");
  }
  const File::Mode mode = std::ios_base::out | (firstcall ? std::ios_base::trunc : std::ios_base::app);
  firstcall = false;
  for (unsigned long j = 1; j <= npre; j++) {
    Outfile file(filename(options->prefile.at(0), j));
    file.open(mode);
    for (unsigned long r = 1; r <= rep; r++) {
      const uint32_t v = drawvector();
      setfoundergenotypes(map);
      simulatefromdiseaselocus(map, v);
      file << block(r);
      if (!file) fatal("Cannot write simulated pedigree file " + file.path());
    }
    closewritten(file, "simulated pedigree file");
  }
}

string Simulation::block(unsigned long r) const {
  std::ostringstream os;
  const string id = rep > 1 ? family->id + "-" + std::to_string(r) : family->id;
  for (const Person* p : persons) {
    os << id << "  " << p->id << ' ' << (p->father ? p->father->id : "0") << ' '
       << (p->mother ? p->mother->id : "0") << ' ' << p->sex + 1 << ' ' << static_cast<int>(p->dstat);
    for (size_t m = 0; m < p->a1.size(); m++) os << ' ' << p->a1[m] << ' ' << p->a2[m];
    os << '\n';
  }
  return os.str();
}

void Simulation::setfoundergenotypes(const Map& map) {
  const bool xlinked = options->sexlinked;
  for (unsigned long m = 0; m < map.nmarkers; m++) {
    int c = 1;
    for (Person* p : persons) {
      if (p->mother) continue;
      const bool onex = xlinked && p->sex == 0;
      if (perfectdata) {
        p->a1[m] = c;
        p->a2[m] = onex ? c : c + 1;
        c += onex ? 1 : 2;
      } else {
        p->a1[m] = static_cast<int>(map.randomallele(m));
        p->a2[m] = onex ? p->a1[m] : static_cast<int>(map.randomallele(m));
      }
    }
  }
}

void Simulation::initicd(double x, double f, double& left, double& right) {
  const double d = 100 * rgammamix_end(f);
  double g;
  do g = 100 * rgammamix(f) - d;
  while (g < 0);
  left = x - d;
  right = x + g;
}

void Simulation::inittrans(uint32_t v) {
  for (size_t k = 0; k < nonfounders.size(); k++) {
    patstate[k] = (v & nonfounders[k]->patbit) ? 1 : 0;
    matstate[k] = (v & nonfounders[k]->matbit) ? 1 : 0;
  }
}

void Simulation::simulatefromdiseaselocus(const Map& map, uint32_t v) {
  const size_t k = nonfounders.size();
  const long n = static_cast<long>(map.nmarkers);
  if (dloc < 0) {
    std::vector<double> nextpat(k), nextmat(k);
    for (size_t i = 0; i < k; i++) {
      nextpat[i] = 100 * rgammamix_end(interf[0]);
      nextmat[i] = 100 * rgammamix_end(interf[1]);
    }
    inittrans(v);
    simulateicd(map, 0, nextpat, nextmat, +1);
    return;
  }
  const std::vector<double>& p0 = map.markerpos[0];
  if (dloc < p0[0]) internalerror();
  long L = 0;
  while (L + 1 < n && p0[L + 1] <= dloc) L++;
  double xm = map.markerpos[1][L], xf = map.markerpos[2][L];
  if (dloc != p0[L] && L + 1 < n) {
    const double t = (dloc - p0[L]) / (p0[L + 1] - p0[L]);
    xm += t * (map.markerpos[1][L + 1] - map.markerpos[1][L]);
    xf += t * (map.markerpos[2][L + 1] - map.markerpos[2][L]);
  }
  std::vector<double> leftpat(k), rightpat(k), leftmat(k), rightmat(k);
  for (size_t i = 0; i < k; i++) {
    initicd(xm, interf[0], leftpat[i], rightpat[i]);
    initicd(xf, interf[1], leftmat[i], rightmat[i]);
  }
  inittrans(v);
  simulateicd(map, L, leftpat, leftmat, -1);
  inittrans(v);
  simulateicd(map, L + 1, rightpat, rightmat, +1);
}

void Simulation::simulateicd(const Map& map, long m, std::vector<double>& pat, std::vector<double>& mat,
                             int s) {
  const long n = static_cast<long>(map.nmarkers);
  for (; m >= 0 && m < n; m += s) {
    for (size_t k = 0; k < nonfounders.size(); k++) {
      while (s * pat[k] < s * map.markerpos[1][m]) {
        pat[k] += s * 100 * rgammamix(interf[0]);
        patstate[k] ^= 1;
      }
      while (s * mat[k] < s * map.markerpos[2][m]) {
        mat[k] += s * 100 * rgammamix(interf[1]);
        matstate[k] ^= 1;
      }
    }
    simulatemarker(map, static_cast<unsigned long>(m));
  }
}

void Simulation::simulatemarker(const Map& map, unsigned long m) {
  const bool xlinked = options->sexlinked;
  size_t k = 0;
  for (size_t i = 0; i < persons.size(); i++) {
    Person* p = persons[i];
    if (!p->mother) {
      patallele[i] = p->a1[m];
      matallele[i] = p->a2[m];
      continue;
    }
    const int f = parent[0][i], mo = parent[1][i];
    matallele[i] = matstate[k] ? matallele[mo] : patallele[mo];
    if (xlinked && p->sex == 0)
      patallele[i] = matallele[i];
    else
      patallele[i] = patstate[k] ? matallele[f] : patallele[f];
    k++;
  }
  for (size_t i = 0; i < persons.size(); i++) {
    Person* p = persons[i];
    if (!perfectdata) {
      if (!p->genotyped || runif() > yield) {
        p->a1[m] = p->a2[m] = 0;
        continue;
      }
    }
    // Strictly below: an error rate of 0 never draws an error.
    if (runif() < err) {
      p->a1[m] = static_cast<int>(map.randomallele(m));
      p->a2[m] = static_cast<int>(map.randomallele(m));
    } else {
      p->a1[m] = patallele[i];
      p->a2[m] = matallele[i];
    }
  }
}
