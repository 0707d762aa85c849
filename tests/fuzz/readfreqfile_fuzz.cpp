// Fuzz target of the parser of the frequency file, with markers M1 to M5 typed.

#include "tests/fuzz/vardunfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vardunfuzz(data, size, true, [](std::istream& in, Vardunfuzz& t) { readfreqs(in, "freq.txt", t.markers); });
}
