/*
 * Builds and reshapes the pedigrees of the linkage analysis. Each person links to both parents and
 * to a Plist of children, and a family keeps its persons in one list: founders first, then each
 * person after its parents. organize links the named parents, refuses parent cycles, orders the
 * list, drops phenotypes without a phenotyped relative and trims persons without data. setup then
 * splits a family whose persons or phenotypes are not connected, placing each part behind it in
 * the family list, and countbits fixes meioses and counts the remaining bits. The walks share each
 * person's visitedup and visiteddown marks.
 */
#include "pedigree/family.h"

#include <bitset>
#include <cmath>
#include <utility>

#include "options/options.h"
#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

const uint32_t POW2[32] = {
    1u,         2u,         4u,         8u,          16u,        32u,        64u,       128u,
    256u,       512u,       1024u,      2048u,       4096u,      8192u,      16384u,    32768u,
    65536u,     131072u,    262144u,    524288u,     1048576u,   2097152u,   4194304u,  8388608u,
    16777216u,  33554432u,  67108864u,  134217728u,  268435456u, 536870912u, 1073741824u, 0u};

const double FIVEP10[10] = {5e-1, 5e-2, 5e-3, 5e-4, 5e-5, 5e-6, 5e-7, 5e-8, 5e-9, 5e-10};

// Numbers the parts that split makes. It is shared by every family and never reset here, so each
// "<id>_split<n>" id differs.
int splitindex = 0;

// Kinship is made and freed only through these pointers. calckinship stops with an internal error
// while newkinship is null, and the destructor frees nothing while deletekinship is null.
Kinship* (*Family::newkinship)(Family*) = nullptr;
void (*Family::deletekinship)(Kinship*) = nullptr;

namespace {

bool sexlinked() { return options->sexlinked; }

// In X-linked runs a father passes nothing to a son: the walks that follow
// inheritance skip that edge.
bool edge(const Person* parent, const Person* child) {
  // Sex 0 is male and 1 is female, as addparents demands of fathers and mothers. An X-linked run
  // therefore drops only the edge from a male parent to his son.
  return !sexlinked() || parent->sex == 1 || child->sex == 1;
}

bool onlychild(const Person* parent, const Person* c) {
  return parent->children && parent->children->person == c && !parent->children->next;
}

}  // namespace

// ---- Plist ------------------------------------------------------------------

Plist::~Plist() {
  // Deleting the tail iteratively keeps long lists off the call stack.
  Plist* n = next;
  while (n) {
    Plist* after = n->next;
    // The next pointer is cleared before the delete, so that node's own destructor does not walk
    // the rest of the list again.
    n->next = nullptr;
    delete n;
    n = after;
  }
}

unsigned long Plist::length() const {
  unsigned long n = 0;
  for (const Plist* l = this; l; l = l->next) n++;
  return n;
}

// ---- Person -----------------------------------------------------------------

Person::Person(const string& i, int s, Diseasestatus d, unsigned long l, double q)
    : next(nullptr), id(i), genotyped(0), sex(s), dstat(d), origdstat(d), qtl(q), index(0),
      liability(l), father(nullptr), mother(nullptr), patwork(nullptr), matwork(nullptr),
      childrenmask(0), patbit(0), matbit(0), bitboundary(0), patfixed(0), matfixed(0),
      children(nullptr), foundercouple(nullptr), nmarkers(0), visitedup(false),
      visiteddown(false), sorted(false) {}

// Copies data only: parents, children, next and foundercouple start empty, and the family that
// takes the copy links it again.
Person::Person(const Person& p) : Person(p.id, p.sex, p.dstat, p.liability, p.qtl) {
  origdstat = p.origdstat;
  if (p.genotyped && p.nmarkers > 0) setgenotypes(p.a1.data(), p.a2.data(), p.nmarkers);
  // setgenotypes clears the flag; the copy keeps the source's.
  genotyped = p.genotyped;
}

Person::~Person() { delete children; }

void Person::addparents(Person* f, Person* m) {
  if (!f && !m) return;
  // Two null parents leave a founder as it is; exactly one null parent is fatal.
  if (!f || !m) fatal("null parents of " + id + "!");
  father = f;
  mother = m;
  if (f->sex != 0) fatal(id + " has a female father");
  if (m->sex != 1) fatal(id + " has a male mother");
  f->addchild(this);
  m->addchild(this);
}

