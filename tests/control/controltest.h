#ifndef MORVANE_TESTS_CONTROL_CONTROLTEST_H
#define MORVANE_TESTS_CONTROL_CONTROLTEST_H

// Helpers of the run-driver and LINKAGE-reader tests.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/control.h"
#include "control/trait.h"
#include "options/options.h"
#include "pedigree/family.h"
#include "tests/options/optionstest.h"
#include "tests/registries.h"

// Each test gets fresh default options for LINKAGE-style input and no trait.
// The driver plans memory for, and runs, every registered calculator,
// distribution and analysis: each test starts without those that earlier
// tests of the same process left registered.
class DriverTest : public testing::Test {
 protected:
  Options* savedoptions = nullptr;
  Trait* savedtrait = nullptr;
  std::unique_ptr<Emptyregistries> registries;

  void SetUp() override {
    savedoptions = options;
    savedtrait = trait;
    options = new Options();
    options->inputstyle = Inputstyle::linkage;
    options->maxmemory = 0x7FF00000;
    trait = nullptr;
    registries = std::make_unique<Emptyregistries>();
  }
  void TearDown() override {
    registries.reset();
    if (trait != savedtrait) delete trait;
    delete options;
    options = savedoptions;
    trait = savedtrait;
  }
};

// Lines joined with newlines, the last one too.
inline std::string joinlines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// The reading state that Control::inputld keeps between the file pairs.
struct Linkagestate {
  std::vector<unsigned long> markerorder;
  unsigned long nused = 0, nfilemarkers = 0;
};

inline void readdattext(Control& c, Linkagestate& s, const std::string& text,
                        unsigned long population = 0) {
  std::istringstream in(text);
  c.readdat(in, s.markerorder, s.nused, s.nfilemarkers, population);
}

inline void readpretext(Control& c, const Linkagestate& s, const std::string& text,
                        unsigned long population = 0) {
  std::istringstream in(text);
  c.readpre(in, s.markerorder, s.nused, s.nfilemarkers, population);
}

// The families of a list, by position.
inline std::vector<Family*> familylist(Family* head) {
  std::vector<Family*> v;
  for (Family* f = head; f; f = f->next) v.push_back(f);
  return v;
}

#endif
