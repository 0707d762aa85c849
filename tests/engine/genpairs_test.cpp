/*
 * Checks pair-based linkage scores against sums worked out by hand from decoded founder alleles
 * and prior sharing, and checks their descriptions, their caching by parameters, the weight file
 * reader and the pair score file. Every scoring goes through score(), which sizes the calculator's
 * score array for the family and then runs it. The helpers sharing() and bruteprior() give
 * identity-by-descent counts from testped::decode, and the tests compare whole score vectors
 * against sums built from them. A last group runs the program binary and parses the pair score
 * files it leaves on disk.
 */
#include "engine/genpairs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/calc/calcqtl.h"
#include "engine/kinship.h"
#include "tests/engine/enginetest.h"
#include "tests/engine/testpedigree.h"
#include "tests/runbinary.h"

using testped::Memberline;
using testped::Testfamily;
using enginetest::Freshoptions;
using enginetest::Tempdir;

namespace {

const double M = MISSING;

void score(Calc* c, Testfamily& t) {
  // Each asymmetric founder couple doubles the count, so one such couple gives two blocks of numiv
  // scores; calcnumscores turns this into numscores.
  uint64_t n = uint64_t(t.family->numiv) << t.family->nasymmetricfoundercouples();
  c->calcnumscores(t.family, n);
  // The old array is freed and a new one of numscores entries made, since one cached calculator is
  // scored here on families of different size.
  delete[] c->scores;
  c->scores = new double[c->numscores];
  (*c)(t.family);
}

int sharing(const std::vector<int>& pat, const std::vector<int>& mat, int i, int j) {
  // Both alleles match in one of the two pairings: two shared. Otherwise the boolean sum is 1 when
  // any allele of i equals one of j, else 0.
  if ((pat[i] == pat[j] && mat[i] == mat[j]) || (pat[i] == mat[j] && mat[i] == pat[j])) return 2;
  return pat[i] == pat[j] || pat[i] == mat[j] || mat[i] == pat[j] || mat[i] == mat[j];
}

// Prior sharing of persons i and j over every vector, by decoding.
void bruteprior(const Testfamily& t, int i, int j, double& p1, double& p2) {
  // Counts the vectors where i and j share one and two alleles, then divides by numiv, so p1 and
  // p2 are prior probabilities with every vector weighted alike.
  p1 = p2 = 0;
  for (uint32_t v = 0; v < t.family->numiv; v++) {
    std::vector<int> pat, mat;
    testped::decode(t, v, true, pat, mat);
    int s = sharing(pat, mat, i, j);
    p1 += s == 1;
    p2 += s == 2;
  }
  p1 /= t.family->numiv;
  p2 /= t.family->numiv;
}

// Three generations with missing values, a married-in spouse and first
// cousins' children.
std::vector<Memberline> pedigree() {
  return {{0, -1, -1, false, 1.1}, {1, -1, -1, false, M},   {1, -1, -1, false, -0.3}, {0, -1, -1, false, M},
          {0, 0, 1, false, 0.4},   {1, 0, 1, false, M},     {0, 4, 2, false, -1.2},   {1, 3, 5, false, 0.8},
          {0, 6, 7, false, 0.2},   {1, 6, 7, false, -0.6}};
}

TEST(Genpairs, EveryScoreAgainstDecodedSharing) {
  testped::testoptions();
  std::mt19937 rng(3);
  Testfamily t(pedigree());
  t.assignbits(rng, 0.0);
  const Kinship& k = Kinship::of(t.family);
  std::vector<int> q;
  // Only persons with a value enter any pair.
  for (size_t i = 0; i < t.persons.size(); i++)
    if (t.persons[i]->qtl != M) q.push_back(static_cast<int>(i));

  // One pair's contribution to a vector's score: one when the two share one allele, two when they
  // share both, nothing when none.
  struct Pairweights {
    int a, b;  // a later
    double one, two;
  };
  // For every vector the calculator's score must equal the sum of the pair weights picked by the
  // sharing decoded for that vector.
  auto check = [&](Calcgenpairs* c, const std::vector<Pairweights>& weights) {
    score(c, t);
    for (uint32_t v = 0; v < t.family->numiv; v++) {
      std::vector<int> pat, mat;
      testped::decode(t, v, true, pat, mat);
      double expected = 0;
      for (const Pairweights& w : weights) {
        int s = sharing(pat, mat, w.a, w.b);
        expected += s == 2 ? w.two : (s == 1 ? w.one : 0.0);
      }
      ASSERT_NEAR(c->scores[v], expected, 1e-9) << c->describe() << " vector " << v;
    }
  };

  for (const char* name : {"qtlhe", "qtlnhe", "qtlscore"}) {
    const double s = 0.4, tv = 1.3;
    Calcgenpairsshared* c = Calcgenpairsshared::getcalcgenpairsshared(name, s, tv);
    std::vector<Pairweights> w;
    for (size_t a = 0; a < q.size(); a++)
      for (size_t b = 0; b < a; b++) {
        double kk = k.getkinship(q[a], q[b]);
        // Pairs with kinship zero or less, such as spouses, get no weight.
        if (kk <= 0) continue;
        // y1 is the earlier person's value and f is kinship times s; for all three scores weight2
        // is twice weight1.
        double y1 = t.persons[q[b]]->qtl, y2 = t.persons[q[a]]->qtl, f = kk * s, one;
        if (string(name) == "qtlhe")
          one = -(y1 - y2) * (y1 - y2) + 2 * (tv - f);
        else if (string(name) == "qtlnhe")
          one = y1 * y2 - f;
        else
          one = f / (2 * (1 - f * f)) + (y1 * y2 * (1 + f * f) - (y1 * y1 + y2 * y2) * f) / (2 * std::pow(1 - f * f, 2));
        w.push_back({q[a], q[b], one, 2 * one});
      }
    check(c, w);
  }
  for (const char* name : {"qtlpairs", "qtlpairsncp", "qtlgenpairsncp"}) {
    Calcgenpairsvc* c = Calcgenpairsvc::getcalcgenpairsvc(name, 0.3, 0.2, 0.4, 0.1);
    std::vector<Pairweights> w;
    for (size_t a = 0; a < q.size(); a++)
      for (size_t b = 0; b < a; b++) {
        double p1, p2;
        bruteprior(t, q[a], q[b], p1, p2);
        // A pair is fixed when its sharing is the same in every vector: never sharing, or p1 or p2
        // near 1. Only qtlpairs keeps such pairs; for qtlgenpairsncp the divisor p1/4 + p2 - pi^2
        // would be zero, e.g. 1/4 - 1/4 for parent and child.
        bool fixed = p1 + p2 < 1e-6 || std::fabs(p1 - 1) < 1e-6 || std::fabs(p2 - 1) < 1e-6;
        if (fixed && string(name) != "qtlpairs") continue;
        double y1 = t.persons[q[b]]->qtl, y2 = t.persons[q[a]]->qtl, pi = p1 / 2 + p2, f[3];
        // Correlation of the two values for sharing 0, 1 or 2: 0.2 times the expected proportion
        // pi, plus 0.2 (half of 0.4) for one shared allele, or 0.4 + 0.1 for two.
        double rho[3] = {pi * 0.2, pi * 0.2 + 0.2, pi * 0.2 + 0.4 + 0.1};
        // f[r] is the bivariate standard normal density of (y1, y2) with correlation rho[r],
        // without its 1/(2 pi) factor, which cancels in every ratio below.
        for (int r = 0; r < 3; r++)
          f[r] = std::exp(-(std::pow(y1 - y2, 2) / (1 - rho[r]) + std::pow(y1 + y2, 2) / (1 + rho[r])) / 4) /
                 std::sqrt(1 - rho[r] * rho[r]);
        // The pair's likelihood averaged over its prior sharing probabilities.
        double L = (1 - p1 - p2) * f[0] + p1 * f[1] + p2 * f[2];
        if (string(name) == "qtlpairs") {
          w.push_back({q[a], q[b], std::log(f[1] / f[0]), std::log(f[2] / f[0])});
        } else if (string(name) == "qtlpairsncp") {
          w.push_back({q[a], q[b], (f[1] - f[0]) / L, (f[2] - f[0]) / L});
        } else {
          // Posterior mean of the shared proportion minus its prior mean pi, over its prior
          // variance p1/4 + p2 - pi^2; weight1 is half of it.
          double v = ((p1 * f[1] / 2 + p2 * f[2]) / L - pi) / (p1 / 4 + p2 - pi * pi);
          w.push_back({q[a], q[b], v / 2, v});
        }
      }
    check(c, w);
    // The parent-offspring pair (0, 4) is in the family: no NaN anywhere.
    for (uint32_t v = 0; v < t.family->numiv; v++) ASSERT_TRUE(std::isfinite(c->scores[v]));
  }
}

TEST(Genpairs, WeightFileNuclearFamilyAndPairScoreFile) {
  Tempdir dir;
  // Tokens run across line breaks, so "p1 p2 5.0" is one entry for the spouses; entries after the
  // one that cannot be read are not stored.
  std::ofstream(dir.file("w.txt")) << "p3 p4 0.75\np1 p2\n5.0\nbad entry here\np3 p1 9\n";
  Freshoptions fresh;
  options->printpairscores = true;
  File::subdir = dir.path;
  Calcgenpairsfile* c = Calcgenpairsfile::getcalcgenpairsfile("genpairs", dir.file("w.txt"));
  // weight1 is found under the names reversed, weight2 (twice the file's 0.75) under the names as
  // written.
  EXPECT_EQ(c->weight1.at("p4 p3"), 0.75);
  EXPECT_EQ(c->weight2.at("p3 p4"), 1.5);
  EXPECT_EQ(c->weight1.count("p3 p1"), 0u);  // after the entry that cannot be read
  Testfamily t({{0, -1, -1, false}, {1, -1, -1, false}, {0, 0, 1, false}, {1, 0, 1, false}});
  t.sequentialbits();
  score(c, t);
  // The second child's four vectors against the first's vector 0: the two
  // share two, one, one and no founder alleles. The spouses (kinship 0)
  // take no part although the file weights them.
  EXPECT_EQ(c->scores[0], 1.5);
  EXPECT_EQ(c->scores[4], 0.75);
  EXPECT_EQ(c->scores[8], 0.75);
  EXPECT_EQ(c->scores[12], 0.0);
  File::subdir = "";
  c->pairscores.close();
  // The file is named by the description plus ".sc", with each slash of the weight file's path
  // made an underscore.
  string name = c->describe() + ".sc";
  for (char& ch : name)
    if (ch == '/') ch = '_';
  // Only the p3-p4 pair is written: family and ids tab-separated, then each weight after a blank
  // with seven decimals.
  EXPECT_EQ(dir.read(name), "f1\tp3\tp4\t 0.7500000 1.5000000\n");
}

TEST(Genpairs, NamesInSeveralFamiliesAreWarnedOnce) {
  Tempdir dir;
  std::ofstream(dir.file("w.txt")) << "p3 p4 1\n";
  Freshoptions fresh;
  Calcgenpairsfile* c = Calcgenpairsfile::getcalcgenpairsfile("genpairs", dir.file("w.txt"));
  const std::vector<Memberline> nuclear = {{0, -1, -1, false}, {1, -1, -1, false}, {0, 0, 1, false}, {1, 0, 1, false}};
  Testfamily a(nuclear, "A"), b(nuclear, "B"), d(nuclear, "C");
  for (Testfamily* t : {&a, &b, &d}) t->sequentialbits();
  testing::internal::CaptureStderr();
  score(c, a);
  score(c, b);
  score(c, d);
  string err = testing::internal::GetCapturedStderr();
  // The warning for p3 names only the first two families that use the name; the third adds no
  // second warning, and p4 gets its own.
  EXPECT_NE(err.find("WARNING GENPAIRS weight for p3 applies to persons of several families (A, B)"), string::npos)
      << err;
  EXPECT_EQ(err.find("(A, C)"), string::npos);
  EXPECT_NE(err.find("for p4"), string::npos);
}

TEST(Genpairs, DescriptionsAndExactSharing) {
  Calcgenpairsshared* a = Calcgenpairsshared::getcalcgenpairsshared("qtlhe", 0.5, 1);
  // Two decimals; the second parameter is printed only when it is not 1.
  EXPECT_EQ(a->describe(), "qtlhe 0.50");
  // With s 0.5 and tv 1, kinship 0.5 gives f = 0.25, so -(1 - (-1))^2 + 2(1 - 0.25) = -4 + 1.5 =
  // -2.5.
  EXPECT_DOUBLE_EQ(a->calcweight(0.5, 1, -1), -2.5);
  EXPECT_EQ(Calcgenpairsshared::getcalcgenpairsshared("qtlhe", 0.5, 2)->describe(), "qtlhe 0.50 2.00");
  // Calculators are cached: the same name and parameters return the same object.
  EXPECT_EQ(Calcgenpairsshared::getcalcgenpairsshared("qtlhe", 0.5, 1), a);
  // Parameters that print alike stay apart.
  EXPECT_NE(Calcgenpairsshared::getcalcgenpairsshared("qtlhe", 0.004, 1),
            Calcgenpairsshared::getcalcgenpairsshared("qtlhe", 0.001, 1));
  Calcgenpairsvc* v = Calcgenpairsvc::getcalcgenpairsvc("qtlpairs", 0.1, 0.2, 0.3, 0.4);
  // The first parameter is not printed.
  EXPECT_EQ(v->describe(), "qtlpairs 0.20 0.30 0.40");
  EXPECT_EQ(Calcgenpairsvc::getcalcgenpairsvc("qtlpairs", 0.7, 0.2, 0.3, 0.4), v);  // S takes no part
  EXPECT_NE(Calcgenpairsvc::getcalcgenpairsvc("qtlpairs", 0.1, 0.2, 0.3, 0.401), v);
  // CalcQTL objects differ when the last two parameters change, though the description is only the
  // name.
  EXPECT_NE(CalcQTL::getcalcQTL("qtlfamily", 0.4, 0.2, 0.3, 0.1), CalcQTL::getcalcQTL("qtlfamily", 0.4, 0.2, 0.299, 0.101));
  EXPECT_EQ(CalcQTL::getcalcQTL("qtlfamily", 0.4, 0.2, 0.3, 0.1)->describe(), "qtlfamily");
}

// A founder couple whose husband has a value: block 1 is block 0 of the
// family with the spouses' values exchanged.
TEST(Genpairs, FounderCoupleBlocksExchangeTheSpouses) {
  testped::testoptions();
  auto couplefamily = [](double h, double w) {
    return std::vector<Memberline>{{0, -1, -1, false, h}, {1, -1, -1, false, w}, {0, -1, -1, false, 0.5},
                                   {1, 0, 1, false, -0.4}, {0, 2, 3, false, 1.3},  {1, 2, 3, false, 0.1}};
  };
  auto setup = [](Testfamily& t) {
    t.sequentialbits();
    t.persons[4]->matbit = 0;  // the couple's grandchild meiosis is fixed
    t.addcouple(0, 1);
  };
  Calcscore* calcs[] = {Calcgenpairsvc::getcalcgenpairsvc("qtlpairsncp", 0.3, 0.2, 0.4, 0.1),
                        Calcgenpairsshared::getcalcgenpairsshared("qtlnhe", 0.3, 1),
                        CalcQTL::getcalcQTL("qtlfamilyncp", 0.3, 0.2, 0.4, 0.1)};
  for (Calcscore* c : calcs) {
    // The two families differ only in which founder spouse carries 0.9.
    Testfamily t(couplefamily(0.9, M)), swapped(couplefamily(M, 0.9));
    setup(t);
    setup(swapped);
    // With one such couple the scores hold two blocks of numiv.
    ASSERT_EQ(t.family->nasymmetricfoundercouples(), 1u);
    score(c, swapped);
    // Block 0 of the swapped family is kept before the same calculator rescores t.
    std::vector<double> expected(c->scores, c->scores + swapped.family->numiv);
    score(c, t);
    for (uint32_t v = 0; v < t.family->numiv; v++)
      ASSERT_NEAR(c->scores[t.family->numiv + v], expected[v], 1e-12) << c->describe() << " vector " << v;
    EXPECT_EQ(t.persons[0]->qtl, 0.9);  // the exchange is undone
  }
}

TEST(CalcQTL, ScoresAndTheirRatios) {
  testped::testoptions();
  std::mt19937 rng(5);
  Testfamily t(pedigree());
  t.assignbits(rng, 0.1);
  CalcQTL* plain = CalcQTL::getcalcQTL("qtlfamily", 0.3, 0.2, 0.4, 0.1);
  score(plain, t);
  std::vector<double> direct(t.family->numiv);
  FindNormalLoglik normal;
  // qtlfamily's scores must equal FindNormalLoglik's log-likelihoods for the same four components
  // exactly.
  normal.calc(t.family, direct.data(), 0.3, 0.2, 0.4, 0.1);
  for (uint32_t v = 0; v < t.family->numiv; v++) EXPECT_EQ(plain->scores[v], direct[v]);
  // Without locus components every vector alike; ncp exactly 1.
  CalcQTL* flat = CalcQTL::getcalcQTL("qtlfamilyncp", 0.6, 0.4, 0, 0);
  score(flat, t);
  for (uint32_t v = 0; v < t.family->numiv; v++) EXPECT_DOUBLE_EQ(flat->scores[v], 1.0);
  // Extreme values: the likelihoods underflow, their ratios do not.
  for (Person* p : t.persons)
    if (p->qtl != M) p->qtl *= 1000;
  CalcQTL* ncp = CalcQTL::getcalcQTL("qtlfamilyncp", 0.3, 0.2, 0.4, 0.1);
  score(ncp, t);
  double total = 0;
  for (uint32_t v = 0; v < t.family->numiv; v++) {
    ASSERT_TRUE(std::isfinite(ncp->scores[v]));
    total += ncp->scores[v];
  }
  // The ratios average 1 over the vectors, so their sum must be numiv within a relative 1e-6.
  EXPECT_NEAR(total, t.family->numiv, 1e-6 * t.family->numiv);
}

TEST(CalcQTLDeath, SharedComponentMustBePositive) {
  // A zero second component ends the program with status 1 and this message.
  EXPECT_EXIT(CalcQTL::getcalcQTL("qtlfamily", 0.5, 0.0, 0.5, 0.0), ::testing::ExitedWithCode(1),
              "ERROR Shared variance component must be greater than 0");
}

}  // namespace

