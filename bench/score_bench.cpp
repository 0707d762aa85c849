// The "all" allele-sharing kernel on one 16-bit family (two grandparents,
// four children with their spouses, one grandchild each) with 4, 8 or 12
// affected persons, and on lines of generations (a founder couple, then one
// child per generation marrying a founder, more children spread over the
// generations) by depth, bits and affected count, among them lines of one
// affected child per generation only. The walk over every pick
// costs 2^(affected - 1) times the vector count; the count states cost the
// vector count times the number of states the live founder alleles take.

#include <benchmark/benchmark.h>

#include <set>
#include <vector>

#include "engine/findscore.h"
#include "options/options.h"

namespace {

struct Benchfamily {
  Family family{"bench", 0};
  std::vector<Person*> persons;
  Scoreperson* head = nullptr;

  explicit Benchfamily(int affected) {
    // 0 grandfather, 1 grandmother, 2..5 spouses (founders), 6..9 children,
    // 10..13 grandchildren.
    add(0, nullptr, nullptr);
    add(1, nullptr, nullptr);
    for (int i = 0; i < 4; i++) add(i % 2 ? 0 : 1, nullptr, nullptr);
    for (int i = 0; i < 4; i++) add(i % 2, persons[0], persons[1]);
    for (int i = 0; i < 4; i++) {
      Person* child = persons[6 + i];
      Person* spouse = persons[2 + i];
      add(i % 2, child->sex == 0 ? child : spouse, child->sex == 0 ? spouse : child);
    }
    // Affected from the grandchildren upwards: 4 grandchildren, then the
    // children, then the grandparents and two spouses.
    const int order[] = {10, 11, 12, 13, 6, 7, 8, 9, 0, 1, 2, 3};
    for (int k = 0; k < affected; k++) persons[order[k]]->dstat = dsaffected;
    uint32_t bit = 0;
    for (Person* p : persons) {
      if (!p->mother) continue;
      p->patbit = uint32_t(1) << bit++;
      p->matbit = uint32_t(1) << bit++;
    }
    finish(bit);
  }

  // A line of depth generations with bits meiosis bits: as the program
  // lays bits out, each founder's first child gets no bit from it. One
  // child of every generation is affected, then the others from the top
  // down until affected persons are.
  Benchfamily(int depth, int bits, int affected) {
    const int nchildren = (bits + depth + 1) / 2;
    std::vector<int> counts(depth, 1);
    for (int k = 0; k < nchildren - depth; k++) counts[(k * 5 + 2) % depth]++;
    Person* father = add(0, nullptr, nullptr);
    Person* mother = add(1, nullptr, nullptr);
    std::vector<Person*> spare;
    for (int g = 0; g < depth; g++) {
      std::vector<Person*> kids;
      for (int k = 0; k < counts[g]; k++) kids.push_back(add((g + k) % 2, father, mother));
      kids.back()->dstat = dsaffected;
      spare.insert(spare.end(), kids.begin(), kids.end() - 1);
      if (g + 1 == depth) break;
      Person* carrier = kids.front();
      Person* spouse = add(1 - carrier->sex, nullptr, nullptr);
      father = carrier->sex == 0 ? carrier : spouse;
      mother = carrier->sex == 0 ? spouse : carrier;
    }
    for (int k = depth; k < affected && k - depth < static_cast<int>(spare.size()); k++)
      spare[k - depth]->dstat = dsaffected;
    std::set<Person*> seen;  // founders with a child so far
    uint32_t bit = 0;
    for (Person* p : persons) {
      if (!p->mother) continue;
      if (p->father->mother || !seen.insert(p->father).second) p->patbit = uint32_t(1) << bit++;
      if (p->mother->mother || !seen.insert(p->mother).second) p->matbit = uint32_t(1) << bit++;
    }
    finish(bit);
  }
  ~Benchfamily() { delete head; }

