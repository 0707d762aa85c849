#ifndef MORVANE_BENCH_BENCHMAP_H
#define MORVANE_BENCH_BENCHMAP_H

// A map of npos reported positions for the analysis benchmarks, set as the
// map the tables read; makes the global options when there are none.

#include "analyses/output.h"
#include "options/options.h"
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

#endif
