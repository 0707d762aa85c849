#ifndef MORVANE_TESTS_ENGINE_BRUTEFORCE_H
#define MORVANE_TESTS_ENGINE_BRUTEFORCE_H

// The reference the engine is checked against, computed the long way:
// every meiosis of the family gets its own bit (fixed ones included), every
// founder allele takes every allele, and the map is a chain of independent
// recombinations per meiosis (Haldane fractions from the positions in cM).
//
// How full vectors correspond to the engine's vectors: the engine keeps one
// vector per class of full vectors that differ only by relabellings that
// leave every marker likelihood and the recombination process unchanged:
// the phase of each founder (flip all meioses from it) and, for a founder
// couple, the exchange of the spouses (swap paternal and maternal meiosis of
// each of their children and flip every meiosis from those children to
// theirs). fold() maps a full vector to the class member whose fixed
// meioses are all 0 and reads off the engine's bits (patbit, matbit). Every
// class has the same size, so the engine's probability of a vector is the
// full probability summed over its class.

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "options/options.h"
#include "pedigree/family.h"
#include "pedigree/map.h"

namespace brute {

struct Meiosis {
  Person* child;
  Person* parent;
  bool maternal;
  bool male;  // from a father: the male map with SEXSPECIFIC
};

inline double haldane(double cm) { return (1 - std::exp(-2 * std::fabs(cm) / 100)) / 2; }

class Bruteforce {
 public:
  Family* family;
  Map* map;
  std::vector<Meiosis> meioses;
  std::vector<Person*> persons;
  std::vector<Person*> founders;
  unsigned nfull;       // number of meioses
  uint64_t nvectors;    // 2^nfull
  std::vector<std::vector<double>> lik;  // per marker, per full vector: P(genotypes | vector)
  std::vector<bool> skipmarker;          // markers left out (inconsistent ones allowed by the options)
  std::vector<int> fatherof, motherof, patmeiosis, matmeiosis;  // per person, -1 none

  int indexof(Person* p) const {
    for (size_t i = 0; i < persons.size(); i++)
      if (persons[i] == p) return static_cast<int>(i);
    return -1;
  }

  Bruteforce(Family* f, Map* m) : family(f), map(m) {
    for (Person* p = f->first; p; p = p->next) {
      persons.push_back(p);
      if (!p->mother) founders.push_back(p);
    }
    for (Person* p : persons) {
      if (!p->mother) continue;
      if (!options->sexlinked) meioses.push_back({p, p->father, false, true});
      meioses.push_back({p, p->mother, true, false});
    }
    nfull = static_cast<unsigned>(meioses.size());
    for (Person* p : persons) {
      fatherof.push_back(indexof(p->father));
      motherof.push_back(indexof(p->mother));
      patmeiosis.push_back(meiosisof(p, false));
      matmeiosis.push_back(meiosisof(p, true));
    }
    nvectors = uint64_t(1) << nfull;
    skipmarker.assign(m->nmarkers, false);
    for (unsigned long mk = 0; mk < m->nmarkers; mk++) lik.push_back(markerlikelihood(mk));
  }

  int meiosisof(Person* child, bool maternal) const {
    for (size_t k = 0; k < meioses.size(); k++)
      if (meioses[k].child == child && meioses[k].maternal == maternal) return static_cast<int>(k);
    return -1;
  }

  // Founder-allele identity of each person's paternal and maternal allele
  // under full vector w.
  void route(uint64_t w, std::vector<int>& pat, std::vector<int>& mat) const {
    pat.assign(persons.size(), -1);
    mat.assign(persons.size(), -1);
    int id = 0;
    for (size_t i = 0; i < persons.size(); i++) {
      Person* p = persons[i];
      if (p->mother) continue;
      pat[i] = id++;
      mat[i] = (options->sexlinked && p->sex != 1) ? pat[i] : id++;
    }
    for (size_t i = 0; i < persons.size(); i++) {
      Person* p = persons[i];
      if (!p->mother) continue;
      const int mo = motherof[i], fa = fatherof[i];
      mat[i] = ((w >> matmeiosis[i]) & 1) ? mat[mo] : pat[mo];
      if (options->sexlinked)
        pat[i] = p->sex == 1 ? pat[fa] : mat[i];
      else
        pat[i] = ((w >> patmeiosis[i]) & 1) ? mat[fa] : pat[fa];
    }
  }

