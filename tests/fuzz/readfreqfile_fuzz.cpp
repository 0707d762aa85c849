// Fuzz target of the parser of the frequency file, with markers M1 to M5 typed.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "control/genotypes.h"
#include "options/options.h"
#include "tests/fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!options) {
    options = new Options();
    options->unknownchromosomemarkers = {"M5"};
  }
  Marker::nextidx = 0;
  Key2Class<Marker> markers;
  Key2Class<PN> persons;
  Key2Class<Chromosome> chromosomes;
  fuzzrun([&] {
    std::istringstream typed("p1 M1 12 14 p1 M2 1 2 p2 M3 -999999 3 p2 M4 7 7 p3 M5 100 102\n");
    readgenotypes(typed, "geno.txt", markers, persons);
    std::istringstream chromosomelist("1 100 A\n2 80 a\nX 150 S\n");
    readchromosomes(chromosomelist, "chrom.txt", chromosomes);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    readfreqs(in, "freq.txt", markers);
  });
  unknownchromosome.empty();  // its markers belong to this input's table
  return 0;
}
