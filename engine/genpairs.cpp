/*
 * Computes genotype-pair scores for every inheritance vector of a family. operator() zeroes the
 * score array and builds the member table. blocks then recurses over the founder couples, making
 * one block for each combination of spouse exchanges of the asymmetric couples. Each block runs
 * calc: setweights asks the subclass's pairweight for each pair's weights, and walk enumerates the
 * meioses of the relevant persons, tracking which founder allele each holds in patid/matid and
 * summing the weights of shared alleles into the block. Pair weights can also be written per
 * family to a file that finish commits.
 */
#include "engine/genpairs.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "engine/kinship.h"
#include "options/options.h"
#include "pedigree/fmtout.h"
#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

namespace {

// Hexadecimal float text, so two parameters that differ only in their lowest bits still give
// different calculator keys.
string exact(double x) {
  char text[40];
  std::snprintf(text, sizeof text, " %a", x);
  return text;
}

// "%8.7f" with a negative value that would show as minus zero shown as 0.
string pairweighttext(double w) {
  // Values in [-0.5e-7, 0) would round to "-0.0000000" at seven decimals; for example, -3e-8
  // prints as 0.0000000.
  if (w < 0 && w >= -0.5e-7) w = 0;
  char text[64];
  std::snprintf(text, sizeof text, "%8.7f", w);
  return text;
}

}  // namespace

// ---- Calcgenpairs -----------------------------------------------------------

Calcgenpairs::Calcgenpairs(const string& name) : Calcscore(name) {}

// members and named follow the family's person list, so an index is both a kinship number and a
// position in members; named starts as each person themself and is only swapped by blocks.
void Calcgenpairs::setupscorefamily(Family* fam) {
  const Kinship& k = Kinship::of(fam);
  const bool xlinked = options && options->sexlinked;
  members.clear();
  named.clear();
  for (Person* p = fam->first; p; p = p->next) {
    Member m;
    m.person = p;
    // Parents are kinship numbers, or -1 for a founder; Kinship requires parents earlier in the
    // list, so a parent's number is below the child's.
    m.father = p->mother ? static_cast<long>(k.number(p->father)) : -1;
    m.mother = p->mother ? static_cast<long>(k.number(p->mother)) : -1;
    // The inheritance-vector bits of this person's two meioses; a founder has none.
    m.patbit = p->mother ? p->patbit : 0;
    m.matbit = p->mother ? p->matbit : 0;
    m.xmale = xlinked && p->sex == 0;
    members.push_back(m);
    named.push_back(p);
  }
}

void Calcgenpairs::operator()(Family* fam) {
  const uint64_t numiv = fam->numiv;
  // Each asymmetric founder couple doubles the blocks: numiv 64 with 2 such couples gives 256
  // scores in 4 blocks of 64.
  const uint64_t n = numiv << fam->nasymmetricfoundercouples();
  if (!scores || n > numscores) internalerror();
  // walk accumulates with +=, so the whole array must start at zero.
  zero(scores, n);
  setupscorefamily(fam);
  unsigned long counter = 0;
  blocks(fam->foundercouples, counter, fam);
  if (options && options->printpairscores) printpairscores(fam);
}

// At the end of the couple list the next block is scored at counter*numiv. An asymmetric couple is
// first recursed unexchanged, then with the couple swapped, and then restored. With asymmetric
// couples A then B, the blocks are: none, B, A, A+B.
void Calcgenpairs::blocks(Foundercouple* c, unsigned long& counter, Family* fam) {
  if (!c) {
    calc(scores + counter * static_cast<uint64_t>(fam->numiv), fam);
    counter++;
    return;
  }
  blocks(c->next, counter, fam);
  if (!c->asymmetric()) return;
  // The same order of blocks as every other score: unexchanged first.
  const Kinship& k = Kinship::of(fam);
  unsigned long h = k.number(c->husband), w = k.number(c->wife);
  c->swapdstat();
  // File weights look persons up through named, so the swapped spouses are weighted under each
  // other's names.
  std::swap(named[h], named[w]);
  blocks(c->next, counter, fam);
  std::swap(named[h], named[w]);
  c->swapdstat();
}

