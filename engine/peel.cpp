/*
 * Builds a peeling graph for one family's trait locus and runs it once over every inheritance
 * vector. The constructor makes one node per person and one marriage per parent pair, then trims
 * persons of unknown status that carry no information, collecting their meiosis bits in
 * removedmask. createpeelorder repeatedly peels the ripe marriage with the most child bits onto
 * one member, emitting Peelbit steps for its children's bits before the marriage step. When no
 * marriage is ripe, it conditions a loop person instead. peel must run createpeelorder before
 * initializeprob, because row counts are only known then, and initializeprob before bindrows,
 * which takes pointers into the rows.
 */
#include "engine/peel.h"

#include <algorithm>

#include "pedigree/basic.h"
#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

namespace {

// The lists of the graph keep their first element at the head and put every
// later one directly after it; the peeling order depends on it.
template <class T>
void insertafterhead(std::vector<T*>& list, T* x) {
  // With an empty list x becomes the head; otherwise it goes directly after it, so inserting a, b,
  // c gives a, c, b.
  if (list.empty())
    list.push_back(x);
  else
    list.insert(list.begin() + 1, x);
}

template <class T>
void unlink(std::vector<T*>& list, T* x) {
  // Removes every occurrence of x, and does nothing when x is absent.
  list.erase(std::remove(list.begin(), list.end(), x), list.end());
}

bool uninformative(const ESperson* p) { return p->person->dstat == dsunknown; }

}  // namespace

// ---- persons and marriages --------------------------------------------------

bool ESperson::isleaf() const {
  // A loop breaker is conditioned on a state, so it never blocks a peel. Otherwise a person with
  // both its parental marriage and one own marriage unpeeled has open = 2 and is not a leaf.
  if (loopbreak) return true;
  int open = parents && !parents->peeled ? 1 : 0;
  for (const ESmarriage* m : marriages)
    if (!m->peeled) open++;
  return open <= 1;
}

ESmarriage::ESmarriage(ESperson* h, ESperson* w, ESperson* child) : husband(h), wife(w) {
  insertafterhead(h->marriages, this);
  insertafterhead(w->marriages, this);
  addchild(child);
}

// Children are stored in the same after-head order as the other lists; a fixed meiosis has bit 0,
// so it adds nothing to childmask and is not counted in childbits.
void ESmarriage::addchild(ESperson* child) {
  insertafterhead(children, child);
  child->parents = this;
  childmask |= child->person->patbit | child->person->matbit;
  childbits += (child->person->patbit != 0) + (child->person->matbit != 0);
}

bool ESmarriage::isripe() const {
  // At most one member may still join other unpeeled marriages; that member is the only one the
  // step can move the information onto.
  if (queued || peeled) return false;
  int inner = 0;
  if (!husband->isleaf()) inner++;
  if (!wife->isleaf()) inner++;
  for (const ESperson* c : children)
    if (!c->isleaf()) inner++;
  return inner <= 1;
}

// ---- the steps ----------------------------------------------------------------

void Peelbit::perform(uint32_t v) {
  // Runs the rest of the chain with the bit clear and then set, so a step after n Peelbit steps
  // runs 2^n times.
  next->perform(v);
  next->perform(v | bit);
}

void Peelbit::write(std::ostream& os) const { os << "Peelbit " << bit << '\n'; }

void Peelloop::perform(uint32_t v) {
  // Each nonzero state of the previous row gets its own run of the rest of the chain, with only
  // that state kept. Peeldone adds the runs together at the same v.
  double* out = person->rows[row].data();
  const double* in = person->rows[row - 1].data();
  for (int i = 0; i < person->nstates; i++) {
    if (in[i] == 0.0) continue;  // contributes nothing to any vector
    std::fill(out, out + 4, 0.0);
    out[i] = in[i];
    person->indicator.fill(0.0);
    person->indicator[i] = 1.0;
    next->perform(v);
  }
}

