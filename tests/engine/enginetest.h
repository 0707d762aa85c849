#ifndef MORVANE_TESTS_ENGINE_ENGINETEST_H
#define MORVANE_TESTS_ENGINE_ENGINETEST_H

// Small pedigrees and maps for the engine tests, the row stores of the
// memory plans, and the run driver's own left and right passes over them,
// catching every vector handed over.

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "control/passes.h"
#include "engine/handover.h"
#include "engine/probability.h"
#include "options/options.h"
#include "pedigree/family.h"
#include "pedigree/map.h"
#include "pedigree/vecutil.h"

namespace enginetest {

// ---- options ----------------------------------------------------------------

// A fresh default Options object as the global `options` for one test.
struct Freshoptions {
  Options* saved;
  Freshoptions() : saved(options) {
    options = new Options();
    options->nosplitting = true;  // keep every person the test names
    Probability::checkcount = 10;
  }
  ~Freshoptions() {
    delete options;
    options = saved;
    handover = Handover();
  }
};

// A temporary directory, removed with what is in it.
struct Tempdir {
  string path;
  Tempdir() {
    char t[] = "/tmp/morvane-engine-XXXXXX";
    path = mkdtemp(t);
  }
  ~Tempdir() { std::system(("rm -rf '" + path + "'").c_str()); }
  string file(const string& name) const { return path + "/" + name; }
  string read(const string& name) const {
    std::ifstream f(file(name));
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

// ---- pedigrees ----------------------------------------------------------------

typedef std::pair<int, int> Genotype;  // (0, 0): untyped

struct Member {
  string id, father, mother;  // "0": none
  int sex;                    // 0 male, 1 female
  std::vector<Genotype> g;    // per marker; empty: no genotypes at all
};

inline Family* makefamily(const string& id, const std::vector<Member>& members) {
  Family* f = new Family(id, 0);
  std::vector<string> fathers, mothers;
  for (const Member& m : members) {
    Person* p = f->addperson(m.id, m.sex, dsunknown, 0, MISSING);
    if (!m.g.empty()) {
      std::vector<int> a1, a2;
      bool any = false;
      for (const Genotype& g : m.g) {
        a1.push_back(g.first);
        a2.push_back(g.second);
        any |= g.first && g.second;
      }
      p->setgenotypes(a1.data(), a2.data(), a1.size());
      p->genotyped = any;
    }
    fathers.push_back(m.father);
    mothers.push_back(m.mother);
  }
  f->organize(fathers, mothers);
  f->countbits();
  return f;
}

// ---- maps ---------------------------------------------------------------------

struct Position {
  double cm[3];  // sex-averaged, male, female
};

struct Maplayout {
  std::vector<double> markers;                 // sex-averaged cM of each marker
  std::vector<double> malemarkers, femalemarkers;  // SEXSPECIFIC: per-sex cM
  std::vector<std::vector<double>> freqs;      // per marker
  std::vector<Position> extra;                 // positions that are not markers
  std::vector<bool> requested;                 // per marker; empty: all
};

inline Map* makemap(const Maplayout& s) {
  Map* m = new Map();
  const unsigned long n = s.markers.size();
  m->nmarkers = n;
  m->nmaps = options->sexspecific ? 3 : 1;
  m->freq.assign(1, std::vector<std::vector<double>>());
  for (unsigned long i = 0; i < n; i++) {
    m->nalleles.push_back(s.freqs[i].size());
    m->freq[0].push_back(s.freqs[i]);
    m->markername.push_back("M" + std::to_string(i + 1));
    m->markerstep.push_back(s.requested.empty() ? true : bool(s.requested[i]));
  }
  for (int k = 0; k < 3; k++) {
    const std::vector<double>& cm =
        (k == 1 && !s.malemarkers.empty()) ? s.malemarkers : (k == 2 && !s.femalemarkers.empty()) ? s.femalemarkers : s.markers;
    m->markerpos[k] = cm;
    m->theta[k].assign(n, 0.0);
    for (unsigned long i = 0; i + 1 < n; i++) m->theta[k][i] = haldane(cm[i + 1] - cm[i]);
  }
  // Positions: the markers and the extra positions, in sex-averaged order;
  // an extra position at a marker's place comes after it.
  std::vector<std::pair<double, int>> order;  // (cM, marker index or -1 - extra index)
  for (unsigned long i = 0; i < n; i++) order.push_back({s.markers[i], static_cast<int>(i)});
  for (size_t j = 0; j < s.extra.size(); j++) order.push_back({s.extra[j].cm[0], -1 - static_cast<int>(j)});
  std::stable_sort(order.begin(), order.end(), [](const std::pair<double, int>& a, const std::pair<double, int>& b) {
    return a.first < b.first || (a.first == b.first && a.second >= 0 && b.second < 0);
  });
  int left = -1;
  for (const auto& o : order) {
    if (o.second >= 0) {
      left = o.second;
      for (int k = 0; k < 3; k++) m->position[k].push_back(m->markerpos[k][left]);
      m->between.push_back(false);
    } else {
      for (int k = 0; k < 3; k++) m->position[k].push_back(s.extra[-1 - o.second].cm[k]);
      m->between.push_back(true);
    }
    m->leftmarker.push_back(left);
  }
  m->npos = order.size();
  return m;
}

// A position at the same cM in every map.
inline Position at(double cm) { return Position{{cm, cm, cm}}; }

// ---- row stores of the memory plans ---------------------------------------------

// 0: storage type 0 everywhere; 1 to 4: the run driver's plans (1 all kept,
// 2 lq recomputed, 3 lq and q recomputed, 4 also lqhat swapped to files).
struct Stores {
  std::vector<double> qbuf, lqbuf, lqhatbuf, work;
  std::unique_ptr<Rowstore> q, lq, lqhat;
  string dir;

  Stores(int plan, unsigned long nmarkers, uint32_t numiv, const string& swapdir) : dir(swapdir) {
    const unsigned long all = nmarkers * numiv;
    qbuf.assign(plan >= 3 ? numiv : all, 0.0);
    lqbuf.assign(plan >= 2 ? numiv : all, 0.0);
    lqhatbuf.assign(plan >= 4 ? numiv : all, 0.0);
    work.assign(numiv, 0.0);
    q.reset(new Rowstore(qbuf.data(), qbuf.size(), plan == 0 ? 0 : 2));
    lq.reset(new Rowstore(lqbuf.data(), lqbuf.size(), plan == 0 ? 0 : 3));
    if (plan == 0)
      lqhat.reset(new Rowstore(lqhatbuf.data(), lqhatbuf.size(), 0));
    else
      lqhat.reset(new Rowstore(lqhatbuf.data(), lqhatbuf.size(), swapdir, "lqhat."));
    for (Rowstore* s : {q.get(), lq.get(), lqhat.get()}) s->nextfam(all, numiv);
  }
  void attach(Probability* e) {
    q->probability = e;
    lq->probability = e;
  }
};

// ---- catching what the engine hands over --------------------------------------

struct Recombcall {
  std::vector<double> work, lqhat;
  double theta, thetaf;
};

struct Caught {
  std::map<unsigned long, std::vector<double>> spt, mpt, dpt, cptleft, cptmarker;
  std::map<unsigned long, Recombcall> rpt;
  std::vector<std::pair<string, unsigned long>> order;  // every handover in turn
  double loglik = 0;
  bool informative = true;
  uint32_t numiv = 0;
};

inline Caught* caught = nullptr;

inline void catchset(double* v, unsigned long point, const string& pt) {
  caught->order.push_back({pt, point});
  std::vector<double> x(v, v + caught->numiv);
  if (pt == "dpt") caught->dpt[point] = x;
}

inline void catchrecomb(double* p, double* work, double* lqhat, unsigned long marker, double theta, double thetaf,
                        const string& pt) {
  caught->order.push_back({pt, marker});
  for (uint32_t i = 0; i < caught->numiv; i++) p[i] = -1;  // a listener may scribble on p
  caught->rpt[marker] = Recombcall{std::vector<double>(work, work + caught->numiv),
                                   std::vector<double>(lqhat, lqhat + caught->numiv), theta, thetaf};
}

// ---- the run driver's own passes ------------------------------------------------

struct Passoptions {
  bool multipoint = true;
  bool montecarlo = false;    // catch the lq and q rows handed over before each informative marker's posterior
  bool forcedrows = false;    // a listener turning each marker's q row into 0/1 in the store after its position
  bool scribble = false;      // a traceback writer on the second half of a one-row lqhat buffer
  // The posterior always has a buffer of its own, as in the run driver.
  bool ownoutput = true;
};

// The sink of the production passes: catches every vector handed over, and
// plays the listeners of Passoptions on the stores.
struct Catchsink {
  Caught& c;
  Stores& s;
  const Map& map;
  const Passoptions& po;
  bool cptsecond = false;  // the next "cpt" vector is the marker's q row

  void set(double* v, unsigned long point, const string& pt) {
    std::vector<double> x(v, v + c.numiv);
    if (pt == "spt") {
      c.spt[point] = x;
    } else if (pt == "mpt") {
      c.mpt[point] = x;
      c.order.push_back({"mpt", point});
      if (!map.between[point] && po.scribble && !(s.lqhat->storagetype == 0 || s.lqhat->inmemory)) {
        // the traceback rows a most-likely-path calculator keeps in the lent half
        uint32_t* half = reinterpret_cast<uint32_t*>(s.lqhatbuf.data() + s.lqhatbuf.size() / 2);
        for (size_t k = 0; k < s.lqhatbuf.size(); k++) half[k] = 0xdeadbeefu;
      }
    } else if (pt == "cpt") {
      (cptsecond ? c.cptmarker : c.cptleft)[point] = x;
      cptsecond = !cptsecond;
    } else if (pt == "fpt" && po.forcedrows) {
      double* qr = s.q->getrow(point, true);
      for (uint32_t j = 0; j < c.numiv; j++)
        if (qr[j] > 0) qr[j] = 1;
    }
  }
  void setscaled(double* v, double factor, uint64_t n, unsigned long point, const string& pt) {
    scalvec(v, factor, v, n);
    set(v, point, pt);
  }
  void curfamuninformative() { c.informative = false; }
};

// Builds the engine over the stores of `plan` and runs the run driver's left
// and right passes (control/passes.h) with the options of po, returning
// everything handed over and the family log-likelihood the left pass writes.
inline Caught runfamily(Family* fam, Map* map, int plan, const string& swapdir, const Passoptions& po = Passoptions()) {
  Caught c;
  c.numiv = fam->numiv;
  Caught* saved = caught;
  caught = &c;
  handover.set = catchset;
  handover.recombset = catchrecomb;
  // The passes read these options; the test's own settings come back after.
  const bool multipoint = options->multipoint, montecarlo = options->montecarlo,
             calcinheritance = options->calcinheritance, forcedxovers = options->forcedxovers;
  const string likename = options->calclikelihood.name;
  options->multipoint = po.multipoint;
  options->calcinheritance = true;
  if (po.montecarlo) options->montecarlo = true;
  if (po.forcedrows) options->forcedxovers = true;
  options->calclikelihood.setname(swapdir + "/loglikelihood.out");
  options->calclikelihood.open();
  Stores s(plan, map->nmarkers, fam->numiv, swapdir);
  {
    Probability e(s.q.get(), po.multipoint ? s.lq.get() : nullptr, po.multipoint ? s.lqhat.get() : nullptr,
                  po.multipoint ? s.work.data() : nullptr, fam, map);
    s.attach(&e);
    Catchsink sink{c, s, *map, po};
    std::vector<double> posterior(fam->numiv), forcedrow(fam->numiv);
    const int informative = ::leftpass(fam, e, sink, *map, s.q.get(), po.multipoint ? s.lq.get() : nullptr,
                                       po.multipoint ? s.lqhat.get() : nullptr, s.work.data());
    if (informative && (po.multipoint || options->forcedxovers))
      ::rightpass(e, sink, *map, s.q.get(), po.multipoint ? s.lq.get() : nullptr, fam, posterior.data(),
                  forcedrow.data());
    e.deletefoundergraph();
  }
  options->calclikelihood.close();
  {
    std::ifstream in(swapdir + "/loglikelihood.out");
    string id, value;
    in >> id >> value;
    c.loglik = std::strtod(value.c_str(), nullptr);
  }
  options->calclikelihood.setname(likename);
  options->multipoint = multipoint;
  options->montecarlo = montecarlo;
  options->calcinheritance = calcinheritance;
  options->forcedxovers = forcedxovers;
  caught = saved;
  return c;
}

}  // namespace enginetest

#endif
