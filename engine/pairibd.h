#ifndef MORVANE_ENGINE_PAIRIBD_H
#define MORVANE_ENGINE_PAIRIBD_H

// Node of the pairwise IBD walk. Every tracked person keeps, for each
// earlier tracked person, the weight of the inheritance vectors in which the
// two share exactly one and exactly two founder alleles. A founder allele's
// record holds its carriers among the earlier tracked persons while the walk
// is below them, as bit sets over the tracked numbers: the sharing of a
// person with all earlier ones is then a few word operations and one add
// per carrier, without a merge of carrier lists.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/findscore.h"

using std::string;

// Founder-allele record of the IBD walk: bit k of carriers is set while
// tracked person k holds the allele, bit k of twice when k holds it on both
// sides (an autozygous person; never an X-linked male).
struct Carrierset {
  std::vector<uint64_t> carriers, twice;  // words of 64 tracked persons
};

class IBDperson : public Pairwiseperson<Carrierset> {
 public:
  // Tracked: takes part in the sharing. Every selected person is tracked,
  // and so is the spouse of a selected founder-couple member, whose entries
  // the couple correction needs.
  bool informative;
  std::vector<double> ibd1;  // by earlier tracked person's number; empty when untracked
  std::vector<double> ibd2;
  unsigned long number;  // among the tracked persons, 0-based; -1 when untracked
  unsigned long size;    // tracked persons of the family: entries of ibd1, ibd2
  bool selected;         // its pairs are reported
  bool xmale;            // X-linked run and not female: carries one X on both sides

  // Links itself behind head (null for the first node). A tracked node takes
  // number = counter and increments it; size is the number of tracked persons.
  IBDperson(Person* p, IBDperson* head, unsigned long size, unsigned long& counter, bool tracked, bool selected);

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
