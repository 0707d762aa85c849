#ifndef MORVANE_TESTS_ENGINE_TESTPEDIGREE_H
#define MORVANE_TESTS_ENGINE_TESTPEDIGREE_H

// Small pedigrees for the kernel and distribution tests, with meiosis bits
// handed out by the test itself (any layout will do for the kernels, which
// only read patbit and matbit), and a brute-force scorer that decodes every
// person's two founder alleles from the bits and applies each score's
// definition directly.

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "options/options.h"
#include "pedigree/family.h"

namespace testped {

struct Memberline {
  int sex;      // 0 male, 1 female
  int father;   // index of an earlier person, -1 for a founder
  int mother;
  bool affected;
  double qtl = MISSING;
};

inline Options* testoptions() {
  if (!options) options = new Options();
  return options;
}

class Testfamily {
 public:
  Family* family;
  std::vector<Person*> persons;

  explicit Testfamily(const std::vector<Memberline>& members, const std::string& id = "f1") {
    family = new Family(id, 0);
    for (size_t i = 0; i < members.size(); i++) {
      Person* p = new Person("p" + std::to_string(i + 1), members[i].sex,
                             members[i].affected ? dsaffected : dsunaffected, 0, members[i].qtl);
      if (members[i].father >= 0) {
        p->father = persons[members[i].father];
        p->mother = persons[members[i].mother];
      }
      if (persons.empty())
        family->first = p;
      else
        persons.back()->next = p;
      persons.push_back(p);
    }
    family->last = persons.back();
    count();
  }
  ~Testfamily() { delete family; }
  Testfamily(const Testfamily&) = delete;
  Testfamily& operator=(const Testfamily&) = delete;

  void count() {
    bool xlinked = testoptions()->sexlinked;
    family->npersons = persons.size();
    family->nfounders = family->nnonfounders = 0;
    family->firstnonfounder = nullptr;
    for (Person* p : persons) {
      if (p->mother) {
        family->nnonfounders++;
        if (!family->firstnonfounder) family->firstnonfounder = p;
      } else if (!xlinked || p->sex == 1) {
        family->nfounders++;
      }
    }
  }

  // Hands out one bit per meiosis, in a shuffled order, leaving each
  // meiosis without a bit with probability fixprob (every paternal one in an
  // X-linked run).
  void assignbits(std::mt19937& rng, double fixprob) {
    bool xlinked = testoptions()->sexlinked;
    std::vector<uint32_t*> meioses;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (Person* p : persons) {
      p->patbit = p->matbit = 0;
      if (!p->mother) continue;
      if (!xlinked && u(rng) >= fixprob) meioses.push_back(&p->patbit);
      if (u(rng) >= fixprob) meioses.push_back(&p->matbit);
    }
    std::shuffle(meioses.begin(), meioses.end(), rng);
    for (size_t k = 0; k < meioses.size(); k++) *meioses[k] = uint32_t(1) << k;
    setbits(meioses.size());
  }

  // Paternal meiosis then maternal meiosis of every nonfounder in order.
  void sequentialbits() {
    uint32_t k = 0;
    for (Person* p : persons) {
      p->patbit = p->matbit = 0;
      if (!p->mother) continue;
      if (!testoptions()->sexlinked) p->patbit = uint32_t(1) << k++;
      p->matbit = uint32_t(1) << k++;
    }
    setbits(k);
  }

  void setbits(uint32_t b) {
    family->bits = b;
    family->numiv = uint32_t(1) << b;
  }

