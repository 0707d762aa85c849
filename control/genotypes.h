#ifndef MORVANE_CONTROL_GENOTYPES_H
#define MORVANE_CONTROL_GENOTYPES_H

// Vardun-format input: a genotype file, a chromosome file, a map file, a
// frequency file and the optional affection and old-frequency files, read
// into name-keyed tables of markers, persons and chromosomes. Alleles arrive
// as repeat numbers and are numbered 1..n per marker when a chromosome is set
// up (Control::initializechromosome).
//
// Every reader comes in two halves: readXfile() opens the file named in the
// options and stops with "Cannot open" when it cannot; readX() parses an open
// stream, and every fault it finds ends the run with a message naming the
// file and the record.

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

using std::string;

// Hash of a name: h = 5h + c over its characters taken as signed bytes.
struct Namehash {
  uint32_t operator()(const string& s) const {
    uint32_t h = 0;
    for (char c : s) h = 5 * h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return h;
  }
};

// Hash of a repeat number: the number itself as an unsigned word.
struct Repeathash {
  uint32_t operator()(int32_t r) const { return static_cast<uint32_t>(r); }
};

// First bucket count of the growth sequence that is not below n.
uint64_t bucketsfor(uint64_t n);

// A chained hash table whose walk order is part of the program's output:
// it fixes the order of the chromosomes of "CHROMOSOMES all", of the person
// walks (and so of their warnings) and of the "control.frq" lines. Buckets
// come from a fixed prime sequence (193 at first), a table grows before an
// insertion would make it hold more entries than buckets, new entries go to
// the front of their bucket, and a walk takes the buckets in ascending order,
// each from its front.
template <class K, class V, class H>
class Chainedtable {
 public:
  struct Node {
    Node* next;
    K key;
    V value;
  };

  Chainedtable() : buckets(bucketsfor(100), nullptr) {}
  ~Chainedtable() { clear(); }
  Chainedtable(const Chainedtable&) = delete;
  Chainedtable& operator=(const Chainedtable&) = delete;

  V* find(const K& k) const {
    for (Node* n = buckets[bucket(k, buckets.size())]; n; n = n->next)
      if (n->key == k) return &n->value;
    return nullptr;
  }
  // k must be absent.
  V& insert(const K& k, V v) {
    if (count + 1 > buckets.size()) grow(bucketsfor(count + 1));
    Node*& head = buckets[bucket(k, buckets.size())];
    head = new Node{head, k, std::move(v)};
    count++;
    return head->value;
  }
  size_t size() const { return count; }
  size_t nbuckets() const { return buckets.size(); }
  // f(key, value) for every entry in walk order.
  template <class F>
  void walk(F&& f) const {
    for (Node* head : buckets)
      for (Node* n = head; n; n = n->next) f(n->key, n->value);
  }
  void clear() {
    for (Node*& head : buckets)
      while (head) {
        Node* n = head;
        head = n->next;
        delete n;
      }
    count = 0;
  }

 private:
  std::vector<Node*> buckets;
  size_t count = 0;

  static size_t bucket(const K& k, size_t n) { return H()(k) % n; }
  void grow(size_t n) {
    std::vector<Node*> fresh(n, nullptr);
    for (Node* head : buckets)
      for (Node* node = head; node;) {
        Node* next = node->next;
        Node*& to = fresh[bucket(node->key, n)];
        node->next = to;
        to = node;
        node = next;
      }
    buckets.swap(fresh);
  }
};

class Marker;

// Whether a walk over the records of T is part of the output: it is for
// chromosomes ("CHROMOSOMES all") and persons (their walks order warnings),
// not for markers, which are only looked up.
template <class T>
struct Walkorder : std::true_type {};
template <>
struct Walkorder<Marker> : std::false_type {};

// Records of T by name; the table owns them.
template <class T>
class Key2Class {
 public:
  // The record of that name; when there is none, null or (create) a new
  // record made from the name.
  T* get(const string& name, bool create) {
    if (std::unique_ptr<T>* r = find(name)) return r->get();
    if (!create) return nullptr;
    std::unique_ptr<T> r(new T(name));
    T* t = r.get();
    insert(name, std::move(r));
    return t;
  }
  size_t size() const { return table.size(); }
  // f(record) for every record in walk order.
  template <class F>
  void walk(F&& f) const {
    static_assert(Walkorder<T>::value, "no walk order");
    table.walk([&f](const string&, const std::unique_ptr<T>& r) { f(*r); });
  }
  void clear() { table.clear(); }

 private:
  typedef std::conditional_t<Walkorder<T>::value, Chainedtable<string, std::unique_ptr<T>, Namehash>,
                             std::unordered_map<string, std::unique_ptr<T>>>
      Table;
  Table table;

  std::unique_ptr<T>* find(const string& name) {
    if constexpr (Walkorder<T>::value) {
      return table.find(name);
    } else {
      auto it = table.find(name);
      return it == table.end() ? nullptr : &it->second;
    }
  }
  void insert(const string& name, std::unique_ptr<T> r) {
    if constexpr (Walkorder<T>::value)
      table.insert(name, std::move(r));
    else
      table.emplace(name, std::move(r));
  }
};

class Chromosome;

