// The options file: every line handler, then the checks across lines.

#include <sstream>

#include "analyses/model.h"
#include "distributions/distribution.h"
#include "engine/calc/calc.h"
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
  // A run reads one options file: the analyses, distributions and
  // calculators its lines registered go with the input, or the next input
  // would meet them (and memory would grow for as long as the fuzzing runs).
  while (!Model::models.empty()) delete Model::models.back();
  Distribution::cleanup();
  while (!Calc::calcs.empty()) delete Calc::calcs.back();
  return 0;
}
