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

// Two lines of one variant write one file: a second name is not silently dropped.
TEST(Founderhaplodist, SecondNameOfAVariantWarns) {
  enginetest::Freshoptions o;
  enginetest::Tempdir tmp;
  testdist::Cleanregistry clean;
  const string a = tmp.file("a.txt"), b = tmp.file("b.txt");
  const struct {
    bool ordered;
    string name, warning;
  } lines[] = {
      {false, a, ""},
      {false, a, ""},
      {false, "", ""},  // no name: the variant's file, whatever it is
      {false, b, "WARNING Founder counts go to " + a + ", not to " + b + " on line 4 in options file\n"},
      {true, b, ""},
      {true, a, "WARNING Ordered founder counts go to " + b + ", not to " + a + " on line 6 in options file\n"},
  };
  int line = 0;
  for (const auto& l : lines) {
    setoptlinenum(++line);
    testing::internal::CaptureStderr();
    Founderhaplomodel m(l.ordered, l.name);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), l.warning) << line;
    EXPECT_EQ(m.counts->outfile.name, l.ordered ? b : a) << line;
  }
  Model::models.clear();
}

// A chain of marriages: founders F0 and F1 have the son C1, who has the son
// C2 with founder F2, and so on down to the affected Cn, son of F(n). The
// founders up to F(n-1) form one group (F(n) has only the leaf Cn below her
// and forms her own); with no meiosis bits there is one outcome, in which Cn
// carries F0's paternal allele.
std::vector<Memberline> marriagechain(int n, bool topaffected) {
  const int founders = n + 1;
  std::vector<Memberline> m;
  for (int k = 0; k < founders; k++) m.push_back({k == 0 ? 0 : 1, -1, -1, k == 0 ? topaffected : k < n});
  for (int k = 1; k <= n; k++) m.push_back({0, k == 1 ? 0 : founders + k - 2, k, k == n});
  return m;
}

TEST(Founderhaplodist, DistinctAllelesUpToTheLimit) {
  enginetest::Freshoptions o;
  {
    // 50 affected founders: 100 distinct alleles, F0's carried twice.
    Countfamily t(marriagechain(50, true));
    std::istringstream in(Founderhaplodist::familyblock(t.family, false, false));
    string id, rest;
    unsigned long multiplicity;
    in >> id >> multiplicity;
    std::vector<unsigned long> counts;
    for (unsigned long c; in.peek() == '\t' && in >> c;) counts.push_back(c);
    std::sort(counts.begin(), counts.end());
    std::vector<unsigned long> expected(99, 1);
    expected.push_back(2);
    EXPECT_EQ(id, "f1");
    EXPECT_EQ(multiplicity, 1u);
    EXPECT_EQ(counts, expected);
    std::getline(in, rest);
    std::getline(in, rest);
    EXPECT_EQ(rest, "");  // the group's empty line
    std::getline(in, rest, '\0');
    EXPECT_EQ(rest, "f1\t1\t1\n\n");  // F50's group
  }
  // F0 unaffected: Cn carries his allele as the 101st.
  EXPECT_EXIT(
      {
        Countfamily t(marriagechain(51, false));
        Founderhaplodist::familyblock(t.family, false, false);
      },
      testing::ExitedWithCode(1),
      "^ERROR Family f1 has affected persons carrying 101 distinct founder alleles at once; "
      "founder-allele counts go up to 100\n$");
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
  Distribution::chromosomestart();
  d->families.push_back(t.family);
  for (unsigned long marker = 0; marker < 3; marker++) d->nextfam(marker, nullptr);
  d->families.clear();
  Distribution::cleanup();  // closes the file
  EXPECT_EQ(tmp.read("fc.out"), "f1\t1\t1\t1\n\n");
}

}  // namespace
