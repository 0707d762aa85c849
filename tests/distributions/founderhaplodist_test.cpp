// Founder-allele counts: hand-worked blocks, and the pattern frequencies of
// a pedigree with inbreeding checked against enumeration of every vector.
#include "distributions/founderhaplodist.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>

#include "analyses/founderhaplomodel.h"
#include "tests/distributions/testdist.h"
#include "tests/engine/enginetest.h"
#include "tests/engine/testpedigree.h"

using namespace testped;

namespace {

// A test family with its children lists, which the counts walk.
struct Countfamily : Testfamily {
  explicit Countfamily(const std::vector<Memberline>& m) : Testfamily(m) {
    for (Person* p : persons)
      if (p->mother) {
        p->father->addchild(p);
        p->mother->addchild(p);
      }
  }
};

struct Blockcase {
  const char* what;
  std::vector<Memberline> members;
  bool xlinked;
  const char* plain;
  const char* ordered;
};

TEST(Founderhaplodist, HandWorkedBlocks) {
  enginetest::Freshoptions o;
  const std::vector<Blockcase> cases = {
      {"an affected founder alone carries two alleles once each", {{0, -1, -1, true}}, false, "f1\t1\t1\t1\n\n",
       "f1\tp1\nf1\t1\t1\t1\n"},
      {"no affected person writes nothing", {{0, -1, -1, false}, {1, -1, -1, false}, {0, 0, 1, false}}, false,
       "", ""},
      // One group per parent; each enumerates only its own parent's meiosis.
      {"parents of one affected child", {{0, -1, -1, false}, {1, -1, -1, false}, {0, 0, 1, true}}, false,
       "f1\t2\t1\n\nf1\t2\t1\n\n", "f1\tp1\nf1\t1\t1\t0\nf1\t1\t0\t1\nf1\tp2\nf1\t1\t1\t0\nf1\t1\t0\t1\n"},
      // X-linked: the son's single X comes from his mother and counts once.
      {"X-linked affected son", {{0, -1, -1, false}, {1, -1, -1, false}, {0, 0, 1, true}}, true,
       "f1\t2\t1\n\n", "f1\tp2\nf1\t1\t1\t0\nf1\t1\t0\t1\n"},
      // An affected male founder of X-linked data has one allele.
      {"X-linked affected male founder", {{0, -1, -1, true}}, true, "f1\t1\t1\n\n", "f1\tp1\nf1\t1\t0\t1\n"},
  };
  for (const Blockcase& c : cases) {
    options->sexlinked = c.xlinked;
    Countfamily t(c.members);
    t.sequentialbits();
    EXPECT_EQ(Founderhaplodist::familyblock(t.family, false, c.xlinked), c.plain) << c.what;
    EXPECT_EQ(Founderhaplodist::familyblock(t.family, true, c.xlinked), c.ordered) << c.what;
  }
}

// Affected founder F, his wife M, affected child A, and the sibs B and C
// whose two affected children carry F's and M's alleles through both
// parents: one group in which every meiosis on a path varies.
std::vector<Memberline> sibmating() {
  return {{0, -1, -1, true}, {1, -1, -1, false}, {1, 0, 1, true}, {0, 0, 1, false},
          {1, 0, 1, false},  {0, 3, 4, true},    {1, 3, 4, true}};
}

// Pattern -> share of all outcomes, from the written block.
std::map<std::vector<unsigned long>, double> shares(const string& block, bool sorted) {
  std::map<std::vector<unsigned long>, double> m;
  std::istringstream in(block);
  string line;
  double total = 0;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    string id;
    unsigned long mult, c;
    if (!(w >> id >> mult)) continue;
    std::vector<unsigned long> pattern;
    while (w >> c) pattern.push_back(c);
    if (sorted) std::sort(pattern.begin(), pattern.end());
    m[pattern] += mult;
    total += mult;
  }
  for (auto& e : m) e.second /= total;
  return m;
}

