// The association weight file parser on arbitrary text.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <unordered_map>

#include "engine/calc/calcassoc.h"
#include "tests/fuzz/fuzz.h"

// libFuzzer calls this once for each input, and it returns 0 whatever the parse did, because
// fuzzrun catches the end that bad input triggers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzzrun([&] {
    std::istringstream in(text);
    std::unordered_map<std::string, double> weights;
    // The map is made inside the body, so each input parses into an empty table, and the
    // length-built string keeps any zero bytes.
    Calcassocfile::readweights(in, "weights.txt", weights);
  });
  return 0;
}
