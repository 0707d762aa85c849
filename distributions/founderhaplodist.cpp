#include "distributions/founderhaplodist.h"

#include <algorithm>
#include <map>
#include <utility>

#include "analyses/output.h"
#include "options/options.h"
#include "pedigree/warning.h"

namespace {

// Carrier patterns are tallied in classes by their number of distinct
// alleles, 1 to this limit.
const size_t MAXDISTINCT = 100;

bool affected(const Person* p) { return p->origdstat == dsaffected; }

// One person of a group. Alleles are numbered per group: the k-th founder
// node owns 2k (paternal) and 2k + 1 (maternal); -1 is none.
struct Groupnode {
  Person* person;
  int father = -1, mother = -1;  // nodes of the parents, when in the group on arrival
  bool patflag = false, matflag = false;
  int patallele = -1, matallele = -1;
};

class Groupbuilder {
 public:
  std::vector<Groupnode>& group;
  std::map<const Person*, bool>& below;  // memo of hasaffecteddescendants(p, false)

  Groupbuilder(std::vector<Groupnode>& g, std::map<const Person*, bool>& memo) : group(g), below(memo) {}

  bool hasaffecteddescendants(Person* p, bool skipself) {
    if (!skipself && affected(p)) return true;
    for (Plist* c = p->children; c; c = c->next) {
      Person* child = c->person;
      auto it = below.find(child);
      bool b = it != below.end() ? it->second : (below[child] = hasaffecteddescendants(child, false));
      if (b) return true;
    }
    return false;
  }

  int find(const Person* p) const {
    for (size_t i = 0; i < group.size(); i++)
      if (group[i].person == p) return static_cast<int>(i);
    return -1;
  }

  void add(Person* p, bool pat, bool mat) {
    int i = find(p);
    if (i >= 0) {
      group[i].patflag = group[i].patflag || pat;
      group[i].matflag = group[i].matflag || mat;
      return;
    }
    Groupnode n;
    n.person = p;
    n.patflag = pat;
    n.matflag = mat;
    if (p->father) n.father = find(p->father);
    if (p->mother) n.mother = find(p->mother);
    group.push_back(n);
  }

  void addfounder(Person* p) {
    if (!p || p->mother) internalerror();
    if (find(p) >= 0) return;
    add(p, true, true);
    for (Plist* c = p->children; c; c = c->next)
      if (hasaffecteddescendants(c->person, true)) addcross(c->person);
  }

  void addcross(Person* p) {
    if (find(p) >= 0) return;
    if (group.empty() || !p->mother) internalerror();
    for (Person* parent : {p->father, p->mother}) {
      if (!parent->mother)
        addfounder(parent);
      else
        addcross(parent);
    }
    add(p, true, true);
    for (Plist* c = p->children; c; c = c->next)
      if (hasaffecteddescendants(c->person, true)) addcross(c->person);
  }

  // Nodes appended during the walk are walked too.
  void addleaves() {
    for (size_t i = 0; i < group.size(); i++) {
      Person* o = group[i].person;
      for (Plist* c = o->children; c; c = c->next)
        if (affected(c->person)) add(c->person, o->sex == 0, o->sex == 1);
    }
  }
};

// The enumeration of one group's meioses with its tally.
class Groupcounter {
 public:
  std::vector<Groupnode>& group;
  const string& famid;
  bool ordered, sexlinked;
  std::vector<unsigned long> count;  // per allele: affected carriers in the current outcome
  std::vector<unsigned long> cur;    // plain: carrier counts of the distinct alleles present
  // Plain: per class of distinct alleles (index = class - 1), patterns in
  // the order first recorded with their multiplicities. Ordered: class 0.
  std::vector<std::vector<std::pair<std::vector<unsigned long>, unsigned long>>> patterns;

  Groupcounter(std::vector<Groupnode>& g, const string& id, bool ord, bool xl)
      : group(g), famid(id), ordered(ord), sexlinked(xl), patterns(ord ? 1 : MAXDISTINCT) {
    int k = 0;
    for (Groupnode& n : group)
      if (!n.person->mother) {
        n.patallele = 2 * k;
        n.matallele = 2 * k + 1;
        // A male has one X: his paternal slot holds his maternal allele.
        if (sexlinked && n.person->sex == 0) n.patallele = n.matallele;
        k++;
      }
    count.assign(2 * k, 0);
  }

  void push(int a) {
    if (a < 0) internalerror();
    if (!ordered) {
      if (count[a] == 0) {
        // Compared before growing: the classes end at the limit.
        if (cur.size() >= MAXDISTINCT)
          fatal("Family " + famid + " has affected persons carrying " + std::to_string(cur.size() + 1) +
                " distinct founder alleles at once; founder-allele counts go up to " +
                std::to_string(MAXDISTINCT));
        cur.push_back(1);
      } else {
        *std::find(cur.begin(), cur.end(), count[a]) += 1;
      }
    }
    count[a]++;
  }

  void pop(int a) {
    if (!ordered) {
      if (count[a] == 1) {
        cur.pop_back();
      } else {
        if (cur.empty()) internalerror();
        auto it = std::find(cur.rbegin(), cur.rend(), count[a]);
        if (it == cur.rend()) internalerror();
        *it -= 1;
      }
    }
    count[a]--;
  }

  void updateres() {
    const std::vector<unsigned long>& pattern = ordered ? count : cur;
    const bool none = std::all_of(count.begin(), count.end(), [](unsigned long c) { return c == 0; });
    if (none) {
      // An X-linked son reached only through his father carries none of the
      // group's alleles; such an outcome has nothing to count.
      if (sexlinked) return;
      internalerror();
    }
    auto& list = patterns[ordered ? 0 : cur.size() - 1];
    for (auto& entry : list)
      if (entry.first == pattern) {
        entry.second++;
        return;
      }
    list.emplace_back(pattern, 1);
  }