  // Appends a founder couple to the end of the couple list.
  void addcouple(int husband, int wife) {
    Foundercouple* c = new Foundercouple(persons[husband], persons[wife], nullptr);
    Foundercouple** tail = &family->foundercouples;
    while (*tail) tail = &(*tail)->next;
    *tail = c;
    family->nfoundercouples++;
  }
};

// Each person's two founder alleles in vector v; founder i (in list order)
// owns alleles 2i and 2i + 1. With xrule an X-linked male nonfounder carries
// his mother's allele on both sides.
inline void decode(const Testfamily& t, uint32_t v, bool xrule, std::vector<int>& pat,
                   std::vector<int>& mat) {
  size_t n = t.persons.size();
  pat.assign(n, -1);
  mat.assign(n, -1);
  std::map<const Person*, size_t> index;
  int founder = 0;
  for (size_t i = 0; i < n; i++) {
    const Person* p = t.persons[i];
    index[p] = i;
    if (!p->mother) {
      pat[i] = 2 * founder;
      mat[i] = 2 * founder + 1;
      founder++;
      continue;
    }
    size_t f = index.at(p->father), m = index.at(p->mother);
    mat[i] = (v & p->matbit) ? mat[m] : pat[m];
    if (xrule && testoptions()->sexlinked && p->sex == 0)
      pat[i] = mat[i];
    else
      pat[i] = (v & p->patbit) ? mat[f] : pat[f];
  }
}

inline double factorial(int n) {
  double f = 1.0;
  for (int k = 2; k <= n; k++) f *= k;
  return f;
}

// The score of vector v from the definitions.
inline double bruteforce(const Testfamily& t, const std::string& score, uint32_t v, double maternal = 0.0,
                         double mixed = 0.0, double paternal = 0.0) {
  const bool xlinked = testoptions()->sexlinked;
  std::vector<int> pat, mat;
  decode(t, v, score != "ps", pat, mat);
  const size_t n = t.persons.size();
  auto affected = [&](size_t i) { return t.persons[i]->dstat == dsaffected; };
  auto founder = [&](size_t i) { return !t.persons[i]->mother; };
  auto xmale = [&](size_t i) { return xlinked && t.persons[i]->sex == 0; };

  if (score == "all") {
    // Every combination of one pick per affected person.
    std::vector<std::vector<int>> choices;
    for (size_t i = 0; i < n; i++)
      if (affected(i)) choices.push_back(xmale(i) ? std::vector<int>{pat[i]} : std::vector<int>{pat[i], mat[i]});
    double total = 0.0;
    std::vector<size_t> pick(choices.size(), 0);
    while (true) {
      std::map<int, int> picks;
      for (size_t k = 0; k < choices.size(); k++) picks[choices[k][pick[k]]]++;
      double prod = 1.0;
      for (auto& e : picks) prod *= factorial(e.second);
      total += prod;
      size_t k = 0;
      while (k < choices.size() && ++pick[k] == choices[k].size()) pick[k++] = 0;
      if (k == choices.size()) break;
    }
    return total;
  }
  if (score == "robdom") {
    std::map<int, int> carriers;
    for (size_t i = 0; i < n; i++) {
      if (!affected(i)) continue;
      std::set<int> carried{pat[i], mat[i]};
      for (int a : carried) carriers[a]++;
    }
    double total = 0.0;
    for (auto& e : carriers) {
      double p = 1.0;
      for (int k = 0; k < e.second; k++) p *= 7.0;
      total += p - 1.0;
    }
    return total;
  }
  if (score == "mnallele") {
    std::set<int> carried;
    for (size_t i = 0; i < n; i++) {
      if (!affected(i)) continue;
      carried.insert(pat[i]);
      if (!xmale(i)) carried.insert(mat[i]);
    }
    double f = 0.0;
    for (size_t i = 0; i < n; i++)
      if (founder(i) && (!xlinked || t.persons[i]->sex == 1)) f++;
    if (xlinked) {
      f = 0.0;
      for (size_t i = 0; i < n && founder(i); i++) f++;
    }
    return 2.0 * f - static_cast<double>(carried.size());
  }
  if (score == "pairs" || score == "homoz") {
    // The alleles each affected person brings to the pairs: a founder both
    // of its own, an X-linked male nonfounder his one.
    std::vector<std::vector<int>> lists;
    double extra = 0.0;
    for (size_t i = 0; i < n; i++) {
      if (!affected(i)) continue;
      std::vector<int> mine = (!founder(i) && xmale(i)) ? std::vector<int>{pat[i]} : std::vector<int>{pat[i], mat[i]};
      if (score == "homoz" && !founder(i)) {
        if (xmale(i)) {
          for (auto& l : lists) extra += std::count(l.begin(), l.end(), pat[i]);
        } else if (pat[i] == mat[i]) {
          extra += 1.0;
        }
      }
      lists.push_back(mine);
    }
    double total = 0.0;
    for (size_t i = 0; i < lists.size(); i++)
      for (size_t j = 0; j < i; j++)
        for (int a : lists[i])
          for (int b : lists[j]) total += a == b;
    return total + extra;
  }
  if (score == "ps") {
    double total = 0.0;
    for (size_t i = 0; i < n; i++) {
      if (!affected(i) || founder(i)) continue;
      for (size_t j = 0; j < i; j++) {
        if (!affected(j) || founder(j)) continue;
        total += paternal * (pat[i] == pat[j]) + mixed * (pat[i] == mat[j]) + mixed * (mat[i] == pat[j]) +
                 maternal * (mat[i] == mat[j]);
      }
    }
    return total;
  }
  return -1.0;
}

// A random pedigree: nf founders of both sexes, then nn nonfounders whose
// parents are earlier persons (so loops through relatives arise).
inline std::vector<Memberline> randommembers(std::mt19937& rng, int nf, int nn, double paffected) {
  std::vector<Memberline> members;
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < nf; i++) members.push_back({i % 2, -1, -1, u(rng) < paffected});
  for (int i = 0; i < nn; i++) {
    std::vector<int> males, females;
    for (size_t k = 0; k < members.size(); k++) (members[k].sex == 0 ? males : females).push_back(static_cast<int>(k));
    int f = males[rng() % males.size()], m = females[rng() % females.size()];
    members.push_back({static_cast<int>(rng() % 2), f, m, u(rng) < paffected});
  }
  return members;
}

}  // namespace testped

#endif
