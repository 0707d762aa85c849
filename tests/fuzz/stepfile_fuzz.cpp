// The step file, on the three-marker map of the small locus data file.

#include <sstream>

#include "tests/fuzz/fuzz.h"
#include "tests/fuzz/fuzzsetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzzlinkage run(true);
  fuzzrun([&] {
    std::istringstream in(fuzztext(data, size));
    run.driver->readsteps(in, "steps");
  });
  return 0;
}
