#ifndef MORVANE_TESTS_FUZZ_VARDUNFUZZ_H
#define MORVANE_TESTS_FUZZ_VARDUNFUZZ_H

// The common frame of the Vardun readers' fuzz targets: fresh tables per
// input, M5 named as an unplaced marker, and, when a reader needs them, the
// markers M1 to M5 typed and the chromosomes 1, 2 and X read first.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "control/genotypes.h"
#include "options/options.h"
#include "tests/fuzz/fuzz.h"

struct Vardunfuzz {
  Key2Class<Marker> markers;
  Key2Class<PN> persons;
  Key2Class<Chromosome> chromosomes;
};

// Runs read(input, tables) on the fuzzer's bytes.
template <class Read>
int vardunfuzz(const uint8_t* data, size_t size, bool typedmarkers, Read read) {
  if (!options) {
    options = new Options();
    options->unknownchromosomemarkers = {"M5"};
  }
  Marker::nextidx = 0;
  Vardunfuzz t;
  fuzzrun([&] {
    if (typedmarkers) {
      std::istringstream typed("p1 M1 12 14 p1 M2 1 2 p2 M3 -999999 3 p2 M4 7 7 p3 M5 100 102\n");
      readgenotypes(typed, "geno.txt", t.markers, t.persons);
      std::istringstream chromosomelist("1 100 A\n2 80 a\nX 150 S\n");
      readchromosomes(chromosomelist, "chrom.txt", t.chromosomes);
    }
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    read(in, t);
  });
  unknownchromosome.empty();  // its markers belong to this input's table
  return 0;
}

#endif
