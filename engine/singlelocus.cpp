/*
 * Computes each marker's single-locus distribution over inheritance vectors from the
 * founder-allele graph, and gives the same nodes alleles along one inheritance path in haplotype
 * mode. fromhere resets the graph and pins typed founders' nodes with addfounderedge. It then
 * collects the nonfounders that matter and lets findq enumerate their meiosis bits, routing nodes
 * down the pedigree and assigning alleles with assign and unassign. Each complete path adds
 * leafvalue into p[v]; expandiv spreads the result over the bits of the other nonfounders, and
 * classify then marks the marker. The graph's node state (allele, fixed, pair, partner) is shared
 * by all of these, so createfoundergraph must run before fromhere, and every marker starts and
 * ends with reset.
 */
#include "engine/singlelocus.h"

#include <cmath>

#include "engine/probability.h"
#include "options/options.h"
#include "pedigree/family.h"
#include "pedigree/numeric/rgamma.h"
#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

// The typed array may be shorter than the marker count, so the bound is checked before indexing.
bool typedat(const Person* p, unsigned long marker) { return marker < p->typed.size() && p->typed[marker]; }

bool hasgenotypeddesc(Person* person, unsigned long marker) {
  for (Plist* l = person->children; l; l = l->next) {
    Person* c = l->person;
    // A child that is not itself genotyped and typed still counts when some deeper descendant is.
    if ((c->genotyped && typedat(c, marker)) || hasgenotypeddesc(c, marker)) return true;
  }
  return false;
}

// ---- the graph ----------------------------------------------------------------

Graph::Graph(Person* firstperson) : freq(nullptr), first(nullptr) {
  // Founders are the leading run of persons without a mother; the first person with a mother ends
  // the loop.
  for (Person* p = firstperson; p && !p->mother; p = p->next) {
    p->patwork = addnode();
    p->matwork = (options->sexlinked && p->sex != 1) ? p->patwork : addnode();
  }
}

Graph::~Graph() {
  // Pair records and links are held through the nodes, so both are freed before the nodes
  // themselves.
  reset();
  haploreset();
  while (first) {
    Node* n = first->next;
    delete first;
    first = n;
  }
}

Node* Graph::addnode() {
  Node* n = new Node;
  // New nodes go to the front, so first always holds the highest index; for example, the third
  // node added gets index 2.
  n->index = first ? first->index + 1 : 0;
  n->next = first;
  first = n;
  return n;
}

bool Graph::addfounderedge(Node* pat, Node* mat, int a, int b) {
  // Both nodes point to one shared record; leafvalue multiplies its weight once per unassigned
  // node, giving 2 p_a p_b. For p_a = 0.3 and p_b = 0.2 the weight is sqrt(0.12), and the two
  // factors together give 0.12.
  if (a != b && pat != mat) {
    Founderpair* r = new Founderpair{a, b, std::sqrt(2 * freq[a - 1] * freq[b - 1])};
    pat->pair = mat->pair = r;
    pat->partner = mat;
    mat->partner = pat;
  } else if (a != b) {
    return false;
  } else {
    // fixed keeps leafvalue from counting the frequency again, because fromhere has already put it
    // into result.
    pat->allele = mat->allele = a;
    pat->fixed = mat->fixed = 1;
  }
  return true;
}

void Graph::reset() {
  for (Node* n = first; n; n = n->next) {
    n->allele = 0;
    n->fixed = 0;
    if (n->partner) {
      // After this the partner has no partner, so the loop skips it when it reaches it and the
      // record is deleted only once.
      delete n->pair;
      n->partner->pair = nullptr;
      n->partner->partner = nullptr;
      n->pair = nullptr;
      n->partner = nullptr;
    }
  }
}

// ---- haplotype mode -------------------------------------------------------------