void Peelloop::write(std::ostream& os) const { os << "Peelloop " << person->person->id << ' ' << row << '\n'; }

// A state is 2 x paternal + maternal allele. Example: f = 2, m = 1, with v having the child's
// matbit set and patbit clear, gives q = 1 % 2 = 1, a = 2 / 2 = 1, so child state 3. An X-linked
// father has one allele, so f % 2 is used whatever v holds.
int Peelmarriage::childstate(const ESperson* child, uint32_t v, int f, int m) const {
  const Person* p = child->person;
  const int q = (v & p->matbit) ? m % 2 : m / 2;
  if (child->nstates == 2) return q;
  const int a = (xlinked || (v & p->patbit)) ? f % 2 : f / 2;
  return 2 * a + q;
}

void Peelmarriage::bindrows() {
  // Members come in the order source was filled: husband, wife, then children. The pointers go
  // into rows, so this must run after initializeprob has allocated them.
  std::vector<ESperson*> members{marriage->husband, marriage->wife};
  members.insert(members.end(), marriage->children.begin(), marriage->children.end());
  in.clear();
  for (size_t k = 0; k < members.size(); k++) {
    ESperson* p = members[k];
    const int s = source[k];
    in.push_back(s == -1 ? p->final : s == -2 ? p->indicator.data() : p->rows[s].data());
  }
}

void Peel2child::perform(uint32_t v) {
  ESmarriage* m = marriage;
  double* out = person->rows[row].data();
  // The row is accumulated over all parental state pairs, so it starts at zero on every run.
  std::fill(out, out + 4, 0.0);
  const size_t nchildren = m->children.size();
  const double* hin = in[0];
  const double* win = in[1];
  // The target child's own previous row is also a factor, read through in[2 + k], so its phenotype
  // is kept in the sum added at out[target].
  for (int i = 0; i < m->husband->nstates; i++) {
    if (hin[i] == 0.0) continue;
    for (int j = 0; j < 4; j++) {
      double x = hin[i] * win[j];
      if (x == 0.0) continue;
      int target = 0;
      for (size_t k = 0; k < nchildren; k++) {
        const ESperson* c = m->children[k];
        const int b = childstate(c, v, i, j);
        if (c == person) target = b;
        x *= in[2 + k][b];
      }
      out[target] += x;
    }
  }
  next->perform(v);
}

void Peel2child::write(std::ostream& os) const { os << "Peel2child " << person->person->id << ' ' << row << '\n'; }

void Peel2parent::perform(uint32_t v) {
  ESmarriage* m = marriage;
  const bool ishusband = person == m->husband;
  const ESperson* other = ishusband ? m->wife : m->husband;
  const double* own = ishusband ? in[0] : in[1];
  const double* spouse = ishusband ? in[1] : in[0];
  double* out = person->rows[row].data();
  const size_t nchildren = m->children.size();
  // For each own state, sums over the spouse's states the product of all children's rows. The
  // inner loop stops as soon as the product is zero.
  for (int i = 0; i < person->nstates; i++) {
    double sum = 0.0;
    if (own[i] != 0.0) {
      for (int j = 0; j < other->nstates; j++) {
        double x = spouse[j];
        if (x == 0.0) continue;
        const int f = ishusband ? i : j, mo = ishusband ? j : i;
        for (size_t k = 0; k < nchildren && x != 0.0; k++) x *= in[2 + k][childstate(m->children[k], v, f, mo)];
        sum += x;
      }
    }
    out[i] = own[i] * sum;
  }
  next->perform(v);
}

void Peel2parent::write(std::ostream& os) const { os << "Peel2parent " << person->person->id << ' ' << row << '\n'; }

void Peeldone::perform(uint32_t v) {
  double product = 1.0;
  // Each component's total is the sum of its final row over all states.
  for (const ESperson* e : ends) {
    double total = 0.0;
    for (int i = 0; i < e->nstates; i++) total += e->final[i];
    product *= total;
  }
  // Adds rather than assigns, because a Peelloop runs the tail of the chain several times for the
  // same v.
  out[v] += product;
}

