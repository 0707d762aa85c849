#include "engine/allscore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace {

typedef Pairwiseperson<Founderallele> Chainnode;

// Below 2^53 every integer is a double, so sums of integers are exact in
// any order and the result equals the walk's to the bit.
const double kexact = 9007199254740992.0;
// Entries one table may hold before the walk takes over (32 MB at 4 words).
const size_t kmaxentries = size_t(1) << 20;
// Pick counts are bytes.
const double kmaxcount = 255.0;
// Future bits at the cut: below it the future of each state is kept as a
// table over those bits, so every state reached again costs one pass over
// that table instead of a walk over the persons below. At most kcutbits,
// and few enough that the room holds the futures of kcutstates states.
const int kcutbits = 10;
const size_t kcutstates = 256;
// Doubles the futures of the cut may hold at least (64 kB, the only
// memory they add). They go into the part of the output that the meioses
// leading to no affected person leave unused until the end, when that is
// larger.
const size_t kminfutures = size_t(1) << 13;

// A person that is affected or has an affected descendant, in walk order.
struct Member {
  int father = -1;  // positions of the parents, -1 for a founder
  int mother = -1;
  int allele = -1;  // a founder's paternal allele; the maternal one is allele + 1
  uint32_t patbit = 0;
  uint32_t matbit = 0;
  uint32_t patfuture = 0;  // the same meioses numbered among those below the cut
  uint32_t matfuture = 0;
  bool affected = false;
  bool xmale = false;
};

inline uint64_t bit(int allele) { return uint64_t(1) << allele; }

// Pick counts of the founder alleles (one byte each, 8 per word) and the
// summed weight of the picks that led to them.
template <int NW>
struct Entry {
  uint8_t c[8 * NW];
  double w;
};

template <int NW>
inline uint64_t hashof(const Entry<NW>& e) {
  uint64_t h = 0;
  for (int i = 0; i < NW; i++) {
    uint64_t x;
    std::memcpy(&x, e.c + 8 * i, 8);
    h = (h ^ x) * 0x9E3779B97F4A7C15ull;
  }
  return h ^ (h >> 31);
}

// The count states after one person: entries with equal counts are merged
// through an open-addressing index whose slots are valid only when stamped
// with the current round, so starting a round clears nothing.
template <int NW>
class Table {
 public:
  std::vector<Entry<NW>> e;

  void start(size_t most) {
    e.clear();
    size_t cap = 16;
    while (cap < 2 * most) cap <<= 1;
    if (cap > slot.size()) {
      slot.assign(cap, 0);
      stamp.assign(cap, 0);
      now = 0;
    }
    mask = cap - 1;
    if (++now == 0) {
      std::fill(stamp.begin(), stamp.end(), 0);
      now = 1;
    }
  }

  void add(const Entry<NW>& x) {
    size_t h = hashof(x) & mask;
    while (stamp[h] == now) {
      Entry<NW>& y = e[slot[h]];
      if (std::memcmp(y.c, x.c, sizeof x.c) == 0) {
        y.w += x.w;
        return;
      }
      h = (h + 1) & mask;
    }
    stamp[h] = now;
    slot[h] = static_cast<uint32_t>(e.size());
    e.push_back(x);
  }

 private:
  std::vector<uint32_t> slot;
  std::vector<uint32_t> stamp;
  uint32_t now = 0;
  size_t mask = 0;
};

template <int NW>
class Allstates {
 public:
  // With future, the walk uses the future bits of the members.
  Allstates(const std::vector<Member>& members, const std::vector<std::vector<int>>& frontier, double* out,
            bool future)
      : members(members), frontier(frontier), out(out), future(future), pat(members.size()),
        mat(members.size()), tables(members.size()) {}

  // The work of a walk from start, estimated from a few paths of fixed
  // pseudo-random meioses: the states met after each member on a path,
  // times the number of outcomes of the members up to it.
  double estimate(const Entry<NW>& start) {
    probing = true;
    outcomes.assign(1, 1.0);
    for (const Member& m : members)
      outcomes.push_back(outcomes.back() * (uint64_t(1) << __builtin_popcount(m.patbit | m.matbit)));
    for (path = 0; path < 4 && !overflow; path++) run(0, start, 0);
    return overflow ? HUGE_VAL : work;
  }

