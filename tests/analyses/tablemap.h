#ifndef MORVANE_TESTS_ANALYSES_TABLEMAP_H
#define MORVANE_TESTS_ANALYSES_TABLEMAP_H

// A small sex-averaged map for table tests: markers at the given cM
// positions and analysis positions at the given cM values (each marker
// position must be among them); every marker a requested position.

#include <string>
#include <vector>

#include "pedigree/map.h"

inline void settablemap(Map& map, const std::vector<double>& markers, const std::vector<std::string>& names,
                        const std::vector<double>& positions) {
  map.nmarkers = markers.size();
  map.npos = positions.size();
  map.markerpos[0] = markers;
  map.markername = names;
  map.position[0] = positions;
  map.markerstep.assign(markers.size(), true);
  map.leftmarker.assign(positions.size(), 0);
  map.between.assign(positions.size(), true);
  for (size_t p = 0; p < positions.size(); p++)
    for (size_t m = 0; m < markers.size(); m++) {
      if (markers[m] <= positions[p]) map.leftmarker[p] = static_cast<int>(m);
      if (markers[m] == positions[p]) map.between[p] = false;
    }
}

#endif
