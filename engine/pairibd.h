#ifndef MORVANE_ENGINE_PAIRIBD_H
#define MORVANE_ENGINE_PAIRIBD_H

// Node of the pairwise IBD walk. Every tracked person keeps, for each
// earlier tracked person, the weight of the inheritance vectors in which the
// two share exactly one and exactly two founder alleles. A founder allele's
// record lists its carriers among the earlier tracked persons while the walk
// is below them.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/findscore.h"

using std::string;

class IBDperson : public Pairwiseperson<Indexfounderallele> {
 public:
  // Tracked: takes part in the sharing. Every selected person is tracked,
  // and so is the spouse of a selected founder-couple member, whose entries
  // the couple correction needs.
  bool informative;
  std::vector<double> ibd1;  // by earlier tracked person's number; empty when untracked
  std::vector<double> ibd2;
  unsigned long number;  // among the tracked persons, 0-based; -1 when untracked
  unsigned long size;    // persons of the family - 1
  bool selected;         // its pairs are reported
  bool xmale;            // X-linked run and not female: carries one X on both sides

  // Links itself behind head (null for the first node). A tracked node takes
  // number = counter and increments it.
  IBDperson(Person* p, IBDperson* head, unsigned long size, unsigned long& counter, bool tracked, bool selected);
  ~IBDperson() override;

  IBDperson* nextperson() const { return static_cast<IBDperson*>(next); }

  // Enumerates every vector below this node; index holds the bits of the
  // earlier nodes' outcomes. Returns the total weight (dist[v], or 1 each
  // without dist) and adds each tracked node's sharing with its earlier
  // carriers.
  double calcpairibd(uint32_t index, const double* dist);
  // Zeroes the sharing of this node and every later one.
  void reset();
  // On a tracked nonfounder: the entries at the two spouses' numbers become
  // their mean (the walk fixes one meiosis per couple, which tells the
  // spouses apart).
  void correctfoundercouple(unsigned long husband, unsigned long wife);

 private:
  void updateibd(double h);
  void addcarriers();
  void removecarriers();
};

#endif