// Children are prepended, so the first listed child, the one countbits fixes a meiosis to, is the
// one added last.
void Person::addchild(Person* c) { children = new Plist(c, children); }

void Person::removechild(Person* c) {
  if (!children) fatal("Trying to remove a child from a person with no children");
  Plist** link = &children;
  while (*link && (*link)->person != c) link = &(*link)->next;
  if (!*link) internalerror();
  Plist* node = *link;
  *link = node->next;
  node->next = nullptr;
  delete node;
}

void Person::setgenotypes(const int* s1, const int* s2, unsigned long n) {
  if (n == 0) internalerror();  // an empty marker array is never asked for
  nmarkers = n;
  a1.assign(n, 0);
  a2.assign(n, 0);
  typed.assign(n, 0);
  genotyped = 0;
  for (unsigned long i = 0; i < n; i++) {
    if (s1) {
      a1[i] = s1[i];
      a2[i] = s2[i];
    }
    // A marker is typed only when both alleles are nonzero. With s1 null every allele stays 0, so
    // nothing is typed.
    typed[i] = a1[i] != 0 && a2[i] != 0;
  }
}

void Person::allocgenotypes(unsigned long n) {
  if (n == 0) internalerror();
  nmarkers = n;
  a1.assign(n, 0);
  a2.assign(n, 0);
  typed.assign(n, 0);
}

void Person::getspouses(Person*& spouse, Person*& other) const {
  spouse = other = nullptr;
  // spouse is the other parent of the first listed child. The loop stops at the first child with a
  // different other parent, who becomes other, so other stays null when there is only one partner.
  for (Plist* c = children; c && !other; c = c->next) {
    Person* o = sex == 0 ? c->person->mother : c->person->father;
    if (c == children)
      spouse = o;
    else if (o != spouse)
      other = o;
  }
}

unsigned long Person::visitup() {
  // visitup and visitdown count the phenotyped persons their walk reaches, each person once: only
  // the first of the two visits to reach a person counts it. Reached from a child, a phenotyped
  // person or a founder turns down to all its children, while an unphenotyped nonfounder only
  // climbs on. visitdown always goes to the children but climbs to the parents only from a
  // phenotyped person.
  if (visitedup) return 0;
  unsigned long count = dstat != dsunknown && !visiteddown ? 1 : 0;
  visitedup = true;
  if (dstat != dsunknown || !mother)
    for (Plist* c = children; c; c = c->next)
      if (edge(this, c->person)) count += c->person->visitdown();
  if (mother) {
    count += mother->visitup();
    if (father && edge(father, this)) count += father->visitup();
  }
  return count;
}

unsigned long Person::visitdown() {
  if (visiteddown) return 0;
  unsigned long count = dstat != dsunknown && !visitedup ? 1 : 0;
  visiteddown = true;
  for (Plist* c = children; c; c = c->next)
    if (edge(this, c->person)) count += c->person->visitdown();
  if (dstat != dsunknown && mother) {
    count += mother->visitup();
    if (father && edge(father, this)) count += father->visitup();
  }
  return count;
}

// Counts every person reached, each person once by its visitedup mark. In an X-linked run a male
// does not climb to his father.
unsigned long Person::visit() {
  if (visitedup) return 0;
  visitedup = true;
  unsigned long count = 1;
  for (Plist* c = children; c; c = c->next) count += c->person->visit();
  if (mother) {
    count += mother->visit();
    if (father && !(sexlinked() && sex == 0)) count += father->visit();
  }
  return count;
}

bool Person::ishodgeinformativeup(unsigned long d) {
  // True when an affected, genotyped person lies at least two steps from the start, with d
  // counting the steps. This test comes before the mark test, so an already marked person still
  // counts. A person reached on the way down never climbs again.
  if (d > 1 && dstat == dsaffected && genotyped) return true;
  if (visitedup || visiteddown) return false;
  visitedup = true;
  if (mother) {
    if (father && edge(father, this) && father->ishodgeinformativeup(d + 1)) return true;
    if (mother->ishodgeinformativeup(d + 1)) return true;
  }
  // Children already walked up through are skipped.
  for (Plist* c = children; c; c = c->next)
    if (!c->person->visitedup && edge(this, c->person) && c->person->ishodgeinformativedown(d + 1))
      return true;
  return false;
}

