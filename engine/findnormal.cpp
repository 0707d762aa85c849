/*
 * Computes normal log-likelihoods of the phenotyped persons' trait values under the variance
 * components, either per inheritance vector, from given pair sharing probabilities, or once per
 * distinct sharing pattern. setup gathers trait values and kinship, and findrelevant picks the
 * persons whose meioses matter and gives founders integer allele identities. The recursive walks
 * then go through the relevant persons' meiosis choices in list order, copying parents' identities
 * into patid and matid. They extend a Cholesky factor by one row per phenotyped person through
 * cholrow, so each row is computed once per combination of earlier choices. Calls must keep the
 * order setup, findrelevant, then a walk.
 */
#include "engine/findnormal.h"

#include <cmath>
#include <limits>

#include "engine/kinship.h"
#include "options/options.h"
#include "pedigree/vecutil.h"

namespace {

// Log-likelihood given to any vector whose covariance fails to be positive definite.
const double minusinf = -std::numeric_limits<double>::infinity();


}  // namespace

std::vector<Person*> FindNormalLoglik::phenotyped(Family* fam) {
  std::vector<Person*> q;
  for (Person* p = fam->first; p; p = p->next)
    if (p->qtl != MISSING) q.push_back(p);
  return q;
}

// Grows chol and resid without ever shrinking them, so repeated families reuse the buffers; kin is
// rebuilt as a row-major nq x nq matrix.
void FindNormalLoglik::setup(Family* fam) {
  const Kinship& k = Kinship::of(fam);
  std::vector<Person*> q = phenotyped(fam);
  nq = q.size();
  traitvalues.resize(nq);
  kin.assign(nq * nq, 0.0);
  for (unsigned long i = 0; i < nq; i++) {
    traitvalues[i] = q[i]->qtl;
    for (unsigned long j = 0; j < nq; j++) kin[i * nq + j] = k.getkinship(q[i], q[j]);
  }
  if (chol.size() < nq * nq) chol.resize(nq * nq);
  if (resid.size() < nq) resid.resize(nq);
}

// Forward substitution for row n of the lower factor L, which needs rows 0..n-1 and resid[0..n-1]
// from the current path. d is the diagonal variance minus the squares of the row, resid solves L z
// = y, ssq sums z squared and logdet sums log L_nn squared. Example with n = 0, S+G+A+D = 4 and y
// = 2: logdet gains log 4, row[0] = 2, resid[0] = 1 and ssq gains 1.
bool FindNormalLoglik::cholrow(unsigned long n, const double* cov, double& logdet, double& ssq) {
  double* row = &chol[n * nq];
  double r = traitvalues[n];
  double d = S + G + A + D;
  for (unsigned long k = 0; k < n; k++) {
    const double* rowk = &chol[k * nq];
    double v = cov[k];
    for (unsigned long l = 0; l < k; l++) v -= row[l] * rowk[l];
    row[k] = v / rowk[k];
    r -= row[k] * resid[k];
    d -= row[k] * row[k];
  }
  // The negated test also rejects NaN; logdet and ssq stay untouched on failure.
  if (!(d > 0) || !std::isfinite(d)) return false;
  logdet += std::log(d);
  row[n] = std::sqrt(d);
  resid[n] = r / row[n];
  ssq += resid[n] * resid[n];
  return true;
}