// prepareblock runs first because the variance-component weights need the block's prior sharing.
// Only entries with b < a are filled, and a pair whose pairweight fails keeps weight 0 and marks
// nobody in takes.
void Calcgenpairs::setweights(Family* fam) {
  prepareblock(fam);
  const unsigned long n = members.size();
  w1.assign(n * n, 0.0);
  w2.assign(n * n, 0.0);
  takes.assign(n, 0);
  for (unsigned long a = 0; a < n; a++)
    for (unsigned long b = 0; b < a; b++) {
      double one = 0, two = 0;
      if (!pairweight(fam, a, b, one, two)) continue;
      takes[a] = takes[b] = 1;
      w1[a * n + b] = one;
      w2[a * n + b] = two;
    }
}

// Compares the founder allele ids set by calc and walk. For example, (0,3) against (3,0) gives 2
// and (0,3) against (0,5) gives 1.
int Calcgenpairs::sharing(unsigned long a, unsigned long b) const {
  const int p = patid[a], m = matid[a], q = patid[b], r = matid[b];
  // An X-linked male has one allele: he shares it or nothing.
  if (members[a].xmale || members[b].xmale) return (p == q || p == r || m == q || m == r) ? 1 : 0;
  // Two shared alleles need both of a's alleles matched, either straight or crosswise.
  if ((p == q && m == r) || (p == r && m == q)) return 2;
  return (p == q || p == r || m == q || m == r) ? 1 : 0;
}

void Calcgenpairs::calc(double* block, Family* fam) {
  setweights(fam);
  const unsigned long n = members.size();
  // Only founders, persons taking part and their ancestors change a score;
  // the meioses of everybody else are free and copied over at the end.
  std::vector<char> needed(takes.begin(), takes.end());
  // Children come after their parents, so a backward scan marks the parents before they are
  // visited, and the marks reach every ancestor in one pass.
  for (unsigned long a = n; a-- > 0;)
    if (needed[a] && members[a].father >= 0) needed[members[a].father] = needed[members[a].mother] = 1;
  relevant.clear();
  uint32_t freebits = 0;
  patid.assign(n, 0);
  matid.assign(n, 0);
  for (unsigned long a = 0; a < n; a++) {
    const Member& m = members[a];
    if (m.father < 0) {
      // Founder alleles get the ids 2a and 2a+1; an X-linked male founder has one allele with the
      // same id on both sides.
      patid[a] = static_cast<int>(2 * a);
      matid[a] = m.xmale ? patid[a] : static_cast<int>(2 * a + 1);
      continue;
    }
    // The meioses of persons who are not needed are free, and an X-linked male's paternal bit is
    // free too, because he takes his mother's allele.
    if (!needed[a] || m.xmale) freebits |= m.patbit;
    // Needed non-founders go into relevant in list order, so walk sets parents before their
    // children.
    if (!needed[a]) freebits |= m.matbit;
    else relevant.push_back(static_cast<long>(a));
  }
  out = block;
  family = fam;
  // walk writes only indices whose free bits are zero; expandiv then spreads those scores over the
  // free bits.
  walk(0, 0, 0.0);
  expandiv(block, freebits, fam->numiv);
}

