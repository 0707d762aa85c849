#include "engine/probability.h"

#include "options/options.h"
#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

Graph* Probability::graph = nullptr;
int Probability::checkcount = CHECKCOUNTSTART;
Probability* Probability::current = nullptr;

namespace {

inline unsigned bitcount(uint32_t x) { return static_cast<unsigned>(__builtin_popcount(x)); }
// A founder's meioses count in pairs: flipping its fixed meiosis flips all
// of its other bits, so a recombination there acts on an odd count.
inline unsigned even(unsigned x) { return x + (x & 1); }
// Shared exponent rows kept per family: their factors take 32 KB each.
const size_t MAXWEIGHTCLASSES = 32;

}  // namespace

// The popcount instruction where the CPU has it, chosen at run time.
__attribute__((target_clones("popcnt", "default"))) void fillweights(uint8_t* weight, uint32_t numiv,
                                                                     uint32_t single, const uint32_t* founders,
                                                                     size_t nfounders) {
  for (uint32_t i = 0; i < numiv; i++) {
    unsigned w = bitcount(i & single);
    for (size_t k = 0; k < nfounders; k++) w += even(bitcount(i & founders[k]));
    weight[i] = static_cast<uint8_t>(w);
  }
}

void checkpseudoautosomal(const Options& o) {
  if (o.pseudoautosomal && o.foundercouples && !o.sexspecific && !o.sexlinked)
    fatal("PSEUDOAUTOSOMAL needs FOUNDERCOUPLES off: the null distribution of pseudoautosomal data "
          "is not the same for the two spouses of a founder couple");
}

Probability::Probability(Rowstore* q_, Rowstore* lq_, Rowstore* lqhat_, double* work_, Family* family_,
                         Map* map_, bool trace)
    : q(q_), lq(lq_), lqhat(lqhat_), work(work_), family(family_), map(map_), tracing(trace) {
  graph = nullptr;
  if (family->bits > MAXBITS || family->numiv != (uint32_t(1) << family->bits)) internalerror();
  if (options->pseudoautosomal && family->foundercouples) checkpseudoautosomal(*options);
  numiv = family->numiv;
  bits = family->bits;
  for (int k = 0; k < 64; k++) power[k] = powerf[k] = 1;
  createmasks();
  createweight();
  createfoundergraph();
  const unsigned long nm = map->nmarkers;
  informative.assign(nm, true);
  inconsistentwritten.assign(nm, false);
  leftinformative.assign(map->npos, 0);
  rightinformative.assign(map->npos, 0);
  theta.assign(nm > 0 ? nm - 1 : 0, 0.0);
  thetaf.assign(nm > 0 ? nm - 1 : 0, 0.0);
  scale.assign(nm, 1.0);
  lqfactor.assign(nm, 1.0);
  current = this;
}

Probability::~Probability() {
  // A driver that skips deletefoundergraph (a family without information)
  // must not leave the graph of a destroyed family behind.
  deletefoundergraph();
  // Opened by the constructor; a family whose left pass did not close it
  // (a simulation) still leaves a file that has its name.
  if (tracing && options && !options->qfile.name.empty() && options->qfile.is_open()) options->qfile.close();
  if (current == this) current = nullptr;
}

void Probability::addbit(uint32_t& counter, uint32_t& bit, uint32_t& mask) {
  counter >>= 1;
  if (counter == 0) internalerror();
  bit = counter;
  mask |= counter;
}

void Probability::createmasks() {
  uint32_t counter = numiv;
  family->nonfoundermask = 0;
  for (Person* p = family->first; p; p = p->next) p->childrenmask = p->patbit = p->matbit = p->bitboundary = 0;
  for (Foundercouple* c = family->foundercouples; c; c = c->next)
    c->grandchildmask = c->couplemask = c->rangeend = c->rangestart = 0;

  // Founder couples: the wife's block directly above the husband's.
  for (Foundercouple* c = family->foundercouples; c; c = c->next) {
    Person* w = c->wife;
    Person* h = c->husband;
    for (Plist* l = w->children; l; l = l->next)
      if (!l->person->matfixed) addbit(counter, l->person->matbit, w->childrenmask);
    w->bitboundary = counter;
    for (Plist* l = h->children; l; l = l->next)
      if (!l->person->patfixed) addbit(counter, l->person->patbit, h->childrenmask);
    h->bitboundary = counter;
    c->couplemask = h->childrenmask | w->childrenmask;
  }

  // Every other founder: one contiguous block.
  for (Person* f = family->first; f && f != family->firstnonfounder; f = f->next) {
    if (f->childrenmask != 0) continue;
    for (Plist* l = f->children; l; l = l->next) {
      Person* c = l->person;
      if (f->sex == 1 && !c->matfixed && c->matbit == 0) addbit(counter, c->matbit, f->childrenmask);
      if (f->sex == 0 && !c->patfixed && c->patbit == 0) addbit(counter, c->patbit, f->childrenmask);
    }
    f->bitboundary = counter;
  }
  family->founderboundary = counter;

  // The meioses from each couple's children to the grandchildren.
  for (Foundercouple* fc = family->foundercouples; fc; fc = fc->next) {
    fc->rangestart = counter;
    for (Plist* l = fc->husband->children; l; l = l->next) {
      Person* c = l->person;
      for (Plist* k = c->children; k; k = k->next) {
        Person* g = k->person;
        if (c->sex == 1 && !g->matfixed) addbit(counter, g->matbit, fc->grandchildmask);
        if (c->sex == 0 && !g->patfixed) addbit(counter, g->patbit, fc->grandchildmask);
      }
    }
    fc->rangeend = fc->grandchildmask ? counter : 1;
  }

  // Everything else, in person-list order of the parent.
  for (Person* p = family->firstnonfounder; p; p = p->next) {
    for (Plist* l = p->children; l; l = l->next) {
      Person* c = l->person;
      if (p->sex == 1 && !c->matfixed && c->matbit == 0) addbit(counter, c->matbit, family->nonfoundermask);
      if (p->sex == 0 && !c->patfixed && c->patbit == 0) addbit(counter, c->patbit, family->nonfoundermask);
    }
  }
  if (counter != 1) fatal("Unable to assign all bits in family " + family->id);

  couples.clear();
  for (Foundercouple* fc = family->foundercouples; fc; fc = fc->next) {
    Couplemasks m;
    m.wife = fc->wife->childrenmask;
    m.husband = fc->husband->childrenmask;
    m.wifeboundary = fc->wife->bitboundary;
    m.husbandboundary = fc->husband->bitboundary;
    m.shift = bitcount(m.wife);
    m.couplemask = fc->couplemask;
    m.grandchildmask = fc->grandchildmask;
    // The pair enumeration needs the husband's block directly below the
    // wife's and as wide.
    if (bitcount(m.husband) != m.shift || (m.husband << m.shift) != m.wife) internalerror();
    couples.push_back(m);
  }
}