uint32_t FindNormalLoglik::findrelevant(Family* fam) {
  const Kinship& k = Kinship::of(fam);
  const bool xlinked = options && options->sexlinked;
  unsigned long np = k.npersons;
  patid.assign(np, 0);
  matid.assign(np, 0);
  relevant.clear();
  // Persons with a phenotyped descendant, from the end of the list, where
  // every child comes after its parents.
  std::vector<Person*> list;
  for (Person* p = fam->first; p; p = p->next) list.push_back(p);
  std::vector<char> hasdesc(np, 0);
  // Goes backwards so that children are seen before parents: a phenotyped child, or one already
  // marked, marks both parents. Founders, having no mother, mark nobody.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    Person* p = *it;
    if (!p->mother || (p->qtl == MISSING && !hasdesc[k.number(p)])) continue;
    hasdesc[k.number(p->mother)] = 1;
    hasdesc[k.number(p->father)] = 1;
  }
  uint32_t freebits = 0;
  long nphen = 0;
  for (Person* p : list) {
    unsigned long i = k.number(p);
    bool founder = !p->mother;
    if (founder) {
      // Integer identities: independent of the engine's graph, which may be gone.
      patid[i] = static_cast<int>(2 * i);
      matid[i] = (xlinked && p->sex == 0) ? patid[i] : static_cast<int>(2 * i + 1);
    }
    bool phen = p->qtl != MISSING;
    // A nonfounder with no value and no phenotyped descendant affects no pair, so its two meioses
    // become free bits and it is left out.
    if (!founder && !phen && !hasdesc[i]) {
      freebits |= p->patbit | p->matbit;
      continue;
    }
    Relevant r;
    r.person = i;
    r.father = founder ? -1 : static_cast<long>(k.number(p->father));
    r.mother = founder ? -1 : static_cast<long>(k.number(p->mother));
    r.patbit = founder ? 0 : p->patbit;
    r.matbit = founder ? 0 : p->matbit;
    r.xmale = xlinked && p->sex == 0;
    // An X-linked male's paternal side copies his maternal one, so his paternal meiosis is free as
    // well.
    if (r.xmale) freebits |= r.patbit;
    // Every phenotyped person is kept and numbered in list order, the same order as phenotyped(),
    // so this number indexes traitvalues and kin.
    r.phenotype = phen ? nphen++ : -1;
    relevant.push_back(r);
  }
  return freebits;
}

bool FindNormalLoglik::calc(Family* fam, double* o, double s, double g, double a, double d) {
  S = s, G = g, A = a, D = d;
  out = o;
  definite = true;
  setup(fam);
  // A family without meiosis bits has the single vector 0.
  const uint64_t numiv = fam->numiv ? fam->numiv : 1;
  if (nq == 0) {
    zero(out, numiv);
    return true;
  }
  uint32_t freebits = findrelevant(fam);
  enumerate(0, 0, 0, 0.0, 0.0, false);
  // The walk writes only indices whose free bits are 0; expandiv fills the other vectors from
  // them.
  expandiv(out, freebits, numiv);
  return definite;
}

// n is the next Cholesky row and the count of phenotyped persons placed so far. logdet and ssq are
// passed by value, so sibling branches restart from the parent's sums. Deeper calls write only
// rows n and beyond, so rows 0..n-1 stay valid.
void FindNormalLoglik::enumerate(unsigned long r, uint32_t index, unsigned long n, double logdet,
                                 double ssq, bool undefined) {
  if (r == relevant.size()) {
    out[index] = undefined ? minusinf : -0.5 * (logdet + ssq);
    return;
  }
  const Relevant& x = relevant[r];
  const unsigned long i = x.person;
  // A zero bit gives a single choice, reading the mother's paternal identity.
  const int nm = (x.father >= 0 && x.matbit) ? 2 : 1;
  const int npat = (x.father >= 0 && x.patbit && !x.xmale) ? 2 : 1;  // xmale: patbit is free
  for (int m = 0; m < nm; m++) {
    for (int pa = 0; pa < npat; pa++) {
      uint32_t ix = index | (m ? x.matbit : 0) | (pa ? x.patbit : 0);
      if (x.father >= 0) {
        matid[i] = m ? matid[x.mother] : patid[x.mother];
        // An X-linked male carries his mother's allele only.
        patid[i] = x.xmale ? matid[i] : (pa ? matid[x.father] : patid[x.father]);
      }
      // Once undefined, the rest of the subtree still recurses, so every index under it gets minus
      // infinity.
      if (x.phenotype < 0 || undefined) {
        enumerate(r + 1, ix, n, logdet, ssq, undefined);
        continue;
      }
      // Stack space for up to 64 earlier phenotyped persons, heap beyond that.
      double cov[64];
      std::vector<double> big;
      double* c = cov;
      if (n > 64) {
        big.resize(n);
        c = big.data();
      }
      unsigned long kk = 0;
      // The kk-th phenotyped entry of relevant is phenotyped person kk. Example: ibd 1 gives G*kin
      // + A/2, and ibd 2 gives G*kin + A + D.
      for (unsigned long rr = 0; kk < n; rr++) {
        const Relevant& y = relevant[rr];
        if (y.phenotype < 0) continue;
        const int ibd = sharing(i, y.person);
        c[kk] = G * kin[n * nq + kk] + A * 0.5 * ibd + (ibd == 2 ? D : 0.0);
        kk++;
      }
      double ld = logdet, sq = ssq;
      bool ok = cholrow(n, c, ld, sq);
      if (!ok) definite = false;
      enumerate(r + 1, ix, n + 1, ld, sq, !ok);
    }
  }
}