// Tries the up to four allele choices of relevant person r, copying founder ids from the parents.
// It adds the weights of this person's pairs with earlier persons, whose alleles are already set,
// and ORs the chosen bits into index; at the end of the list it adds the summed weight to the
// block.
void Calcgenpairs::walk(unsigned long r, uint32_t index, double w) {
  if (r == relevant.size()) {
    out[index] += w;
    return;
  }
  const unsigned long a = static_cast<unsigned long>(relevant[r]);
  const Member& x = members[a];
  // A zero bit means the meiosis has no vector bit, so only one choice is tried.
  const int nm = x.matbit ? 2 : 1;
  const int np = (x.patbit && !x.xmale) ? 2 : 1;
  const unsigned long n = members.size();
  for (int m = 0; m < nm; m++)
    for (int p = 0; p < np; p++) {
      matid[a] = m ? matid[x.mother] : patid[x.mother];
      // An X-linked male's paternal id copies his maternal one, giving him a single allele.
      patid[a] = x.xmale ? matid[a] : (p ? matid[x.father] : patid[x.father]);
      double add = 0;
      if (takes[a]) {
        const double* one = &w1[a * n];
        const double* two = &w2[a * n];
        for (unsigned long b = 0; b < a; b++) {
          // Since b < a, each pair is counted exactly once, at its later person.
          if (!takes[b] || (one[b] == 0 && two[b] == 0)) continue;
          int s = sharing(a, b);
          add += s == 2 ? two[b] : (s == 1 ? one[b] : 0.0);
        }
      }
      walk(r + 1, index | (m ? x.matbit : 0) | (p ? x.patbit : 0), w + add);
    }
}

