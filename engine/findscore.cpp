#include "engine/findscore.h"

#include <unordered_set>

#include "engine/allscore.h"
#include "options/options.h"
#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

namespace {

typedef Pairwiseperson<Founderallele> Chainnode;

inline bool affected(const Chainnode* x) { return x->person->dstat == dsaffected; }

// One node of the walk: every outcome of the person's maternal meiosis
// (outer) and paternal meiosis (inner) that has a bit, with the records the
// person receives, handed to the kernel's step. An X-linked male (when the
// kernel applies the rule) carries his one X from his mother on both sides.
template <class K>
inline void walk(Chainnode* x, uint32_t a, double w, double* out, K& k) {
  const uint32_t pb = x->person->patbit & ~k.free;
  const uint32_t mb = x->person->matbit & ~k.free;
  Chainnode* const f = x->father;
  Chainnode* const m = x->mother;
  const bool xmale = k.xlinked && x->person->sex == 0;
  for (int i = 0;; i++) {
    if (m) x->matallele = i ? m->matallele : m->patallele;
    for (int j = 0;; j++) {
      if (f) x->patallele = xmale ? x->matallele : (j ? f->matallele : f->patallele);
      k.step(x, a, w, out, xmale);
      if (j || !pb) break;
      a += pb;
    }
    a &= ~pb;
    if (i || !mb) break;
    a += mb;
  }
}

// Hands (a, w) on to the next node, or adds w at the last one.
template <class K>
inline void pass(Chainnode* x, uint32_t a, double w, double* out, K& k) {
  if (x->next)
    walk(x->next, a, w, out, k);
  else
    out[a] += w;
}

struct Allkernel {
  bool xlinked;
  uint32_t free;  // meioses the walk leaves at 0
  void step(Chainnode* x, uint32_t a, double w, double* out, bool xmale) {
    if (!affected(x)) return pass(x, a, w, out, *this);
    Founderallele* p = x->patallele;
    Founderallele* m = x->matallele;
    if (!x->next) {
      // Closed form of the last person's two picks.
      double s = w * (p->count + 1.0);
      if (!xmale) s += w * (m->count + 1.0);
      out[a] += s;
      return;
    }
    p->count += 1.0;
    walk(x->next, a, w * p->count, out, *this);
    p->count -= 1.0;
    if (xmale) return;
    m->count += 1.0;
    walk(x->next, a, w * m->count, out, *this);
    m->count -= 1.0;
  }
};

// 7^n as kept in a robdom record: 0 and 1 both stand for 7^0.
inline double robdomup(Founderallele* r, double& w) {
  double old = r->count;
  double now = old != 0.0 ? 7.0 * old : 7.0;
  r->count = now;
  w += now - (old != 0.0 ? old : 1.0);
  return now;
}

inline void robdomdown(Founderallele* r) { r->count = r->count == 7.0 ? 0.0 : r->count / 7.0; }

struct Robdomkernel {
  bool xlinked;
  uint32_t free;  // meioses the walk leaves at 0
  void step(Chainnode* x, uint32_t a, double w, double* out, bool) {
    if (!affected(x)) return pass(x, a, w, out, *this);
    Founderallele* p = x->patallele;
    Founderallele* m = x->matallele;
    robdomup(p, w);
    if (m != p) robdomup(m, w);
    pass(x, a, w, out, *this);
    if (m != p) robdomdown(m);
    robdomdown(p);
  }
};

struct Mnallelekernel {
  bool xlinked;
  uint32_t free;  // meioses the walk leaves at 0
  void step(Chainnode* x, uint32_t a, double w, double* out, bool xmale) {
    if (!affected(x)) return pass(x, a, w, out, *this);
    Founderallele* p = x->patallele;
    Founderallele* m = x->matallele;
    if (p->count == 0.0) w -= 1.0;
    p->count += 1.0;
    if (!xmale) {
      if (m->count == 0.0) w -= 1.0;
      m->count += 1.0;
    }
    pass(x, a, w, out, *this);
    if (!xmale) m->count -= 1.0;
    p->count -= 1.0;
  }
};

struct Pairskernel {
  bool xlinked;
  bool homoz;
  uint32_t free;  // meioses the walk leaves at 0
  void step(Chainnode* x, uint32_t a, double w, double* out, bool xmale) {
    if (!affected(x)) return pass(x, a, w, out, *this);
    Founderallele* p = x->patallele;
    Founderallele* m = x->matallele;
    if (xmale) {
      w += homoz ? 2.0 * p->count : p->count;
      p->count += 1.0;
      pass(x, a, w, out, *this);
      p->count -= 1.0;
      return;
    }
    if (homoz) {
      // The maternal count is read after the paternal increment, so a
      // person carrying one founder allele twice adds 2cp + 1.
      w += p->count;
      p->count += 1.0;
      w += m->count;
      m->count += 1.0;
    } else {
      w += p->count + m->count;
      p->count += 1.0;
      m->count += 1.0;
    }
    pass(x, a, w, out, *this);
    m->count -= 1.0;
    p->count -= 1.0;
  }
};

struct Pskernel {
  bool xlinked;  // always false: the parent-specific score has no X-linked rule
  uint32_t free;
  double maternal, mixed, paternal;
  void step(Chainnode* x, uint32_t a, double w, double* out, bool) {
    if (!affected(x)) return pass(x, a, w, out, *this);
    Founderallele* p = x->patallele;
    Founderallele* m = x->matallele;
    w += paternal * p->patcount + mixed * p->matcount + mixed * m->patcount + maternal * m->matcount;
    p->patcount += 1.0;
    m->matcount += 1.0;
    pass(x, a, w, out, *this);
    m->matcount -= 1.0;
    p->patcount -= 1.0;
  }
};

bool xlinkedrun() { return options && options->sexlinked; }

// The meioses that lead to no affected person: the score does not depend
// on them, so the walk fixes them at 0 and the scores are copied across.
uint32_t unaffectedmeioses(Chainnode* head) {
  std::vector<Chainnode*> nodes;
  for (Chainnode* x = head; x; x = x->next) nodes.push_back(x);
  std::unordered_set<const Chainnode*> leads;  // persons with an affected descendant
  uint32_t free = 0;
  for (size_t i = nodes.size(); i-- > 0;) {
    Chainnode* x = nodes[i];
    if (affected(x) || leads.count(x)) {
      if (x->father) leads.insert(x->father);
      if (x->mother) leads.insert(x->mother);
    } else {
      free |= x->person->patbit | x->person->matbit;
    }
  }
  return free;
}

// The family's vector count: twice its highest meiosis bit.
uint64_t vectors(Chainnode* head) {
  uint32_t bits = 0;
  for (Chainnode* x = head; x; x = x->next) bits |= x->person->patbit | x->person->matbit;
  uint64_t n = 1;
  while (n <= bits) n <<= 1;
  return n;
}

}  // namespace