bool Person::ishodgeinformativedown(unsigned long d) {
  if (visiteddown) return false;
  if (d > 1 && dstat == dsaffected && genotyped) return true;
  visiteddown = true;
  for (Plist* c = children; c; c = c->next)
    if (edge(this, c->person) && c->person->ishodgeinformativedown(d + 1)) return true;
  return false;
}

// Appends p behind tail after all its unsorted ancestors, so each person follows both of its
// parents. With descend set, its descendants follow in the same way.
void Person::sort(Person* p, bool descend, Person*& tail) {
  if (p->father && !p->father->sorted) sort(p->father, false, tail);
  if (p->mother && !p->mother->sorted) sort(p->mother, false, tail);
  if (!p->sorted) {
    tail->next = p;
    p->next = nullptr;
    tail = p;
    p->sorted = true;
  }
  if (descend)
    for (Plist* c = p->children; c; c = c->next) sort(c->person, true, tail);
}

// ---- Foundercouple ------------------------------------------------------------

Foundercouple::Foundercouple(Person* h, Person* w, Foundercouple* n)
    : husband(h), wife(w), grandchildmask(0), couplemask(0), next(n), rangeend(0), rangestart(0) {}

// Exchanges the couple's phenotypes. Genotypes stay in place; findfoundercouples only ever pairs
// ungenotyped founders.
void Foundercouple::swapdstat() {
  std::swap(husband->dstat, wife->dstat);
  std::swap(husband->liability, wife->liability);
  std::swap(husband->qtl, wife->qtl);
}

bool Foundercouple::asymmetric() const {
  // A swap changes nothing only when both statuses agree and neither spouse has a trait value;
  // every other couple counts as asymmetric.
  return !(husband->dstat == wife->dstat && husband->qtl == MISSING && wife->qtl == MISSING);
}

// ---- Family: structure and bit count --------------------------------------------

Family::Family(const string& i, unsigned long pop)
    : id(i), next(nullptr), first(nullptr), foundercouples(nullptr), firstnonfounder(nullptr),
      npersons(0), nnonfounders(0), nfounders(0), numiv(0), bits(0), nqtl(0), population(pop),
      nfoundercouples(0), nonfoundermask(0), founderboundary(0), kinship(nullptr), last(nullptr),
      lastfounder(nullptr) {}

Family::Family(const Family& f) : Family(f.id, f.population) {
  // Parents are found by id among the persons copied so far, so f must list every parent before
  // its children, as sort arranges. A parent listed later would not be found.
  for (Person* p = f.first; p; p = p->next) addperson(p, true);
}

Family::~Family() {
  deletelist(first);
  deletelist(foundercouples);
  if (kinship && deletekinship) deletekinship(kinship);
}

void Family::append(Person* p) {
  p->next = nullptr;
  if (first)
    last->next = p;
  else
    first = p;
  last = p;
}

Person* Family::addperson(const string& pid, int sex, Diseasestatus d, unsigned long liability,
                          double qtl) {
  Person* p = new Person(pid, sex, d, liability, qtl);
  append(p);
  return p;
}

Person* Family::addperson(Person* p, bool relink) {
  Person* c = new Person(*p);
  append(c);
  if (p->mother) {
    // This is the first copied nonfounder, which is correct when the source lists its founders
    // first.
    if (!firstnonfounder) firstnonfounder = c;
    if (relink)
      c->addparents(p->father ? findperson(p->father->id) : nullptr, findperson(p->mother->id));
  }
  return c;
}

Person* Family::findperson(const string& pid) const {
  for (Person* p = first; p; p = p->next)
    if (p->id == pid) return p;
  return nullptr;
}

void Family::findorinsert(Person* p) {
  // A person already present under the same id is not copied again.
  if (findperson(p->id)) return;
  Person* c = new Person(*p);
  append(c);
  if (p->mother && !firstnonfounder) firstnonfounder = c;
}

void Family::organize(const std::vector<string>& fathers, const std::vector<string>& mothers) {
  unsigned long a = 0;
  for (Person* p = first; p; p = p->next, a++) {
    if (a >= fathers.size() || a >= mothers.size()) internalerror();
    // fathers and mothers run parallel to the person list; "0" names no parent.
    bool nofather = fathers[a] == "0", nomother = mothers[a] == "0";
    if (nofather != nomother) fatal("Only one parent given for person " + p->id + " in family " + id);
    if (nofather) continue;
    Person* f = findperson(fathers[a]);
    Person* m = findperson(mothers[a]);
    if (!f || !m) fatal("Parent of " + p->id + " not found)");
    p->addparents(f, m);
  }
  organize();
}