void Peeldone::write(std::ostream& os) const { os << "Peeldone " << person->person->id << '\n'; }

// ---- the graph -------------------------------------------------------------------

ESgraph::ESgraph(Family& fam, Trait* t) : trait(t), family(&fam), numiv(fam.numiv) {
  if (!t) fatal("Family " + fam.id + ": the trait-locus likelihood needs a trait model, and none was given");
  const bool xlinked = t->sexlinked;
  // sex 0 is the male here: he gets two states on an X-linked trait.
  auto make = [&](Person* p) { return new ESperson(p, xlinked && p->sex == 0 ? 2 : 4); };
  for (Person* p = fam.first; p; p = p->next) {
    if (persons.empty())
      persons.emplace_back(make(p));
    else
      persons.emplace(persons.begin() + 1, make(p));
  }
  // Copy of the order: attaching does not change the person list.
  std::vector<ESperson*> order;
  for (auto& p : persons) order.push_back(p.get());
  // Each person attaches to its parents' marriage once; all persons exist before this, so find
  // cannot miss.
  for (ESperson* p : order) addparentalmarriage(p);
  trimuninformative();
  if (marriages.empty() && persons.size() >= 2)
    warning(string("Familes with disjo") + "int sets of informative people should be thrown out earlier");
}

ESperson* ESgraph::find(Person* p) const {
  for (const auto& e : persons)
    if (e->person == p) return e.get();
  internalerror();
}

void ESgraph::addparentalmarriage(ESperson* child) {
  Person* p = child->person;
  // A person without a father is a graph founder. The mother is looked up without a check of her
  // own.
  if (!p->father) return;
  ESperson* father = find(p->father);
  ESperson* mother = find(p->mother);
  for (ESmarriage* m : father->marriages) {
    if (m->husband == mother || m->wife == mother) {
      m->addchild(child);
      return;
    }
  }
  // A pair seen for the first time gets a new marriage, placed at the front of marriages.
  ESmarriage* m = new ESmarriage(father, mother, child);
  marriages.emplace(marriages.begin(), m);
}

void ESgraph::removeperson(ESperson* p) {
  persons.erase(std::find_if(persons.begin(), persons.end(),
                             [p](const std::unique_ptr<ESperson>& e) { return e.get() == p; }));
}

void ESgraph::removemarriage(ESmarriage* m) {
  marriages.erase(std::find_if(marriages.begin(), marriages.end(),
                               [m](const std::unique_ptr<ESmarriage>& e) { return e.get() == m; }));
}

void ESgraph::trimuninformative() {
  size_t i = 0;
  while (i < marriages.size()) {
    ESmarriage* m = marriages[i].get();
    for (size_t k = 0; k < m->children.size();) {
      ESperson* c = m->children[k];
      // A married child is kept, because its own marriage still links it into the graph.
      if (uninformative(c) && c->marriages.empty()) {
        removedmask |= c->person->patbit | c->person->matbit;
        // Clears the bits of every child removed so far; childbits is left as it was.
        m->childmask &= ~removedmask;
        m->children.erase(m->children.begin() + k);
        removeperson(c);
      } else {
        k++;
      }
    }
    ESperson* h = m->husband;
    ESperson* w = m->wife;
    // An uninformative founder couple with no other marriage and at most one child adds nothing.
    // The child then loses its parents and becomes a graph founder with a prior.
    if (h && w && !h->parents && !w->parents && h->marriages.size() == 1 && w->marriages.size() == 1 &&
        uninformative(h) && uninformative(w) && m->children.size() <= 1) {
      removeperson(h);
      removeperson(w);
      m->husband = m->wife = nullptr;
    }
    if ((m->husband || m->wife) && !m->children.empty()) {
      i++;
      continue;
    }
    for (ESperson* s : {m->husband, m->wife}) {
      if (!s) continue;
      unlink(s->marriages, m);
      if (uninformative(s) && !s->parents && s->marriages.empty()) removeperson(s);
    }
    for (ESperson* c : m->children) {
      c->parents = nullptr;
      removedmask |= c->person->patbit | c->person->matbit;
    }
    removemarriage(m);
    // Removing persons can make an earlier marriage removable, so the scan starts again from the
    // front.
    i = 0;
  }
}

