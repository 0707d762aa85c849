// The LINKAGE pedigree file, against a small locus data file, and the
// set-up of the families it gives.

#include <sstream>

#include "tests/fuzz/fuzz.h"
#include "tests/fuzz/fuzzsetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzzlinkage run(true);
  fuzzrun([&] {
    std::istringstream in(fuzztext(data, size));
    run.driver->readpre(in, run.markerorder, run.nused, run.nfilemarkers, 0);
    run.driver->setupfamilies();
  });
  return 0;
}
