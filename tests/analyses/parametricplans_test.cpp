// Parametric LOD and HLOD at a realistic size: a 16-bit family with an
// untyped founder couple of different status and class, a first-cousin
// marriage, dozens of markers with missing genotypes, several positions per
// interval; autosomal and X-linked. The tables must hold finite numbers
// (HLOD never below 0) and must not depend on the memory plan.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <sstream>

#include "tests/runbinary.h"

namespace {

// Each person carries this many marker genotypes. The locus file declares one more locus than this
// for the disease.
const int nmarkers = 24;

// g holds the true alleles per marker. typed false blanks them all when the pedigree lines are
// written.
struct Person {
  std::string id, father, mother;
  int sex, status, cls;
  std::vector<std::array<int, 2>> g;
  bool typed;
};

// Genotypes follow Mendel from random founder alleles; untyped persons and
// single missing genotypes are blanked afterwards.
class Family {
 public:
  std::string name;
  bool xlinked;
  // All the persons of a family, and both families of a run, draw from this one generator, so the
  // order of calls fixes every allele.
  std::mt19937& rng;
  std::vector<Person> persons;

  Family(const std::string& n, bool x, std::mt19937& r) : name(n), xlinked(x), rng(r) {}

  // A founder (father "0") gets two random alleles. A child takes a[1] from the mother and a[0]
  // from the father: a random paternal allele on autosomes, and the father's first allele for
  // X-linked daughters. X-linked males (sex 1), founders included, are written homozygous.
  void add(const std::string& id, const std::string& father, const std::string& mother, int sex, int status,
           int cls, bool typed = true) {
    Person p{id, father, mother, sex, status, cls, {}, typed};
    for (int k = 0; k < nmarkers; k++) {
      std::array<int, 2> a;
      if (father == "0") {
        a = {allele(), allele()};
      } else {
        const Person& f = find(father);
        const Person& m = find(mother);
        a[1] = m.g[k][rng() % 2];
        a[0] = xlinked ? (sex == 1 ? a[1] : f.g[k][0]) : f.g[k][rng() % 2];
      }
      if (xlinked && sex == 1) a[0] = a[1];
      p.g.push_back(a);
    }
    persons.push_back(p);
  }
  // Each genotype is written as 0 0 when the person is untyped, or else with a 1-in-10 chance.
  // Short-circuiting draws from rng only for typed persons.
  std::string lines() {
    std::ostringstream s;
    for (const Person& p : persons) {
      s << name << ' ' << p.id << ' ' << p.father << ' ' << p.mother << ' ' << p.sex << ' ' << p.status << ' '
        << p.cls;
      for (int k = 0; k < nmarkers; k++) {
        const bool missing = !p.typed || rng() % 10 == 0;
        s << "  " << (missing ? 0 : p.g[k][0]) << ' ' << (missing ? 0 : p.g[k][1]);
      }
      s << '\n';
    }
    return s.str();
  }