Scoreperson::Scoreperson(Person* p, Scoreperson* head) : Pairwiseperson<Founderallele>(p, head) {
  if (p->mother) return;
  double c = p->dstat == dsaffected ? 1.0 : 0.0;
  patallele->count = c;
  matallele->count = (xlinkedrun() && p->sex == 0) ? 0.0 : c;
}

void Scoreperson::resetdstat() {
  for (Chainnode* x = this; x && !x->person->mother; x = x->next) {
    double c = x->person->dstat == dsaffected ? 1.0 : 0.0;
    x->patallele->count = c;
    x->matallele->count = c;
  }
}

void Scoreperson::calcsall(Scoreperson* x, uint32_t a, double w, double* out) {
  const uint32_t free = unaffectedmeioses(x);
  const uint64_t n = vectors(x);
  Allscoreway way = Allscoreway::walk;
  if (a == 0 && w == 1.0) way = allscorestates(x, xlinkedrun(), free, out, n);
  // A run checks every family first (checksall); this is a path the check's
  // samples missed.
  if (way == Allscoreway::toolarge)
    fatal("The \"all\" score of the family of person " + x->person->id +
          " needs more memory than it may take (too many count states after one person)");
  if (way == Allscoreway::walk) {
    Allkernel k{xlinkedrun(), free};
    walk<Allkernel>(x, a, w, out, k);
  }
  expandiv(out, free, n);
}

double Scoreperson::sallsteps(Scoreperson* x, bool* feasible) {
  double steps = 0.0;
  *feasible = allscoreplan(x, xlinkedrun(), unaffectedmeioses(x), vectors(x), &steps) != Allscoreway::toolarge;
  return steps;
}

void Scoreperson::calcsallwalk(Scoreperson* x, uint32_t a, double w, double* out) {
  Allkernel k{xlinkedrun(), unaffectedmeioses(x)};
  walk<Allkernel>(x, a, w, out, k);
  expandiv(out, k.free, vectors(x));
}

void Scoreperson::calcsrobdom(Scoreperson* x, uint32_t a, double w, double* out) {
  Robdomkernel k{xlinkedrun(), unaffectedmeioses(x)};
  walk<Robdomkernel>(x, a, w, out, k);
  expandiv(out, k.free, vectors(x));
}

void Scoreperson::calcsmnallele(Scoreperson* x, uint32_t a, double w, double* out) {
  Mnallelekernel k{xlinkedrun(), unaffectedmeioses(x)};
  walk<Mnallelekernel>(x, a, w, out, k);
  expandiv(out, k.free, vectors(x));
}

void Scoreperson::calcspairs(Scoreperson* x, uint32_t a, double w, double* out, bool homoz) {
  Pairskernel k{xlinkedrun(), homoz, unaffectedmeioses(x)};
  walk<Pairskernel>(x, a, w, out, k);
  expandiv(out, k.free, vectors(x));
}

void Scoreperson::calcspairs_ps(Scoreperson* x, uint32_t a, double w, double* out, double maternal,
                                double mixed, double paternal) {
  Pskernel k{false, unaffectedmeioses(x), maternal, mixed, paternal};
  walk<Pskernel>(x, a, w, out, k);
  expandiv(out, k.free, vectors(x));
}
