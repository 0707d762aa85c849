/*
 * Keeps, per family, the IBD-sharing records of every selected pair. nextfam makes a family's
 * record at point 0 with its pair ids and priors, set fills one row of posteriors per point into
 * the last record, and skipfam drops the record of an abandoned family. reset empties them all.
 * Records stay in family order, so the readers address them by family index.
 */
#include "distributions/ibddist.h"

#include "pedigree/warning.h"

// Registered under IBD plus the pair type, so each point type and pair type share one
// distribution.
IBDdist* IBDdist::getibddist(const string& pt, const string& pairtype) {
  if (IBDdist* d = dynamic_cast<IBDdist*>(finddistribution("IBD" + pairtype, pt))) return d;
  return new IBDdist(pt, pairtype);
}

IBDdist::IBDdist(const string& pt, const string& p) : Distribution(pt), pairtype(p) {}

// Computed once per size under the key bytes. With 4 selected persons there are 6 pairs, and with
// 100 points the posteriors take two arrays of 600 doubles. A family with fewer than 2 selected
// persons gets no pair arrays.
double IBDdist::memoryneed(const Chromosomesize& size) const {
  return size.once(this, "bytes", [&] {
    const double points = pointcount(pt, *size.map);
    double bytes = 0;
    for (Family* f = size.families; f; f = f->next) {
      unsigned long tracked = 0, selected = 0;
      FindIBD::count(f, pairtype, tracked, selected);
      const double pairs = selected < 2 ? 0 : selected * (selected - 1) / 2.0, t = static_cast<double>(tracked);
      // 2 x points x pairs posteriors, 2 x pairs priors and ids, and the
      // kernel: 2 x tracked^2 doubles and one node per person.
      bytes += heapbytes(1, sizeof(Familydata)) + heapbytes(1, sizeof(FindIBD));
      if (pairs > 0)
        bytes += 2 * heapbytes(points * pairs, sizeof(double)) + 2 * heapbytes(pairs, sizeof(double)) +
                 2 * heapbytes(pairs, sizeof(string));
      bytes += t * 2 * heapbytes(t, sizeof(double)) +
               static_cast<double>(f->npersons) * heapbytes(1, sizeof(IBDperson));
    }
    return bytes;
  });
}

void IBDdist::reset(unsigned long n) {
  while (!familydata.empty()) familydata.pop_back();
  npoints = n;
}

// Called once per point with a null vector of its own on pseudo-autosomal
// data: the record is made once, at point 0, so records stay parallel to
// the families.
void IBDdist::nextfam(unsigned long point, double*) {
  if (point != 0) return;
  Family* family = curfamily();
  if (!family) internalerror();
  std::unique_ptr<Familydata> r(new Familydata);
  r->owner = this;
  r->finder.reset(new FindIBD(family, pairtype));
  const unsigned long n = r->finder->countpairs();
  r->npairs = n;
  if (n > 0) {
    r->first.resize(n);
    r->second.resize(n);
    r->prior1.resize(n);
    r->prior2.resize(n);
    // Posteriors start at 0 and are laid out row by row: pair j at point p sits at p × npairs + j.
    r->post1.assign(npoints * n, 0.0);
    r->post2.assign(npoints * n, 0.0);
    r->finder->collectpairs(r->first.data(), r->second.data());
    r->finder->findprior(r->prior1.data(), r->prior2.data());
  }
  familydata.push_back(std::move(r));
}

void IBDdist::set(double* vector, unsigned long point) {
  if (familydata.empty() || point >= npoints) internalerror();
  Familydata& r = *familydata.back();
  if (r.npairs == 0) return;
  // Needs nextfam first for the family. A family without pairs keeps no posteriors.
  r.finder->findposterior(vector, &r.post1[point * r.npairs], &r.post2[point * r.npairs]);
}

void IBDdist::skipfam() {
  // Removes only the last record, the current family's; with none there is nothing to drop.
  if (!familydata.empty()) familydata.pop_back();
}

IBDdist::Familydata& IBDdist::record(unsigned long i) const {
  if (i >= familydata.size()) internalerror();
  return *familydata[i];
}

unsigned long IBDdist::countpairs() const {
  if (familydata.empty()) internalerror();
  return familydata.back()->npairs;
}

unsigned long IBDdist::countpairs(unsigned long i) const { return record(i).npairs; }

void IBDdist::getpairs(unsigned long i, string*& first, string*& second) {
  Familydata& r = record(i);
  first = r.npairs ? r.first.data() : nullptr;
  second = r.npairs ? r.second.data() : nullptr;
}

void IBDdist::getprioribd(unsigned long i, double*& p1, double*& p2) {
  Familydata& r = record(i);
  p1 = r.npairs ? r.prior1.data() : nullptr;
  p2 = r.npairs ? r.prior2.data() : nullptr;
}

// Returns the row for point: with 6 pairs, point 3 starts at element 18 of each array.
void IBDdist::getposterioribd(unsigned long i, double*& p1, double*& p2, unsigned long point) {
  Familydata& r = record(i);
  if (point >= npoints) internalerror();
  p1 = r.npairs ? &r.post1[point * r.npairs] : nullptr;
  p2 = r.npairs ? &r.post2[point * r.npairs] : nullptr;
}