// Uses expected sharing: with p1 = 0.5 and p2 = 0.25 the pair covariance is G*kin + 0.5*A +
// 0.25*D. j advances as (1,0), (2,0), (2,1), matching the pair order.
double FindNormalLoglik::calc(Family* fam, const double* p1, const double* p2, double s, double g, double a,
                              double d) {
  S = s, G = g, A = a, D = d;
  setup(fam);
  double logdet = 0, ssq = 0;
  std::vector<double> cov(nq);
  unsigned long j = 0;
  for (unsigned long n = 0; n < nq; n++) {
    for (unsigned long k = 0; k < n; k++, j++)
      cov[k] = G * kin[n * nq + k] + (0.5 * p1[j] + p2[j]) * A + p2[j] * D;
    if (!cholrow(n, cov.data(), logdet, ssq)) return minusinf;
  }
  return -0.5 * (logdet + ssq);
}

int FindNormalLoglik::sharing(unsigned long i, unsigned long j) const {
  const int a = patid[i], b = matid[i], e = patid[j], f = matid[j];
  // Two identical identities match in either orientation, so the order of a person's two alleles
  // does not matter.
  if ((a == e && b == f) || (a == f && b == e)) return 2;
  return (a == e || a == f || b == e || b == f) ? 1 : 0;
}

void FindNormalLoglik::priorsharing(Family* fam, std::vector<double>& p1, std::vector<double>& p2) {
  sharing(fam, nullptr, p1, p2);
}

void FindNormalLoglik::sharing(Family* fam, const double* dist, std::vector<double>& p1, std::vector<double>& p2) {
  setup(fam);
  // Gives nq(nq-1)/2 pairs, with nq = 0 giving 0 rather than an unsigned wraparound; for example,
  // 3 persons give 3 pairs.
  const unsigned long npairs = nq * (nq - (nq > 0)) / 2;
  p1.assign(npairs, 0.0);
  p2.assign(npairs, 0.0);
  if (npairs == 0) return;
  const uint32_t freebits = findrelevant(fam);
  marginal.clear();
  if (dist) {
    // The vectors that differ only in free meioses share alike.
    const uint64_t numiv = fam->numiv ? fam->numiv : 1;
    marginal.assign(numiv, 0.0);
    // Folds dist onto the vector with its free bits cleared, the only indices the walk produces.
    for (uint64_t v = 0; v < numiv; v++) marginal[v & ~static_cast<uint64_t>(freebits)] += dist[v];
  }
  std::vector<unsigned long> asread;
  for (const Relevant& r : relevant)
    if (r.phenotype >= 0) asread.push_back(r.person);
  const Kinship& k = Kinship::of(fam);
  std::vector<std::pair<unsigned long, unsigned long>> couples;
  for (Foundercouple* c = fam->foundercouples; c; c = c->next)
    couples.emplace_back(k.number(c->husband), k.number(c->wife));
  // The engine fixes one grandchild meiosis per founder couple; both
  // orientations of every couple (the spouses' places exchanged) together
  // give the unreduced prior.
  leaves = 0;
  // Each bit of cfg swaps one couple's person numbers in phen, so pairs are read with those
  // spouses exchanged; 2 couples give 4 configurations.
  const uint64_t configs = uint64_t(1) << couples.size();
  for (uint64_t cfg = 0; cfg < configs; cfg++) {
    phen = asread;
    for (size_t c = 0; c < couples.size(); c++) {
      if (!(cfg >> c & 1)) continue;
      for (unsigned long& x : phen) {
        if (x == couples[c].first) x = couples[c].second;
        else if (x == couples[c].second) x = couples[c].first;
      }
    }
    countsharing(0, 0, p1, p2);
  }
  // With dist null every leaf weighs 1, so leaves is positive and the recursive call returns.
  if (!(leaves > 0)) {
    // No weight anywhere: the prior, never 0/0.
    sharing(fam, nullptr, p1, p2);
    return;
  }
  for (unsigned long j = 0; j < npairs; j++) {
    p1[j] /= leaves;
    p2[j] /= leaves;
  }
}