  // From member k on, from the one state start, with live the alleles
  // that may have a nonzero count in it. False when a table outgrew its
  // limit; out is then partly written.
  bool run(size_t k, const Entry<NW>& start, uint64_t live) {
    Table<NW> root;
    root.start(1);
    root.add(start);
    visit(k, root, live, 0);
    return !overflow;
  }

  // Below member cut (at least 1), the future of a state depends only on
  // which founder alleles the persons above with children below carry, up
  // to their names, and on the counts of those alleles: such states share
  // one table of futures, over the future bits, computed by below.
  // realbit[f] is the vector bit of future bit f; canonical lists the
  // alleles of the founders above the cut, names for the live alleles.
  // The futures go into store[0..capacity).
  void cutat(size_t at, Allstates* walkbelow, const std::vector<uint32_t>& realbit,
             const std::vector<int>& canonical, double* store, size_t capacity) {
    cut = at;
    below = walkbelow;
    realfuture.assign(size_t(1) << realbit.size(), 0);
    for (size_t f = 1; f < realfuture.size(); f++)
      realfuture[f] = realfuture[f & (f - 1)] | realbit[__builtin_ctzll(f)];
    names = canonical;
    futures = store;
    room = capacity;
  }

 private:
  const std::vector<Member>& members;
  // Positions up to k whose founder alleles persons after k still receive.
  const std::vector<std::vector<int>>& frontier;
  double* out;
  const bool future;
  std::vector<uint8_t> pat;  // founder allele each member received, per side
  std::vector<uint8_t> mat;
  bool probing = false;
  std::vector<double> outcomes;  // per member: outcomes of the members before it
  double work = 0.0;
  uint32_t path = 0;
  std::vector<Table<NW>> tables;  // the states after each member
  bool overflow = false;
  size_t cut = SIZE_MAX;
  Allstates* below = nullptr;
  std::vector<uint32_t> realfuture;  // vector bits of each future index
  std::vector<int> names;
  std::unordered_map<std::string, size_t> known;  // state -> offset of its futures
  double* futures = nullptr;
  size_t used = 0;
  size_t room = 0;
  Table<NW> rest;  // states whose futures found no room

  // Adds the futures of every state of parent (the states after member
  // cut - 1, reached with the vector bits a).
  void join(const Table<NW>& parent, uint32_t a) {
    int8_t label[64];
    std::memset(label, -1, sizeof label);
    int live[64], n = 0;
    std::string key;
    for (int j : frontier[cut - 1]) {
      for (int s : {pat[j], mat[j]}) {
        if (label[s] < 0) {
          label[s] = static_cast<int8_t>(n);
          live[n++] = s;
        }
        key.push_back(static_cast<char>(label[s]));
      }
    }
    uint64_t renamed = 0;
    for (int i = 0; i < n; i++) renamed |= bit(names[i]);
    for (int j : frontier[cut - 1]) {
      below->pat[j] = static_cast<uint8_t>(names[label[pat[j]]]);
      below->mat[j] = static_cast<uint8_t>(names[label[mat[j]]]);
    }
    const size_t head = key.size(), nf = realfuture.size();
    key.resize(head + n);
    rest.start(parent.e.size());
    for (const Entry<NW>& e : parent.e) {
      for (int i = 0; i < n; i++) key[head + i] = static_cast<char>(e.c[live[i]]);
      auto found = known.find(key);
      const double* g;
      if (found != known.end()) {
        g = futures + found->second;
      } else if (used + nf <= room) {
        Entry<NW> start{};
        for (int i = 0; i < n; i++) start.c[names[i]] = e.c[live[i]];
        start.w = 1.0;
        std::fill(futures + used, futures + used + nf, 0.0);
        below->out = futures + used;
        if (!below->run(cut, start, renamed)) {
          overflow = true;
          return;
        }
        known.emplace(key, used);
        g = futures + used;
        used += nf;
      } else {
        rest.add(e);
        continue;
      }
      const double w = e.w;
      for (size_t f = 0; f < nf; f++) out[a | realfuture[f]] += w * g[f];
    }
    // Without room, the remaining states go on as if there were no cut.
    if (rest.e.empty()) return;
    const size_t at = cut;
    cut = SIZE_MAX;
    visit(at, rest, carried(at), a);
    cut = at;
  }