  void countdesc(size_t i) {
    Groupnode& n = group[i];
    Person* p = n.person;
    const bool last = i + 1 == group.size();
    const bool male = sexlinked && p->sex == 0;
    bool matvaries, patvaries;
    if (ordered) {
      matvaries = n.matflag && (p->matbit != 0 || (p->mother && p->mother->mother));
      patvaries = n.patflag && (p->patbit != 0 || (p->father && p->father->mother));
    } else {
      matvaries = p->matbit != 0 && n.matflag;
      patvaries = p->patbit != 0 && n.patflag;
    }
    if (male) patvaries = false;
    const bool pushmat = affected(p) && n.matflag;
    // A male's single X is counted once, through his maternal slot.
    const bool pushpat = affected(p) && n.patflag && !male;
    for (int m = 0; m <= (matvaries ? 1 : 0); m++) {
      if (n.mother >= 0) n.matallele = m == 0 ? group[n.mother].patallele : group[n.mother].matallele;
      if (pushmat) push(n.matallele);
      for (int f = 0; f <= (patvaries ? 1 : 0); f++) {
        if (male)
          n.patallele = n.matallele;
        else if (n.father >= 0)
          n.patallele = f == 0 ? group[n.father].patallele : group[n.father].matallele;
        if (pushpat) push(n.patallele);
        if (last) {
          if (!affected(p) && !sexlinked) internalerror();
          updateres();
        } else {
          countdesc(i + 1);
        }
        if (pushpat) pop(n.patallele);
      }
      if (pushmat) pop(n.matallele);
    }
  }

  // Empty when no outcome carries an allele of the group (an X-linked son
  // reached only through his father).
  string block() {
    string s;
    countdesc(0);
    if (ordered)
      for (unsigned long c : count)
        if (c != 0) internalerror();
    bool any = false;
    for (const auto& list : patterns) any = any || !list.empty();
    if (!any) return s;
    if (ordered) {
      s += famid;
      for (const Groupnode& n : group)
        if (!n.person->mother) s += "\t" + n.person->id;
      s += "\n";
    }
    for (const auto& list : patterns)
      for (const auto& entry : list) {
        s += famid + "\t" + std::to_string(entry.second);
        for (unsigned long c : entry.first) s += "\t" + std::to_string(c);
        s += "\n";
      }
    if (!ordered) s += "\n";
    return s;
  }
};

}  // namespace

Founderhaplodist* Founderhaplodist::getvariant(const string& name, bool ordered) {
  for (Distribution* d : distributions) {
    Founderhaplodist* f = dynamic_cast<Founderhaplodist*>(d);
    if (!f || f->ordered != ordered) continue;
    // Two files of one variant cannot both be written: say which one is.
    if (!name.empty() && name != f->outfile.name)
      optwarning(string(ordered ? "Ordered founder" : "Founder") + " counts go to " + f->outfile.name +
                 ", not to " + name);
    return f;
  }
  return new Founderhaplodist(name, ordered);
}

Founderhaplodist::Founderhaplodist(const string& name, bool ord) : Distribution("spt"), ordered(ord) {
  const string what = ordered ? "Ordered founder count file" : "Founder count file";
  outfile.setname(name, ordered ? "orderedfoundercount.out" : "foundercount.out");
  optassert(!outfile.name.empty(), "No " + what + " given");
  checkoutputname(outfile, what);
}

Founderhaplodist::~Founderhaplodist() { endchromosome(); }

void Founderhaplodist::startchromosome() {
  endchromosome();
  outfile.open();
}

void Founderhaplodist::endchromosome() {
  Distribution::endchromosome();
  if (outfile.is_open()) closewritten(outfile, ordered ? "ordered founder count file" : "founder count file");
}

void Founderhaplodist::print() const {
  message(string(ordered ? "ORDEREDFOUNDERCOUNT " : "FOUNDERCOUNT ") + outfile.name);
}

string Founderhaplodist::familyblock(Family* family, bool ordered, bool sexlinked) {
  std::map<const Person*, bool> memo;
  std::vector<std::vector<Groupnode>> groups;
  for (Person* p = family->first; p && p != family->firstnonfounder; p = p->next) {
    if (p->mother) break;
    std::vector<Groupnode> probe;
    Groupbuilder b(probe, memo);
    bool used = affected(p);
    for (Plist* c = p->children; c && !used; c = c->next) used = b.hasaffecteddescendants(c->person, false);
    if (!used) continue;
    bool grouped = false;
    for (auto& g : groups) grouped = grouped || Groupbuilder(g, memo).find(p) >= 0;
    if (grouped) continue;
    groups.emplace_back();
    Groupbuilder builder(groups.back(), memo);
    builder.addfounder(p);
    builder.addleaves();
    if (groups.back().empty()) internalerror();
  }
  string s;
  for (auto& g : groups) s += Groupcounter(g, family->id, ordered, sexlinked).block();
  return s;
}

void Founderhaplodist::nextfam(unsigned long point, double*) {
  Family* family = curfamily();
  if (!family || (!nullconstant && point != 0)) return;
  outfile << familyblock(family, ordered, options && options->sexlinked);
  outfile.flush();
  if (!outfile) fatal("Cannot write " + string(ordered ? "ordered " : "") + "founder count file " + outfile.path());
}