void FindNormalLoglik::countsharing(unsigned long r, uint32_t index, std::vector<double>& p1,
                                    std::vector<double>& p2) {
  // Leaf: adds the vector's weight to every pair with one or two shared alleles, in the order (a,
  // b) with b < a.
  if (r == relevant.size()) {
    const double w = marginal.empty() ? 1.0 : marginal[index];
    if (w == 0) return;
    leaves += w;
    unsigned long j = 0;
    for (unsigned long a = 0; a < phen.size(); a++)
      for (unsigned long b = 0; b < a; b++, j++) {
        int ibd = sharing(phen[a], phen[b]);
        if (ibd == 1) p1[j] += w;
        else if (ibd == 2) p2[j] += w;
      }
    return;
  }
  const Relevant& x = relevant[r];
  const unsigned long i = x.person;
  const int nm = (x.father >= 0 && x.matbit) ? 2 : 1;
  const int npat = (x.father >= 0 && x.patbit && !x.xmale) ? 2 : 1;
  for (int m = 0; m < nm; m++)
    for (int pa = 0; pa < npat; pa++) {
      if (x.father >= 0) {
        matid[i] = m ? matid[x.mother] : patid[x.mother];
        patid[i] = x.xmale ? matid[i] : (pa ? matid[x.father] : patid[x.father]);
      }
      countsharing(r + 1, index | (m ? x.matbit : 0) | (pa ? x.patbit : 0), p1, p2);
    }
}

// After building the tree, orders the nodes by a preorder stack walk. Children are pushed in
// reverse so the lower-numbered ones come first. leafat inverts leafnode, and count gives the
// number of vectors at each leaf, free copies included.
void FindNormalLoglik::findpatterns(Family* fam, Sharingpatterns& sp) {
  setup(fam);
  sp = Sharingpatterns();
  sp.nq = nq;
  sp.traitvalues = traitvalues;
  sp.kin = kin;
  const uint64_t numiv = fam->numiv ? fam->numiv : 1;
  sp.leafof.assign(numiv, 0);
  sp.parent.push_back(-1);
  sp.depth.push_back(0);
  sp.ibdstart.push_back(0);
  // One children map per node; buildpatterns appends a map for each node it creates.
  children.assign(1, {});
  const uint32_t freebits = findrelevant(fam);
  building = &sp;
  buildpatterns(0, 0, 0);
  building = nullptr;
  children.clear();
  const size_t nodes = sp.parent.size();
  std::vector<std::vector<long>> kids(nodes);
  for (size_t k = 1; k < nodes; k++) kids[sp.parent[k]].push_back(static_cast<long>(k));
  sp.order.clear();
  std::vector<long> stack{0};
  while (!stack.empty()) {
    long k = stack.back();
    stack.pop_back();
    sp.order.push_back(k);
    for (auto it = kids[k].rbegin(); it != kids[k].rend(); ++it) stack.push_back(*it);
  }
  sp.leafat.assign(nodes, -1);
  for (size_t l = 0; l < sp.leafnode.size(); l++) sp.leafat[sp.leafnode[l]] = static_cast<long>(l);
  expandiv(sp.leafof.data(), freebits, numiv);
  sp.count.assign(sp.leafnode.size(), 0.0);
  for (uint64_t v = 0; v < numiv; v++) sp.count[sp.leafof[v]]++;
}