  // Alleles that may have a nonzero count in the states after member k - 1.
  uint64_t carried(size_t k) const {
    uint64_t live = 0;
    for (size_t j = 0; j < k; j++) live |= bit(pat[j]) | bit(mat[j]);
    return live;
  }

  // Every outcome of member k's meioses, in the walk's order; live holds
  // the alleles that may have a nonzero count in parent.
  void visit(size_t k, const Table<NW>& parent, uint64_t live, uint32_t a) {
    if (k == cut) return join(parent, a);
    const Member& x = members[k];
    if (probing) {
      work += static_cast<double>(parent.e.size()) * outcomes[k + 1];
      if (k + 1 == members.size()) return;
      const uint32_t h = (static_cast<uint32_t>(k) * 2654435761u + path * 40503u) >> 13;
      const bool i = x.matbit && (h & 1), j = x.patbit && (h & 2);
      mat[k] = static_cast<uint8_t>(x.mother < 0 ? x.allele + 1 : (i ? mat[x.mother] : pat[x.mother]));
      pat[k] = static_cast<uint8_t>(x.father < 0 ? x.allele
                                    : x.xmale    ? mat[k]
                                                 : (j ? mat[x.father] : pat[x.father]));
      return step(k, parent, live, a);
    }
    if (k + 1 == members.size()) return finish(x, parent, a);
    const uint32_t pb = future ? x.patfuture : x.patbit, mb = future ? x.matfuture : x.matbit;
    for (int i = 0;; i++) {
      mat[k] = static_cast<uint8_t>(x.mother < 0 ? x.allele + 1 : (i ? mat[x.mother] : pat[x.mother]));
      for (int j = 0;; j++) {
        pat[k] = static_cast<uint8_t>(x.father < 0 ? x.allele
                                      : x.xmale    ? mat[k]
                                                   : (j ? mat[x.father] : pat[x.father]));
        step(k, parent, live, a | (i ? mb : 0) | (j ? pb : 0));
        if (overflow || j || !pb) break;
      }
      if (overflow || i || !mb) break;
    }
  }

  void step(size_t k, const Table<NW>& parent, uint64_t live, uint32_t a) {
    const Member& x = members[k];
    const int p = pat[k], m = mat[k];
    uint64_t after = 0;
    for (int j : frontier[k]) after |= bit(pat[j]) | bit(mat[j]);
    if (x.affected) live |= bit(p) | (x.xmale ? 0 : bit(m));
    // Alleles nobody to come receives: their factors are final, so their
    // counts are forgotten and the states that differ only there merge.
    const uint64_t dead = live & ~after;
    if (!x.affected && !dead) return visit(k + 1, parent, after, a);
    Table<NW>& t = tables[k];
    t.start(parent.e.size() * (x.affected && !x.xmale ? 2 : 1));
    for (const Entry<NW>& e : parent.e) {
      if (!x.affected) {
        add(t, e, dead);
        continue;
      }
      // One pick multiplies the weight by the allele's new count, so the
      // weight holds the product of (picks)! of every allele.
      Entry<NW> y = e;
      y.w = e.w * ++y.c[p];
      add(t, y, dead);
      if (x.xmale) continue;
      y = e;
      y.w = e.w * ++y.c[m];
      add(t, y, dead);
    }
    if (t.e.size() > kmaxentries) {
      overflow = true;
      return;
    }
    visit(k + 1, t, after, a);
  }

  static void add(Table<NW>& t, Entry<NW> y, uint64_t dead) {
    for (; dead; dead &= dead - 1) y.c[__builtin_ctzll(dead)] = 0;
    t.add(y);
  }

