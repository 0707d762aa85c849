// Genotype simulation of the shipped genome-scan example: its 48 families,
// 30 markers, 100 replicates of every family with a disease locus at
// 72.3 cM (the trait weights of every vector, founder alleles, crossovers
// and typing draws, and the written pedigree file), as SIMULATE rep:100
// dloc:72.3 runs it.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "control/control.h"
#include "control/simulation.h"
#include "options/options.h"

namespace {

std::string example(const std::string& name) {
  const std::string here = __FILE__;
  std::ifstream in(here.substr(0, here.rfind('/')) + "/../examples/scan/" + name);
  if (!in) {
    std::fprintf(stderr, "cannot read the example file %s\n", name.c_str());
    std::exit(1);
  }
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void BM_simulatescan(benchmark::State& state) {
  char dir[] = "/tmp/morvane-simbench-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) std::exit(1);
  for (const char* f : {"scan.pre", "scan.dat"}) std::ofstream(f) << example(f);
  std::ofstream("sim.opt") << "PREFILE scan.pre\nDATFILE scan.dat\nUNIT centimorgans\nSEED 18\n"
                              "SIMULATE rep:100 dloc:72.3\n";
  // The run's messages are not what is measured.
  if (!std::freopen("/dev/null", "w", stderr)) std::exit(1);
  options = new Options("sim.opt");
  Control control;
  for (auto _ : state) {
    options->simulation->firstcall = true;  // every round writes the file anew
    control.analyzechromosome();
    options->simulation->finish();
  }
  state.counters["families"] = static_cast<double>(control.nfamilies);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100 *
                          static_cast<int64_t>(control.nfamilies));
  std::remove("scan.pre.1");
  for (const char* f : {"scan.pre", "scan.dat", "sim.opt"}) std::remove(f);
  if (chdir("/") == 0) rmdir(dir);
}
BENCHMARK(BM_simulatescan)->Unit(benchmark::kMillisecond);

}  // namespace
