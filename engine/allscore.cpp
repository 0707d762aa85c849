#include "engine/allscore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

// About half an hour of the walk or of the states (5 to 7 ns a step on a
// current machine): beyond it a run cannot be told from one that never ends.
const double kallscoresteps = 274877906944.0;  // 2^38

namespace {

typedef Pairwiseperson<Founderallele> Chainnode;
__extension__ typedef unsigned __int128 Exact;

// Entries one table may hold (64 MB at one word of counts), and a table of
// the sample paths that decide the plan: the margin covers the paths the
// sample did not take.
const size_t kmaxentries = size_t(1) << 21;
const size_t kplanentries = size_t(1) << 18;
// Pick counts are bytes.
const int kmaxcount = 255;
// Founder alleles a state may count at once (masks are 64 bits): a founder
// takes two slots that no live allele holds, and an allele gives its slot
// back when nobody to come receives it.
const int kmaxslots = 64;
// Below 2^53 every integer is a double, so sums in doubles are exact; below
// 2^127 every sum fits the 128-bit integers.
const double kdoublebits = 53.0;
const double kexactbits = 127.0;
// Future bits at the cut: below it the future of each state is kept as a
// table over those bits, so every state reached again costs one pass over
// that table instead of a walk over the persons below. At most kcutbits,
// and few enough that the room holds the futures of kcutstates states.
const int kcutbits = 10;
const size_t kcutstates = 256;
// Sums the futures of the cut may hold at least (128 kB at 16 bytes, the
// only memory they add). They go into the part of the output that the
// meioses leading to no affected person leave unused until the end, when
// that is larger.
const size_t kminfutures = size_t(1) << 13;

// A person that is affected or has an affected descendant, in walk order.
struct Member {
  int father = -1;  // positions of the parents, -1 for a founder
  int mother = -1;
  uint32_t patbit = 0;
  uint32_t matbit = 0;
  uint32_t patfuture = 0;  // the same meioses numbered among those below the cut
  uint32_t matfuture = 0;
  bool affected = false;
  bool xmale = false;

