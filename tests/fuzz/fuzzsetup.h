#ifndef MORVANE_TESTS_FUZZ_FUZZSETUP_H
#define MORVANE_TESTS_FUZZ_FUZZSETUP_H

// What the LINKAGE-style readers need around them: default options for
// LINKAGE input, and a run driver that has read a small locus data file
// (an affection locus and three markers 10 cM apart), so that pedigree and step files
// have a map to refer to.

#include <sstream>
#include <string>
#include <vector>

#include "control/control.h"
#include "control/trait.h"
#include "options/options.h"

struct Fuzzlinkage {
  std::vector<unsigned long> markerorder;
  unsigned long nused = 0, nfilemarkers = 0;
  Control* driver = nullptr;

  // Fresh options and driver; when withdat, the small locus data file read.
  explicit Fuzzlinkage(bool withdat) {
    options = new Options();
    options->inputstyle = Inputstyle::linkage;
    options->maxmemory = 0x7FF00000;
    control = driver = new Control(Control::Noinput{});
    if (withdat) {
      std::istringstream in(
          "4 0 0 5\n0 0.0 0.0 0\n1 2 3 4\n1 2\n0.999 0.001\n1\n0.0 0.0 1.0\n"
          "3 4 # D1\n0.1 0.2 0.3 0.4\n3 4 # D2\n0.25 0.25 0.25 0.25\n3 4 # D3\n0.4 0.3 0.2 0.1\n"
          "0 0\n0.0 10.0 20.0\n1 0.1 0.45\n");
      driver->readdat(in, markerorder, nused, nfilemarkers, 0);
    }
  }
  ~Fuzzlinkage() {
    delete driver;
    control = nullptr;
    delete trait;
    trait = nullptr;
    delete options;
    options = nullptr;
  }
};

#endif
