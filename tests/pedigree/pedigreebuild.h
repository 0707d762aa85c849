#ifndef MORVANE_TESTS_PEDIGREE_PEDIGREEBUILD_H
#define MORVANE_TESTS_PEDIGREE_PEDIGREEBUILD_H

// Builds pedigrees for the tests the way the pedigree reader does: persons
// appended with addperson, then organize with the parent names.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/options.h"
#include "pedigree/family.h"

namespace pedtest {

struct Row {
  std::string id, father, mother;
  int sex;     // 0 male, 1 female
  int dstat;   // 0, 1, 2
  int typed;   // genotyped at the one marker
  double qtl = MISSING;
};

inline Family* build(const std::string& fid, const std::vector<Row>& rows) {
  Family* f = new Family(fid, 0);
  std::vector<std::string> fathers, mothers;
  for (const Row& r : rows) {
    Person* p = f->addperson(r.id, r.sex, static_cast<Diseasestatus>(r.dstat), 0, r.qtl);
    if (r.typed) {
      int a1[1] = {1}, a2[1] = {2};
      p->setgenotypes(a1, a2, 1);
      p->genotyped = 1;
    }
    fathers.push_back(r.father);
    mothers.push_back(r.mother);
  }
  f->organize(fathers, mothers);
  return f;
}

// The run driver's working copies of one read family: copy, set up, drop the
// parts left without persons. The families are returned in list order.
inline std::vector<Family*> working(const Family& read) {
  Family* copy = new Family(read);
  copy->setup();
  std::vector<Family*> out;
  for (Family* f = copy; f;) {
    Family* n = f->next;
    f->next = nullptr;
    if (f->first)
      out.push_back(f);
    else
      delete f;
    f = n;
  }
  return out;
}

inline std::vector<std::string> ids(const Family& f) {
  std::vector<std::string> v;
  for (Person* p = f.first; p; p = p->next) v.push_back(p->id);
  return v;
}

// Meioses that carry a bit by the fixed flags: two per nonfounder (X-linked:
// the maternal one), less those fixed.
inline uint32_t freemeioses(const Family& f) {
  uint32_t n = 0;
  for (Person* p = f.first; p; p = p->next) {
    if (!p->mother) continue;
    if (!options->sexlinked && !p->patfixed) n++;
    if (!p->matfixed) n++;
  }
  return n;
}

// Installs default options for one test and restores the previous ones.
class WithOptions : public testing::Test {
 protected:
  Options* saved = nullptr;
  void SetUp() override {
    saved = options;
    options = new Options();
  }
  void TearDown() override {
    delete options;
    options = saved;
  }
};

}  // namespace pedtest

#endif
