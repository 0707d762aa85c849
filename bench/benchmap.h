#ifndef MORVANE_BENCH_BENCHMAP_H
#define MORVANE_BENCH_BENCHMAP_H

// A map of npos reported positions for the analysis benchmarks, set as the
// map the tables read; makes the global options when there are none.

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "analyses/output.h"
#include "options/options.h"
#include "pedigree/family.h"
#include "pedigree/map.h"

inline void benchmap(Map& map, unsigned long npos) {
  if (!options) options = new Options();
  map.npos = map.nmarkers = npos;
  map.between.assign(npos, true);
  map.leftmarker.assign(npos, 0);
  map.markerstep.assign(npos, true);
  map.position[0].assign(npos, 0.0);
  Output::map = &map;
}

// A nuclear family of bits/2 + 1 children: 2 bits per child, less the two
// founders' fixed meioses. Aborts when the layout gives another bit count.
inline std::unique_ptr<Family> benchnuclear(unsigned bits) {
  std::unique_ptr<Family> family(new Family("bench", 0));
  std::vector<std::string> fathers = {"0", "0"}, mothers = {"0", "0"};
  family->addperson("F", 0, dsunknown, 0, MISSING);
  family->addperson("M", 1, dsunknown, 0, MISSING);
  for (unsigned c = 0; c < bits / 2 + 1; c++) {
    family->addperson("C" + std::to_string(c), c & 1, dsunknown, 0, MISSING);
    fathers.push_back("F");
    mothers.push_back("M");
  }
  family->organize(fathers, mothers);
  family->countbits();
  if (family->bits != bits) std::abort();
  return family;
}

// A map of n biallelic markers 5 cM apart, each a reported position.
inline std::unique_ptr<Map> benchmarkers(unsigned long n) {
  std::unique_ptr<Map> map(new Map());
  map->nmarkers = n;
  map->npos = n;
  map->freq.assign(1, std::vector<std::vector<double>>(n, std::vector<double>{0.5, 0.5}));
  map->nalleles.assign(n, 2);
  for (unsigned long i = 0; i < n; i++) {
    map->markername.push_back("M" + std::to_string(i));
    map->markerstep.push_back(true);
    map->between.push_back(false);
    map->leftmarker.push_back(static_cast<int>(i));
    for (int k = 0; k < 3; k++) {
      map->markerpos[k].push_back(5.0 * i);
      map->position[k].push_back(5.0 * i);
      map->theta[k].push_back((1 - std::exp(-0.1)) / 2);
    }
  }
  return map;
}

#endif
