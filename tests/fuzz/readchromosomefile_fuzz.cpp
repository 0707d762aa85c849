// Fuzz target of the parser of the chromosome file.

#include "tests/fuzz/vardunfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vardunfuzz(data, size, false, [](std::istream& in, Vardunfuzz& t) { readchromosomes(in, "chrom.txt", t.chromosomes); });
}