void Family::organize() {
  // The order of these steps matters. The cycle check comes first because the ordering climbs
  // parents recursively. sort needs the lastfounder that putfoundersfirst sets. Trimming relinks
  // the list only after the phenotypes are settled.
  checkancestry();
  putfoundersfirst();
  sort();
  removeuninformativephenotypes();
  if (!options->nosplitting) trim();
}

// The ordering walks climb parent links without end when somebody is his own
// ancestor, so such a pedigree is refused before it is ordered.
void Family::checkancestry() const {
  if (!first) return;
  bool founder = false;
  for (Person* p = first; p; p = p->next) founder = founder || !p->mother;
  // Without a founder every person has a mother, so following mothers never ends and the links
  // must form a cycle.
  if (!founder) fatal("Family " + id + " has no founder: its parent links form a cycle");
  // Depth-first search over parent links: visiteddown marks a person on the
  // current path, visitedup a person whose ancestors are all checked.
  for (Person* p = first; p; p = p->next) p->visitedup = p->visiteddown = false;
  // Each entry holds a person and the next parent to try: 0 for the father, 1 for the mother, 2
  // when done.
  std::vector<std::pair<Person*, int>> path;
  for (Person* s = first; s; s = s->next) {
    if (s->visitedup) continue;
    path.push_back({s, 0});
    s->visiteddown = true;
    while (!path.empty()) {
      Person* p = path.back().first;
      int k = path.back().second++;
      if (k == 2) {
        p->visiteddown = false;
        p->visitedup = true;
        path.pop_back();
        continue;
      }
      Person* q = k == 0 ? p->father : p->mother;
      if (!q || q->visitedup) continue;
      // A parent that is still on the current path closes a loop.
      if (q->visiteddown) fatal("Family " + id + " has a cycle in its parent links through person " + q->id);
      q->visiteddown = true;
      path.push_back({q, 0});
    }
  }
  for (Person* p = first; p; p = p->next) p->visitedup = false;
}

void Family::putfoundersfirst() {
  // Each founder met after the first person moves to the head, while the others keep their order,
  // and lastfounder is the first founder found. For example, A (nonfounder), B and C (founders)
  // become C, B, A with lastfounder B. When the first person is itself a founder, it stays the
  // last founder.
  lastfounder = nullptr;
  if (!first) return;
  if (!first->mother) lastfounder = first;
  Person* prev = first;
  Person* p = first->next;
  while (p) {
    Person* after = p->next;
    if (!p->mother) {
      prev->next = after;
      p->next = first;
      first = p;
      if (!lastfounder) lastfounder = p;
    } else {
      prev = p;
    }
    p = after;
  }
  last = prev;
}

void Family::sort() {
  if (!first) return;
  if (!lastfounder) internalerror();
  unsigned long before = 0;
  for (Person* p = first; p; p = p->next) {
    p->sorted = false;
    before++;
  }
  // The list is cut after the founders and rebuilt behind them. For each founder in turn, each
  // child comes after its parents' ancestry and is followed by its own descendants. The sorted
  // marks make sure each person is appended only once.
  lastfounder->next = nullptr;
  for (Person* p = first; p; p = p->next) p->sorted = true;
  Person* tail = lastfounder;
  for (Person* f = first;; f = f->next) {
    for (Plist* cl = f->children; cl; cl = cl->next) {
      Person* c = cl->person;
      if (c->father && !c->father->sorted) Person::sort(c->father, false, tail);
      if (c->mother && !c->mother->sorted) Person::sort(c->mother, false, tail);
      if (!c->sorted) {
        tail->next = c;
        c->next = nullptr;
        tail = c;
        c->sorted = true;
      }
      for (Plist* g = c->children; g; g = g->next) Person::sort(g->person, true, tail);
    }
    if (f == lastfounder) break;
  }
  firstnonfounder = lastfounder->next;
  last = tail;
  // Every nonfounder descends from a founder, so none may be left behind.
  unsigned long after = 0;
  for (Person* p = first; p; p = p->next) after++;
  if (after != before) internalerror();
}