// Descends the tree with one level per phenotyped person. Each level is keyed by that person's
// sharing with the earlier phenotyped ones, so vectors with equal sharing meet at the same node.
void FindNormalLoglik::buildpatterns(unsigned long r, uint32_t index, long node) {
  Sharingpatterns& sp = *building;
  if (r == relevant.size()) {
    // A node at full depth is a leaf; its number is kept in the children
    // table under the empty key.
    auto it = children[node].find(std::string());
    long leaf;
    // Several vectors can end at one node; the first to arrive creates the leaf number.
    if (it == children[node].end()) {
      leaf = static_cast<long>(sp.leafnode.size());
      sp.leafnode.push_back(node);
      children[node].emplace(std::string(), leaf);
    } else {
      leaf = it->second;
    }
    sp.leafof[index] = static_cast<uint32_t>(leaf);
    return;
  }
  const Relevant& x = relevant[r];
  const unsigned long i = x.person;
  const int nm = (x.father >= 0 && x.matbit) ? 2 : 1;
  const int npat = (x.father >= 0 && x.patbit && !x.xmale) ? 2 : 1;
  for (int m = 0; m < nm; m++)
    for (int pa = 0; pa < npat; pa++) {
      uint32_t ix = index | (m ? x.matbit : 0) | (pa ? x.patbit : 0);
      if (x.father >= 0) {
        matid[i] = m ? matid[x.mother] : patid[x.mother];
        patid[i] = x.xmale ? matid[i] : (pa ? matid[x.father] : patid[x.father]);
      }
      if (x.phenotype < 0) {
        buildpatterns(r + 1, ix, node);
        continue;
      }
      // The sharing of this person with every earlier phenotyped one.
      std::string key(1, 'p');
      for (unsigned long rr = 0; rr < r; rr++)
        if (relevant[rr].phenotype >= 0) key.push_back(static_cast<char>(sharing(i, relevant[rr].person)));
      auto it = children[node].find(key);
      long child;
      if (it == children[node].end()) {
        child = static_cast<long>(sp.parent.size());
        sp.parent.push_back(node);
        sp.depth.push_back(sp.depth[node] + 1);
        sp.ibdstart.push_back(sp.ibd.size());
        for (size_t k = 1; k < key.size(); k++) sp.ibd.push_back(static_cast<uint8_t>(key[k]));
        children[node].emplace(key, child);
        children.emplace_back();
      } else {
        child = it->second;
      }
      buildpatterns(r + 1, ix, child);
    }
}

// A node at depth n+1 computes Cholesky row n from its parent's sums at level n. sp.order puts
// parents first and keeps subtrees together, so the rows 0..n-1 in chol belong to the current
// path.
bool FindNormalLoglik::patternloglik(const Sharingpatterns& sp, double s, double g, double a, double d,
                                     std::vector<double>& ll) {
  S = s, G = g, A = a, D = d;
  nq = sp.nq;
  traitvalues = sp.traitvalues;
  kin = sp.kin;
  if (chol.size() < nq * nq) chol.resize(nq * nq);
  if (resid.size() < nq) resid.resize(nq);
  // Sums per level of the current path; in depth-first order the rows of
  // the path's persons are the last ones written at their levels.
  std::vector<double> logdet(nq + 1, 0.0), ssq(nq + 1, 0.0), cov(nq + 1);
  std::vector<char> bad(nq + 1, 0);
  ll.assign(sp.leafnode.size(), 0.0);
  bool definite = true;
  for (long k : sp.order) {
    const unsigned long depth = sp.depth[k];
    if (depth > 0) {
      const unsigned long n = depth - 1;  // this node's person
      // The first person has no one to share with: in a family of one
      // phenotyped person there is no sharing at all to point into.
      const uint8_t* ibd = n > 0 ? &sp.ibd[sp.ibdstart[k]] : nullptr;
      for (unsigned long c = 0; c < n; c++)
        cov[c] = G * kin[n * nq + c] + A * 0.5 * ibd[c] + (ibd[c] == 2 ? D : 0.0);
      double ldet = logdet[n], sq = ssq[n];
      // A failed prefix marks all of its descendants, which skip cholrow and give minus infinity
      // at their leaves.
      bad[depth] = bad[n];
      if (!bad[n] && !cholrow(n, cov.data(), ldet, sq)) {
        bad[depth] = 1;
        definite = false;
      }
      logdet[depth] = ldet;
      ssq[depth] = sq;
    }
    const long leaf = sp.leafat[k];
    if (leaf >= 0) ll[leaf] = bad[depth] ? minusinf : -0.5 * (logdet[depth] + ssq[depth]);
  }
  return definite;
}