void ESgraph::append(Peelaction* a) {
  chain.emplace_back(a);
  if (lastpeel)
    lastpeel->next = a;
  else
    firstpeel = a;
  lastpeel = a;
}

void ESgraph::queueripe(std::vector<ESmarriage*>& ripe, bool& allpeeled) {
  // queued keeps a marriage from entering ripe twice.
  allpeeled = true;
  for (auto& m : marriages) {
    if (!m->peeled) allpeeled = false;
    if (m->isripe()) {
      m->queued = 1;
      insertafterhead(ripe, m.get());
    }
  }
}

void ESgraph::createpeelorder() {
  const bool xlinked = trait->sexlinked;
  std::vector<ESmarriage*> ripe;
  bool allpeeled;
  queueripe(ripe, allpeeled);
  Peelmarriage* last = nullptr;
  while (!allpeeled) {
    if (!ripe.empty()) {
      size_t best = 0;
      // On ties, the first marriage in ripe wins.
      for (size_t k = 1; k < ripe.size(); k++)
        if (ripe[k]->childbits > ripe[best]->childbits) best = k;
      ESmarriage* m = ripe[best];
      for (int b = 0; b < 31; b++)
        if (m->childmask & (uint32_t(1) << b)) append(new Peelbit(uint32_t(1) << b));
      ESperson* target = nullptr;
      if (!m->wife->loopbreak) target = m->wife;
      // The target is the one non-leaf member when it is not a loop breaker. Otherwise it is the
      // wife, then the husband, then the first child, skipping loop breakers.
      if (!m->husband->loopbreak && (!target || !m->husband->isleaf())) target = m->husband;
      for (ESperson* c : m->children)
        if (!c->loopbreak && (!target || !c->isleaf())) target = c;
      if (!target) fatal("Can not find a proband to peel. Try removing some loops.");
      // The step writes the target's new last row and reads its previous row.
      target->nrows++;
      target->targeted = true;
      const bool spouse = target == m->husband || target == m->wife;
      Peelmarriage* step;
      if (spouse)
        step = new Peel2parent(target, target->nrows - 1, m, xlinked);
      else
        step = new Peel2child(target, target->nrows - 1, m, xlinked);
      std::vector<ESperson*> members{m->husband, m->wife};
      members.insert(members.end(), m->children.begin(), m->children.end());
      for (ESperson* p : members) {
        if (p == target) {
          step->source.push_back(target->nrows - 2);
        } else if (p->loopbreak) {
          // -1 reads the final row and -2 the indicator.
          step->source.push_back(p->loopreaders++ == 0 ? -1 : -2);
          // A member read by a later step cannot end a component.
          p->consumed = true;
        } else {
          step->source.push_back(-1);
          p->consumed = true;
        }
      }
      append(step);
      last = step;
      m->peeled = 1;
      ripe.erase(ripe.begin() + best);
    } else {
      // Nothing is ripe but marriages remain, so there is a loop. The first non-leaf person in
      // list order is conditioned on, which makes it a leaf and lets its marriages ripen.
      ESperson* loop = nullptr;
      for (auto& p : persons) {
        if (!p->isleaf()) {
          loop = p.get();
          break;
        }
      }
      if (!loop) internalerror();
      loop->loopbreak = 1;
      loop->nrows++;
      append(new Peelloop(loop, loop->nrows - 1));
    }
    queueripe(ripe, allpeeled);
  }
  if (!last) internalerror();
  Peeldone* done = new Peeldone();
  done->person = last->person;
  // Trimming may leave several connected components: each ends in a target
  // that no later step reads, and the likelihood is the product of them all.
  for (auto& p : persons)
    if (p->targeted && !p->consumed) done->ends.push_back(p.get());
  append(done);
}

