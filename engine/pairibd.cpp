/*
 * IBDperson nodes form a chain, and calcpairibd recurses along it, choosing for each person which
 * allele of each parent they hold, with the chosen bits added into index. Founder alleles are
 * Carrierset bitsets over the numbers of the tracked persons. A tracked person adds itself as a
 * carrier before descending and removes itself afterwards. On the way back, updateibd adds the
 * weight of the vectors below into ibd1 or ibd2 for every earlier carrier sharing one or two
 * alleles with it. correctfoundercouple averages the husband and wife columns.
 */
#include "engine/pairibd.h"

#include <algorithm>

#include "options/options.h"

IBDperson::IBDperson(Person* p, IBDperson* head, unsigned long n, unsigned long& counter, bool tracked,
                     bool sel)
    : Pairwiseperson<Carrierset>(p, head),
      informative(tracked),
      number(static_cast<unsigned long>(-1)),
      size(n),
      selected(sel && tracked),
      xmale(options && options->sexlinked && p->sex != 1) {
  if (!p->mother) {
    // One bit per person; for example, size 70 needs 2 words.
    const unsigned long words = (size + 63) / 64;
    for (Carrierset* r : {patallele, matallele}) {
      r->carriers.assign(words, 0);
      r->twice.assign(words, 0);
    }
  }
  if (informative) {
    // Tracked persons are numbered in chain order, and ibd1 and ibd2 are indexed by the other
    // person's number.
    number = counter++;
    ibd1.assign(size, 0.0);
    ibd2.assign(size, 0.0);
  }
}

void IBDperson::reset() {
  for (IBDperson* x = this; x; x = x->nextperson()) {
    std::fill(x->ibd1.begin(), x->ibd1.end(), 0.0);
    std::fill(x->ibd2.begin(), x->ibd2.end(), 0.0);
  }
}

// An X-linked male holds his one allele on both sides but never shares two
// alleles with anybody: he is not marked as holding it twice.
void IBDperson::addcarriers() {
  const unsigned long w = number / 64;
  const uint64_t bit = uint64_t(1) << (number % 64);
  patallele->carriers[w] |= bit;
  if (patallele == matallele) {
    // Both sides carry the same founder allele, so non-male carriers of it are marked as holding
    // it twice.
    if (!xmale) patallele->twice[w] |= bit;
  } else if (!xmale) {
    matallele->carriers[w] |= bit;
  }
}

void IBDperson::removecarriers() {
  const unsigned long w = number / 64;
  const uint64_t bit = ~(uint64_t(1) << (number % 64));
  patallele->carriers[w] &= bit;
  patallele->twice[w] &= bit;
  matallele->carriers[w] &= bit;
}

namespace {

// s[64 w + k] += h for every bit k of word x.
inline void addbits(uint64_t x, unsigned long w, double* s, double h) {
  while (x) {
    s[64 * w + static_cast<unsigned long>(__builtin_ctzll(x))] += h;
    x &= x - 1;
  }
}

}  // namespace

// The earlier carriers only: this node's own bits are cleared.
void IBDperson::updateibd(double h) {
  double* const s1 = ibd1.data();
  double* const s2 = ibd2.data();
  const unsigned long words = patallele->carriers.size();
  const uint64_t* const a = patallele->carriers.data();
  const uint64_t* const b = matallele->carriers.data();
  if (xmale) {
    // An X-linked male shares at most his maternal allele, so each of its carriers adds to ibd1.
    for (unsigned long w = 0; w < words; w++) addbits(b[w], w, s1, h);
  } else if (a == b) {
    const uint64_t* const t = patallele->twice.data();
    for (unsigned long w = 0; w < words; w++) {
      // A carrier marked twice shares both alleles; the other carriers share one.
      addbits(a[w] & t[w], w, s2, h);
      addbits(a[w] & ~t[w], w, s1, h);
    }
  } else {
    for (unsigned long w = 0; w < words; w++) {
      addbits(a[w] & b[w], w, s2, h);
      // Carriers of both distinct alleles share two; carriers of exactly one share one.
      addbits(a[w] ^ b[w], w, s1, h);
    }
  }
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
      // Vectors with zero weight are skipped.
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
  // Non-tracked persons and founders are left unchanged; otherwise the two columns end up equal,
  // each holding their mean.
  if (!informative || !mother) return;
  double m1 = (ibd1[husband] + ibd1[wife]) / 2.0;
  double m2 = (ibd2[husband] + ibd2[wife]) / 2.0;
  ibd1[husband] = ibd1[wife] = m1;
  ibd2[husband] = ibd2[wife] = m2;
}
