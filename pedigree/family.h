#ifndef MORVANE_PEDIGREE_FAMILY_H
#define MORVANE_PEDIGREE_FAMILY_H

// Pedigrees. A Family owns a singly linked list of Person records, kept with
// all founders first and every nonfounder after both of its parents, and the
// list of its founder couples. Persons carry their phenotypes, genotypes,
// parent and children links, the marks of the graph walks and the meiosis
// masks that the inheritance-vector engine writes.
//
// Every failure here ends the run through the message functions with status 1.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using std::string;

class Node;     // founder-allele node of the engine's graph
class Kinship;  // relationship matrix of one family, built by the engine
class Person;
class Family;
class Foundercouple;

// Affection status: 0 unspecified, 1 unaffected, 2 affected. A person whose
// status is not 0 is phenotyped.
enum Diseasestatus : int { dsunknown = 0, dsunaffected = 1, dsaffected = 2 };

// Quantitative trait value of a person without one; compare exactly.
const double MISSING = -9.99999e300;

// 2^k for k = 0..30 as 32-bit words; entry 31 is 0.
extern const uint32_t POW2[32];
// Half a unit of the k-th decimal, 0.5 * 10^-k for k = 0..9.
extern const double FIVEP10[10];

// Largest bit count a family may have: the vector count is a 32-bit word
// taken from POW2, whose entries end at 2^30.
const uint32_t MAXBITS = 30;

// Running number appended to the names of split-off families; it counts over
// the families of a chromosome, and the run driver starts it at 0 with every
// chromosome: the names do not depend on the chromosomes run before.
extern int splitindex;

// One node of a children list. A node owns the nodes behind it, never the
// persons.
class Plist {
 public:
  Person* person;
  Plist* next;

  Plist(Person* p, Plist* n) : person(p), next(n) {}
  ~Plist();
  Plist(const Plist&) = delete;
  Plist& operator=(const Plist&) = delete;

  // Number of nodes from this one to the end of the list.
  unsigned long length() const;
};

class Person {
 public:
  Person* next;            // next person of the family list
  string id;               // identifier as read
  int genotyped;           // has genotype data; test before a1, a2, typed
  int sex;                 // 0 male, 1 female
  Diseasestatus dstat;     // working status: pruning may clear it, swapdstat exchange it
  Diseasestatus origdstat; // status as read, never changed
  double qtl;              // quantitative trait value, MISSING when absent
  int index;               // number in the family, written by the kinship object
  unsigned long liability; // row of the trait's penetrance table
  std::vector<int> a1;     // first allele per marker, 0 untyped; empty without genotypes
  std::vector<int> a2;     // second allele per marker
  Person* father;          // null for a founder
  Person* mother;          // null for a founder; a person with a mother is a nonfounder
  Node* patwork;           // engine scratch: founder's paternal allele identity
  Node* matwork;           // engine scratch: founder's maternal allele identity
  std::vector<int> typed;  // per marker: both alleles known
  uint32_t childrenmask;   // founder: bits of the meioses from this founder (engine)
  uint32_t patbit;         // bit of the paternal meiosis, 0 when it has none (engine)
  uint32_t matbit;         // bit of the maternal meiosis, 0 when it has none (engine)
  uint32_t bitboundary;    // founder: bit counter after its meioses (engine)
  int patfixed;            // paternal meiosis fixed by symmetry, gets no bit
  int matfixed;            // maternal meiosis fixed by symmetry, gets no bit
  Plist* children;         // the children, the most recently added first
  Foundercouple* foundercouple;  // couple of a founder spouse or of a couple's child
  unsigned long nmarkers;  // length of a1, a2 and typed
  bool visitedup;          // walk mark
  bool visiteddown;        // walk mark
  bool sorted;             // mark of the family sort

  // Every link, count, mask, slot, mark and genotyped start empty.
  Person(const string& id, int sex, Diseasestatus d, unsigned long liability, double qtl);
  // Copies the phenotypes and, when genotyped, the marker arrays; no links.
  Person(const Person& p);
  Person& operator=(const Person&) = delete;
  // Releases the children list nodes (not the children).
  ~Person();

  // Both null: a founder. Exactly one null: "null parents of <id>!".
  // Stops on a female father or a male mother.
  void addparents(Person* f, Person* m);
  // Prepends a node for the child.
  void addchild(Person* c);
  // Unlinks and frees the child's node; the child is untouched.
  void removechild(Person* c);
  // Replaces the marker arrays by n entries copied from s1 and s2 (zeros when
  // s1 is null) and clears genotyped. n = 0 is an internal error.
  void setgenotypes(const int* s1, const int* s2, unsigned long n);
  // Replaces the marker arrays by n zeroed entries; genotyped is unchanged.
  void allocgenotypes(unsigned long n);
  // spouse: the other parent of the first child (null without children);
  // other: the first later other parent that differs from spouse.
  void getspouses(Person*& spouse, Person*& other) const;

  // Phenotype walk: number of phenotyped persons newly reached, through
  // paths that do not pass through an unphenotyped nonfounder between two
  // of its relatives. visitup arrives from a child, visitdown from a parent.
  unsigned long visitup();
  unsigned long visitdown();
  // Plain walk over all links (uses visitedup only): persons newly reached.
  unsigned long visit();
  // Is there another affected, genotyped person at least two meioses away?
  bool ishodgeinformativeup(unsigned long d);
  bool ishodgeinformativedown(unsigned long d);

  // Appends p behind tail after its unsorted parents; with descend, then
  // places its descendants the same way.
  static void sort(Person* p, bool descend, Person*& tail);
};