// A marker named in the genotype file.
class Marker {
 public:
  int32_t nextallele = 0;   // next allele number to hand out
  string name;
  double position = 0;        // cM; male position with SEXSPECIFIC
  double femaleposition = 0;  // cM; SEXSPECIFIC only
  int32_t index;              // row in every person's genotype matrix
  // Allele number of each repeat; its walk orders the "control.frq" lines.
  Chainedtable<int32_t, int32_t, Repeathash> rep2allele;
  // Frequency weight of each repeat, not normalised; ascending repeats.
  std::map<int32_t, double> repfreq;
  int32_t hascontrolfreq = 0;  // the frequency file has a line for it
  Marker* next = nullptr;      // next marker of its chromosome's list
  Chromosome* chromosome = nullptr;  // the list that holds it, or null
  // The data's repeat counts are in repfreq: a marker set up again (a
  // chromosome named twice, an unplaced marker) keeps its weights.
  bool weighted = false;

  // Index of the next marker created.
  static int32_t nextidx;

  explicit Marker(const string& name);
  // Numbers the repeats of repfreq that have no allele number yet, in
  // ascending order after those the old-frequency file fixed. A repeat to
  // number above 9999 other than the smallest stops the run
  // ("Repeat <r> too long!").
  void assignrep2allele();
  // Weights by allele number (entry a-1 for allele a), with the marker's
  // "control.frq" lines written to out when it is not null.
  std::vector<double> getfreq(std::ostream* out) const;
};

// A person of the genotype or the affection file.
class PN {
 public:
  int32_t nrows = 0;                // genotype rows, a multiple of 1000
  std::vector<int32_t> genotypes;   // nrows x 2 repeats, by Marker::index
  string name;
  int32_t affection = 0;            // 0 unknown, 1 unaffected, 2 affected

  explicit PN(const string& name) : name(name) {}
  // Stores the repeats of the marker of that index; rows grow in blocks of
  // 1000 filled with the missing allele code.
  void add(int32_t index, int32_t a1, int32_t a2);
  // Repeats of the marker of that index; the missing code twice beyond the
  // rows.
  int32_t first(int32_t index) const;
  int32_t second(int32_t index) const;
  // Both repeats known. A genotype missing either repeat is untyped.
  bool typedat(int32_t index) const;
  // Typed at one marker or more: rows of missing codes are no genotypes.
  bool genotyped() const;
};

// A chromosome of the chromosome file, with its markers sorted by position.
class Chromosome {
 public:
  int32_t type = 0;        // 0 autosome, 1 sex chromosome
  uint32_t nmarkers = 0;
  string name;
  double length = 0;        // cM; male length with SEXSPECIFIC
  double femalelength = 0;  // cM; SEXSPECIFIC only
  Marker* first = nullptr;
  Marker* last = nullptr;

  explicit Chromosome(const string& name) : name(name) {}
  // Inserts m after every marker at its position or before it, except that
  // a marker at the first marker's position (and before the last) goes
  // ahead of the first. A name already on the list stops the run.
  void add(Marker* m);
  // Takes every marker off the list.
  void empty();
};

// The unplaced markers: those of the map file listed in
// Options::unknownchromosomemarkers.
extern Chromosome unknownchromosome;

// The six readers; each opens the file the options name and parses it.
void readgenotypefile(Key2Class<Marker>& markers, Key2Class<PN>& persons);
void readchromosomefile(Key2Class<Chromosome>& chromosomes);
void readmapfile(Key2Class<Marker>& markers, Key2Class<Chromosome>& chromosomes);
void readfreqfile(Key2Class<Marker>& markers);
void readaffectionfile(Key2Class<PN>& persons);
void readoldfreqfile(Key2Class<Marker>& markers);

// Their stream parsers; file is the name the messages give.
void readgenotypes(std::istream& in, const string& file, Key2Class<Marker>& markers,
                   Key2Class<PN>& persons);
void readchromosomes(std::istream& in, const string& file, Key2Class<Chromosome>& chromosomes);
void readmap(std::istream& in, const string& file, Key2Class<Marker>& markers,
             Key2Class<Chromosome>& chromosomes);
void readfreqs(std::istream& in, const string& file, Key2Class<Marker>& markers);
void readaffections(std::istream& in, const string& file, Key2Class<PN>& persons);
void readoldfreqs(std::istream& in, const string& file, Key2Class<Marker>& markers);

// Stops the run when a chromosome name cannot name a folder inside the
// run's folder: empty, containing "/" or "..", or starting with "-".
void checkfoldername(const string& name);
// Stops the run when the output folder of a chromosome of a name that
// checkfoldername accepts cannot take its files: a file of that name is in
// the way, or the folder (or, for a new one, the working directory) is not
// writable.
void checkchromosomefolder(const string& name);
// Stops the run when an output name of the options file (outputnames)
// cannot be written where the chromosome of that name writes it: inside
// its folder, so a folder part must exist there. An absolute name is left
// to the options reader, which refuses it with chromosome folders.
void checkchromosomeoutputs(const string& chromosome);

// Whether marker m has a repeat to number: a frequency file line or a
// genotype typed at it. A chromosome marker without one is left out of the
// map.
bool hasrepeats(const Key2Class<PN>& persons, const Marker& m);

// Stops the run unless every marker of Options::unknownchromosomemarkers
// (the markers of MODEL marker: lines) is in the genotype file and the map
// file, and has a repeat to number. Called once the Vardun files are read.
void checkunplacedmarkers(Key2Class<Marker>& markers, const Key2Class<PN>& persons);

#endif