  int nids() const {
    int n = 0;
    for (Person* f : founders) n += (options->sexlinked && f->sex != 1) ? 1 : 2;
    return n;
  }

  std::vector<double> markerlikelihood(unsigned long mk) const {
    const std::vector<double>& fr = map->freq[family->population][mk];
    const int na = static_cast<int>(map->nalleles[mk]);
    const int ids = nids();
    std::vector<double> out(nvectors, 0.0);
    bool anytyped = false;
    for (Person* p : persons) anytyped |= mk < p->typed.size() && p->typed[mk];
    if (!anytyped) return std::vector<double>(nvectors, 1.0);
    std::vector<int> pat, mat, allele(ids);
    for (uint64_t w = 0; w < nvectors; w++) {
      route(w, pat, mat);
      // every assignment of alleles to founder alleles
      uint64_t total = 1;
      for (int i = 0; i < ids; i++) total *= na;
      double sum = 0;
      for (uint64_t a = 0; a < total; a++) {
        uint64_t x = a;
        double pr = 1;
        for (int i = 0; i < ids; i++) {
          allele[i] = static_cast<int>(x % na) + 1;
          x /= na;
          pr *= fr[allele[i] - 1];
        }
        bool ok = true;
        for (size_t i = 0; i < persons.size() && ok; i++) {
          Person* p = persons[i];
          if (mk >= p->typed.size() || !p->typed[mk]) continue;
          const int g1 = p->a1[mk], g2 = p->a2[mk];
          const int h1 = allele[pat[i]], h2 = allele[mat[i]];
          ok = (g1 == h1 && g2 == h2) || (g1 == h2 && g2 == h1);
        }
        if (ok) sum += pr;
      }
      out[w] = sum;
    }
    return out;
  }

  void flipfrom(uint64_t& w, Person* parent) const {
    for (size_t k = 0; k < meioses.size(); k++)
      if (meioses[k].parent == parent) w ^= uint64_t(1) << k;
  }

  // The engine's vector of the class of full vector w.
  uint32_t fold(uint64_t w) const {
    for (Foundercouple* c = family->foundercouples; c; c = c->next) {
      Person* c0 = c->wife->children->person;
      Person* g0 = c0->children->person;
      if ((w >> meiosisof(g0, c0->sex == 1)) & 1) {
        for (Plist* l = c->wife->children; l; l = l->next) {
          Person* ch = l->person;
          const int kp = meiosisof(ch, false), km = meiosisof(ch, true);
          const uint64_t bp = (w >> kp) & 1, bm = (w >> km) & 1;
          w &= ~((uint64_t(1) << kp) | (uint64_t(1) << km));
          w |= (bm << kp) | (bp << km);
          flipfrom(w, ch);
        }
      }
      if ((w >> meiosisof(c0, false)) & 1) flipfrom(w, c->husband);
      if ((w >> meiosisof(c0, true)) & 1) flipfrom(w, c->wife);
    }
    for (Person* f : founders) {
      if (f->foundercouple || !f->children) continue;
      if (options->sexlinked && f->sex != 1) continue;
      Person* first = f->children->person;
      if ((w >> meiosisof(first, f->sex == 1)) & 1) flipfrom(w, f);
    }
    uint32_t v = 0;
    for (size_t k = 0; k < meioses.size(); k++) {
      if (!((w >> k) & 1)) continue;
      const Meiosis& m = meioses[k];
      const uint32_t bit = m.maternal ? m.child->matbit : m.child->patbit;
      if (bit == 0) return UINT32_MAX;  // a fixed meiosis left at 1: fold is broken
      v |= bit;
    }
    return v;
  }

  std::vector<double> foldvector(const std::vector<double>& full) const {
    std::vector<double> r(family->numiv, 0.0);
    for (uint64_t w = 0; w < nvectors; w++) {
      const uint32_t j = fold(w);
      if (j >= r.size()) {
        ADD_FAILURE() << "no engine bits on the family: build the engine first";
        return r;
      }
      r[j] += full[w];
    }
    double s = 0;
    for (double x : r) s += x;
    for (double& x : r) x /= s;
    return r;
  }

