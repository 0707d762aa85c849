// The most-likely-path transition on its kernels against the plain pair
// steps (one sweep per bit, as the step was before its kernels), on pedigrees of 12 to 20 bits (founder couples,
// founders with many children, nonfounder parents, X-linked data, a
// sex-specific map) and on vectors full of exact ties: the values and
// back-pointers must be the same to the bit, with the four-at-once kernels
// and with the plain ones.
#include "distributions/pathsteps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "distributions/viterbidist.h"
#include "tests/distributions/testdist.h"
#include "tests/engine/pedigrees.h"

using namespace enginetest;

namespace {

class Path : public Viterbidist {
 public:
  Path() : Viterbidist("hpt") {}
  string describe() const override { return "path"; }
};

struct Shape {
  string name;
  std::vector<int> married;  // per child of the first founders: children with a spouse (0: unmarried)
  int greatgrandchildren;    // children of each of the first two grandchildren (with a spouse)
  bool sexlinked, sexspecific;
};

// The first founders' children marry founders; with greatgrandchildren the
// first two grandchildren do too.
std::vector<Member> pedigree(const Shape& s, std::mt19937& rng) {
  std::vector<Member> m = {{"GF", "0", "0", 0, {}}, {"GM", "0", "0", 1, {}}};
  int next = 0;
  auto id = [&next] { return "P" + std::to_string(next++); };
  std::vector<string> grandchildren;
  for (size_t c = 0; c < s.married.size(); c++) {
    const string child = id();
    const int sex = static_cast<int>(rng() % 2);
    m.push_back({child, "GF", "GM", sex, {}});
    if (s.married[c] == 0) continue;
    const string spouse = id();
    m.push_back({spouse, "0", "0", 1 - sex, {}});
    for (int k = 0; k < s.married[c]; k++) {
      const string g = id();
      m.push_back({g, sex == 0 ? child : spouse, sex == 0 ? spouse : child, static_cast<int>(rng() % 2), {}});
      grandchildren.push_back(g);
    }
  }
  for (size_t i = 0; i < 2 && s.greatgrandchildren > 0 && i < grandchildren.size(); i++) {
    const string g = grandchildren[i];
    int sex = 0;
    for (const Member& x : m)
      if (x.id == g) sex = x.sex;
    const string spouse = id();
    m.push_back({spouse, "0", "0", 1 - sex, {}});
    for (int k = 0; k < s.greatgrandchildren; k++)
      m.push_back({id(), sex == 0 ? g : spouse, sex == 0 ? spouse : g, static_cast<int>(rng() % 2), {}});
  }
  return m;
}

Maplayout twomarkers(bool sexspecific) {
  Maplayout l;
  l.markers = {0, 10};
  l.freqs = {{0.5, 0.5}, {0.5, 0.5}};
  if (sexspecific) {
    l.malemarkers = {0, 7};
    l.femalemarkers = {0, 13};
  }
  return l;
}

// A vector of few distinct values, so that pair steps tie often: with r a
// power of two the products are exact and equal ones are equal.
void fill(std::vector<double>& d, std::vector<uint32_t>& p, uint32_t numiv, std::mt19937& rng) {
  const double values[] = {0, 1, 0.5, 0.25, 2, 0.125, 1, 0.75};
  d.resize(numiv);
  p.resize(numiv);
  for (uint32_t v = 0; v < numiv; v++) {
    d[v] = values[rng() % 8];
    p[v] = static_cast<uint32_t>(rng() % numiv);
  }
}

class Pathsteps : public ::testing::TestWithParam<Shape> {};

TEST_P(Pathsteps, KernelsGiveThePlainStepsToTheBit) {
  const Shape& s = GetParam();
  std::mt19937 rng(17);
  Freshoptions o;
  Tempdir tmp;
  options->sexlinked = s.sexlinked;
  options->sexspecific = s.sexspecific;
  std::unique_ptr<Family> family(makefamily("F1", pedigree(s, rng)));
  std::unique_ptr<Map> map(makemap(twomarkers(s.sexspecific)));
  ASSERT_GE(family->bits, 12u) << s.name;
  ASSERT_LE(family->bits, 20u) << s.name;
  testdist::Cleanregistry clean;
  // The engine lays out the bits.
  Stores stores(0, map->nmarkers, family->numiv, tmp.path);
  Probability engine(stores.q.get(), stores.lq.get(), stores.lqhat.get(), stores.work.data(), family.get(), map.get());
  const uint32_t numiv = family->numiv;
  if (!s.sexspecific && !s.sexlinked) {
    EXPECT_NE(family->foundercouples, nullptr) << s.name;
  }
  Path& path = *new Path;  // owned by the registry
  // Ratios: exact powers of two (ties everywhere), then theta 0.1 and 0.3.
  const double ratios[][2] = {{0.25, 0.5}, {1.0 / 9, 3.0 / 7}, {3.0 / 7, 1.0 / 9}};
  for (bool vector : {true, false}) {
    pathsteps::usevectorkernels(vector);
    for (const auto& rr : ratios) {
      std::vector<double> d;
      std::vector<uint32_t> p;
      fill(d, p, numiv, rng);
      std::vector<double> want = d;
      std::vector<uint32_t> wantp = p;
      path.plaintransition(family.get(), want.data(), wantp.data(), rr[0], rr[1]);
      path.transition(family.get(), d.data(), p.data(), rr[0], rr[1]);
      EXPECT_EQ(std::memcmp(d.data(), want.data(), numiv * sizeof(double)), 0) << s.name << " r " << rr[0];
      EXPECT_EQ(p, wantp) << s.name << " r " << rr[0];
    }
  }
  pathsteps::usevectorkernels(true);
}

const std::vector<Shape> shapes = {
    {"three_generations_12", {2, 2, 3}, 0, false, false},
    {"three_generations_16", {3, 2, 2, 1}, 0, false, false},
    {"many_grandchildren", {3, 3, 2, 1}, 0, false, false},
    {"unmarried_children", {0, 3, 3, 0, 1}, 0, false, false},
    {"spouse_with_eight_children", {8, 1}, 0, false, false},
    {"couple_with_eight_children", {0, 0, 0, 0, 0, 0, 1, 1}, 0, false, false},
    {"four_generations_18", {2, 2, 1}, 3, false, false},
    {"xlinked", {4, 3, 3, 3}, 0, true, false},
    {"xlinked_four_generations", {2, 2, 2}, 3, true, false},
    {"sexspecific_16", {3, 2, 2, 1}, 0, false, true},
    {"sexspecific_four_generations", {2, 2}, 3, false, true},
};

INSTANTIATE_TEST_SUITE_P(Pedigrees, Pathsteps, ::testing::ValuesIn(shapes),
                         [](const ::testing::TestParamInfo<Shape>& i) { return i.param.name; });

}  // namespace
