#ifndef MORVANE_TESTS_CONTROL_LINKAGEFILES_H
#define MORVANE_TESTS_CONTROL_LINKAGEFILES_H

// An independent reading of small LINKAGE-style input files, and the
// brute-force marker likelihood of every full inheritance vector, for tests
// that check the program's numbers from first principles. Nothing of the
// program is used.

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace linkagefiles {

inline std::string readfile(const std::string& name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Member {
  std::string id, father, mother;
  int sex = 1;     // 1 male, 2 female
  int status = 0;  // 0 unknown, 1 unaffected, 2 affected
  int cls = 1;     // liability class, from 1
  std::vector<std::array<int, 2>> genotype;  // per marker, 0 0 untyped
};

struct Pedigree {
  std::vector<Member> members;  // parents before children
};

struct Model {
  bool xlinked = false;
  double traitfreq = 0;                   // frequency of trait allele 1
  // Per liability class: 1/1, 1/2, 2/2; X-linked: a female row, then a male
  // row (1, 2) per class.
  std::vector<std::array<double, 3>> pen;
  std::vector<std::vector<double>> freq;  // per marker
  std::vector<double> theta;              // per interval
  std::vector<double> cm;                 // marker positions
};

// Locus file: trait locus first, then markers of type 3.
inline Model readmodel(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  Model m;
  std::istringstream first(lines[0]);
  int nloci, ignored, sexlinked;
  first >> nloci >> ignored >> sexlinked;
  m.xlinked = sexlinked == 1;
  const int nmarkers = nloci - 1;
  m.traitfreq = std::stod(lines[4]);
  const int nrows = std::stoi(lines[5]) * (m.xlinked ? 2 : 1);
  for (int c = 0; c < nrows; c++) {
    std::istringstream p(lines[6 + c]);
    std::array<double, 3> row{0, 0, 0};
    p >> row[0] >> row[1];
    if (!m.xlinked || c % 2 == 0) p >> row[2];
    m.pen.push_back(row);
  }
  const int off = 6 + nrows;
  for (int k = 0; k < nmarkers; k++) {
    std::istringstream f(lines[off + 2 * k + 1]);
    std::vector<double> v;
    for (double x; f >> x;) v.push_back(x);
    m.freq.push_back(v);
  }
  std::istringstream d(lines[off + 2 * nmarkers + 1]);
  double cm;
  d >> cm;  // trait to first marker
  m.cm.push_back(0);
  while (d >> cm) {
    m.theta.push_back((1 - std::exp(-2 * cm / 100)) / 2);
    m.cm.push_back(m.cm.back() + cm);
  }
  return m;
}

// withclass: a liability class column follows the status.
inline std::map<std::string, Pedigree> readpedigrees(const std::string& text, unsigned long nmarkers,
                                                     bool withclass = false) {
  std::map<std::string, Pedigree> peds;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    std::istringstream w(l);
    std::string fam;
    Member p;
    if (!(w >> fam >> p.id >> p.father >> p.mother >> p.sex >> p.status)) continue;
    if (withclass) w >> p.cls;
    for (unsigned long k = 0; k < nmarkers; k++) {
      std::array<int, 2> g;
      w >> g[0] >> g[1];
      p.genotype.push_back(g);
    }
    peds[fam].members.push_back(p);
  }
  return peds;
}

// Founders and nonfounders by list position, and every member's position.
struct Layout {
  std::vector<int> founders, nonfounders;
  std::map<std::string, int> index;
  explicit Layout(const Pedigree& ped) {
    for (size_t i = 0; i < ped.members.size(); i++) {
      index[ped.members[i].id] = static_cast<int>(i);
      (ped.members[i].father == "0" ? founders : nonfounders).push_back(static_cast<int>(i));
    }
  }
  size_t nvectors() const { return size_t(1) << (2 * nonfounders.size()); }
};

// Every member's two alleles under full vector v, given the founders':
// bit 2j of v is nonfounder j's paternal meiosis, bit 2j+1 its maternal one
// (0 the parent's paternal allele). X-linked: a male carries his one allele
// in both places; a daughter gets her father's, a son nothing from him (the
// paternal bit is then unused).
inline void transmit(const Pedigree& ped, const Layout& lay, size_t v, std::vector<std::array<int, 2>>& allele,
                     bool xlinked = false) {
  for (size_t j = 0; j < lay.nonfounders.size(); j++) {
    const int i = lay.nonfounders[j];
    const Member& c = ped.members[i];
    allele[i][1] = allele[lay.index.at(c.mother)][(v >> (2 * j + 1)) & 1];
    if (!xlinked)
      allele[i][0] = allele[lay.index.at(c.father)][(v >> (2 * j)) & 1];
    else
      allele[i][0] = c.sex == 1 ? allele[i][1] : allele[lay.index.at(c.father)][0];
  }
}

// P(genotypes at marker k | v) for every full inheritance vector v.
inline std::vector<double> markerprob(const Pedigree& ped, const std::vector<double>& freq, int k,
                                      bool xlinked = false) {
  const Layout lay(ped);
  const int nalleles = static_cast<int>(freq.size());
  const size_t nvec = lay.nvectors();
  size_t nassign = 1;
  for (size_t f = 0; f < 2 * lay.founders.size(); f++) nassign *= nalleles;
  std::vector<double> p(nvec, 0.0);
  std::vector<std::array<int, 2>> allele(ped.members.size());
  for (size_t v = 0; v < nvec; v++) {
    for (size_t a = 0; a < nassign; a++) {
      size_t rest = a;
      double weight = 1;
      for (int f : lay.founders)
        for (int h = 0; h < 2; h++) {
          if (xlinked && h == 1 && ped.members[f].sex == 1) {
            allele[f][1] = allele[f][0];  // a male founder's one allele
            continue;
          }
          allele[f][h] = static_cast<int>(rest % nalleles) + 1;
          rest /= nalleles;
          weight *= freq[allele[f][h] - 1];
        }
      transmit(ped, lay, v, allele, xlinked);
      bool ok = true;
      for (size_t i = 0; i < ped.members.size() && ok; i++) {
        const std::array<int, 2>& g = ped.members[i].genotype[k];
        if (g[0] == 0) continue;
        ok = (allele[i][0] == g[0] && allele[i][1] == g[1]) || (allele[i][0] == g[1] && allele[i][1] == g[0]);
      }
      if (ok) p[v] += weight;
    }
  }
  return p;
}

}  // namespace linkagefiles

#endif