  // One step of independent recombinations over cM distances d (per map).
  void step(std::vector<double>& v, const double d[3]) const {
    for (size_t k = 0; k < meioses.size(); k++) {
      double t = haldane(d[0]);
      if (options->sexspecific) t = haldane(meioses[k].male ? d[1] : d[2]);
      const uint64_t b = uint64_t(1) << k;
      for (uint64_t w = 0; w < nvectors; w++) {
        if (w & b) continue;
        const double x = v[w], y = v[w | b];
        v[w] = (1 - t) * x + t * y;
        v[w | b] = (1 - t) * y + t * x;
      }
    }
  }

  void distance(unsigned long from, unsigned long to, double d[3]) const {
    for (int k = 0; k < 3; k++) d[k] = map->position[k][to] - map->position[k][from];
  }

  int markerat(unsigned long pos) const { return map->between[pos] ? -1 : map->leftmarker[pos]; }

  // Forward and backward messages over the analysis positions; marker
  // `deleted` (or -1) contributes nothing. alpha includes the data at its
  // position, beta only the data to the right.
  void messages(int deleted, std::vector<std::vector<double>>& alpha,
                std::vector<std::vector<double>>& beta) const {
    const unsigned long n = map->npos;
    alpha.assign(n, std::vector<double>(nvectors, 1.0 / nvectors));
    beta.assign(n, std::vector<double>(nvectors, 1.0));
    double d[3];
    for (unsigned long p = 0; p < n; p++) {
      if (p > 0) {
        alpha[p] = alpha[p - 1];
        distance(p - 1, p, d);
        step(alpha[p], d);
      }
      const int m = markerat(p);
      if (m >= 0 && m != deleted && !skipmarker[m])
        for (uint64_t w = 0; w < nvectors; w++) alpha[p][w] *= lik[m][w];
    }
    for (unsigned long p = n - 1; p-- > 0;) {
      std::vector<double> b = beta[p + 1];
      const int m = markerat(p + 1);
      if (m >= 0 && m != deleted && !skipmarker[m])
        for (uint64_t w = 0; w < nvectors; w++) b[w] *= lik[m][w];
      distance(p, p + 1, d);
      step(b, d);  // the chain is reversible: the same step carries beta back
      beta[p] = b;
    }
  }

  double loglikelihood() const {
    std::vector<std::vector<double>> alpha, beta;
    messages(-1, alpha, beta);
    double s = 0;
    for (double x : alpha.back()) s += x;
    return std::log(s);
  }

  // Posterior of the engine's vectors at every position.
  std::vector<std::vector<double>> posteriors(int deleted = -1) const {
    std::vector<std::vector<double>> alpha, beta, out;
    messages(deleted, alpha, beta);
    for (unsigned long p = 0; p < map->npos; p++) {
      std::vector<double> full(nvectors);
      for (uint64_t w = 0; w < nvectors; w++) full[w] = alpha[p][w] * beta[p][w];
      out.push_back(foldvector(full));
    }
    return out;
  }

  std::vector<double> singlepoint(unsigned long mk) const { return foldvector(lik[mk]); }

  unsigned long positionof(unsigned long mk) const {
    for (unsigned long p = 0; p < map->npos; p++)
      if (markerat(p) == static_cast<int>(mk)) return p;
    return map->npos;
  }
  // The left vector at marker mk (its data and all to its left).
  std::vector<double> leftvector(unsigned long mk) const {
    std::vector<std::vector<double>> alpha, beta;
    messages(-1, alpha, beta);
    return foldvector(alpha[positionof(mk)]);
  }
  // The right vector at marker mk including its own data.
  std::vector<double> rightvector(unsigned long mk) const {
    std::vector<std::vector<double>> alpha, beta;
    messages(-1, alpha, beta);
    std::vector<double> v = beta[positionof(mk)];
    for (uint64_t w = 0; w < nvectors; w++) v[w] *= lik[mk][w];
    return foldvector(v);
  }

  // Deleted-point vector of marker mk: all marker data except its own.
  std::vector<double> deletedpoint(unsigned long mk) const {
    return posteriors(static_cast<int>(mk))[positionof(mk)];
  }
};

}  // namespace brute

#endif
