// The "all" allele-sharing kernel on one 16-bit family (two grandparents,
// four children with their spouses, one grandchild each) with 4, 8 or 12
// affected persons. Its cost grows with 2^(affected - 1) times the vector
// count, so the affected count is the argument.

#include <benchmark/benchmark.h>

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
    auto add = [&](int sex, Person* f, Person* m) {
      Person* p = new Person("p" + std::to_string(persons.size()), sex, dsunaffected, 0, MISSING);
      p->father = f;
      p->mother = m;
      if (persons.empty())
        family.first = p;
      else
        persons.back()->next = p;
      persons.push_back(p);
    };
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
    family.bits = bit;
    family.numiv = uint32_t(1) << bit;
    for (Person* p : persons) {
      Scoreperson* x = new Scoreperson(p, head);
      if (!head) head = x;
    }
    // The kernel starts from empty founder records.
    for (Scoreperson* x = head; x && !x->person->mother; x = x->nextperson())
      x->patallele->count = x->matallele->count = 0.0;
  }
  ~Benchfamily() { delete head; }
};

void Allkernel(benchmark::State& state) {
  if (!options) options = new Options();
  Benchfamily b(static_cast<int>(state.range(0)));
  std::vector<double> out(b.family.numiv);
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), 0.0);
    Scoreperson::calcsall(b.head, 0, 1.0, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["vectors"] = b.family.numiv;
  state.counters["vectors/s"] = benchmark::Counter(static_cast<double>(b.family.numiv) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(Allkernel)->Arg(4)->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond);
