#ifndef MORVANE_ENGINE_KINSHIP_H
#define MORVANE_ENGINE_KINSHIP_H

// Relationship matrix of one family: for every pair of persons twice their
// kinship coefficient (1 on the diagonal of a non-inbred person, 1/2 between
// parent and child). Built once per family by Family::calckinship and kept
// in the family; the persons are numbered by their place in the person list
// at that time.

#include <unordered_map>
#include <vector>

#include "pedigree/family.h"

class Kinship {
 public:
  unsigned long npersons;
  // Lower triangle, row i holding columns 0..i.
  std::vector<double> matrix;

  // Numbers the persons (Person::index and a private copy, which later
  // renumbering of Person::index cannot disturb). Needs both parents of
  // every person before it in the list.
  explicit Kinship(Family* family);

  // The family's matrix, built at the first request (Family::calckinship).
  static const Kinship& of(Family* family);

  // Entry for persons numbered i and j, in either order; a number beyond the
  // family is an internal error.
  double getkinship(unsigned long i, unsigned long j) const;
  double getkinship(const Person* a, const Person* b) const { return getkinship(number(a), number(b)); }
  // The person's number; a person not in the family is an internal error.
  unsigned long number(const Person* p) const;

 private:
  std::unordered_map<const Person*, unsigned long> numbers;
  double& at(unsigned long i, unsigned long j) { return matrix[i * (i + 1) / 2 + j]; }
};

#endif