void Probability::createweight() {
  std::vector<uint32_t> male, female;  // children masks of the founders with bits, by sex
  for (Person* f = family->first; f && f != family->firstnonfounder; f = f->next) {
    if (f->childrenmask == 0) continue;
    (f->sex == 1 ? female : male).push_back(f->childrenmask);
  }
  weight.assign(numiv, 0);
  if (!options->sexspecific) {
    uint32_t grandchildren = 0;
    for (Foundercouple* fc = family->foundercouples; fc; fc = fc->next) grandchildren |= fc->grandchildmask;
    const uint32_t single = family->nonfoundermask | grandchildren;  // one exponent per bit
    std::vector<uint32_t> founders(male);
    founders.insert(founders.end(), female.begin(), female.end());
    fillweights(weight.data(), numiv, single, founders.data(), founders.size());
    weightf.clear();
    makeweightblocks(weightblocks, weight.data(), numiv, MAXWEIGHTCLASSES);
    return;
  }
  uint32_t malemask = 0, femalemask = 0;
  for (Person* p = family->firstnonfounder; p; p = p->next)
    for (Plist* l = p->children; l; l = l->next) {
      if (p->sex == 0) malemask |= l->person->patbit;
      if (p->sex == 1) femalemask |= l->person->matbit;
    }
  weightf.assign(numiv, 0);
  // The male and the female meioses apart (SEXSPECIFIC).
  fillweights(weight.data(), numiv, malemask, male.data(), male.size());
  fillweights(weightf.data(), numiv, femalemask, female.data(), female.size());
}

void Probability::ignoreuninformative() {
  int m = 0, last = -1;
  for (unsigned long p = 0; p < map->npos; p++) {
    if (!map->between[p]) {
      if (m >= static_cast<int>(map->nmarkers)) internalerror();
      if (informative[m]) last = m;
      m++;
    }
    leftinformative[p] = last;
  }
  m = static_cast<int>(map->nmarkers) - 1;
  last = -1;
  for (unsigned long p = map->npos; p-- > 0;) {
    rightinformative[p] = last;
    if (!map->between[p]) {
      if (m < 0) internalerror();
      if (informative[m]) last = m;
      m--;
    }
  }
}

bool Probability::preparestep(double theta0, double thetam, double thetaf0) {
  if (options->sexspecific) {
    if (family->foundercouples) internalerror();
    if (thetaf0 < 0) internalerror();
    powertable(power, thetam, 2 * bits);
    powertable(powerf, thetaf0, 2 * bits);
    return true;
  }
  powertable(power, theta0, 2 * bits);
  return family->foundercouples == nullptr;
}

void Probability::Ttrans(double* out, const double* in, double theta0, double thetam, double thetaf0) {
  if (!preparestep(theta0, thetam, thetaf0))
    calculatefctrans(out, in, theta0);
  else if (options->sexspecific)
    diagstep2(out, in, weight.data(), power, weightf.data(), powerf, numiv);
  else
    diagstep(out, in, weight.data(), power, numiv);
}

void Probability::calculatefctrans(double* out, const double* in, double theta0) {
  // The first couple reads in and writes every entry of out once; the
  // others mix out in place.
  for (size_t k = 0; k < couples.size(); k++)
    couplestep(out, in, theta0, couples[k], k == 0, weight.data(), power, numiv);
}

void Probability::Tfft(double* out, const double* in, double theta0, double thetam, double thetaf0) {
  if (!preparestep(theta0, thetam, thetaf0)) {
    if (couplestepfft(out, in, theta0, couples.data(), couples.size(), weight.data(), power, numiv, bits)) return;
    calculatefctrans(out, in, theta0);
    fft(out, out, numiv, bits);
  } else if (options->sexspecific) {
    stepfft2(out, in, weight.data(), power, weightf.data(), powerf, numiv, bits);
  } else {
    stepfft(out, in, weight.data(), power, numiv, bits, &weightblocks);
  }
}