int Family::connected() {
  unsigned long n = 0;
  for (Person* p = first; p; p = p->next) n++;
  if (n <= 1) return 1;
  clearmarks();
  // An X-linked walk never climbs from a son to his father, so a founder
  // father of sons only is not expected.
  unsigned long need = 0;
  Person* start = nullptr;
  for (Person* p = first; p; p = p->next) {
    // The walk starts at the first female. When there is none, only the first person is marked and
    // the family counts as not connected.
    if (!start && p->sex == 1) start = p;
    bool sonsonly = p->children != nullptr;
    for (Plist* c = p->children; c; c = c->next)
      if (c->person->sex == 1) sonsonly = false;
    if (!(sexlinked() && p->sex == 0 && !p->mother && sonsonly)) need++;
  }
  if (!start) {
    first->visitedup = true;
    return 0;
  }
  // The family is connected when the walk reaches exactly as many persons as need counts.
  return start->visit() == need ? 1 : 0;
}

void Family::findfoundercouples() {
  deletelist(foundercouples);
  foundercouples = nullptr;
  // A founder couple is an ungenotyped male founder and female founder, each the other's only
  // partner, with at least one grandchild. Their first child that has children moves to the head
  // of both children lists, where countbits fixes a second meiosis.
  for (Person* h = first; h; h = h->next) {
    if (h->sex != 0 || h->mother || h->genotyped) continue;
    Person *w, *o;
    h->getspouses(w, o);
    if (!w || o) continue;
    if (w->mother || w->genotyped) continue;
    Person *s, *o2;
    w->getspouses(s, o2);
    if (o2) continue;
    bool grandchildren = false;
    for (Plist* c = h->children; c; c = c->next) grandchildren = grandchildren || c->person->children;
    if (!grandchildren) continue;
    nfoundercouples++;
    Foundercouple* fc = new Foundercouple(h, w, foundercouples);
    foundercouples = fc;
    h->foundercouple = w->foundercouple = fc;
    // Both spouses list the same children in the same order.
    Plist* wn = w->children;
    Plist* hn = h->children;
    // Both lists advance in step, so hn tracks the same child as wn.
    while (wn && !wn->person->children) {
      wn = wn->next;
      hn = hn ? hn->next : nullptr;
    }
    if (!wn) fatal("Unable to find grandchild of fc");
    if (!hn || hn->person != wn->person) internalerror();
    shufflechildren(w->children, wn);
    shufflechildren(h->children, hn);
    for (Plist* c = w->children; c; c = c->next) c->person->foundercouple = fc;
  }
}

void Family::shufflechildren(Plist*& list, Plist* node) {
  // Moves node to the head of the list. The old head loses both fixed marks and node gains them,
  // so the fixed meioses follow the first listed child.
  if (list == node) return;
  list->person->patfixed = list->person->matfixed = 0;
  Plist* prev = list;
  while (prev && prev->next != node) prev = prev->next;
  if (!prev) internalerror();
  prev->next = node->next;
  node->next = list;
  list = node;
  node->person->patfixed = node->person->matfixed = 1;
}