// For example, "genpairs dir/w.txt" gives "genpairs dir_w.txt.sc".
string Calcgenpairs::pairscorename() const {
  // The description of file weights holds the weight file's path; the
  // pair score file stays in the output folder whatever that path is.
  string name = describe() + ".sc";
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

void Calcgenpairs::printpairscores(Family* fam) {
  if (!pairscores.is_open()) {
    const string name = pairscorename();
    pairscores.setname(name);
    if (!pairscores.fileok()) fatal("Cannot open pairscores file " + name);
    pairscores.open();
  }
  // The members are rebuilt and the weights recomputed with named unexchanged, so the lines hold
  // block 0's weights; the earlier person is written first.
  setupscorefamily(fam);
  setweights(fam);
  const unsigned long n = members.size();
  for (unsigned long b = 0; b < n; b++)
    for (unsigned long a = b + 1; a < n; a++) {
      double one = w1[a * n + b], two = w2[a * n + b];
      if (one == 0 && two == 0) continue;
      pairscores << fam->id << '\t' << members[b].person->id << '\t' << members[a].person->id << '\t' << ' '
                 << pairweighttext(one) << ' ' << pairweighttext(two) << '\n';
    }
  // The file stays open for the chromosome: every family is flushed and checked.
  pairscores.flush();
  if (!pairscores) fatal("Cannot write pairscores file " + pairscores.path());
}

void Calcgenpairs::finish() {
  if (!pairscores.is_open()) return;
  // Named in the folder it was opened in, before the next chromosome's.
  const string p = pairscores.target();
  // commit gives the file its target name; failure is fatal.
  if (!pairscores.commit()) fatal("Cannot write pairscores file " + p);
}

namespace {

// Each calculator writes its pair scores when PRINTPAIRSCORES is on.
template <class C>
C* recordpairscores(C* c) {
  // The output name is recorded once, when the calculator is created, not once per family.
  recordoutputname(c->pairscorename(), "pairscores file", Written::pairscores, "pair scores of " + c->describe());
  return c;
}

}  // namespace

// ---- Calcgenpairsfile -------------------------------------------------------

Calcgenpairsfile* Calcgenpairsfile::getcalcgenpairsfile(const string& name, const string& file) {
  // A calculator is reused when one with the same name and weight file is already registered.
  if (Calcgenpairsfile* c = findcalcof<Calcgenpairsfile>(name + " " + file)) return c;
  return recordpairscores(new Calcgenpairsfile(name, file));
}

Calcgenpairsfile::Calcgenpairsfile(const string& name, const string& file)
    : Calcgenpairs(name), weightfile(file) {
  optassert(!file.empty(), "No GENPAIRS weightfile given");
  Infile in(file);
  optassert(in.fileok(), "Cannot open GENPAIRS weightfile " + file);
  recordinputname(file, "GENPAIRS weightfile");
  in.open();
  readweights(in, weight1, weight2);
  in.close();
}

void Calcgenpairsfile::readweights(std::istream& in, std::unordered_map<string, double>& weight1,
                                   std::unordered_map<string, double>& weight2) {
  string a, b;
  double w;
  // A later entry for the same pair overwrites an earlier one.
  while (in >> a >> b >> w) {
    weight1[pair2string(a, b)] = weight1[pair2string(b, a)] = w;
    weight2[pair2string(a, b)] = weight2[pair2string(b, a)] = 2 * w;
  }
}

bool Calcgenpairsfile::pairweight(Family* fam, unsigned long a, unsigned long b, double& one, double& two) {
  // A pair with kinship 0 is never weighted, even when the file lists it.
  if (Kinship::of(fam).getkinship(a, b) <= 0) return false;
  // b < a, so named[b] is the earlier person; named reflects the current block's spouse exchange.
  const string& ida = named[b]->id;  // the earlier person first
  const string& idb = named[a]->id;
  auto i1 = weight1.find(pair2string(ida, idb));
  auto i2 = weight2.find(pair2string(ida, idb));
  one = i1 == weight1.end() ? 0.0 : i1->second;
  two = i2 == weight2.end() ? 0.0 : i2->second;
  if (one == 0 && two == 0) return false;
  names.use(ida, fam->id, "GENPAIRS weight");
  names.use(idb, fam->id, "GENPAIRS weight");
  return true;
}

// ---- Calcgenpairsshared -----------------------------------------------------

Calcgenpairsshared* Calcgenpairsshared::getcalcgenpairsshared(const string& name, double s, double t) {
  // The key uses the exact s and t, so values that print the same at two decimals stay distinct.
  if (Calcgenpairsshared* c = findcalcof<Calcgenpairsshared>(name + exact(s) + exact(t))) return c;
  return recordpairscores(new Calcgenpairsshared(name, s, t));
}

string Calcgenpairsshared::description(const string& name, double s, double t) {
  string d = name + " " + Floattostring(s, 2);
  // For example, qtlhe with s 0.5 and t 1 gives "qtlhe 0.50".
  if (t != 1) d += " " + Floattostring(t, 2);
  return d;
}

Calcgenpairsshared::Calcgenpairsshared(const string& name, double s, double t)
    : Calcgenpairs(name), shared(s), variance(t) {}

string Calcgenpairsshared::sharekey() const { return id + exact(shared) + exact(variance); }

// f is k times s. A qtlnhe example: k 0.5, s 0.4, y1 1 and y2 2 give 1*2 - 0.2 = 1.8.
double Calcgenpairsshared::calcweight(double k, double y1, double y2) const {
  const double f = k * shared;
  if (id == "qtlhe") return -(y1 - y2) * (y1 - y2) + 2 * (variance - f);
  if (id == "qtlnhe" || id == "qtlwpc") return y1 * y2 - f;
  if (id == "qtlscore")
    return f / (2 * (1 - f * f)) + (y1 * y2 * (1 + f * f) - (y1 * y1 + y2 * y2) * f) / (2 * (1 - f * f) * (1 - f * f));
  internalerror();
}

bool Calcgenpairsshared::pairweight(Family* fam, unsigned long a, unsigned long b, double& one, double& two) {
  const Person* p = members[a].person;
  const Person* q = members[b].person;
  if (p->qtl == MISSING || q->qtl == MISSING) return false;
  const double k = Kinship::of(fam).getkinship(a, b);
  if (k <= 0) return false;
  // The earlier person's value is passed as y1.
  one = calcweight(k, q->qtl, p->qtl);
  two = 2 * one;
  // A pair whose relationship makes the score undefined (qtlscore with
  // k s = 1) adds nothing rather than NaN.
  return std::isfinite(one);
}

// ---- Calcgenpairsvc ---------------------------------------------------------

Calcgenpairsvc* Calcgenpairsvc::getcalcgenpairsvc(const string& name, double, double G, double A, double D) {
  // S is not part of the key.
  if (Calcgenpairsvc* c = findcalcof<Calcgenpairsvc>(name + exact(G) + exact(A) + exact(D))) return c;
  return recordpairscores(new Calcgenpairsvc(name, G, A, D));
}

Calcgenpairsvc::Calcgenpairsvc(const string& name, double G, double A, double D)
    : Calcgenpairs(name), polygenic(G), additive(A), dominance(D) {}

string Calcgenpairsvc::describe() const {
  return id + " " + Floattostring(polygenic, 2) + " " + Floattostring(additive, 2) + " " +
         Floattostring(dominance, 2);
}

string Calcgenpairsvc::sharekey() const { return id + exact(polygenic) + exact(additive) + exact(dominance); }

// pi is the expected proportion shared. rho[k] is the correlation when k alleles are shared, each
// f[k] is the bivariate normal density up to a constant, and L is their mixture under the prior.
void Calcgenpairsvc::calcweight(double q1, double q2, double y1, double y2, double& one, double& two) const {
  one = two = 0;
  const double pi = q1 / 2 + q2;
  const double rho[3] = {pi * polygenic, pi * polygenic + additive / 2, pi * polygenic + additive + dominance};
  double f[3];
  for (int k = 0; k < 3; k++) {
    const double r = rho[k];
    f[k] = std::exp(-((y1 - y2) * (y1 - y2) / (1 - r) + (y1 + y2) * (y1 + y2) / (1 + r)) / 4) /
           std::sqrt((1 - r) * (1 + r));
  }
  const double L = (1 - q1 - q2) * f[0] + q1 * f[1] + q2 * f[2];
  if (id == "qtlgenpairsncp") {
    // The posterior minus the prior mean of the proportion shared, divided by its prior variance;
    // for sibs (q1 0.5, q2 0.25) pi is 0.5 and the denominator is 0.125.
    const double v = ((q1 * f[1] / 2 + q2 * f[2]) / L - pi) / (q1 / 4 + q2 - pi * pi);
    one = v / 2;
    two = v;
  } else if (id == "qtlpairs") {
    // Log-likelihood ratios of sharing one or two alleles against sharing none.
    one = std::log(f[1] / L) - std::log(f[0] / L);
    two = std::log(f[2] / L) - std::log(f[0] / L);
  } else if (id == "qtlpairsncp") {
    one = f[1] / L - f[0] / L;
    two = f[2] / L - f[0] / L;
  }
}

// Phenotyped persons are numbered in list order, matching the pair order of the prior's p1 and p2.
void Calcgenpairsvc::prepareblock(Family* fam) {
  prior.priorsharing(fam, p1, p2);
  phenotype.assign(members.size(), -1);
  long n = 0;
  for (unsigned long a = 0; a < members.size(); a++)
    if (members[a].person->qtl != MISSING) phenotype[a] = n++;
}

bool Calcgenpairsvc::pairweight(Family*, unsigned long a, unsigned long b, double& one, double& two) {
  const long pa = phenotype[a], pb = phenotype[b];
  if (pa < 0 || pb < 0) return false;
  // This is a packed lower-triangle index; pb < pa because b < a. For example, pa 3 and pb 1 give
  // 4.
  const unsigned long j = static_cast<unsigned long>(pa * (pa - 1) / 2 + pb);
  const double q1 = p1[j], q2 = p2[j];
  // Sharing fixed before any marker is seen (spouses, parent and child):
  // the same in every vector, no information, and 0/0 in the ncp weights.
  const bool fixed = q1 + q2 < 1e-6 || std::fabs(q1 - 1) < 1e-6 || std::fabs(q2 - 1) < 1e-6;
  // qtlpairs keeps fixed pairs, because its log ratios stay defined.
  if (fixed && id != "qtlpairs") return false;
  calcweight(q1, q2, members[b].person->qtl, members[a].person->qtl, one, two);
  return std::isfinite(one) && std::isfinite(two);
}
