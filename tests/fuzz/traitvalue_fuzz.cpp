// The trait value file.

#include <sstream>

#include "tests/fuzz/fuzz.h"
#include "tests/fuzz/fuzzsetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // With false no locus data file is read, so the trait values are parsed without any map.
  Fuzzlinkage run(false);
  fuzzrun([&] {
    std::istringstream in(fuzztext(data, size));
    run.driver->readtraitvalues(in);
  });
  return 0;
}
