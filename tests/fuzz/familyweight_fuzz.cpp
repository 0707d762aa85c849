// The family weight file of the allele-sharing analyses.

#include <sstream>

#include "analyses/modelweight.h"
#include "tests/fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzrun([&] {
    Modelweightfile weights;
    std::istringstream in(fuzztext(data, size));
    weights.read(in);
  });
  return 0;
}