 private:
  Person* add(int sex, Person* f, Person* m) {
    Person* p = new Person("p" + std::to_string(persons.size()), sex, dsunaffected, 0, MISSING);
    p->father = f;
    p->mother = m;
    if (persons.empty())
      family.first = p;
    else
      persons.back()->next = p;
    persons.push_back(p);
    return p;
  }

  // The chain in person-list order, founders first, from empty records.
  void finish(uint32_t bits) {
    family.bits = bits;
    family.numiv = uint32_t(1) << bits;
    std::vector<Person*> order;
    for (Person* p : persons)
      if (!p->mother) order.push_back(p);
    for (Person* p : persons)
      if (p->mother) order.push_back(p);
    for (Person* p : order) {
      Scoreperson* x = new Scoreperson(p, head);
      if (!head) head = x;
    }
    for (Scoreperson* x = head; x && !x->person->mother; x = x->nextperson())
      x->patallele->count = x->matallele->count = 0.0;
  }
};

void runall(benchmark::State& state, Benchfamily& b, void (*kernel)(Scoreperson*, uint32_t, double, double*)) {
  std::vector<double> out(b.family.numiv);
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), 0.0);
    kernel(b.head, 0, 1.0, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  bool feasible = true;
  state.counters["steps"] = Scoreperson::sallsteps(b.head, &feasible);
  state.counters["vectors"] = b.family.numiv;
  state.counters["vectors/s"] = benchmark::Counter(static_cast<double>(b.family.numiv) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}

void Allkernel(benchmark::State& state) {
  if (!options) options = new Options();
  Benchfamily b(static_cast<int>(state.range(0)));
  runall(state, b, Scoreperson::calcsall);
}

void Allwalk(benchmark::State& state) {
  if (!options) options = new Options();
  Benchfamily b(static_cast<int>(state.range(0)));
  runall(state, b, Scoreperson::calcsallwalk);
}

// Arguments: generations, bits, affected.
void Allline(benchmark::State& state) {
  if (!options) options = new Options();
  Benchfamily b(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  runall(state, b, Scoreperson::calcsall);
}

void Alllinewalk(benchmark::State& state) {
  if (!options) options = new Options();
  Benchfamily b(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  runall(state, b, Scoreperson::calcsallwalk);
}

}  // namespace

BENCHMARK(Allkernel)->Arg(4)->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(Allwalk)->Arg(4)->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond);
// Growth with depth at about two bits per generation, with depth at 18
// bits, then with the affected count at 18 bits (at most depth plus the
// children off the line); the walk beside where it ends in seconds.
BENCHMARK(Allline)
    ->Args({7, 14, 7})
    ->Args({9, 16, 9})
    ->Args({9, 18, 9})
    ->Args({11, 20, 11})
    ->Args({13, 24, 13})
    ->Args({7, 18, 10})
    ->Args({11, 18, 11})
    ->Args({13, 18, 13})
    ->Args({9, 18, 12})
    ->Args({9, 18, 14})
    ->Args({7, 18, 7})
    ->Args({7, 18, 13})
    ->Unit(benchmark::kMillisecond);
// The line of sons, all affected, each married to a founder: b bits, b + 1
// affected, where every sum of the longer lines is beyond 2^53. The walk
// ends in minutes at 17 bits (not run here).
BENCHMARK(Allline)
    ->Args({16, 15, 16})
    ->Args({18, 17, 18})
    ->Args({19, 18, 19})
    ->Args({21, 20, 21})
    ->Args({23, 22, 23})
    ->Args({25, 24, 25})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Alllinewalk)->Args({14, 13, 14})->Unit(benchmark::kMillisecond);
BENCHMARK(Alllinewalk)
    ->Args({7, 14, 7})
    ->Args({9, 16, 9})
    ->Args({9, 18, 9})
    ->Args({7, 18, 10})
    ->Args({11, 18, 11})
    ->Args({9, 18, 12})
    ->Unit(benchmark::kMillisecond);
