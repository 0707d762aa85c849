// Vardun input at genome-scan size: the genotype file of 1000 persons typed
// for 400 markers (400000 records), and the set-up of one chromosome of 40
// of those markers with frequencies counted from the data (two walks over
// the person table per marker) and every person's genotypes.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "control/control.h"
#include "control/genotypes.h"
#include "options/options.h"
#include "pedigree/family.h"
#include "pedigree/files.h"

namespace {

const int NPERSONS = 1000, NMARKERS = 400, PLACED = 40;

std::string genotypefile() {
  std::ostringstream out;
  unsigned long x = 12345;
  for (int p = 0; p < NPERSONS; p++)
    for (int m = 0; m < NMARKERS; m++) {
      x = x * 6364136223846793005UL + 1442695040888963407UL;
      out << "p" << p << " D" << m << " " << 100 + 2 * ((x >> 33) % 8) << " " << 100 + 2 * ((x >> 40) % 8)
          << "\n";
    }
  return out.str();
}

void setupoptions() {
  if (options) return;
  options = new Options();
  options->inputstyle = Inputstyle::vardun;
  options->chromosomes = new Chromosomename{"1", false, nullptr};
}

void BM_readgenotypes(benchmark::State& state) {
  setupoptions();
  const std::string text = genotypefile();
  for (auto _ : state) {
    Marker::nextidx = 0;
    Key2Class<Marker> markers;
    Key2Class<PN> persons;
    std::istringstream in(text);
    readgenotypes(in, "geno.txt", markers, persons);
    benchmark::DoNotOptimize(persons.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_readgenotypes)->Unit(benchmark::kMillisecond);

void BM_initializechromosome(benchmark::State& state) {
  setupoptions();
  Control c{Control::Noinput{}};
  Marker::nextidx = 0;
  std::istringstream geno(genotypefile());
  readgenotypes(geno, "geno.txt", c.markertable, c.pntable);
  std::istringstream chrom("1 300 A\n");
  readchromosomes(chrom, "chrom.txt", c.chromosometable);
  std::ostringstream map, ped;
  for (int m = 0; m < PLACED; m++) map << "1 D" << m << " " << 5 * m + 2 << "\n";
  std::istringstream mapin(map.str());
  readmap(mapin, "map.txt", c.markertable, c.chromosometable);
  // Families of 10: two founders and eight children.
  for (int p = 0; p < NPERSONS; p++)
    ped << "F" << p / 10 << " p" << p << " " << (p % 10 < 2 ? "0 0" : "p" + std::to_string(p / 10 * 10) + " p" +
                                                                      std::to_string(p / 10 * 10 + 1))
        << " " << (p % 10 == 1 ? 2 : 1) << " 2\n";
  std::istringstream pedin(ped.str());
  c.readpre(pedin, {}, 0, 0, 0);
  char dir[] = "/tmp/morvane-bench-XXXXXX";
  File::subdir = mkdtemp(dir);
  for (auto _ : state) {
    // Count the data again each time, as for a new chromosome.
    for (Marker* m = c.chromosometable.get("1", false)->first; m; m = m->next) {
      m->weighted = false;
      m->repfreq.clear();
      m->rep2allele.clear();
    }
    std::streambuf* err = std::cerr.rdbuf(nullptr);  // the warnings
    c.initializechromosome("1");
    std::cerr.rdbuf(err);
  }
  if (std::system(("rm -rf " + File::subdir).c_str()) != 0) state.SkipWithError("cannot remove the scratch folder");
  File::subdir = "";
}
BENCHMARK(BM_initializechromosome)->Unit(benchmark::kMillisecond);

}  // namespace
