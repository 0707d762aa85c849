// The GENPAIRS weight-file parser on arbitrary text.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <unordered_map>

#include "engine/genpairs.h"
#include "tests/fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzrun([&] {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    // Both maps are made inside the body, so each input starts from empty tables; the string built
    // from the length keeps zero bytes, so the parser sees every byte.
    std::unordered_map<string, double> weight1, weight2;
    Calcgenpairsfile::readweights(in, weight1, weight2);
  });
  return 0;
}
