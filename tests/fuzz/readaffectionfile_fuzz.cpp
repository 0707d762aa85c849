// Fuzz target of the parser of the affection file.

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
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    readaffections(in, "aff.txt", persons);
  });
  unknownchromosome.empty();  // its markers belong to this input's table
  return 0;
}
