#ifndef MORVANE_TESTS_REGISTRIES_H
#define MORVANE_TESTS_REGISTRIES_H

// The calculators, distributions and analyses register themselves for the
// whole process, and the run driver and the distributions' drivers walk
// every registered one: a test of those drivers must not meet what earlier
// tests of the same process left registered.

#include <vector>

#include "analyses/model.h"
#include "distributions/distribution.h"
#include "engine/calc/calc.h"

// Empties a registry for the life of the object, then puts the earlier
// entries back in front of the new ones (still reachable, still owned as
// before).
template <class T>
class Setaside {
 public:
  explicit Setaside(std::vector<T*>& l) : list(l), saved(l) { list.clear(); }
  ~Setaside() { list.insert(list.begin(), saved.begin(), saved.end()); }
  Setaside(const Setaside&) = delete;
  Setaside& operator=(const Setaside&) = delete;

 private:
  std::vector<T*>& list;
  std::vector<T*> saved;
};

// Frees, at the end of its life, what was registered during it (each entry
// leaves the registry as it is freed).
template <class T>
class Freenew {
 public:
  explicit Freenew(std::vector<T*>& l) : list(l), before(l.size()) {}
  ~Freenew() {
    while (list.size() > before) delete list.back();
  }
  Freenew(const Freenew&) = delete;
  Freenew& operator=(const Freenew&) = delete;

 private:
  std::vector<T*>& list;
  size_t before;
};

// All three registries empty for the life of the object.
struct Emptyregistries {
  Setaside<Calc> calcs{Calc::calcs};
  Setaside<Distribution> distributions{Distribution::distributions};
  Setaside<Model> models{Model::models};
};

#endif