bool Node::haplosetallele(int x) {
  if (allele) return allele == x;
  if (!links) {
    allele = x;
    return true;
  }
  // The first link's pair stands for all of them, because addgenotype joins only links that carry
  // the same pair.
  if (x != links->first && x != links->second) return false;
  allele = x;
  const int y = x == links->first ? links->second : links->first;
  for (Genotypelink* l = links; l; l = l->next)
    if (!l->other->haplosetallele(y)) fatal("Haplotype allele assignment impossible");
  return true;
}

void Node::clearallele() {
  // The early return stops the walk at nodes that are already clear, so cycles of links end.
  if (!allele) return;
  allele = 0;
  for (Genotypelink* l = links; l; l = l->next) l->other->clearallele();
}

bool Graph::addgenotype(Node* na, Node* nb, int a, int b) {
  // Links may join two unassigned nodes only when every link of each
  // carries the same unordered pair of alleles.
  auto fits = [a, b](const Node* n) {
    return !n->links || (n->links->first == a && n->links->second == b) ||
           (n->links->first == b && n->links->second == a);
  };
  bool ok;
  // Two free nodes with a heterozygous genotype are linked rather than ordered now; assignalleles
  // picks the order later.
  if (!na->allele && !nb->allele && a != b && fits(na) && fits(nb)) {
    na->links = new Genotypelink{a, b, na, nb, na->links, 1.0};
    nb->links = new Genotypelink{a, b, nb, na, nb->links, 1.0};
    return true;
  }
  ok = na->haplosetallele(a) && nb->haplosetallele(b);
  if (ok) return true;
  // Undoes whatever the failed first order assigned before the swapped order is tried.
  na->clearallele();
  nb->clearallele();
  return na->haplosetallele(b) && nb->haplosetallele(a);
}

double Graph::haplolikelihood() const {
  double x = 1;
  for (const Node* n = first; n; n = n->next) {
    if (!n->fixed && n->allele)
      x *= freq[n->allele - 1];
    else if (n->links)
      x *= n->links->weight;
  }
  return x;
}

void Graph::assignalleles(bool best) {
  for (Node* n = first; n; n = n->next) {
    if (n->allele || !n->links) continue;
    const int a = n->links->first, b = n->links->second;
    n->haplosetallele(a);
    const double l1 = haplolikelihood();
    n->clearallele();
    n->haplosetallele(b);
    const double l2 = haplolikelihood();
    // best keeps a only when l1 > l2 strictly, so a tie leaves b. Otherwise a is drawn with
    // probability l1 / (l1 + l2); for l1 = 0.02 and l2 = 0.06 that probability is 0.25.
    const bool takefirst = best ? l1 > l2 : runif() * (l1 + l2) < l1;
    if (takefirst) {
      n->clearallele();
      n->haplosetallele(a);
    }
  }
}

void Graph::haploreset() {
  for (Node* n = first; n; n = n->next) {
    n->allele = 0;
    while (n->links) {
      Genotypelink* l = n->links->next;
      delete n->links;
      n->links = l;
    }
  }
}

// ---- single-locus vectors ------------------------------------------------------

namespace {

// Assignment of allele x to node n within findq: 0 impossible, 1 nothing
// to do, 2 assigned (undo with unassign).
int assign(Node* n, int x) {
  if (n->allele == x) return 1;
  if (n->allele) return 0;
  // A paired node takes only one of the pair's alleles, and its partner is given the other one.
  if (n->partner) {
    const Founderpair* r = n->pair;
    if (x != r->first && x != r->second) return 0;
    const int other = x == r->first ? r->second : r->first;
    if (n->partner->allele && n->partner->allele != other) return 0;
    n->partner->allele = other;
  }
  n->allele = x;
  return 2;
}

void unassign(Node* n) {
  n->allele = 0;
  if (n->partner) n->partner->allele = 0;
}

}  // namespace

void Probability::createfoundergraph() {
  graph = new Graph(family->first);
  // The QFILE is closed and reopened for each family's graph, but only when the engine traces and
  // the file is named.
  if (tracing && !options->qfile.name.empty()) {
    if (options->qfile.is_open()) options->qfile.close();
    options->qfile.open();
  }
}