// PRINTPAIRSCORES through the binary: the pair score file is kept open for
// the whole run and must be on disk when it ends, one line per weighted
// pair: family, the two ids, a blank and weight1, a blank and weight2.
namespace {

// Two markers; families F (founders f1 f2, children c1 c2) and G (founders
// g1 g2, children g3 g4). The pedigree reader lists children last first.
const char* PAIRDAT =
    "3 0 0 5\n0 0.0 0.0 0\n1 2 3\n1 2\n0.990 0.010\n1\n0.00 0.00 1.00\n"
    "3 2 # M1\n0.5 0.5\n3 2 # M2\n0.5 0.5\n0 0\n0.0 10.0\n1 0.1 0.45\n";
const char* PAIRPRE =
    "F f1 0 0 1 0 1 2 1 2\nF f2 0 0 2 0 1 1 2 2\nF c1 f1 f2 1 0 1 1 1 2\nF c2 f1 f2 2 0 2 1 2 2\n"
    "G g1 0 0 1 0 1 2 1 1\nG g2 0 0 2 0 2 2 1 2\nG g3 g1 g2 1 0 1 2 1 1\nG g4 g1 g2 2 0 2 2 1 2\n";

struct Pairline {
  string family, first, second;
  double one, two;
  // Exact comparison: the expected weights are exactly representable and are read back from
  // seven-decimal text.
  bool operator==(const Pairline& o) const {
    return family == o.family && first == o.first && second == o.second && one == o.one && two == o.two;
  }
};

std::ostream& operator<<(std::ostream& os, const Pairline& l) {
  return os << l.family << " " << l.first << " " << l.second << " " << l.one << " " << l.two;
}

// Every line must read as family, tab, id, tab, id, tab, blank, weight1,
// blank, weight2 (7 decimals).
std::vector<Pairline> readpairscores(const string& text) {
  std::vector<Pairline> lines;
  std::istringstream in(text);
  string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    Pairline l;
    std::getline(w, l.family, '\t');
    std::getline(w, l.first, '\t');
    std::getline(w, l.second, '\t');
    string rest;
    std::getline(w, rest);
    // Each weight must follow a blank.
    EXPECT_EQ(rest[0], ' ') << line;
    std::istringstream numbers(rest);
    string one, two;
    numbers >> one >> two;
    // From the point to the string's end is 8 characters only with exactly seven digits after the
    // point.
    EXPECT_EQ(one.size() - one.find('.'), 8u) << line;
    EXPECT_EQ(two.size() - two.find('.'), 8u) << line;
    l.one = std::stod(one);
    l.two = std::stod(two);
    lines.push_back(l);
  }
  return lines;
}