void ESgraph::initializeprob() {
  const double p = trait->freq;
  for (auto& e : persons) {
    Person* person = e->person;
    const bool xlinked = trait->sexlinked;
    // A model of one class (a MODEL line's) holds for everybody, whatever
    // classes the pedigree file gives.
    const bool oneclass = trait->nclasses == (xlinked ? 2UL : 1UL);
    // With one class, everybody is class 0, except an X-linked male, who is class 1. X-linked
    // classes alternate by sex, with odd classes for males, and userclass is the number given in
    // messages.
    const unsigned long c = !oneclass ? person->liability : xlinked && person->sex == 0 ? 1 : 0;
    const unsigned long userclass = xlinked ? c / 2 + 1 : c + 1;
    if (c >= trait->nclasses || (xlinked && (c % 2 == 1) != (person->sex == 0)))
      fatal("Person " + person->id + " of family " + family->id + " is in liability class " +
            std::to_string(userclass) + ", which the trait model does not have");
    const bool male2 = e->nstates == 2;
    const bool withprior = !e->parents;
    const int ngen = male2 ? 2 : 3;
    const double prior2[2] = {p, 1 - p};
    const double prior3[3] = {p * p, p * (1 - p), (1 - p) * (1 - p)};
    // On four states the middle genotype appears as states 1 and 2, so it counts twice. Example: p
    // = 0.1, unknown founder gives 0.01, 0.09, 0.81 with sum 0.01 + 0.18 + 0.81 = 1.
    const double weight[3] = {1, male2 ? 1.0 : 2.0, 1};
    double table[3];
    double sum = 0.0;
    for (int g = 0; g < ngen; g++) {
      const double pen = trait->penetrance[c][g];
      double value;
      switch (person->dstat) {
        case dsunaffected: value = 1 - pen; break;
        case dsaffected: value = pen; break;
        // Only a person with no graph parents gets the population prior; for the others the child
        // step supplies the genotype weight.
        default: value = withprior ? 1.0 : 0.25; break;
      }
      if (withprior) value *= male2 ? prior2[g] : prior3[g];
      table[g] = value;
      sum += weight[g] * value;
    }
    // The negated test also stops on a NaN sum.
    if (!(sum > 0))
      fatal("Person " + person->id + " of family " + family->id + " has a disease status (" +
            std::to_string(static_cast<int>(person->dstat)) + ") that liability class " +
            std::to_string(userclass) + " of the trait model makes impossible");
    for (int g = 0; g < ngen; g++) table[g] /= sum;
    // nrows was set by createpeelorder, so this call must come after it.
    e->rows.assign(e->nrows, std::array<double, 4>{});
    std::array<double, 4>& row0 = e->rows[0];
    if (male2) {
      row0 = {table[0], table[1], 0.0, 0.0};
    } else {
      row0 = {table[0], table[1], table[1], table[2]};
    }
    e->final = e->rows[e->nrows - 1].data();
  }
}

void ESgraph::peel(double* out) {
  // Without marriages, no vector changes the likelihood.
  if (persons.empty() || marriages.empty()) {
    copyval(out, 1.0, numiv);
    return;
  }
  createpeelorder();
  initializeprob();
  // The last step appended by createpeelorder is always the Peeldone.
  Peeldone* done = static_cast<Peeldone*>(lastpeel);
  done->out = out;
  for (auto& a : chain)
    if (Peelmarriage* m = dynamic_cast<Peelmarriage*>(a.get())) m->bindrows();
  // Starts with every bit clear; the Peelbit steps set the bits in turn.
  firstpeel->perform(0);
  // The enumeration skipped the removed bits; expandiv is given removedmask for them.
  expandiv(out, removedmask, numiv);
}