void Probability::deletefoundergraph() {
  delete graph;
  graph = nullptr;
}

double Probability::fromhere(unsigned long marker, double* p) {
  const unsigned long pop = family->population;
  if (marker >= map->nmarkers || pop >= map->freq.size() || marker >= map->freq[pop].size() ||
      map->freq[pop][marker].size() < map->nalleles[marker])
    internalerror();
  const double result = fromhere(marker, p, map->freq[pop][marker].data(), family);
  // Only a zero likelihood together with an all-zero vector counts as inconsistent; a nonzero
  // vector keeps the real result.
  const bool inconsistent = result == 0 && allzero(p, numiv);
  // checkq with the flags the normalisation found.
  classify(marker, p, qdiffers, qnonzero);
  // The inconsistent marker left the family's analysis with a uniform
  // vector; it leaves the family's likelihood too (numiv is a factor of 1
  // once the left pass divides by numiv), instead of a log of 0.
  return inconsistent ? numiv : result;
}

double Probability::fromhere(unsigned long marker, double* p, const double* freq, Family* fam) {
  if (!graph) internalerror();
  // findq adds into p with +=, so p must start at zero.
  zero(p, numiv);
  double result = 1;
  graph->reset();
  graph->freq = freq;
  for (Person* f = fam->first; f && f != fam->firstnonfounder; f = f->next) {
    if (!typedat(f, marker)) continue;
    const int a = f->a1[marker], b = f->a2[marker];
    // A single node draws its frequency once, and two nodes draw it twice; p = 0.1 gives 0.1 and
    // 0.01 respectively.
    if (a == b) result *= f->patwork == f->matwork ? freq[a - 1] : freq[a - 1] * freq[a - 1];
    // One allele cannot show two (a man typed heterozygous on X): the
    // family's genotypes are inconsistent at this marker, as for a son.
    if (!graph->addfounderedge(f->patwork, f->matwork, a, b)) result = 0;
  }
  relevant.clear();
  // These bits cannot change the likelihood, so findq leaves them 0 and expandiv copies each value
  // over all their settings.
  uint32_t free = 0;
  for (Person* c = fam->firstnonfounder; c; c = c->next) {
    const bool typed = typedat(c, marker);
    if ((c->genotyped && typed) || hasgenotypeddesc(c, marker)) {
      Relevant r{c, typed, {0, 0, 0.0}};
      if (typed) {
        const int a = c->a1[marker], b = c->a2[marker];
        r.genotype = Founderpair{a, b, std::sqrt(2 * freq[a - 1] * freq[b - 1])};
      }
      relevant.push_back(r);
    } else {
      free |= c->patbit | c->matbit;
    }
  }
  // A homozygous founder of an allele of frequency 0 makes the genotypes as
  // impossible as any other inconsistency does.
  if (result != 0) findq(relevant, 0, p, 0);
  expandiv(p, free, numiv);
  // The sum before normalising is the likelihood of the genotypes, given the founders' fixed
  // factors.
  result *= vnormalflags(p, numiv, qdiffers, qnonzero);
  if (marker <= options->maxlocusforoutput) trace(options->qfile, marker, p);
  relevant.clear();
  // findq removes its own temporary pairs, so this clears the founder records and assignments
  // before the next marker.
  graph->reset();
  return result;
}

double Probability::leafvalue() const {
  double x = 1;
  for (const Node* n = graph->first; n; n = n->next) {
    // Nodes that are fixed were already counted in result. Assigned free nodes give their
    // frequency, unassigned paired nodes give the pair weight, and any other node gives a factor
    // of 1.
    if (!n->fixed && n->allele)
      x *= graph->freq[n->allele - 1];
    else if (n->pair)
      x *= n->pair->weight;
  }
  return x;
}