// Two founders married only to each other, not genotyped, with at least one
// grandchild: their roles can be exchanged.
class Foundercouple {
 public:
  Person* husband;
  Person* wife;
  uint32_t grandchildmask;  // meioses from the couple's children to grandchildren (engine)
  uint32_t couplemask;      // husband's childrenmask | wife's childrenmask (engine)
  Foundercouple* next;
  uint32_t rangeend;        // bit counter after the grandchild bits (engine)
  uint32_t rangestart;      // bit counter before the grandchild bits (engine)

  Foundercouple(Person* h, Person* w, Foundercouple* n);

  // Exchanges dstat, liability and qtl between husband and wife.
  void swapdstat();
  // False exactly when both have the same dstat and neither a trait value.
  bool asymmetric() const;
};

// Deletes every element of a list linked through next (persons, couples,
// families). Not for Plist, whose nodes delete their own tails.
template <class T>
void deletelist(T* head) {
  while (head) {
    T* n = head->next;
    delete head;
    head = n;
  }
}

class Family {
 public:
  string id;
  Family* next;              // next family; a split inserts behind this one
  Person* first;             // head of the person list
  Foundercouple* foundercouples;  // most recently found first
  Person* firstnonfounder;   // persons before it are the founders
  unsigned long npersons;    // set by countbits
  unsigned long nnonfounders;
  unsigned long nfounders;   // X-linked: female founders only
  uint32_t numiv;            // 2^bits
  uint32_t bits;             // modelled meioses
  unsigned long nqtl;        // persons with a trait value
  unsigned long population;  // input file pair; selects the allele-frequency set
  unsigned long nfoundercouples;
  uint32_t nonfoundermask;   // bits of meioses from nonfounder parents (engine)
  uint32_t founderboundary;  // bit counter after all founder meioses (engine)
  Kinship* kinship;          // created by calckinship, then kept
  Person* last;              // tail, for appending while the family is built
  Person* lastfounder;       // last founder once putfoundersfirst has run

  // The engine supplies the kinship object: how to build one for a family
  // and how to free it. Both must be set before the first calckinship.
  static Kinship* (*newkinship)(Family*);
  static void (*deletekinship)(Kinship*);

  Family(const string& id, unsigned long population);
  // Same id and population; copies of every person, relinked by id.
  Family(const Family& f);
  Family& operator=(const Family&) = delete;
  // Deletes the persons, the founder couples and the kinship object.
  ~Family();

  // Appends a new person; used while a family is read.
  Person* addperson(const string& id, int sex, Diseasestatus d, unsigned long liability, double qtl);
  // Appends a copy; with relink, links it to the parents of this family that
  // carry the ids of p's parents.
  Person* addperson(Person* p, bool relink);
  Person* findperson(const string& id) const;
  // Appends an unlinked copy unless a person of that id is here already.
  void findorinsert(Person* p);

  // Links every person (list position a) to fathers[a] and mothers[a] ("0":
  // none), then organize(). Stops on a missing parent, and on a family
  // without founders or with a cycle in its parent links.
  void organize(const std::vector<string>& fathers, const std::vector<string>& mothers);
  // Orders the list, prunes phenotypes and, unless NOSPLITTING, trims.
  void organize();
  void putfoundersfirst();
  void sort();
  // 1 when one plain walk from the first female reaches everybody.
  int connected();
  void findfoundercouples();
  // Moves node to the front of list, and the fixed-meiosis flags with it.
  void shufflechildren(Plist*& list, Plist* node);
  // Counts persons, fixes the meioses without bits, sets bits and numiv;
  // stops on more than MAXBITS bits.
  void countbits();
  unsigned long nasymmetricfoundercouples() const;
  // The bits the engine gives founder f's meioses to its children, and a
  // founder couple's meioses from its children to theirs: known once
  // countbits has fixed the meioses, before any engine sets the masks.
  static unsigned childbits(const Person* f);
  static unsigned grandchildbits(const Foundercouple* fc);

  // Working-family set-up: prunes phenotypes and splits where the family or
  // its phenotyped members are not connected.
  void setup();
  void trim();
  void removeuninformativeperson(Person* p);
  void removeperson(Person* p);
  void removeuninformativephenotypes();
  unsigned long countinformative() const;
  unsigned long countinformativerelatives(Person* p);
  bool hasinformativerelatives(Person* p);
  bool phenotypesconnected();
  void splitunconnectedphenotypes();
  // Moves everybody the last walk did not mark into a new family behind
  // this one. A moving child takes a staying parent along; a moving parent
  // of a staying child stays as well (X-linked: a substitute father), with
  // its status cleared here, as it counts in the new family. Nobody is left
  // with one parent.
  void split();
  // The pseudo-autosomal null distribution over numiv vectors.
  void pseudonull(double* iv) const;
  unsigned long hodgeninfm();
  void calckinship();

 private:
  void append(Person* p);
  void clearmarks();
  // Stops on a family without founders or with a cycle in its parent links.
  void checkancestry() const;
  bool trimparents(Person* p) const;
  // X-linked split: p's moving father is replaced by a new founder.
  void substitutefather(Person* p);
};

// Names of the name-keyed input files (trait values, pair weights) that
// reach persons of more than one family: with family-local identifiers one
// line of such a file silently applies to several families, so each such
// name is warned about once, with two of its families.
class Nameuse {
 public:
  // what: the kind of entry, as in "Trait value".
  void use(const string& name, const string& family, const string& what);

 private:
  std::unordered_map<string, string> firstfamily;
  std::unordered_set<string> warned;
};

#endif