TEST(Founderhaplodist, PatternSharesMatchEveryVector) {
  enginetest::Freshoptions o;
  std::mt19937 rng(19);
  for (bool xlinked : {false, true})
    for (double fixprob : {0.0, 0.3}) {
      options->sexlinked = xlinked;
      Countfamily t(sibmating());
      t.assignbits(rng, fixprob);
      // Brute force: carriers of each founder allele among the affected
      // persons, for every vector; a male of X-linked data carries one
      // allele, and a male founder's daughters get that same allele.
      std::map<std::vector<unsigned long>, double> plain, ordered;
      for (uint32_t v = 0; v < t.family->numiv; v++) {
        std::vector<int> pat, mat;
        decode(t, v, true, pat, mat);
        std::vector<unsigned long> count(4, 0);
        auto carry = [&](int a) {
          if (xlinked && a == 0) a = 1;  // founder F is male
          count[a]++;
        };
        for (size_t i = 0; i < t.persons.size(); i++) {
          if (t.persons[i]->origdstat != dsaffected) continue;
          carry(mat[i]);
          if (!(xlinked && t.persons[i]->sex == 0)) carry(pat[i]);
        }
        ordered[count] += 1.0 / t.family->numiv;
        std::vector<unsigned long> present;
        for (unsigned long c : count)
          if (c) present.push_back(c);
        std::sort(present.begin(), present.end());
        plain[present] += 1.0 / t.family->numiv;
      }
      const string what = string(xlinked ? "X-linked" : "autosomal") + " fixprob " + std::to_string(fixprob);
      for (auto& [variant, expected] : {std::make_pair(false, plain), std::make_pair(true, ordered)}) {
        string block = Founderhaplodist::familyblock(t.family, variant, xlinked);
        if (variant) {
          EXPECT_EQ(block.substr(0, block.find('\n')), "f1\tp1\tp2") << what;
        }
        auto got = shares(block, !variant);
        ASSERT_EQ(got.size(), expected.size()) << what << "\n" << block;
        for (auto& e : expected) EXPECT_NEAR(got[e.first], e.second, 1e-12) << what << "\n" << block;
      }
    }
}

TEST(Founderhaplodist, LinesShareOneFilePerVariant) {
  enginetest::Freshoptions o;
  // The registry closes the count files into the folder, so the folder goes last.
  enginetest::Tempdir tmp;
  testdist::Cleanregistry clean;
  Founderhaplomodel a(false, tmp.file("counts.txt"));
  Founderhaplomodel b(false, "");
  Founderhaplomodel c(true, tmp.file("ordered.txt"));
  EXPECT_EQ(a.distribution, b.distribution);
  EXPECT_NE(a.distribution, c.distribution);
  EXPECT_EQ(a.counts->outfile.name, tmp.file("counts.txt"));
  EXPECT_EQ(c.counts->outfile.name, tmp.file("ordered.txt"));
  EXPECT_EQ(a.distribution->describe(), "Founderhaplodist");
  EXPECT_EQ(c.distribution->describe(), "Orderedfounderhaplodist");
  Model::models.clear();
}

}  // namespace

namespace {

// Pseudoautosomal runs hand every family over once per marker; its block is
// written once.
TEST(Founderhaplodist, OneBlockPerFamilyWhenHandedOverPerMarker) {
  enginetest::Freshoptions o;
  testdist::Cleanregistry clean;
  enginetest::Tempdir tmp;
  Founderhaplodist* d = Founderhaplodist::getfounderhaplodist(tmp.file("fc.out"));
  Countfamily t({{0, -1, -1, true}});
  Distribution::nullconstant = false;
  d->families.push_back(t.family);
  for (unsigned long marker = 0; marker < 3; marker++) d->nextfam(marker, nullptr);
  d->families.clear();
  Distribution::cleanup();  // closes the file
  EXPECT_EQ(tmp.read("fc.out"), "f1\t1\t1\t1\n\n");
}

}  // namespace
