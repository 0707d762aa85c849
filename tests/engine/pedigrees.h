#ifndef MORVANE_TESTS_ENGINE_PEDIGREES_H
#define MORVANE_TESTS_ENGINE_PEDIGREES_H

// The small pedigrees and maps the engine is checked on. Genotypes per
// marker; (0, 0) is untyped, an empty list means no genotypes at all.

#include <memory>
#include <string>
#include <vector>

#include "tests/engine/enginetest.h"

namespace enginetest {

struct Case {
  string name;
  std::vector<Member> members;
  bool sexlinked = false;
  bool sexspecific = false;
};

const Genotype U{0, 0};

// Four markers at 0, 10, 25 and 32 cM (three, two, four and three
// alleles); marker 2 (index 1) is typed in nobody, so it is uninformative.
inline Maplayout fourmarkers() {
  Maplayout s;
  s.markers = {0, 10, 25, 32};
  s.freqs = {{0.5, 0.3, 0.2}, {0.6, 0.4}, {0.1, 0.2, 0.3, 0.4}, {0.25, 0.25, 0.5}};
  s.extra = {at(-4), at(5), at(17), at(20), at(28.5), at(40)};
  s.requested = {true, true, false, true};  // marker 3 is not asked for
  return s;
}

// The same markers with male and female distances of their own.
inline Maplayout fourmarkerssexspecific() {
  Maplayout s = fourmarkers();
  s.malemarkers = {0, 6, 15, 19};
  s.femalemarkers = {0, 14, 35, 45};
  s.extra = {Position{{-4, -3, -5}}, Position{{5, 3, 7}}, Position{{17, 10, 24}}, Position{{20, 12, 28}},
             Position{{28.5, 17, 40}}, Position{{40, 25, 55}}};
  return s;
}

// Grandparents GF and GM (a founder couple unless the map is sex-specific),
// their children A and B, A's wife W and their children C1 and C2.
inline std::vector<Member> threegenerations() {
  return {{"GF", "0", "0", 0, {}},
          {"GM", "0", "0", 1, {}},
          {"A", "GF", "GM", 0, {{1, 2}, U, {1, 2}, U}},
          {"B", "GF", "GM", 1, {{1, 3}, U, U, {1, 2}}},
          {"W", "0", "0", 1, {{2, 3}, U, {3, 4}, {2, 3}}},
          {"C1", "A", "W", 0, {{1, 3}, U, {2, 4}, {1, 3}}},
          {"C2", "A", "W", 1, {{2, 2}, U, {1, 3}, {1, 2}}}};
}

inline std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"one child",
               {{"F", "0", "0", 0, {{1, 2}, U, {1, 3}, {1, 1}}},
                {"M", "0", "0", 1, {{2, 3}, U, {2, 4}, {2, 3}}},
                {"C1", "F", "M", 0, {{1, 3}, U, {3, 4}, {1, 3}}}}});
  c.push_back({"two children, untyped parents",
               {{"F", "0", "0", 0, {}},
                {"M", "0", "0", 1, {}},
                {"C1", "F", "M", 0, {{1, 2}, U, {1, 3}, {1, 2}}},
                {"C2", "F", "M", 1, {{1, 3}, U, {1, 3}, {2, 3}}}}});
  c.push_back({"three children, one parent typed",
               {{"F", "0", "0", 0, {{1, 2}, U, {1, 3}, U}},
                {"M", "0", "0", 1, {}},
                {"C1", "F", "M", 0, {{1, 3}, U, {1, 2}, {1, 2}}},
                {"C2", "F", "M", 1, {{2, 3}, U, {3, 4}, {1, 3}}},
                {"C3", "F", "M", 1, {{1, 1}, U, U, {2, 3}}}}});
  c.push_back({"four children, untyped parents, missing genotypes",
               {{"F", "0", "0", 0, {}},
                {"M", "0", "0", 1, {}},
                {"C1", "F", "M", 0, {{1, 2}, U, {1, 2}, {1, 3}}},
                {"C2", "F", "M", 1, {U, U, {3, 4}, {1, 2}}},
                {"C3", "F", "M", 1, {{1, 1}, U, {1, 3}, U}},
                {"C4", "F", "M", 0, {{2, 3}, U, U, {3, 3}}}}});
  c.push_back({"three generations, founder couple", threegenerations()});
  c.push_back({"two founder couples",
               {{"GF1", "0", "0", 0, {}},
                {"GM1", "0", "0", 1, {}},
                {"GF2", "0", "0", 0, {}},
                {"GM2", "0", "0", 1, {}},
                {"A", "GF1", "GM1", 0, {{1, 2}, U, {1, 2}, U}},
                {"A2", "GF1", "GM1", 1, {{2, 3}, U, {2, 4}, {1, 1}}},
                {"B", "GF2", "GM2", 1, {U, U, {3, 4}, {2, 3}}},
                {"C", "A", "B", 0, {{1, 3}, U, {1, 3}, {1, 3}}},
                {"D", "A", "B", 1, {{2, 2}, U, {2, 4}, U}}}});
  c.push_back({"half sibs",
               {{"F", "0", "0", 0, {}},
                {"M1", "0", "0", 1, {{1, 2}, U, {1, 3}, {2, 2}}},
                {"M2", "0", "0", 1, {}},
                {"C1", "F", "M1", 0, {{1, 3}, U, {1, 4}, {2, 3}}},
                {"C2", "F", "M2", 1, {{3, 3}, U, {4, 2}, {1, 3}}},
                {"C3", "F", "M2", 0, {{2, 3}, U, {4, 4}, {1, 1}}}}});
  c.push_back({"consanguineous loop",
               {{"GF", "0", "0", 0, {}},
                {"GM", "0", "0", 1, {}},
                {"A", "GF", "GM", 0, {}},
                {"B", "GF", "GM", 1, {}},
                {"S1", "0", "0", 1, {}},
                {"S2", "0", "0", 0, {}},
                {"C", "A", "S1", 0, {{1, 2}, U, U, {1, 2}}},
                {"D", "S2", "B", 1, {{2, 2}, U, U, {1, 1}}},
                {"E", "C", "D", 0, {{1, 2}, U, U, {1, 2}}},
                {"E2", "C", "D", 1, {{2, 2}, U, U, {1, 1}}}}});
  Case x{"X-linked",
         {{"F", "0", "0", 0, {{1, 1}, U, {2, 2}, {3, 3}}},
          {"M", "0", "0", 1, {}},
          {"D1", "F", "M", 1, {{1, 2}, U, {2, 3}, {3, 1}}},
          {"S1", "F", "M", 0, {{3, 3}, U, {1, 1}, {2, 2}}},
          {"D2", "F", "M", 1, {{1, 3}, U, {2, 1}, {3, 2}}},
          {"H", "0", "0", 0, {}},
          {"G1", "H", "D1", 0, {{2, 2}, U, {3, 3}, {1, 1}}},
          {"G2", "H", "D1", 1, {{1, 2}, U, {4, 3}, {3, 3}}}}};
  x.sexlinked = true;
  c.push_back(x);
  Case s{"sex-specific map, three generations", threegenerations()};
  s.sexspecific = true;
  c.push_back(s);
  return c;
}

// Fresh options, a family and its map, and a place for swap files.
struct Fixture {
  Freshoptions o;
  Tempdir tmp;
  std::unique_ptr<Family> family;
  std::unique_ptr<Map> map;
  // A case of the table on its map, with every multipoint output asked for.
  explicit Fixture(const Case& c, bool foundercouples = true) {
    options->sexlinked = c.sexlinked;
    options->sexspecific = c.sexspecific;
    options->foundercouples = foundercouples;
    options->multipoint = options->dpt = options->crossoverrate = true;
    family.reset(makefamily("F1", c.members));
    map.reset(makemap(c.sexspecific ? fourmarkerssexspecific() : fourmarkers()));
  }
  Fixture(const std::vector<Member>& members, const Maplayout& layout, bool sexlinked = false) {
    options->sexlinked = sexlinked;
    family.reset(makefamily("F1", members));
    map.reset(makemap(layout));
  }
  Caught run(int plan, const Passoptions& po = Passoptions()) {
    Probability::checkcount = 10;  // every run renormalises at the same steps
    return runfamily(family.get(), map.get(), plan, tmp.path, po);
  }
};

}  // namespace enginetest

#endif