void Family::countbits() {
  // Every count, fixed mark and founder couple is rebuilt from scratch.
  npersons = nnonfounders = nfounders = nqtl = nfoundercouples = 0;
  deletelist(foundercouples);
  foundercouples = nullptr;
  for (Person* p = first; p; p = p->next) {
    npersons++;
    // In an X-linked run every paternal meiosis starts fixed, and male founders are not counted as
    // founders.
    p->patfixed = sexlinked() ? 1 : 0;
    p->matfixed = 0;
    p->foundercouple = nullptr;
    if (p->mother)
      nnonfounders++;
    else if (!(sexlinked() && p->sex == 0))
      nfounders++;
    if (p->qtl != MISSING) nqtl++;
  }
  // One meiosis of every founder is fixed: to its first listed child.
  for (Person* f = first; f && f != firstnonfounder; f = f->next) {
    if (!f->children) continue;
    Person* c = f->children->person;
    if (f->sex == 0)
      c->patfixed = 1;
    else
      c->matfixed = 1;
  }
  if (options->foundercouples && !sexlinked() && !options->sexspecific) findfoundercouples();
  // And one more per couple: from the couple's chosen child to its first child.
  for (Foundercouple* fc = foundercouples; fc; fc = fc->next) {
    if (!fc->wife->children) internalerror();
    Person* c = fc->wife->children->person;
    if (!c->children) internalerror();
    Person* g = c->children->person;
    if (c->sex == 0)
      g->patfixed = 1;
    else
      g->matfixed = 1;
  }
  if (nnonfounders == 0) {
    if (npersons > 1) fatal("Familiy " + id + " consists of more than one unconnected people");
    bits = 0;
  } else if (sexlinked()) {
    bits = static_cast<uint32_t>(nnonfounders) - static_cast<uint32_t>(nfounders);
  } else {
    // Two founders with three children give 2 * 3 - 2 = 4 bits: six meioses, with one fixed per
    // founder. In an X-linked run only the mother counts as a founder, so the same family gives 3
    // - 1 = 2 bits.
    bits = 2 * static_cast<uint32_t>(nnonfounders) - static_cast<uint32_t>(nfounders) -
           static_cast<uint32_t>(nfoundercouples);
  }
  if (bits > MAXBITS)
    fatal("Family " + id + " has too many bits (" + static_cast<unsigned long>(bits) + ")");
  if (npersons == 0) internalerror();
  if (bits == 0) warning("Family " + id + " has 0 bits and is therefor uninformative for linkage");
  numiv = POW2[bits];
  if (!sexlinked() && nfounders + nnonfounders != npersons) internalerror();
}

unsigned long Family::nasymmetricfoundercouples() const {
  unsigned long n = 0;
  for (Foundercouple* fc = foundercouples; fc; fc = fc->next)
    if (fc->asymmetric()) n++;
  return n;
}

// Counts the meioses from f to its children that are not fixed: maternal ones for a female f,
// paternal ones for a male f.
unsigned Family::childbits(const Person* f) {
  unsigned n = 0;
  for (const Plist* l = f->children; l; l = l->next) n += f->sex == 1 ? !l->person->matfixed : !l->person->patfixed;
  return n;
}

unsigned Family::grandchildbits(const Foundercouple* fc) {
  unsigned n = 0;
  for (const Plist* l = fc->husband->children; l; l = l->next) n += childbits(l->person);
  return n;
}

// ---- Family: trimming, splitting and set-up ----------------------------------------

void Family::clearmarks() {
  for (Person* p = first; p; p = p->next) p->visitedup = p->visiteddown = false;
}

// Unlinks p from the list, from its parents' children and from its own children, whose parent on
// p's side becomes null. The founder and list boundaries move to p's neighbours. The caller must
// deal with any child left with one parent.
void Family::removeperson(Person* p) {
  if (!p) internalerror();
  Person* prev = nullptr;
  Person* q = first;
  while (q && q != p) {
    prev = q;
    q = q->next;
  }
  if (!q) internalerror();
  if (prev)
    prev->next = p->next;
  else
    first = p->next;
  if (p == lastfounder) lastfounder = prev;
  if (p == firstnonfounder) firstnonfounder = p->next;
  if (p == last) last = prev;
  if (p->father) p->father->removechild(p);
  if (p->mother) p->mother->removechild(p);
  for (Plist* c = p->children; c; c = c->next) {
    if (p->sex == 0)
      c->person->father = nullptr;
    else
      c->person->mother = nullptr;
  }
  delete p;
}

void Family::removeuninformativeperson(Person* p) {
  if (!p) internalerror();
  warning(p->id + " in family " + id + " is uninformative and has been discarded");
  removeperson(p);
}

// True when p's parents are founders without data whose only child is p.
bool Family::trimparents(Person* p) const {
  Person* f = p->father;
  Person* m = p->mother;
  // Parents who carry a trait value are data, and stay.
  return m && f && m->dstat == dsunknown && f->dstat == dsunknown && onlychild(m, p) &&
         onlychild(f, p) && !m->mother && !f->mother && !m->genotyped && !f->genotyped &&
         m->qtl == MISSING && f->qtl == MISSING;
}

