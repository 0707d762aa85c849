// The options file: every line handler, then the checks across lines.

#include <sstream>
#include <vector>

#include "analyses/model.h"
#include "distributions/distribution.h"
#include "engine/calc/calc.h"
#include "options/options.h"
#include "tests/fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every input is the options file of a run of its own. An analysis,
  // distribution or calculator registers itself in its constructor, and a
  // constructor that stops leaves a freed entry behind: the program ends
  // there, but here the next input would read it. So each input starts with
  // empty registries; the earlier entries are kept aside, never read, so
  // that what they hold is not reported as leaked at exit (in a vector that
  // is never destroyed, like the registries themselves).
  static std::vector<const void*>& earlier = *new std::vector<const void*>;
  earlier.insert(earlier.end(), Model::models.begin(), Model::models.end());
  earlier.insert(earlier.end(), Distribution::distributions.begin(), Distribution::distributions.end());
  earlier.insert(earlier.end(), Calc::calcs.begin(), Calc::calcs.end());
  Model::models.clear();
  Distribution::distributions.clear();
  Calc::calcs.clear();
  // The options outlive the analyses, distributions and calculators made
  // from them: their destructors read them (a folder to remove, say).
  Options o;
  options = &o;
  fuzzrun([&] {
    std::istringstream in(fuzztext(data, size));
    o.read(in);
    o.afterreading();
  });
  // A run reads one options file: the analyses, distributions and
  // calculators its lines registered go with the input, or the next input
  // would meet them (and memory would grow for as long as the fuzzing runs).
  fuzzrun([] {
    while (!Model::models.empty()) delete Model::models.back();
    Distribution::cleanup();
    while (!Calc::calcs.empty()) delete Calc::calcs.back();
  });
  options = nullptr;
  return 0;
}