TEST(Genpairs, PairScoreFilesAreOnDiskAfterTheRun) {
  Workdir w;
  w.write("p.dat", PAIRDAT);
  w.write("p.pre", PAIRPRE);
  w.write("t.txt", "f1 0.5\nc1 1.0\nc2 -1.0\ng1 1.0\ng3 0\n");
  // Spouses (kinship 0) take no part although the file weights them.
  w.write("w.txt", "f1 c1 0.25\nc2 c1 -1.5\nf1 f2 3\ng3 g2 0.5\n");
  w.write("p.opt",
          "PREFILE p.pre\nDATFILE p.dat\nTRAITFILE t.txt\nUNIT centimorgans\nPRINTPAIRSCORES\n"
          "MODEL mpt lin qtlhe equal\nMODEL mpt lin genpairs:w.txt equal\n");
  RunResult r = w.run({"-n", "p.opt"});
  ASSERT_EQ(r.status, 0) << r.err;
  // qtlhe with shared 0 and variance 1: weight1 = 2 - (y1 - y2)^2 for
  // relatives who both have a value, weight2 = 2 weight1.
  EXPECT_EQ(readpairscores(w.read("qtlhe 0.00.sc")),
            (std::vector<Pairline>{{"F", "f1", "c2", -0.25, -0.5},
                                   {"F", "f1", "c1", 1.75, 3.5},
                                   {"F", "c2", "c1", -2, -4},
                                   {"G", "g1", "g3", 1, 2}}));
  // File weights: weight1 as given, weight2 twice that.
  EXPECT_EQ(readpairscores(w.read("genpairs w.txt.sc")),
            (std::vector<Pairline>{{"F", "f1", "c1", 0.25, 0.5}, {"F", "c2", "c1", -1.5, -3}, {"G", "g2", "g3", 0.5, 1}}));
  EXPECT_TRUE(w.hidden().empty());
}

}  // namespace