  // The last member: its picks in closed form, for all its outcomes in one
  // pass over the states.
  void finish(const Member& x, const Table<NW>& parent, uint32_t a) {
    int n = 0, ps[4], ms[4];
    uint32_t as[4];
    const uint32_t pb = future ? x.patfuture : x.patbit, mb = future ? x.matfuture : x.matbit;
    for (int i = 0;; i++) {
      int m = x.mother < 0 ? x.allele + 1 : (i ? mat[x.mother] : pat[x.mother]);
      for (int j = 0;; j++) {
        ps[n] = x.father < 0 ? x.allele : x.xmale ? m : (j ? mat[x.father] : pat[x.father]);
        ms[n] = m;
        as[n++] = a | (i ? mb : 0) | (j ? pb : 0);
        if (j || !pb) break;
      }
      if (i || !mb) break;
    }
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    for (const Entry<NW>& e : parent.e) {
      for (int q = 0; q < n; q++) {
        if (!x.affected) {
          s[q] += e.w;
        } else {
          s[q] += e.w * (e.c[ps[q]] + 1.0);
          if (!x.xmale) s[q] += e.w * (e.c[ms[q]] + 1.0);
        }
      }
    }
    for (int q = 0; q < n; q++) out[as[q]] += s[q];
  }
};

template <int NW>
bool runstates(const std::vector<Member>& members, const std::vector<std::vector<int>>& frontier,
               const uint8_t* counts, int alleles, size_t cut, const std::vector<uint32_t>& realbit,
               const std::vector<int>& canonical, double* out, double* spare, size_t nspare) {
  Allstates<NW> s(members, frontier, out, false);
  Allstates<NW> below(members, frontier, nullptr, true);
  std::vector<double> own;
  if (cut < members.size()) {
    if (nspare < kminfutures) {
      own.resize(kminfutures);
      spare = own.data();
      nspare = own.size();
    }
    s.cutat(cut, &below, realbit, canonical, spare, nspare);
  }
  Entry<NW> start{};
  std::memcpy(start.c, counts, alleles);
  start.w = 1.0;
  return s.run(0, start, 0);
}

// The members in an order that keeps few persons with children still to
// come, so that few founder alleles are live at a time: step by step the
// person, among those whose parents are done, that closes the most parents
// (is their last child to come) and opens none (has no children); founders
// come only when nothing better is left. Parents stay before children.
// Per member k, the members up to k with children after k: their founder
// alleles are the live ones.
std::vector<std::vector<int>> frontiers(const std::vector<Member>& members) {
  std::vector<int> lastchild(members.size(), -1);
  for (size_t k = 0; k < members.size(); k++) {
    if (members[k].father >= 0) lastchild[members[k].father] = static_cast<int>(k);
    if (members[k].mother >= 0) lastchild[members[k].mother] = static_cast<int>(k);
  }
  std::vector<std::vector<int>> frontier(members.size());
  for (size_t k = 0; k < members.size(); k++)
    for (size_t j = 0; j <= k; j++)
      if (lastchild[j] > static_cast<int>(k)) frontier[k].push_back(static_cast<int>(j));
  return frontier;
}

template <int NW>
double estimatewith(const std::vector<Member>& members, const uint8_t* counts, int alleles) {
  std::vector<std::vector<int>> frontier = frontiers(members);
  Allstates<NW> s(members, frontier, nullptr, false);
  Entry<NW> start{};
  std::memcpy(start.c, counts, alleles);
  start.w = 1.0;
  return s.estimate(start);
}

// f(std::integral_constant<int, NW>()) with NW the words that hold the
// counts of so many alleles.
template <class F>
auto bywords(int alleles, F f) {
  switch ((alleles + 7) / 8) {
    case 0:
    case 1: return f(std::integral_constant<int, 1>());
    case 2: return f(std::integral_constant<int, 2>());
    case 3: return f(std::integral_constant<int, 3>());
    case 4: return f(std::integral_constant<int, 4>());
    case 5: return f(std::integral_constant<int, 5>());
    case 6: return f(std::integral_constant<int, 6>());
    case 7: return f(std::integral_constant<int, 7>());
    default: return f(std::integral_constant<int, 8>());
  }
}