// Each removal restarts the scan, because it changes the list being walked. The loop ends only
// when a whole pass removes nothing, since removing a leaf without data can turn its parent into
// such a leaf.
void Family::trim() {
  bool removed = true;
  while (removed) {
    removed = false;
    for (Person* p = first; p; p = p->next) {
      if (!p->genotyped && p->dstat == dsunknown && !p->children && p->qtl == MISSING) {
        removeuninformativeperson(p);
        removed = true;
        break;
      }
      if (!trimparents(p)) continue;
      // With both parents gone, p is a founder and moves into the founder part. If p is
      // firstnonfounder, the boundary simply moves past it; otherwise p goes to the head of the
      // list.
      bool wasfirstnonfounder = p == firstnonfounder;
      removeuninformativeperson(p->mother);
      removeuninformativeperson(p->father);
      if (wasfirstnonfounder) {
        lastfounder = p;
        firstnonfounder = p->next;
      } else if (p != first) {
        Person* prev = first;
        while (prev->next != p) prev = prev->next;
        prev->next = p->next;
        if (p == last) last = prev;
        p->next = first;
        first = p;
      }
      // When p's parents were the only founders, p is now the last founder.
      if (!lastfounder) lastfounder = p;
      removed = true;
      break;
    }
  }
}

unsigned long Family::countinformative() const {
  unsigned long n = 0;
  for (Person* p = first; p; p = p->next)
    if (p->dstat != dsunknown) n++;
  return n;
}

unsigned long Family::countinformativerelatives(Person* p) {
  clearmarks();
  unsigned long n = p->visitdown();
  // visitdown counts p itself when p is phenotyped, so that count is taken off.
  if (p->dstat != dsunknown) n--;
  return n;
}

bool Family::hasinformativerelatives(Person* p) { return countinformativerelatives(p) != 0; }

void Family::removeuninformativephenotypes() {
  // This is one pass in list order, so a status cleared earlier in the pass is no longer counted
  // for the persons after it.
  for (Person* p = first; p; p = p->next)
    if (p->dstat != dsunknown && countinformativerelatives(p) == 0) p->dstat = dsunknown;
}

bool Family::phenotypesconnected() {
  Person* p = first;
  while (p && p->dstat == dsunknown) p = p->next;
  if (!p) return true;
  clearmarks();
  // Every phenotyped person must be reached by the walk from the first phenotyped person.
  return p->visitdown() == countinformative();
}

void Family::splitunconnectedphenotypes() {
  if (!phenotypesconnected()) split();
}

void Family::split() {
  if (options->nosplitting) return;
  unsigned long total = 0;
  // The marks left by the walk before this call decide who stays. A person reached by either walk
  // stays; everyone else moves into a new family linked right after this one.
  for (Person* p = first; p; p = p->next, total++) p->visitedup = p->visitedup || p->visiteddown;

  Family* nf = new Family(id + "_split" + splitindex, population);
  splitindex++;
  nf->next = next;
  next = nf;

  // Move phase. A moving child whose parents are split between the two parts
  // takes the staying parent along, so that no copy is left with one parent.
  unsigned long moved = 0;
  for (Person* p = first; p; p = p->next) {
    if (p->visitedup) continue;
    moved++;
    // The staying parent comes along first, so the copy of p can find both of its parents in the
    // new family.
    if (p->mother && p->father && p->father->visitedup != p->mother->visitedup)
      nf->findorinsert(p->father->visitedup ? p->father : p->mother);
    Person* c = new Person(*p);
    nf->append(c);
    if (!p->mother) continue;
    if (!nf->firstnonfounder) nf->firstnonfounder = c;
    Person* f = p->father ? nf->findperson(p->father->id) : nullptr;
    Person* m = nf->findperson(p->mother->id);
    // Both parents stay, and one came along already for a half-sibling.
    if (p->father && !f && m) {
      nf->findorinsert(p->father);
      f = nf->findperson(p->father->id);
    } else if (f && !m) {
      nf->findorinsert(p->mother);
      m = nf->findperson(p->mother->id);
    }
    c->addparents(f, m);
  }
  unsigned long nfpersons = 0;
  for (Person* p = nf->first; p; p = p->next) nfpersons++;
  // A part as large as the whole would be split again without end.
  if (moved == 0 || nfpersons >= total) internalerror();

  nf->putfoundersfirst();
  nf->sort();
  nf->removeuninformativephenotypes();
  nf->trim();
  // The setup of the new part may split it again, putting further parts right after it.
  nf->setup();

  // Keep phase: a staying child keeps both parents. A parent kept this way
  // has moved as well and is analysed there with its status; here it only
  // completes its child's parents. Its status would leave the phenotypes of
  // this part unconnected, split it the same way again without end, and
  // count the same persons twice.
  for (Person* p = first; p; p = p->next) {
    if (!p->visitedup || !p->mother || !p->father) continue;
    if (p->father->visitedup && !p->mother->visitedup) {
      p->mother->visitedup = true;
      p->mother->dstat = dsunknown;
    } else if (!p->father->visitedup && p->mother->visitedup) {
      if (sexlinked()) {
        // In an X-linked run the staying mother keeps p, and p gets a new substitute father in
        // place of the moving one.
        substitutefather(p);
      } else {
        p->father->visitedup = true;
        p->father->dstat = dsunknown;
      }
    }
  }
  // A parent kept above for a child listed after it was passed over while it
  // was still moving; when one of its own parents stays and the other moves,
  // the removals would leave it with one parent. It is cut loose from the
  // staying parent and becomes a founder here (X-linked runs give it a
  // substitute father instead, as above). Its copy in the new family keeps
  // both parents.
  for (Person* p = first; p; p = p->next) {
    if (!p->visitedup || !p->mother || !p->father || p->father->visitedup == p->mother->visitedup)
      continue;
    if (sexlinked() && p->mother->visitedup) {
      substitutefather(p);
    } else if (p->father->visitedup) {
      p->father->removechild(p);
      p->father = nullptr;
    } else {
      p->mother->removechild(p);
      p->mother = nullptr;
    }
  }

  // Every unmarked person has a copy in the new family and is deleted here.
  for (Person* p = first; p;) {
    Person* after = p->next;
    if (!p->visitedup) removeperson(p);
    p = after;
  }

  putfoundersfirst();
  sort();
  removeuninformativephenotypes();
  trim();
  setup();
}

