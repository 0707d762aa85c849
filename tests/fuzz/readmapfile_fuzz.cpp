// Fuzz target of the parser of the map file, with markers M1 to M5 typed (M5 unplaced) and chromosomes 1, 2 and X.

#include "tests/fuzz/vardunfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vardunfuzz(data, size, true, [](std::istream& in, Vardunfuzz& t) { readmap(in, "map.txt", t.markers, t.chromosomes); });
}