double estimate(const std::vector<Member>& members, const uint8_t* counts, int alleles) {
  return bywords(alleles, [&](auto nw) { return estimatewith<decltype(nw)::value>(members, counts, alleles); });
}

// Whether founder f has a child whose other parent is done.
bool enables(const std::vector<Member>& members, const std::vector<bool>& done, size_t f) {
  for (const Member& m : members) {
    if (m.father == static_cast<int>(f) && m.mother >= 0 && done[m.mother]) return true;
    if (m.mother == static_cast<int>(f) && m.father >= 0 && done[m.father]) return true;
  }
  return false;
}

std::vector<Member> inorder(const std::vector<Member>& members) {
  const size_t n = members.size();
  std::vector<int> left(n, 0);  // children still to come
  for (const Member& m : members) {
    if (m.father >= 0) left[m.father]++;
    if (m.mother >= 0) left[m.mother]++;
  }
  std::vector<bool> has(n);
  for (size_t k = 0; k < n; k++) has[k] = left[k] > 0;
  std::vector<bool> done(n, false);
  std::vector<int> position(n, -1);
  std::vector<Member> order;
  for (size_t step = 0; step < n; step++) {
    int best = -1, bestgain = 0;
    for (size_t k = 0; k < n; k++) {
      const Member& m = members[k];
      if (done[k] || (m.father >= 0 && !done[m.father]) || (m.mother >= 0 && !done[m.mother])) continue;
      int gain = (has[k] ? 1 : 0) - (m.father >= 0 && left[m.father] == 1) - (m.mother >= 0 && left[m.mother] == 1);
      if (m.father < 0 && !enables(members, done, k)) gain++;
      if (best < 0 || gain < bestgain) {
        best = static_cast<int>(k);
        bestgain = gain;
      }
    }
    Member m = members[best];
    done[best] = true;
    if (m.father >= 0) {
      left[m.father]--;
      m.father = position[m.father];
    }
    if (m.mother >= 0) {
      left[m.mother]--;
      m.mother = position[m.mother];
    }
    position[best] = static_cast<int>(order.size());
    order.push_back(m);
  }
  return order;
}

}  // namespace

