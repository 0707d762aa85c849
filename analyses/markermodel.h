#ifndef MORVANE_ANALYSES_MARKERMODEL_H
#define MORVANE_ANALYSES_MARKERMODEL_H

// Marker positioning: LOD and HLOD of the genotypes at one marker kept
// outside the map, at every point of the map.

#include "analyses/linkagemodel.h"

class Markermodel : public Linkagemodel {
 public:
  string marker;
  bool sexlinked;

  // Default total table "marker." + marker + "." + pt.
  Markermodel(const string& marker, bool sexlinked, const string& pt, const string& file, const string& famfile);

  bool heterogeneity() const override { return true; }
  void print() const override;
};

#endif
