#ifndef MORVANE_ENGINE_SINGLELOCUS_H
#define MORVANE_ENGINE_SINGLELOCUS_H

// The founder-allele graph of one family: one node per founder allele (one
// node for an X-linked male founder). For a marker the engine routes these
// nodes down the pedigree along each inheritance vector and lets the typed
// persons constrain the alleles of the nodes they receive; in haplotype mode
// the same nodes are given alleles along one inheritance path.

#include <vector>

class Person;
class Node;

// Two alleles with a weight: a heterozygous typed founder (both of its nodes
// point to it), or the genotype of a typed nonfounder, which pairs two
// unconstrained nodes for the time of one branch. weight = sqrt(2 p_a p_b),
// so the two nodes together give 2 p_a p_b while neither is assigned.
struct Founderpair {
  int first;
  int second;
  double weight;
};

// Haplotype mode: the genotype (first, second) joins node and other.
struct Genotypelink {
  int first;
  int second;
  Node* node;
  Node* other;
  Genotypelink* next;
  double weight;  // always 1.0
};

// A nonfounder that matters for the current marker: it is typed there or
// has a typed descendant. genotype holds its alleles when it is typed.
struct Relevant {
  Person* person;
  bool typed;
  Founderpair genotype;
};

class Node {
 public:
  Node* next;            // next node of the graph's list
  int fixed;             // a homozygous (or hemizygous) typed founder's node
  int allele;            // allele assigned, 0 none
  Genotypelink* links;   // haplotype mode: this node's genotype links
  int index;             // creation number, from 0
  Node* partner;         // other node of the pair record, null when none
  Founderpair* pair;     // single-locus mode: the pair record, null when none

  Node() : next(nullptr), fixed(0), allele(0), links(nullptr), index(0), partner(nullptr), pair(nullptr) {}

  // Haplotype mode: assign x and propagate the other allele of every link
  // to its other node. False (nothing changed) when x cannot be assigned
  // here; a conflict further down ends the run.
  bool haplosetallele(int x);
  // Unassigns this node and, through the links, everything assigned from it.
  void clearallele();
};

class Graph {
 public:
  const double* freq;  // allele frequencies of the current marker, allele k at k-1
  Node* first;         // node list, the most recently added first

  // Nodes for the founders: every person from `first` along the list while
  // it has no mother.
  explicit Graph(Person* first);
  ~Graph();
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  Node* addnode();
  // Constrains a typed founder's two nodes to the genotype (a, b); false
  // when they are one node and a and b differ, which no assignment fits.
  bool addfounderedge(Node* pat, Node* mat, int a, int b);
  // Clears every assignment and pair record of the single-locus mode.
  void reset();

  // Haplotype mode (the caller starts with haploreset).
  bool addgenotype(Node* na, Node* nb, int a, int b);
  void assignalleles(bool best);
  void haploreset();

 private:
  // Product over all nodes of the haplotype-mode likelihood terms.
  double haplolikelihood() const;
};

// Some child of the person is genotyped and typed at the marker, or has such
// a descendant.
bool hasgenotypeddesc(Person* person, unsigned long marker);

// The person has genotype arrays and is typed at the marker.
bool typedat(const Person* p, unsigned long marker);

#endif
