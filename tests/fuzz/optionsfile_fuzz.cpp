// The options file: every line handler, then the checks across lines.

#include <sstream>

#include "options/options.h"
#include "tests/fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzrun([&] {
    Options o;
    options = &o;
    std::istringstream in(fuzztext(data, size));
    o.read(in);
    o.afterreading();
  });
  options = nullptr;
  return 0;
}