 private:
  // Alleles 1 to 5, matching the five frequencies of each marker in the locus file.
  int allele() { return static_cast<int>(rng() % 5) + 1; }
  const Person& find(const std::string& id) const {
    for (const Person& p : persons)
      if (p.id == id) return p;
    return persons.front();
  }
};

// The fixed seed gives the same families on every call, which the comparison of tables across
// memory plans needs.
std::string pedigrees(bool xlinked) {
  std::mt19937 rng(1313);
  // Untyped founder couple a x b (different status and class), three
  // children, each married with two children.
  Family big("big", xlinked, rng);
  big.add("a", "0", "0", 1, 2, 1, false);
  big.add("b", "0", "0", 2, 1, 2, false);
  // c1 and c3 are sex 2 with status 1; c2 is sex 1 with status 2.
  for (int c = 1; c <= 3; c++) big.add("c" + std::to_string(c), "a", "b", c % 2 + 1, 2 - c % 2, 1);
  const char* spouse[3] = {"s1", "s2", "s3"};
  for (int c = 1; c <= 3; c++) {
    const bool cfemale = c % 2 == 1;
    // Each spouse has the sex opposite to child c. Spouse s2 has status 0.
    big.add(spouse[c - 1], "0", "0", cfemale ? 1 : 2, c == 2 ? 0 : 1, 2);
    for (int k = 1; k <= 2; k++) {
      const std::string father = cfemale ? spouse[c - 1] : "c" + std::to_string(c);
      const std::string mother = cfemale ? "c" + std::to_string(c) : spouse[c - 1];
      // The parents follow from c's sex: g2k are children of c2 and s2, so g22 (sex 1) can father
      // h1 and h2 with g11, his cousin.
      big.add("g" + std::to_string(c) + std::to_string(k), father, mother, k % 2 + 1, c == 3 && k == 2 ? 0 : 2, k % 2 + 1);
    }
  }
  // First cousins g22 x g11 with two children.
  big.add("h1", "g22", "g11", 1, 2, 1);
  big.add("h2", "g22", "g11", 2, 1, 2);

  // A fully typed nuclear family with four children. k3 is the only unaffected child.
  Family nuclear("nuc", xlinked, rng);
  nuclear.add("f", "0", "0", 1, 1, 1);
  nuclear.add("m", "0", "0", 2, 2, 2);
  for (int k = 1; k <= 4; k++) nuclear.add("k" + std::to_string(k), "f", "m", k % 2 + 1, k % 3 == 0 ? 1 : 2, 1);
  return big.lines() + nuclear.lines();
}

// The third field of the first line is the X-linked flag, and X-linked files add a line after each
// penetrance line of the disease locus. Marker intervals are 4.5 cM, or 8.0 at every third; with
// MAXSTEPLENGTH 2 that gives several positions per interval.
std::string locusfile(bool xlinked) {
  std::ostringstream s;
  s << nmarkers + 1 << " 0 " << (xlinked ? 1 : 0) << " 5\n0 0.0 0.0 0\n";
  for (int k = 1; k <= nmarkers + 1; k++) s << k << (k <= nmarkers ? " " : "\n");
  s << "1 2\n0.95 0.05\n2\n";
  s << "0.01 0.6 0.9\n" << (xlinked ? "0.02 0.8\n" : "");
  s << "0.05 0.5 0.95\n" << (xlinked ? "0.05 0.9\n" : "");
  for (int k = 1; k <= nmarkers; k++) s << "3 5 # M" << k << "\n0.3 0.25 0.2 0.15 0.1\n";
  s << "0 0\n0.0";
  for (int k = 1; k < nmarkers; k++) s << ' ' << (k % 3 == 0 ? 8.0 : 4.5);
  s << "\n1 0.1 0.45\n";
  return s.str();
}

TEST(ParametricPlans, FiniteAndTheSameInEveryPlan) {
  for (bool xlinked : {false, true}) {
    SCOPED_TRACE(xlinked ? "X-linked" : "autosomal");
    // The third MODEL line sets its own frequency and penetrances and writes its own tables.
    const std::string models = xlinked ? "MODEL mpt par het lod.mpt flod.mpt\n"
                                         "MODEL dpt par het lod.dpt flod.dpt\n"
                                         "MODEL mpt par X het freq:0.02 pen:0.01/0.5/0.9/0.02/0.9 own.mpt fown.mpt\n"
                                       : "MODEL mpt par het lod.mpt flod.mpt\n"
                                         "MODEL dpt par het lod.dpt flod.dpt\n"
                                         "MODEL mpt par freq:0.02 pen:0.01/0.9/0.9 own.mpt fown.mpt\n";
    std::vector<std::string> first;
    std::vector<std::string> planlines;
    // The X-linked family has 9 bits: every plan would keep all in memory.
    for (int memory : xlinked ? std::vector<int>{200} : std::vector<int>{200, 30, 20, 6}) {
      Workdir w;
      w.write("p.dat", locusfile(xlinked));
      w.write("p.pre", pedigrees(xlinked));
      w.write("run.opt", "PREFILE p.pre\nDATFILE p.dat\nUNIT centimorgans\nMAXSTEPLENGTH 2\nMAXMEMORY " +
                             std::to_string(memory) + "\n" + models);
      RunResult r = w.run({"-n", "run.opt"});
      ASSERT_EQ(r.status, 0) << r.err;
      // The line after the largest-family report, up to its '(', is taken as the plan's
      // description.
      const size_t at = r.err.find("the largest is ");
      ASSERT_NE(at, std::string::npos);
      if (!xlinked) {
        EXPECT_EQ(r.err.substr(at, 28), "the largest is 16 bits(big)\n");
      }
      const size_t plan = r.err.find('\n', at) + 1;
      planlines.push_back(r.err.substr(plan, r.err.find('(', plan) - plan));
      std::vector<std::string> tables;
      for (const char* f : {"lod.mpt", "flod.mpt", "lod.dpt", "flod.dpt", "own.mpt", "fown.mpt"}) {
        const std::string t = w.read(f);
        EXPECT_EQ(t.find("nan"), std::string::npos) << f;
        EXPECT_EQ(t.find("inf"), std::string::npos) << f;
        tables.push_back(t);
      }
      // HLOD column of the total tables never below 0.
      for (const std::string& t : {tables[0], tables[2]}) {
        std::istringstream in(t);
        std::string line;
        std::getline(in, line);
        int rows = 0;
        for (; std::getline(in, line); rows++) {
          std::istringstream wds(line);
          double loc, lod, alpha, hlod;
          wds >> loc >> lod >> alpha >> hlod;
          EXPECT_GE(hlod, 0.0) << line;
          EXPECT_GE(alpha, 0.0) << line;
          EXPECT_LE(alpha, 1.0) << line;
        }
        // At least one row per marker.
        EXPECT_GE(rows, nmarkers);
      }
      // The first run's tables are the reference, and each later memory limit must reproduce them
      // exactly.
      if (first.empty())
        first = tables;
      else
        EXPECT_EQ(tables, first) << "MAXMEMORY " << memory;
    }
    // The four autosomal runs used different plans.
    std::sort(planlines.begin(), planlines.end());
    EXPECT_EQ(std::unique(planlines.begin(), planlines.end()) - planlines.begin(), xlinked ? 1 : 4);
  }
}

}  // namespace