void Family::substitutefather(Person* p) {
  p->father->removechild(p);
  // The substitute is a male founder without data, placed at the head and marked to stay. The old
  // father no longer lists p as a child.
  Person* s = new Person(p->id + "_father", 0, dsunknown, 0, MISSING);
  s->next = first;
  first = s;
  s->visitedup = true;
  s->addchild(p);
  p->father = s;
}

void Family::setup() {
  // A connected family still splits when its phenotypes are not connected. An unconnected family
  // splits on the marks that its connected walk left.
  if (connected()) {
    removeuninformativephenotypes();
    splitunconnectedphenotypes();
    if (countinformative() < 2)
      warning("Family " + id + " has uninformative phenotypes and is uninformative for linkage)");
  } else {
    warning("Family " + id + " is not connected; splitting family for analysis");
    split();
  }
}

void Family::pseudonull(double* iv) const {
  // mask holds the paternal bits of every child of a male parent. set holds the bits of those
  // children whose sex differs from his first listed child. For example, a mask of 2 bits and a
  // numiv of 16 give iv[set] = 4 / 16, the weight of each of the 4 agreeing vectors.
  uint32_t mask = 0, set = 0;
  for (Person* p = first; p; p = p->next) {
    if (p->sex != 0 || !p->children) continue;
    int firstsex = p->children->person->sex;
    for (Plist* c = p->children; c; c = c->next) {
      mask |= c->person->patbit;
      if (c->person->sex != firstsex) set |= c->person->patbit;
    }
  }
  zero(iv, numiv);
  // Uniform over the numiv / 2^|mask| vectors that agree with set on mask.
  iv[set] = std::ldexp(1.0, static_cast<int>(std::bitset<32>(mask).count())) / numiv;
  expandiv(iv, ~mask, numiv);
}

unsigned long Family::hodgeninfm() {
  unsigned long n = 0;
  for (Person* p = first; p; p = p->next) {
    // Each affected, genotyped person counts once when an affected, genotyped relative lies at
    // least two steps away. The marks are cleared before every walk.
    if (p->dstat != dsaffected || !p->genotyped) continue;
    clearmarks();
    if (p->ishodgeinformativeup(0)) n++;
  }
  return n;
}

void Family::calckinship() {
  if (kinship) return;
  if (!newkinship) internalerror();
  kinship = newkinship(this);
}

void Nameuse::use(const string& name, const string& family, const string& what) {
  auto first = firstfamily.emplace(name, family).first;
  // The first family to use a name is kept. A later, different family triggers a warning only once
  // per name, and the same family again never warns.
  if (first->second == family || !warned.insert(name).second) return;
  warning(what + " for " + name + " applies to persons of several families (" + first->second + ", " + family +
          ")");
}