bool allscorestates(Chainnode* head, bool xlinked, uint32_t free, double* out, uint64_t n) {
  std::vector<Chainnode*> nodes;
  for (Chainnode* x = head; x; x = x->next) nodes.push_back(x);
  // The persons that are affected or lead to one; a person's parents come
  // before it, so one backward pass finds them all.
  std::vector<bool> relevant(nodes.size(), false);
  std::unordered_map<const Chainnode*, int> index;
  for (size_t i = 0; i < nodes.size(); i++) index[nodes[i]] = static_cast<int>(i);
  for (size_t i = nodes.size(); i-- > 0;) {
    Chainnode* x = nodes[i];
    if (!relevant[i] && x->person->dstat != dsaffected) continue;
    relevant[i] = true;
    if (x->father) relevant[index.at(x->father)] = true;
    if (x->mother) relevant[index.at(x->mother)] = true;
  }
  std::vector<Member> members;
  std::vector<int> position(nodes.size(), -1);
  std::vector<uint8_t> counts;
  int affected = 0;
  uint32_t used = 0;
  for (size_t i = 0; i < nodes.size(); i++) {
    if (!relevant[i]) continue;
    Chainnode* x = nodes[i];
    if (!x->father != !x->mother) return false;
    Member m;
    m.affected = x->person->dstat == dsaffected;
    m.xmale = xlinked && x->person->sex == 0;
    m.patbit = x->person->patbit & ~free;
    m.matbit = x->person->matbit & ~free;
    if ((m.patbit & m.matbit) || ((m.patbit | m.matbit) & used)) return false;
    used |= m.patbit | m.matbit;
    if (x->father) m.father = position[index.at(x->father)];
    if (x->mother) m.mother = position[index.at(x->mother)];
    if ((x->father && m.father < 0) || (x->mother && m.mother < 0)) return false;
    if (!x->mother) {
      m.allele = static_cast<int>(counts.size());
      for (double c : {x->patallele->count, x->matallele->count}) {
        if (!(c >= 0.0 && c <= kmaxcount && c == static_cast<int>(c))) return false;
        counts.push_back(static_cast<uint8_t>(c));
      }
    }
    affected += m.affected;
    position[i] = static_cast<int>(members.size());
    members.push_back(m);
  }
  if (counts.size() > 64) return false;
  for (uint8_t c : counts)
    if (c + affected > kmaxcount) return false;
  if (members.empty()) {
    out[0] += 1.0;
    return true;
  }
  // Neither the family's order nor the greedy one wins everywhere (a long
  // line may do better in the family's, a broad pedigree in the greedy):
  // each is tried on a few paths, and the greedy one kept unless clearly
  // worse, as the estimate leaves the cut out.
  const int alleles = static_cast<int>(counts.size());
  std::vector<Member> greedy = inorder(members);
  if (estimate(members, counts.data(), alleles) >= 0.9 * estimate(greedy, counts.data(), alleles)) members = greedy;
  // The states write the vectors with the meioses numbered densely, in
  // the order of their bits, at the start of out; the rest of out is room
  // for the futures.
  std::vector<uint32_t> vectorbit;
  for (uint32_t b = 1; b && b <= used; b <<= 1)
    if (used & b) vectorbit.push_back(b);
  for (Member& m : members)
    for (uint32_t* b : {&m.patbit, &m.matbit})
      if (*b) *b = uint32_t(1) << __builtin_popcount(used & (*b - 1));
  const uint64_t dense = uint64_t(1) << vectorbit.size();
  if (dense > n) return false;
  // The cut: the first member from which on at most so many bits are
  // left, when there are more in all.
  const size_t room = std::max(kminfutures, static_cast<size_t>(n - dense));
  int cutbits = 0;
  while (cutbits < kcutbits && (kcutstates << (cutbits + 1)) <= room) cutbits++;
  size_t cut = members.size();
  std::vector<uint32_t> realbit;
  for (size_t k = members.size(); k-- > 1;) {
    int more = __builtin_popcount(members[k].patbit) + __builtin_popcount(members[k].matbit);
    if (static_cast<int>(realbit.size()) + more > cutbits) break;
    cut = k;
    Member& m = members[k];
    if (m.patbit) {
      m.patfuture = uint32_t(1) << realbit.size();
      realbit.push_back(m.patbit);
    }
    if (m.matbit) {
      m.matfuture = uint32_t(1) << realbit.size();
      realbit.push_back(m.matbit);
    }
  }
  if (static_cast<int>(vectorbit.size()) <= cutbits + 2) cut = members.size();
  std::vector<int> canonical;
  for (size_t k = 0; k < cut; k++)
    if (members[k].father < 0) {
      canonical.push_back(members[k].allele);
      canonical.push_back(members[k].allele + 1);
    }
  const std::vector<std::vector<int>> frontier = frontiers(members);
  bool done = bywords(alleles, [&](auto nw) {
    return runstates<decltype(nw)::value>(members, frontier, counts.data(), alleles, cut, realbit, canonical, out,
                                          out + dense, n - dense);
  });
  // A sum that reached 2^53 may have been rounded; rounding keeps it at or
  // above 2^53, so a table entirely below it was exact throughout.
  for (uint64_t i = 0; done && i < dense; i++)
    if (!(out[i] < kexact)) done = false;
  if (!done) {
    std::fill(out, out + n, 0.0);
    return false;
  }
  // Each dense index to its vector, from the top: a vector index is never
  // below its dense index, so no value is overwritten before it moves.
  for (uint64_t i = dense; i-- > 1;) {
    uint64_t v = 0;
    for (uint64_t b = i; b; b &= b - 1) v |= vectorbit[__builtin_ctzll(b)];
    if (v != i) out[v] = out[i];
  }
  for (uint64_t i = 0; i < n; i++)
    if (i & ~static_cast<uint64_t>(used)) out[i] = 0.0;
  return true;
}