  bool operator==(const Member& o) const {
    return father == o.father && mother == o.mother && patbit == o.patbit && matbit == o.matbit &&
           patfuture == o.patfuture && matfuture == o.matfuture && affected == o.affected && xmale == o.xmale;
  }
};

inline uint64_t bit(int slot) { return uint64_t(1) << slot; }

inline double todouble(Exact x) { return static_cast<double>(x); }  // rounds to nearest
inline double todouble(double x) { return x; }

// Sums kept in raw bytes (the unused part of the output), so they are read
// and written by copy.
template <class W>
inline W load(const unsigned char* p, size_t i) {
  W x;
  std::memcpy(&x, p + i * sizeof(W), sizeof(W));
  return x;
}

template <class W>
inline void store(unsigned char* p, size_t i, W x) {
  std::memcpy(p + i * sizeof(W), &x, sizeof(W));
}

// Pick counts of the founder alleles by slot (one byte each, 8 per word)
// and the summed weight of the picks that led to them.
template <int NW, class W>
struct Entry {
  uint8_t c[8 * NW];
  W w;
};

template <int NW, class W>
inline uint64_t hashof(const Entry<NW, W>& e) {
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
template <int NW, class W>
class Table {
 public:
  std::vector<Entry<NW, W>> e;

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

  void add(const Entry<NW, W>& x) {
    size_t h = hashof(x) & mask;
    while (stamp[h] == now) {
      Entry<NW, W>& y = e[slot[h]];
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

template <int NW, class W>
class Allstates {
 public:
  Allstates(const std::vector<Member>& members, const std::vector<std::vector<int>>& frontier, double* out)
      : members(members), frontier(frontier), out(out), pat(members.size()), mat(members.size()),
        tables(members.size()) {}

  // The work of a walk from the start, estimated from a few paths of fixed
  // pseudo-random meioses: the states met after each member on a path,
  // times the number of outcomes of the members up to it. Tables are held
  // to kplanentries.
  double estimate() {
    probing = true;
    limit = kplanentries;
    outcomes.assign(1, 1.0);
    for (const Member& m : members)
      outcomes.push_back(outcomes.back() * (uint64_t(1) << __builtin_popcount(m.patbit | m.matbit)));
    Entry<NW, W> start{};
    start.w = 1;
    const uint32_t paths = 4;
    for (path = 0; path < paths && !overflow; path++) run(0, start, 0);
    return overflow ? HUGE_VAL : work / paths;
  }

  // From member k on, from the one state start, with live the slots that
  // may have a nonzero count in it or belong to a member with children to
  // come. False when a table outgrew its limit; the output is then partly
  // written.
  bool run(size_t k, const Entry<NW, W>& start, uint64_t live) {
    Table<NW, W> root;
    root.start(1);
    root.add(start);
    visit(k, root, live, 0);
    return !overflow;
  }

  // The walk adds its sums into these raw sums, indexed by the future bits,
  // instead of writing the output.
  void intofutures(unsigned char* sums) { sink = sums; }

  // Below member cut (at least 1), the future of a state depends only on
  // which founder alleles the persons above with children below carry, up
  // to their names, and on the counts of those alleles: such states share
  // one table of futures, over the future bits, computed by below (the
  // live alleles renamed to the slots 0, 1, ...). realbit[f] is the vector
  // bit of future bit f. The futures go into store, room sums of W.
  void cutat(size_t at, Allstates* walkbelow, const std::vector<uint32_t>& realbit, unsigned char* store,
             size_t capacity) {
    cut = at;
    below = walkbelow;
    realfuture.assign(size_t(1) << realbit.size(), 0);
    for (size_t f = 1; f < realfuture.size(); f++)
      realfuture[f] = realfuture[f & (f - 1)] | realbit[__builtin_ctzll(f)];
    futures = store;
    room = capacity;
  }

 private:
  const std::vector<Member>& members;
  // Positions up to k whose founder alleles persons after k still receive.
  const std::vector<std::vector<int>>& frontier;
  double* out;
  unsigned char* sink = nullptr;  // when set, sums go here by future bits
  std::vector<uint8_t> pat;       // slot of the founder allele each member received, per side
  std::vector<uint8_t> mat;
  bool probing = false;
  size_t limit = kmaxentries;
  std::vector<double> outcomes;  // per member: outcomes of the members before it
  double work = 0.0;
  uint32_t path = 0;
  std::vector<Table<NW, W>> tables;  // the states after each member
  bool overflow = false;
  size_t cut = SIZE_MAX;
  Allstates* below = nullptr;
  std::vector<uint32_t> realfuture;  // vector bits of each future index
  std::unordered_map<std::string, size_t> known;  // state -> offset of its futures
  unsigned char* futures = nullptr;
  size_t used = 0;
  size_t room = 0;
  Table<NW, W> rest;    // states whose futures found no room
  std::vector<W> sums;  // the futures of one path above the cut, summed

  // Adds the futures of every state of parent (the states after member
  // cut - 1, reached with the vector bits a), and writes the output of
  // that path.
  void join(const Table<NW, W>& parent, uint32_t a) {
    int8_t label[kmaxslots];
    std::memset(label, -1, sizeof label);
    int live[kmaxslots], n = 0;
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
    const uint64_t renamed = n == kmaxslots ? ~uint64_t(0) : bit(n) - 1;
    for (int j : frontier[cut - 1]) {
      below->pat[j] = static_cast<uint8_t>(label[pat[j]]);
      below->mat[j] = static_cast<uint8_t>(label[mat[j]]);
    }
    const size_t head = key.size(), nf = realfuture.size();
    key.resize(head + n);
    sums.assign(nf, W(0));
    rest.start(parent.e.size());
    for (const Entry<NW, W>& e : parent.e) {
      for (int i = 0; i < n; i++) key[head + i] = static_cast<char>(e.c[live[i]]);
      auto found = known.find(key);
      size_t at;
      if (found != known.end()) {
        at = found->second;
      } else if (used + nf <= room) {
        Entry<NW, W> start{};
        for (int i = 0; i < n; i++) start.c[i] = e.c[live[i]];
        start.w = 1;
        std::memset(futures + used * sizeof(W), 0, nf * sizeof(W));
        below->intofutures(futures + used * sizeof(W));
        if (!below->run(cut, start, renamed)) {
          overflow = true;
          return;
        }
        known.emplace(key, used);
        at = used;
        used += nf;
      } else {
        rest.add(e);
        continue;
      }
      const W w = e.w;
      const unsigned char* g = futures + at * sizeof(W);
      for (size_t f = 0; f < nf; f++) sums[f] += w * load<W>(g, f);
    }
    // Without room, the remaining states go on below the cut themselves,
    // into the same sums.
    if (!rest.e.empty()) {
      const size_t at = cut;
      cut = SIZE_MAX;
      sink = reinterpret_cast<unsigned char*>(sums.data());
      visit(at, rest, holding(at), 0);
      sink = nullptr;
      cut = at;
      if (overflow) return;
    }
    for (size_t f = 0; f < nf; f++) out[a | realfuture[f]] += todouble(sums[f]);
  }

  // Slots held by the members before k with children from k on: every
  // nonzero count of the states after member k - 1 is among them.
  uint64_t holding(size_t k) const {
    uint64_t live = 0;
    for (int j : frontier[k - 1]) live |= bit(pat[j]) | bit(mat[j]);
    return live;
  }

  // The founder alleles member k receives with maternal outcome i and
  // paternal outcome j. A founder takes the two lowest slots outside live.
  void receive(size_t k, bool i, bool j, uint64_t live) {
    const Member& x = members[k];
    if (x.mother < 0) {
      uint64_t vacant = ~live;
      pat[k] = static_cast<uint8_t>(__builtin_ctzll(vacant));
      vacant &= vacant - 1;
      mat[k] = static_cast<uint8_t>(__builtin_ctzll(vacant));
      return;
    }
    mat[k] = i ? mat[x.mother] : pat[x.mother];
    pat[k] = x.xmale ? mat[k] : (j ? mat[x.father] : pat[x.father]);
  }

  // Every outcome of member k's meioses, in the walk's order; live holds
  // the slots that may have a nonzero count in parent or belong to a
  // member with children to come.
  void visit(size_t k, const Table<NW, W>& parent, uint64_t live, uint32_t a) {
    if (k == cut) return join(parent, a);
    const Member& x = members[k];
    if (probing) {
      work += static_cast<double>(parent.e.size()) * outcomes[k + 1];
      if (k + 1 == members.size()) return;
      const uint32_t h = (static_cast<uint32_t>(k) * 2654435761u + path * 40503u) >> 13;
      receive(k, x.matbit && (h & 1), x.patbit && (h & 2), live);
      return step(k, parent, live, a);
    }
    if (k + 1 == members.size()) return finish(k, parent, live, a);
    const uint32_t pb = sink ? x.patfuture : x.patbit, mb = sink ? x.matfuture : x.matbit;
    for (int i = 0;; i++) {
      for (int j = 0;; j++) {
        receive(k, i, j, live);
        step(k, parent, live, a | (i ? mb : 0) | (j ? pb : 0));
        if (overflow || j || !pb) break;
      }
      if (overflow || i || !mb) break;
    }
  }

  void step(size_t k, const Table<NW, W>& parent, uint64_t live, uint32_t a) {
    const Member& x = members[k];
    const int p = pat[k], m = mat[k];
    uint64_t after = 0;
    for (int j : frontier[k]) after |= bit(pat[j]) | bit(mat[j]);
    if (x.affected) live |= bit(p) | (x.xmale ? 0 : bit(m));
    // Alleles nobody to come receives: their factors are final, so their
    // counts are forgotten (and their slots free) and the states that
    // differ only there merge.
    const uint64_t dead = live & ~after;
    if (!x.affected && !dead) return visit(k + 1, parent, after, a);
    Table<NW, W>& t = tables[k];
    t.start(parent.e.size() * (x.affected && !x.xmale ? 2 : 1));
    for (const Entry<NW, W>& e : parent.e) {
      if (!x.affected) {
        add(t, e, dead);
        continue;
      }
      // One pick multiplies the weight by the allele's new count, so the
      // weight holds the product of (picks)! of every allele.
      Entry<NW, W> y = e;
      y.w = e.w * W(++y.c[p]);
      add(t, y, dead);
      if (x.xmale) continue;
      y = e;
      y.w = e.w * W(++y.c[m]);
      add(t, y, dead);
    }
    if (t.e.size() > limit) {
      overflow = true;
      return;
    }
    visit(k + 1, t, after, a);
  }

  static void add(Table<NW, W>& t, Entry<NW, W> y, uint64_t dead) {
    for (; dead; dead &= dead - 1) y.c[__builtin_ctzll(dead)] = 0;
    t.add(y);
  }

  // The last member: its picks in closed form, for all its outcomes in one
  // pass over the states.
  void finish(size_t k, const Table<NW, W>& parent, uint64_t live, uint32_t a) {
    const Member& x = members[k];
    int n = 0, ps[4], ms[4];
    uint32_t as[4];
    const uint32_t pb = sink ? x.patfuture : x.patbit, mb = sink ? x.matfuture : x.matbit;
    for (int i = 0;; i++) {
      for (int j = 0;; j++) {
        receive(k, i, j, live);
        ps[n] = pat[k];
        ms[n] = mat[k];
        as[n++] = a | (i ? mb : 0) | (j ? pb : 0);
        if (j || !pb) break;
      }
      if (i || !mb) break;
    }
    W s[4] = {W(0), W(0), W(0), W(0)};
    for (const Entry<NW, W>& e : parent.e) {
      for (int q = 0; q < n; q++) {
        if (!x.affected) {
          s[q] += e.w;
        } else {
          s[q] += e.w * W(e.c[ps[q]] + 1);
          if (!x.xmale) s[q] += e.w * W(e.c[ms[q]] + 1);
        }
      }
    }
    for (int q = 0; q < n; q++) {
      if (sink)
        store<W>(sink, as[q], load<W>(sink, as[q]) + s[q]);
      else
        out[as[q]] += todouble(s[q]);
    }
  }
};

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

// Slots the states of an order need at most: at member k, the alleles of
// the members before it with children from k on, and two of a founder.
int slotsneeded(const std::vector<std::vector<int>>& frontier) {
  size_t most = 2;
  for (size_t k = 1; k < frontier.size(); k++) most = std::max(most, 2 * frontier[k - 1].size() + 2);
  return static_cast<int>(most);
}

// f(std::integral_constant<int, NW>()) with NW the words that hold the
// counts of so many slots.
template <class F>
auto bywords(int slots, F f) {
  switch ((slots + 7) / 8) {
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

// The estimated steps of the states in this order (without the cut, which
// only saves), or HUGE_VAL when they cannot be done.
double estimate(const std::vector<Member>& members) {
  const std::vector<std::vector<int>> frontier = frontiers(members);
  const int slots = slotsneeded(frontier);
  if (slots > kmaxslots) return HUGE_VAL;
  // The weights do not change the table sizes: doubles will do.
  return bywords(slots, [&](auto nw) {
    Allstates<decltype(nw)::value, double> s(members, frontier, nullptr);
    return s.estimate();
  });
}

// Nodes the walk visits: each node once per combination of the outcomes
// and picks of the nodes before it (the last node's picks are closed form).
double walksteps(Chainnode* head, bool xlinked, uint32_t free) {
  double paths = 1.0, steps = 0.0;
  for (Chainnode* x = head; x; x = x->next) {
    paths *= static_cast<double>(uint64_t(1) << __builtin_popcount((x->person->patbit | x->person->matbit) & ~free));
    steps += paths;
    if (x->person->dstat == dsaffected && x->next && !(xlinked && x->person->sex == 0)) paths *= 2.0;
  }
  return steps;
}

// What the states will do for a chain: the members in walk order with
// their meioses numbered densely, and the way with its cost.
struct Plan {
  std::vector<Member> members;
  std::vector<uint32_t> vectorbit;  // vector bit of each dense bit
  uint32_t used = 0;                // the vector bits of the members
  bool wide = false;                // sums in 128-bit integers, else doubles
  Allscoreway way = Allscoreway::walk;
  double steps = 0.0;
};

// The plan with the states' cost, or with the walk's for a chain the
// states do not take at all (never one the score builds).
Plan computeplan(Chainnode* head, bool xlinked, uint32_t free, uint64_t n) {
  Plan plan;
  plan.steps = walksteps(head, xlinked, free);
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
  std::vector<Member>& members = plan.members;
  std::vector<int> position(nodes.size(), -1);
  int affected = 0;
  for (size_t i = 0; i < nodes.size(); i++) {
    if (!relevant[i]) continue;
    Chainnode* x = nodes[i];
    if (!x->father != !x->mother) return plan;
    Member m;
    m.affected = x->person->dstat == dsaffected;
    m.xmale = xlinked && x->person->sex == 0;
    m.patbit = x->person->patbit & ~free;
    m.matbit = x->person->matbit & ~free;
    if ((m.patbit & (m.patbit - 1)) || (m.matbit & (m.matbit - 1))) return plan;
    if ((m.patbit & m.matbit) || ((m.patbit | m.matbit) & plan.used)) return plan;
    plan.used |= m.patbit | m.matbit;
    if (x->father) m.father = position[index.at(x->father)];
    if (x->mother) m.mother = position[index.at(x->mother)];
    if ((x->father && m.father < 0) || (x->mother && m.mother < 0)) return plan;
    if (!x->mother && (x->patallele->count != 0.0 || x->matallele->count != 0.0)) return plan;
    affected += m.affected;
    position[i] = static_cast<int>(members.size());
    members.push_back(m);
  }
  for (uint32_t b = 1; b && b <= plan.used; b <<= 1)
    if (plan.used & b) plan.vectorbit.push_back(b);
  if ((uint64_t(1) << plan.vectorbit.size()) > n) return plan;
  plan.way = Allscoreway::states;
  plan.steps = 0.0;
  if (members.empty()) return plan;
  // The largest sum is below 2^affected * affected! (every pick of one
  // allele): doubles hold every sum exactly up to 14 affected, the 128-bit
  // integers up to 28 (and are slower).
  double bits = affected;
  for (int k = 2; k <= affected; k++) bits += std::log2(static_cast<double>(k));
  plan.wide = bits >= kdoublebits && bits < kexactbits;
  // Neither the family's order nor the greedy one wins everywhere (a long
  // line may do better in the family's, a broad pedigree in the greedy):
  // each is tried on a few paths, and the greedy one kept unless clearly
  // worse, as the estimate leaves the cut out.
  std::vector<Member> greedy = inorder(members);
  // The estimate depends on the order alone: one order, one estimate.
  const double own = estimate(members), other = greedy == members ? own : estimate(greedy);
  if (own >= 0.9 * other) members = greedy;
  plan.steps = std::min(own, other);
  if (affected > kmaxcount) plan.steps = HUGE_VAL;
  if (!(plan.steps <= kallscoresteps)) {
    const double walk = walksteps(head, xlinked, free);
    plan.way = walk <= kallscoresteps ? Allscoreway::walk : Allscoreway::toolarge;
    plan.steps = std::min(plan.steps, walk);
  }
  return plan;
}

// Everything computeplan reads of a chain, in words: the run's flags and,
// per node, affection, sex, meioses, parents' places in the chain and a
// founder's allele counts. False for a parent outside the chain.
bool plankey(Chainnode* head, bool xlinked, uint32_t free, uint64_t n, std::vector<uint64_t>& key) {
  key.assign({xlinked ? 1u : 0u, free, n});
  std::unordered_map<const Chainnode*, uint64_t> place;
  for (Chainnode* x = head; x; x = x->next) {
    uint64_t parents[2] = {0, 0};
    for (int k = 0; k < 2; k++) {
      const Chainnode* parent = k == 0 ? x->father : x->mother;
      if (!parent) continue;
      auto found = place.find(parent);
      if (found == place.end()) return false;
      parents[k] = found->second;
    }
    const uint64_t at = place.size() + 1;
    place.emplace(x, at);
    key.insert(key.end(), {uint64_t(x->person->dstat == dsaffected), static_cast<uint64_t>(x->person->sex),
                           x->person->patbit, x->person->matbit, parents[0], parents[1]});
    if (!x->mother)
      for (double count : {x->patallele->count, x->matallele->count}) {
        uint64_t bits;
        std::memcpy(&bits, &count, sizeof bits);
        key.push_back(bits);
      }
  }
  return true;
}

// computeplan, remembered: families of one shape (sib pairs by the
// thousand) have one plan, and the score's check of every family before
// the run and its calculation per family ask for it twice.
Plan makeplan(Chainnode* head, bool xlinked, uint32_t free, uint64_t n) {
  static std::map<std::vector<uint64_t>, Plan> plans;
  // A bound on what is kept for pedigrees all of their own shape.
  const size_t kept = 256;
  std::vector<uint64_t> key;
  if (!plankey(head, xlinked, free, n, key)) return computeplan(head, xlinked, free, n);
  auto found = plans.find(key);
  if (found != plans.end()) return found->second;
  Plan plan = computeplan(head, xlinked, free, n);
  if (plans.size() >= kept) plans.clear();
  plans.emplace(std::move(key), plan);
  return plan;
}

template <int NW, class W>
bool runstates(const std::vector<Member>& members, size_t cut, const std::vector<uint32_t>& realbit, double* out,
               uint64_t dense, uint64_t n) {
  const std::vector<std::vector<int>> frontier = frontiers(members);
  Allstates<NW, W> s(members, frontier, out);
  Allstates<NW, W> below(members, frontier, nullptr);
  std::vector<W> own;
  if (cut < members.size()) {
    unsigned char* spare = reinterpret_cast<unsigned char*>(out + dense);
    size_t room = static_cast<size_t>(n - dense) * sizeof(double) / sizeof(W);
    if (room < kminfutures) {
      own.resize(kminfutures);
      spare = reinterpret_cast<unsigned char*>(own.data());
      room = own.size();
    }
    s.cutat(cut, &below, realbit, spare, room);
  }
  Entry<NW, W> start{};
  start.w = 1;
  return s.run(0, start, 0);
}

}  // namespace

Allscoreway allscoreplan(Chainnode* head, bool xlinked, uint32_t free, uint64_t n, double* steps) {
  Plan plan = makeplan(head, xlinked, free, n);
  *steps = plan.steps;
  return plan.way;
}

Allscoreway allscorestates(Chainnode* head, bool xlinked, uint32_t free, double* out, uint64_t n) {
  Plan plan = makeplan(head, xlinked, free, n);
  if (plan.way != Allscoreway::states) return plan.way;
  std::vector<Member>& members = plan.members;
  if (members.empty()) {
    out[0] += 1.0;
    return Allscoreway::states;
  }
  const std::vector<uint32_t>& vectorbit = plan.vectorbit;
  const uint32_t used = plan.used;
  // The states write the vectors with the meioses numbered densely, in
  // the order of their bits, at the start of out; the rest of out is room
  // for the futures.
  for (Member& m : members)
    for (uint32_t* b : {&m.patbit, &m.matbit})
      if (*b) *b = uint32_t(1) << __builtin_popcount(used & (*b - 1));
  const uint64_t dense = uint64_t(1) << vectorbit.size();
  // The cut: the first member from which on at most so many bits are
  // left, when there are more in all.
  const size_t sumbytes = plan.wide ? sizeof(Exact) : sizeof(double);
  const size_t room = std::max(kminfutures, static_cast<size_t>(n - dense) * sizeof(double) / sumbytes);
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
  const int slots = slotsneeded(frontiers(members));
  const bool done = bywords(slots, [&](auto nw) {
    constexpr int NW = decltype(nw)::value;
    return plan.wide ? runstates<NW, Exact>(members, cut, realbit, out, dense, n)
                      : runstates<NW, double>(members, cut, realbit, out, dense, n);
  });
  if (!done) {
    // A table outgrew the memory limit on a path the plan did not sample.
    std::fill(out, out + n, 0.0);
    return walksteps(head, xlinked, free) <= kallscoresteps ? Allscoreway::walk : Allscoreway::toolarge;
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
  return Allscoreway::states;
}
