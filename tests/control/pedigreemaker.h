#ifndef MORVANE_TESTS_CONTROL_PEDIGREEMAKER_H
#define MORVANE_TESTS_CONTROL_PEDIGREEMAKER_H

// Simulated LINKAGE pedigree lines for runs of the built binary.

#include <array>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace pedigreemaker {

struct Member {
  std::string id, father, mother;
  int sex, status;
  std::vector<std::array<int, 2>> alleles;
  bool typed = true;  // false: every marker missing
};

// Founders get random alleles, children one of each parent's at random:
// consistent genotypes whatever the map.
class Pedigreemaker {
 public:
  int nloci;
  std::mt19937 rng;
  std::vector<Member> members;
  int nalleles = 4;

  Pedigreemaker(int markers, unsigned seed) : nloci(markers), rng(seed) {}

  void founder(const std::string& id, int sex, int status) {
    Member m{id, "0", "0", sex, status, {}};
    for (int k = 0; k < nloci; k++) m.alleles.push_back({allele(), allele()});
    members.push_back(m);
  }
  void child(const std::string& id, const std::string& father, const std::string& mother, int sex,
             int status) {
    Member m{id, father, mother, sex, status, {}};
    const Member& f = find(father);
    const Member& mo = find(mother);
    for (int k = 0; k < nloci; k++) m.alleles.push_back({f.alleles[k][rng() % 2], mo.alleles[k][rng() % 2]});
    members.push_back(m);
  }
  void untype(const std::string& id) { const_cast<Member&>(find(id)).typed = false; }
  // Lines of family fam; marker `untyped` is typed by nobody.
  std::string lines(const std::string& fam, int untyped) const {
    std::string s;
    for (const Member& m : members) {
      s += fam + " " + m.id + " " + m.father + " " + m.mother + " " + std::to_string(m.sex) + " " +
           std::to_string(m.status);
      for (int k = 0; k < nloci; k++)
        s += k == untyped || !m.typed ? "  0 0"
                          : "  " + std::to_string(m.alleles[k][0]) + " " + std::to_string(m.alleles[k][1]);
      s += "\n";
    }
    return s;
  }

 private:
  int allele() { return static_cast<int>(rng() % nalleles) + 1; }
  const Member& find(const std::string& id) const {
    for (const Member& m : members)
      if (m.id == id) return m;
    throw std::logic_error("no member " + id);
  }
};

}  // namespace pedigreemaker

#endif
