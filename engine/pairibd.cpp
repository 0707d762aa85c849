#include "engine/pairibd.h"

#include <algorithm>

#include "options/options.h"

namespace {

void allocrecord(Indexfounderallele* r, unsigned long n) {
  if (n == 0) return;
  r->persons = new unsigned long[n];
  r->twice = new int[n];
  r->count = 0;
}

void freerecord(Indexfounderallele* r) {
  delete[] r->persons;
  delete[] r->twice;
  r->persons = nullptr;
  r->twice = nullptr;
}

void push(Indexfounderallele* r, unsigned long number, int twice) {
  r->persons[r->count] = number;
  r->twice[r->count] = twice;
  r->count++;
}

}  // namespace

IBDperson::IBDperson(Person* p, IBDperson* head, unsigned long n, unsigned long& counter, bool tracked,
                     bool sel)
    : Pairwiseperson<Indexfounderallele>(p, head),
      informative(tracked),
      number(static_cast<unsigned long>(-1)),
      size(n),
      selected(sel && tracked),
      xmale(options && options->sexlinked && p->sex != 1) {
  if (!p->mother) {
    // A carrier list holds at most every other person once.
    allocrecord(patallele, size);
    allocrecord(matallele, size);
  }
  if (informative) {
    number = counter++;
    ibd1.assign(size, 0.0);
    ibd2.assign(size, 0.0);
  }
}

IBDperson::~IBDperson() {
  if (!mother) {
    freerecord(patallele);
    freerecord(matallele);
  }
}

void IBDperson::reset() {
  for (IBDperson* x = this; x; x = x->nextperson()) {
    std::fill(x->ibd1.begin(), x->ibd1.end(), 0.0);
    std::fill(x->ibd2.begin(), x->ibd2.end(), 0.0);
  }
}

// An X-linked male holds his one allele on both sides but never shares two
// alleles with anybody: he is listed as holding it once.
void IBDperson::addcarriers() {
  const bool same = patallele == matallele;
  push(patallele, number, same && !xmale ? 1 : 0);
  if (!xmale && !same) push(matallele, number, 0);
}

void IBDperson::removecarriers() {
  patallele->count--;
  if (!xmale && patallele != matallele) matallele->count--;
}

// The earlier carriers only: this node's own entries are off the lists.
void IBDperson::updateibd(double h) {
  double* const s1 = ibd1.data();
  double* const s2 = ibd2.data();
  if (xmale) {
    const Indexfounderallele* m = matallele;
    for (unsigned long k = 0; k < m->count; k++) s1[m->persons[k]] += h;
    return;
  }
  const Indexfounderallele* a = patallele;
  const Indexfounderallele* b = matallele;
  if (a == b) {
    for (unsigned long k = 0; k < a->count; k++) (a->twice[k] ? s2 : s1)[a->persons[k]] += h;
    return;
  }
  // Both lists ascend: the walk appends carriers in person-list order.
  unsigned long i = 0, j = 0;
  while (i < a->count && j < b->count) {
    const unsigned long x = a->persons[i], y = b->persons[j];
    if (x == y) {
      s2[x] += h;
      i++;
      j++;
    } else if (x < y) {
      s1[x] += h;
      i++;
    } else {
      s1[y] += h;
      j++;
    }
  }
  for (; i < a->count; i++) s1[a->persons[i]] += h;
  for (; j < b->count; j++) s1[b->persons[j]] += h;
}

double IBDperson::calcpairibd(uint32_t index, const double* dist) {
  const uint32_t pb = person->patbit;
  const uint32_t mb = person->matbit;
  IBDperson* const f = static_cast<IBDperson*>(father);
  IBDperson* const m = static_cast<IBDperson*>(mother);
  IBDperson* const n = nextperson();
  double total = 0.0;
  for (int i = 0;; i++) {
    if (m) matallele = i ? m->matallele : m->patallele;
    for (int j = 0;; j++) {
      if (f) patallele = xmale ? matallele : (j ? f->matallele : f->patallele);
      double h;
      if (!n) {
        h = dist ? dist[index] : 1.0;
      } else if (informative) {
        addcarriers();
        h = n->calcpairibd(index, dist);
        removecarriers();
      } else {
        h = n->calcpairibd(index, dist);
      }
      if (informative && h > 0.0) updateibd(h);
      total += h;
      if (j || !pb) break;
      index += pb;
    }
    index &= ~pb;
    if (i || !mb) break;
    index += mb;
  }
  return total;
}

void IBDperson::correctfoundercouple(unsigned long husband, unsigned long wife) {
  if (!informative || !mother) return;
  double m1 = (ibd1[husband] + ibd1[wife]) / 2.0;
  double m2 = (ibd2[husband] + ibd2[wife]) / 2.0;
  ibd1[husband] = ibd1[wife] = m1;
  ibd2[husband] = ibd2[wife] = m2;
}