void Probability::findq(std::vector<Relevant>& list, size_t at, double* p, uint32_t v) {
  if (at == list.size()) {
    p[v] += leafvalue();
    return;
  }
  Relevant& rc = list[at];
  Person* c = rc.person;
  const bool hemizygous = options->sexlinked && c->sex != 1;
  // A meiosis without a bit runs only i = 0, so it always follows the mother's paternal node.
  for (int i = 0; i <= (c->matbit ? 1 : 0); i++) {
    const uint32_t vi = i ? v | c->matbit : v;
    c->matwork = i ? c->mother->matwork : c->mother->patwork;
    for (int j = 0; j <= (c->patbit ? 1 : 0); j++) {
      const uint32_t vj = j ? vi | c->patbit : vi;
      c->patwork = j ? c->father->matwork : c->father->patwork;
      // A hemizygous child receives one node, and both of its alleles read that node.
      if (hemizygous) c->patwork = c->matwork;
      if (!rc.typed) {
        findq(list, at + 1, p, vj);
        continue;
      }
      const int e = rc.genotype.first, f = rc.genotype.second;
      Node* s = c->patwork;
      Node* r = c->matwork;
      if (e == f) {
        // assign returns 1 when the node already holds e, so when s and r are one node the second
        // call succeeds without a change.
        const int as = assign(s, e);
        if (as) {
          const int ar = assign(r, f);
          if (ar) findq(list, at + 1, p, vj);
          if (ar == 2) unassign(r);
        }
        if (as == 2) unassign(s);
      } else if (s == r) {
        // one allele cannot show two
      } else if (!s->allele && !r->allele && !s->pair && !r->pair) {
        // Either order will do until a later person decides: pair the two
        // nodes with this genotype's weight instead of branching now.
        s->pair = r->pair = &rc.genotype;
        s->partner = r;
        r->partner = s;
        findq(list, at + 1, p, vj);
        s->pair = r->pair = nullptr;
        s->partner = r->partner = nullptr;
      } else {
        // The two orders assign different alleles to s, so no path is counted twice.
        for (int order = 0; order < 2; order++) {
          const int as = assign(s, order ? f : e);
          if (as) {
            const int ar = assign(r, order ? e : f);
            if (ar) findq(list, at + 1, p, vj);
            if (ar == 2) unassign(r);
          }
          if (as == 2) unassign(s);
        }
      }
    }
  }
}

bool Probability::checkq(unsigned long marker, double* p) {
  // Without early exits or branches the loop runs on vectors.
  const double first = p[0];
  bool differs = false, nonzero = false;
  for (uint32_t i = 0; i < numiv; i++) {
    differs |= p[i] != first;
    nonzero |= p[i] != 0.0;
  }
  return classify(marker, p, differs, nonzero);
}

bool Probability::classify(unsigned long marker, double* p, bool differs, bool nonzero) {
  // An all-zero vector is also flat, so it has already been marked uninformative before the zero
  // case runs.
  const bool flat = !differs, zero = !nonzero;
  if (!flat)
    informative[marker] = true;
  else
    markuninformative(marker);
  if (zero) {
    Outfile& f = options->allowinconsistent;
    if (f.name.empty())
      fatal("Family " + family->id + " has inconsistent genotypes at " + "marker " + map->markername[marker]);
    // Once per family and marker, however often a row store recomputes it.
    if (!inconsistentwritten[marker]) {
      writeline(f, map->markername[marker] + "\t" + family->id + "\n");
      inconsistentwritten[marker] = true;
    }
    informative[marker] = false;
    // The uniform vector lets the marker drop out of the later passes.
    vfill(p, 1.0 / numiv, numiv);
  }
  return !flat;
}

void Probability::markuninformative(unsigned long marker) {
  if (marker >= map->nmarkers) internalerror();
  // The uninformative line is written only when the marker is still marked informative, so a
  // marker found flat again writes nothing more.
  if (!informative[marker]) return;
  if (!options->uninformative.name.empty())
    writeline(options->uninformative, map->markername[marker] + "\t" + family->id + "\n");
  informative[marker] = false;
}
