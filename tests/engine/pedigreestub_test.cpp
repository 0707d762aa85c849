// Test-only stand-ins for pedigree operations that the pedigree branch has
// not delivered yet; this file goes when that branch is merged.
#include "pedigree/family.h"
Plist::~Plist() { delete next; }
Person::Person(const string& i, int s, Diseasestatus d, unsigned long l, double q)
    : next(nullptr), id(i), genotyped(0), sex(s), dstat(d), origdstat(d), qtl(q), index(0), liability(l),
      father(nullptr), mother(nullptr), patwork(nullptr), matwork(nullptr), childrenmask(0), patbit(0),
      matbit(0), bitboundary(0), patfixed(0), matfixed(0), children(nullptr), foundercouple(nullptr),
      nmarkers(0), visitedup(false), visiteddown(false), sorted(false) {}
Person::~Person() { delete children; }
Foundercouple::Foundercouple(Person* h, Person* w, Foundercouple* n)
    : husband(h), wife(w), grandchildmask(0), couplemask(0), next(n), rangeend(0), rangestart(0) {}
void Foundercouple::swapdstat() {
  std::swap(husband->dstat, wife->dstat);
  std::swap(husband->liability, wife->liability);
  std::swap(husband->qtl, wife->qtl);
}
bool Foundercouple::asymmetric() const {
  return !(husband->dstat == wife->dstat && husband->qtl == MISSING && wife->qtl == MISSING);
}
Family::Family(const string& i, unsigned long pop)
    : id(i), next(nullptr), first(nullptr), foundercouples(nullptr), firstnonfounder(nullptr), npersons(0),
      nnonfounders(0), nfounders(0), numiv(1), bits(0), nqtl(0), population(pop), nfoundercouples(0),
      nonfoundermask(0), founderboundary(0), kinship(nullptr), last(nullptr), lastfounder(nullptr) {}
Family::~Family() {
  deletelist(first);
  deletelist(foundercouples);
}
unsigned long Family::nasymmetricfoundercouples() const {
  unsigned long k = 0;
  for (Foundercouple* c = foundercouples; c; c = c->next) k += c->asymmetric();
  return k;
}
void Family::pseudonull(double* iv) const {
  for (uint32_t i = 0; i < numiv; i++) iv[i] = 1.0 / numiv;
}
#include "pedigree/map.h"
Map::Map() : npos(0), nmarkers(0), nmaps(1), unit(0) {}
Map::~Map() {}
#include "pedigree/matrix.h"
// Matrix<double,double*>::getrow, which the engine links against.
extern "C" double* stubgetrow(Matrix<double, double*>* self, unsigned long row, bool) __asm__(
    "_ZN6MatrixIdPdE6getrowEmb");
double* stubgetrow(Matrix<double, double*>* self, unsigned long row, bool) {
  (void)row;
  return self->buffer;
}
