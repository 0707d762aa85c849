// Genotype simulation run through the built binary: file names, Mendelian
// inheritance, allele frequencies, the affection pattern at the disease
// locus, impossible phenotypes, and the files read back for analysis.
#include "control/simulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "control/control.h"
#include "options/options.h"
#include "pedigree/numeric/rgamma.h"
#include "tests/engine/enginetest.h"
#include "tests/runbinary.h"

namespace {

// A dominant, fully penetrant trait (allele 2, frequency 0.001) and three
// markers 10 cM apart.
const char* DAT =
    "4 0 0 5\n0 0.0 0.0 0\n1 2 3 4\n1 2\n0.999 0.001\n1\n0.0 1.0 1.0\n"
    "3 4\n0.1 0.2 0.3 0.4\n3 4\n0.25 0.25 0.25 0.25\n3 4\n0.4 0.3 0.2 0.1\n0 0\n0.0 10.0 10.0\n1 0.1 0.45\n";

// Affected father, unaffected mother, two affected children and an
// unaffected one; everybody typed at the first marker.
const char* NUCLEAR =
    "1 1 0 0 1 2  1 1  0 0  0 0\n1 2 0 0 2 1  1 1  0 0  0 0\n1 3 1 2 1 2  1 1  0 0  0 0\n"
    "1 4 1 2 2 2  1 1  0 0  0 0\n1 5 1 2 2 1  1 1  0 0  0 0\n";

struct Line {
  string fam, id, father, mother;
  int sex, status;
  std::vector<int> a;  // a1 a2 per marker
};

std::vector<Line> readped(const string& text) {
  std::vector<Line> lines;
  std::istringstream in(text);
  string s;
  while (std::getline(in, s)) {
    std::istringstream w(s);
    Line l;
    w >> l.fam >> l.id >> l.father >> l.mother >> l.sex >> l.status;
    int x;
    while (w >> x) l.a.push_back(x);
    lines.push_back(l);
  }
  return lines;
}

RunResult simulate(Workdir& w, const string& ped, const string& line) {
  w.write("sim.dat", DAT);
  w.write("sim.pre", ped);
  w.write("sim.opt", "PREFILE sim.pre\nDATFILE sim.dat\nSEED 19\n" + line + "\n");
  return w.run({"sim.opt"});
}

TEST(Simulation, FileNamesArePaddedToTheDigitsOfTheirCount) {
  const struct {
    uint32_t npre;
    unsigned long j;
    const char* name;
  } cases[] = {{10, 1, "ped.01"}, {10, 10, "ped.10"}, {9, 9, "ped.9"}, {1, 1, "ped.1"},
               {1000, 7, "ped.0007"}, {1000, 1000, "ped.1000"}, {999, 100, "ped.100"}};
  for (const auto& c : cases) {
    Simulationsettings s;
    s.npre = c.npre;
    EXPECT_EQ(Simulation(s).filename("ped", c.j), c.name) << c.npre << " " << c.j;
  }
}

TEST(Simulation, GenotypesAreMendelianAndFollowTheFrequencies) {
  Workdir w;
  RunResult r = simulate(w, NUCLEAR, "SIMULATE npre:2 rep:400");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(w.exists("sim.pre.1"));
  EXPECT_TRUE(w.exists("sim.pre.2"));
  EXPECT_FALSE(w.exists("sim.pre.3"));
  std::vector<Line> lines = readped(w.read("sim.pre.1"));
  ASSERT_EQ(lines.size(), 5u * 400);
  EXPECT_EQ(lines.front().fam, "1-1");
  EXPECT_EQ(lines.back().fam, "1-400");
  std::map<string, const Line*> byid;
  std::vector<double> counts(4, 0);
  for (const Line& l : lines) {
    ASSERT_EQ(l.a.size(), 6u);
    // Persons come in family order, parents before children.
    if (!byid.empty() && byid.begin()->second->fam != l.fam) byid.clear();
    byid[l.id] = &l;
    if (l.father == "0") {
      counts[l.a[0] - 1]++;
      counts[l.a[1] - 1]++;
      continue;
    }
    const Line& f = *byid.at(l.father);
    const Line& m = *byid.at(l.mother);
    for (int k = 0; k < 3; k++) {
      EXPECT_TRUE(l.a[2 * k] == f.a[2 * k] || l.a[2 * k] == f.a[2 * k + 1]) << l.fam << " " << l.id;
      EXPECT_TRUE(l.a[2 * k + 1] == m.a[2 * k] || l.a[2 * k + 1] == m.a[2 * k + 1]) << l.fam << " " << l.id;
    }
  }
  // 1600 founder alleles at the first marker against 0.1 0.2 0.3 0.4:
  // chi-square with 3 degrees of freedom below its 0.999 quantile.
  const double freq[4] = {0.1, 0.2, 0.3, 0.4};
  double chi = 0;
  for (int a = 0; a < 4; a++) {
    const double e = 1600 * freq[a];
    chi += (counts[a] - e) * (counts[a] - e) / e;
  }
  EXPECT_LT(chi, 16.27);
}

TEST(Simulation, AffectedChildrenShareTheFathersDiseaseHaplotype) {
  Workdir w;
  RunResult r = simulate(w, NUCLEAR, "SIMULATE dloc:0 rep:50 perfectdata");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Line> lines = readped(w.read("sim.pre.1"));
  ASSERT_EQ(lines.size(), 5u * 50);
  bool differ = false;
  for (size_t i = 0; i < lines.size(); i += 5) {
    std::map<string, std::vector<int>> a;
    for (size_t k = i; k < i + 5; k++) a[lines[k].id] = lines[k].a;
    // Founders carry 1 2 and 3 4 at every marker, in family order (the
    // mother comes first).
    EXPECT_EQ(a["2"], std::vector<int>({1, 2, 1, 2, 1, 2}));
    EXPECT_EQ(a["1"], std::vector<int>({3, 4, 3, 4, 3, 4}));
    // At the disease locus (first marker) the affected children got the
    // father's disease allele, the unaffected child his other one.
    EXPECT_EQ(a["3"][0], a["4"][0]);
    EXPECT_NE(a["3"][0], a["5"][0]);
    differ = differ || a["3"][4] != a["4"][4];
  }
  // 20 cM away crossovers occur.
  EXPECT_TRUE(differ);
}

TEST(Simulation, ImpossiblePhenotypesAreReportedByFamily) {
  Workdir w;
  // Two unaffected parents cannot have an affected child under a fully
  // penetrant dominant trait.
  RunResult r = simulate(w, "7 1 0 0 1 1  1 1  0 0  0 0\n7 2 0 0 2 1  1 1  0 0  0 0\n7 3 1 2 1 2  1 1  0 0  0 0\n",
                         "SIMULATE dloc:5");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("family 7 are impossible"), string::npos) << r.err;
  // Without a disease locus the same family simulates.
  EXPECT_EQ(simulate(w, "7 1 0 0 1 1  1 1  0 0  0 0\n7 2 0 0 2 1  1 1  0 0  0 0\n7 3 1 2 1 2  1 1  0 0  0 0\n",
                     "SIMULATE")
                .status,
            0);
}

TEST(Simulation, SameSeedSameFilesAndTheFilesAreAnalysed) {
  Workdir w;
  ASSERT_EQ(simulate(w, NUCLEAR, "SIMULATE dloc:12 rep:3 het:0.5 yield:0.8").status, 0);
  const string first = w.read("sim.pre.1");
  ASSERT_EQ(simulate(w, NUCLEAR, "SIMULATE dloc:12 rep:3 het:0.5 yield:0.8").status, 0);
  EXPECT_EQ(w.read("sim.pre.1"), first);
  w.write("a.opt", "PREFILE sim.pre.1\nDATFILE sim.dat\nCALCLIKELIHOOD like.out\n");
  RunResult r = w.run({"a.opt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(w.read("like.out").find("1-3\t"), string::npos) << w.read("like.out");
}

}  // namespace

namespace {

TEST(Simulation, BadRequestsStopWithTheirMessage) {
  const struct {
    const char* line;
    const char* setup;  // a directory in the way of an output file
    const char* message;
  } cases[] = {
      {"SIMULATE err:nan", "", "Value nan is not a number for err"},
      {"SIMULATE npre:2", "sim.pre.2", "Cannot open"},
  };
  for (const auto& c : cases) {
    Workdir w;
    if (*c.setup) {
      ASSERT_EQ(system(("mkdir " + w.path() + "/" + c.setup).c_str()), 0);
    }
    RunResult r = simulate(w, NUCLEAR, c.line);
    EXPECT_EQ(r.status, 1) << c.line;
    EXPECT_NE(r.err.find(c.message), string::npos) << c.line << "\n" << r.err;
  }
}

}  // namespace

namespace {

// NPL column of an mpt table: (position, NPL) per line.
std::vector<std::pair<double, double>> nplcolumn(const string& table) {
  std::vector<std::pair<double, double>> rows;
  std::istringstream in(table);
  string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream w(line);
    double location, lod, dhat, npl;
    if (w >> location >> lod >> dhat >> npl) rows.emplace_back(location, npl);
  }
  return rows;
}

// The shipped example's 48 pedigrees, simulated four times each and then
// analysed: unlinked the NPL score stays near 0, with a disease locus at
// 72.3 cM it peaks there.
TEST(Simulation, SimulatedScanIsAnalysedWithTheExpectedSignal) {
  const string example = string(MORVANE_TEST_DATA) + "/../../examples/scan/";
  for (bool linked : {false, true}) {
    Workdir w;
    for (const char* f : {"scan.pre", "scan.dat"}) {
      std::ifstream in(example + f);
      std::stringstream text;
      text << in.rdbuf();
      w.write(f, text.str());
    }
    w.write("s.opt", string("PREFILE scan.pre\nDATFILE scan.dat\nSEED 5\nSIMULATE rep:4") +
                         (linked ? " dloc:72.3" : "") + "\n");
    ASSERT_EQ(w.run({"s.opt"}).status, 0);
    w.write("a.opt", "PREFILE scan.pre.1\nDATFILE scan.dat\nUNIT centimorgans\nMODEL mpt lin all equal npl.mpt\n");
    RunResult r = w.run({"a.opt"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto rows = nplcolumn(w.read("npl.mpt"));
    ASSERT_GT(rows.size(), 30u);
    double sum = 0, best = -1e9, at = -1;
    for (auto& [x, z] : rows) {
      sum += z;
      if (z > best) {
        best = z;
        at = x;
      }
    }
    if (!linked) {
      EXPECT_LT(std::fabs(sum / rows.size()), 1.0);
      EXPECT_LT(best, 3.0);
    } else {
      EXPECT_GT(best, 3.0);
      EXPECT_NEAR(at, 72.3, 10.0);
    }
  }
}

}  // namespace

namespace {

// X-linked data: males carry one allele twice, daughters their father's.
TEST(Simulation, XLinkedMalesAreHemizygous) {
  Workdir w;
  string dat = DAT;
  dat.replace(0, 7, "4 0 1 5");
  dat.replace(dat.find("0.0 1.0 1.0\n"), 12, "0.0 1.0 1.0\n0.0 1.0\n");
  w.write("sim.dat", dat);
  w.write("sim.pre", NUCLEAR);
  w.write("sim.opt", "PREFILE sim.pre\nDATFILE sim.dat\nSEED 19\nSIMULATE rep:100\n");
  RunResult r = w.run({"sim.opt"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Line> lines = readped(w.read("sim.pre.1"));
  ASSERT_EQ(lines.size(), 500u);
  for (size_t i = 0; i < lines.size(); i += 5) {
    std::map<string, std::vector<int>> a;
    for (size_t k = i; k < i + 5; k++) a[lines[k].id] = lines[k].a;
    for (int m = 0; m < 3; m++) {
      for (const char* male : {"1", "3"}) EXPECT_EQ(a[male][2 * m], a[male][2 * m + 1]) << male;
      EXPECT_TRUE(a["3"][2 * m] == a["2"][2 * m] || a["3"][2 * m] == a["2"][2 * m + 1]);
      for (const char* daughter : {"4", "5"}) EXPECT_EQ(a[daughter][2 * m], a["1"][2 * m]) << daughter;
    }
  }
}

}  // namespace

namespace {

// The draws replayed in their documented order on the same seed: the
// vector draw, the founder alleles marker by marker, the crossover set-up
// nonfounder by nonfounder, then per marker in walking order the crossovers
// and the typing draws. A vector's bits are the meioses the engine gives
// them: the founders' blocks from the top in family order (mother before
// father here), each over its children list, which holds the children in
// reverse family order (the working copy links them in family order, each
// in front) and whose first child's meiosis is fixed; then the meioses from
// nonfounders.
struct Replay {
  std::vector<Line> persons;  // family order, as written
  std::map<string, bool> genotyped;
  uint32_t numiv;
  std::map<string, std::pair<uint32_t, uint32_t>> bits;  // nonfounder: patbit, matbit
  std::vector<double> sums;  // running sums of the vectors' trait weights; empty: all equal
  std::vector<double> pos;  // cM, one map
  std::vector<std::vector<double>> freq;
  double dloc, err, yield, het;
  bool xlinked;                         // a male carries his one X twice
  std::vector<int> patstate, matstate;  // per nonfounder
  std::vector<size_t> nonfounders;       // indices into persons

  int allele(int m) {
    const double u = runif();
    double c = 0;
    for (size_t i = 0; i + 1 < freq[m].size(); i++)
      if ((c += freq[m][i]) > u) return static_cast<int>(i) + 1;
    return static_cast<int>(freq[m].size());
  }
  size_t index(const string& id) const {
    for (size_t i = 0; i < persons.size(); i++)
      if (persons[i].id == id) return i;
    return persons.size();
  }
  using Founders = std::vector<std::vector<std::array<int, 2>>>;  // per marker, per person

  void marker(int m, const Founders& founder, std::vector<Line>& out) {
    std::vector<std::array<int, 2>> a(persons.size());
    size_t k = 0;
    for (size_t i = 0; i < persons.size(); i++) {
      if (persons[i].father == "0") {
        a[i] = founder[m][i];
        continue;
      }
      const auto& f = a[index(persons[i].father)];
      const auto& mo = a[index(persons[i].mother)];
      a[i] = {f[patstate[k]], mo[matstate[k]]};
      if (xlinked && persons[i].sex == 1) a[i][0] = a[i][1];
      k++;
    }
    for (size_t i = 0; i < persons.size(); i++) {
      int& a1 = out[i].a[2 * m];
      int& a2 = out[i].a[2 * m + 1];
      a1 = a2 = 0;
      if (!genotyped[persons[i].id] || runif() > yield) continue;
      const double u = runif();
      if (err > 0 && u <= err) {
        a1 = allele(m);
        a2 = allele(m);
      } else {
        a1 = a[i][0];
        a2 = a[i][1];
      }
    }
  }
  void walk(int m, std::vector<double>& pat, std::vector<double>& mat, int s,
            const Founders& founder, std::vector<Line>& out) {
    for (; m >= 0 && m < 3; m += s) {
      for (size_t k = 0; k < nonfounders.size(); k++) {
        while (s * pat[k] < s * pos[m]) {
          pat[k] += s * 100 * rgammamix(1);
          patstate[k] ^= 1;
        }
        while (s * mat[k] < s * pos[m]) {
          mat[k] += s * 100 * rgammamix(1);
          matstate[k] ^= 1;
        }
      }
      marker(m, founder, out);
    }
  }
  std::vector<Line> replicate() {
    uint32_t v;
    if (dloc >= 0 && !(runif() < het)) {
      if (sums.empty()) {
        v = static_cast<uint32_t>(runif() * numiv);  // running sums 1, 2, ..., numiv
      } else {
        const double t = runif() * sums.back();
        for (v = 0; !(sums[v] > t); v++) {}
      }
    } else
      v = static_cast<uint32_t>(nrunif() % numiv);
    Founders founder(3, std::vector<std::array<int, 2>>(persons.size()));
    for (int m = 0; m < 3; m++)
      for (size_t i = 0; i < persons.size(); i++)
        if (persons[i].father == "0") {
          founder[m][i][0] = allele(m);
          founder[m][i][1] = xlinked && persons[i].sex == 1 ? founder[m][i][0] : allele(m);
        }
    const size_t n = nonfounders.size();
    std::vector<Line> out = persons;
    patstate.assign(n, 0);
    matstate.assign(n, 0);
    auto init = [&] {
      for (size_t k = 0; k < n; k++) {
        patstate[k] = (v & bits[persons[nonfounders[k]].id].first) ? 1 : 0;
        matstate[k] = (v & bits[persons[nonfounders[k]].id].second) ? 1 : 0;
      }
    };
    if (dloc < 0) {
      std::vector<double> pat(n), mat(n);
      for (size_t k = 0; k < n; k++) {
        pat[k] = 100 * rgammamix_end(1);
        mat[k] = 100 * rgammamix_end(1);
      }
      init();
      walk(0, pat, mat, +1, founder, out);
      return out;
    }
    int L = 0;
    while (L + 1 < 3 && pos[L + 1] <= dloc) L++;
    // Beyond the last marker the locus is taken to the last marker.
    const double x = dloc == pos[L] || L == 2 ? pos[L] : pos[L] + (dloc - pos[L]) / (pos[L + 1] - pos[L]) * (pos[L + 1] - pos[L]);
    std::vector<double> lp(n), rp(n), lm(n), rm(n);
    for (size_t k = 0; k < n; k++)
      for (auto* side : {&lp, &lm}) {
        const double d = 100 * rgammamix_end(1);
        double g;
        do g = 100 * rgammamix(1) - d;
        while (g < 0);
        (*side)[k] = x - d;
        (side == &lp ? rp : rm)[k] = x + g;
      }
    init();
    walk(L, lp, lm, -1, founder, out);
    init();
    walk(L + 1, rp, rm, +1, founder, out);
    return out;
  }
};

TEST(Simulation, DrawsFollowTheirDocumentedOrder) {
  // Three generations, FOUNDERCOUPLES off: the one bit is the grandchild's
  // paternal meiosis; the mother (2) is untyped and draws nothing.
  const string threegen =
      "9 1 0 0 1 0  1 2  0 0  0 0\n9 2 0 0 2 0  0 0  0 0  0 0\n9 3 1 2 1 0  1 1  0 0  0 0\n"
      "9 4 0 0 2 0  2 2  0 0  0 0\n9 5 3 4 2 0  1 2  0 0  0 0\n";
  // Three children, written in the family order 5 4 3: 3 heads both
  // children lists and is fixed; the mother's block is 4 (8) and 5 (4), the
  // father's 4 (2) and 5 (1).
  const string sibship =
      "9 1 0 0 1 0  1 2  0 0  0 0\n9 2 0 0 2 0  0 0  0 0  0 0\n9 3 1 2 1 0  1 3  0 0  0 0\n"
      "9 4 1 2 2 0  2 4  0 0  0 0\n9 5 1 2 2 0  1 1  0 0  0 0\n";
  // Affected father 1, son 3 and granddaughter 5 under a dominant, fully
  // penetrant trait whose allele has frequency q = 1/2. With v = 0 she got
  // her father's paternal allele, the one of 1 that 3 carries (1 and 3
  // carry the fixed founder allele f1 of 1, 3 and 5 the allele s1 of 4):
  // weight q + (1 - q) q^3 = 0.5625; with v = 1 his maternal one, m1 of 2:
  // P((f1 or f2) and (f1 or m1) and (m1 or s1)) = 3q^2 - 2q^3 = 0.5.
  const string affected =
      "9 1 0 0 1 2  1 2  0 0  0 0\n9 2 0 0 2 0  0 0  0 0  0 0\n9 3 1 2 1 2  1 1  0 0  0 0\n"
      "9 4 0 0 2 0  2 2  0 0  0 0\n9 5 3 4 2 2  1 2  0 0  0 0\n";
  const std::vector<double> affectedsums = {0.5625, 1.0625};
  // X-linked: no paternal meiosis has a bit; 3 is fixed in its mother's
  // list, 4 gets 2 and 5 gets 1.
  using Bits = std::map<string, std::pair<uint32_t, uint32_t>>;
  const Bits grandchild = {{"3", {0, 0}}, {"5", {1, 0}}};
  const Bits sibs = {{"3", {0, 0}}, {"4", {2, 8}}, {"5", {1, 4}}};
  const Bits xsibs = {{"3", {0, 0}}, {"4", {0, 2}}, {"5", {0, 1}}};
  const struct {
    const string* ped;
    uint32_t numiv;
    const Bits* bits;
    std::vector<string> untyped;
    const char* line;
    double dloc, err, yield, het;
    bool xlinked = false;
    const std::vector<double>* sums = nullptr;
  } cases[] = {
      {&threegen, 2, &grandchild, {"2"}, "SIMULATE rep:8", -1, 0, 1, 0},
      {&threegen, 2, &grandchild, {"2"}, "SIMULATE rep:8 dloc:13.5 het:0.5 yield:0.7 err:0.3", 13.5, 0.3, 0.7, 0.5},
      {&threegen, 2, &grandchild, {"2"}, "SIMULATE rep:8 dloc:25 err:0.2", 25, 0.2, 1, 0},  // beyond the last marker
      {&threegen, 2, &grandchild, {"2"}, "SIMULATE rep:8 dloc:0 yield:0.5", 0, 0, 0.5, 0},   // at the first
      {&affected, 2, &grandchild, {"2"}, "SIMULATE rep:8 dloc:10", 10, 0, 1, 0, false, &affectedsums},
      {&sibship, 16, &sibs, {"2"}, "SIMULATE rep:12", -1, 0, 1, 0},
      {&sibship, 16, &sibs, {"2"}, "SIMULATE rep:12 dloc:0 het:0.3", 0, 0, 1, 0.3},
      {&sibship, 4, &xsibs, {"2"}, "SIMULATE rep:12", -1, 0, 1, 0, true},
      {&sibship, 4, &xsibs, {"2"}, "SIMULATE rep:12 dloc:15 err:0.1 yield:0.9", 15, 0.1, 0.9, 0, true},
  };
  for (const auto& c : cases) {
    Workdir w;
    string dat = DAT;
    if (c.sums) dat.replace(dat.find("0.999 0.001"), 11, "0.5 0.5");
    if (c.xlinked) {
      dat.replace(0, 7, "4 0 1 5");
      dat.replace(dat.find("0.0 1.0 1.0\n"), 12, "0.0 1.0 1.0\n0.0 1.0\n");
    }
    w.write("sim.dat", dat);
    w.write("sim.pre", *c.ped);
    w.write("sim.opt", string("PREFILE sim.pre\nDATFILE sim.dat\nSEED 2024\nFOUNDERCOUPLES off\n") + c.line + "\n");
    RunResult r = w.run({"sim.opt"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Line> got = readped(w.read("sim.pre.1"));
    const int reps = c.ped == &sibship ? 12 : 8;
    ASSERT_EQ(got.size(), 5u * reps) << c.line;

    enginetest::Freshoptions o;
    options->seed[0] = 2024 >> 16;
    options->seed[1] = 2024 % 65535;
    options->seed[2] = 0x330E;
    Replay replay{};
    // The map takes distances through recombination fractions and back
    // (Haldane), which moves 10 cM by a rounding error.
    const double interval = std::log(1 - 2 * ((1 - std::exp(10.0 * -2 / 100)) * 0.5)) * -0.5 * 100;
    replay.pos = {0, interval, interval + interval};
    replay.freq = {{0.1, 0.2, 0.3, 0.4}, {0.25, 0.25, 0.25, 0.25}, {0.4, 0.3, 0.2, 0.1}};
    replay.persons.assign(got.begin(), got.begin() + 5);
    string order;
    for (const Line& l : replay.persons) order += l.id;
    ASSERT_EQ(order, c.ped == &sibship ? "21543" : "42135") << "the family order the bits were worked out for";
    for (size_t i = 0; i < 5; i++) {
      if (replay.persons[i].father != "0") replay.nonfounders.push_back(i);
      replay.genotyped[replay.persons[i].id] = true;
    }
    for (const string& id : c.untyped) replay.genotyped[id] = false;
    replay.numiv = c.numiv;
    replay.bits = *c.bits;
    replay.dloc = c.dloc;
    replay.err = c.err;
    replay.yield = c.yield;
    replay.het = c.het;
    replay.xlinked = c.xlinked;
    if (c.sums) replay.sums = *c.sums;
    for (int r = 0; r < reps; r++) {
      const std::vector<Line> expected = replay.replicate();
      for (size_t i = 0; i < 5; i++) {
        const Line& g = got[5 * r + i];
        EXPECT_EQ(g.fam, "9-" + std::to_string(r + 1));
        EXPECT_EQ(g.id, expected[i].id);
        EXPECT_EQ(g.a, expected[i].a) << c.line << ": replicate " << r + 1 << ", person " << g.id;
      }
    }
  }
}

}  // namespace

namespace {

// A three-generation family of realistic size: an affected founder, four
// children (two affected) who each have an affected and an unaffected child
// with a married-in spouse, or two unaffected ones. Under a dominant, fully
// penetrant trait with a disease allele too rare to enter twice, the
// vector drawn at the disease locus (0 cM: the first marker, which
// perfectdata types with distinct founder alleles) must hand one founder
// allele of the affected founder to every affected person and to nobody
// unaffected.
TEST(Simulation, LargeFamilyFollowsItsPhenotypesAtTheDiseaseLocus) {
  std::ostringstream ped;
  auto person = [&](const string& id, const string& father, const string& mother, int sex, int status) {
    ped << "L " << id << " " << father << " " << mother << " " << sex << " " << status << "  0 0  0 0  0 0\n";
  };
  person("A", "0", "0", 1, 2);
  person("B", "0", "0", 2, 1);
  for (int k = 0; k < 4; k++) {
    const string c = "C" + std::to_string(k), s = "S" + std::to_string(k);
    const bool male = k % 2 == 0, affected = k < 2;
    person(s, "0", "0", male ? 2 : 1, 1);
    person(c, "A", "B", male ? 1 : 2, affected ? 2 : 1);
    const string father = male ? c : s, mother = male ? s : c;
    person(c + "a", father, mother, 1, affected ? 2 : 1);
    person(c + "b", father, mother, 2, 1);
  }
  string dat = DAT;
  dat.replace(dat.find("0.999 0.001"), 11, "0.999999 0.000001");
  Workdir w;
  w.write("big.dat", dat);
  w.write("big.pre", ped.str());
  w.write("big.opt", "PREFILE big.pre\nDATFILE big.dat\nSEED 31\nSIMULATE dloc:0 perfectdata rep:20\n");
  RunResult r = w.run({"big.opt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Processing family L (17 bits)"), string::npos) << r.err;
  const std::vector<Line> lines = readped(w.read("big.pre.1"));
  ASSERT_EQ(lines.size(), 20u * 18);
  for (size_t i = 0; i < lines.size(); i += 18) {
    std::map<string, const Line*> byid;
    for (size_t k = i; k < i + 18; k++) byid[lines[k].id] = &lines[k];
    for (size_t k = i; k < i + 18; k++) {
      const Line& l = lines[k];
      if (l.father == "0") continue;
      for (int m = 0; m < 3; m++) {
        const Line& f = *byid.at(l.father);
        const Line& mo = *byid.at(l.mother);
        EXPECT_TRUE(l.a[2 * m] == f.a[2 * m] || l.a[2 * m] == f.a[2 * m + 1]) << l.fam << " " << l.id;
        EXPECT_TRUE(l.a[2 * m + 1] == mo.a[2 * m] || l.a[2 * m + 1] == mo.a[2 * m + 1]) << l.fam << " " << l.id;
      }
    }
    bool explained = false;
    for (int d : {byid.at("A")->a[0], byid.at("A")->a[1]}) {
      bool fits = true;
      for (size_t k = i; k < i + 18; k++) {
        const bool carries = lines[k].a[0] == d || lines[k].a[1] == d;
        fits = fits && carries == (lines[k].status == 2);
      }
      explained = explained || fits;
    }
    EXPECT_TRUE(explained) << lines[i].fam;
  }
}

}  // namespace

// The files are whole or absent: written under hidden names and renamed
// when the run completes, their text held and appended to them one at a
// time; bounds refused when read.
namespace {

// A second family of three generations, so that every file is written
// for more than one family.
const char* TWOFAMILIES =
    "1 1 0 0 1 2  1 1  0 0  0 0\n1 2 0 0 2 1  1 1  0 0  0 0\n1 3 1 2 1 2  1 1  0 0  0 0\n"
    "1 4 1 2 2 2  1 1  0 0  0 0\n1 5 1 2 2 1  1 1  0 0  0 0\n"
    "2 a 0 0 1 1  1 2  0 0  0 0\n2 b 0 0 2 1  2 3  0 0  0 0\n2 c a b 1 1  1 3  0 0  0 0\n"
    "2 d 0 0 2 1  3 4  0 0  0 0\n2 e c d 2 1  1 4  0 0  0 0\n2 f c d 1 1  3 3  0 0  0 0\n";

std::vector<string> readfiles(const Workdir& w, unsigned n, const string& prefix = "sim.pre.") {
  const size_t width = std::to_string(n).size();
  std::vector<string> files;
  for (unsigned j = 1; j <= n; j++) {
    const string number = std::to_string(j);
    const string name = prefix + string(width - number.size(), '0') + number;
    EXPECT_TRUE(w.exists(name)) << name;
    files.push_back(w.read(name));
  }
  return files;
}

// Many more files than the process may hold open, and more text than
// MAXMEMORY 1 lets the run hold (some 300 kB a family, written whenever
// 128 kB are held): the same whole files as with the default limits.
TEST(Simulation, ManyFilesAreWholeAndTheSameWhateverTheLimits) {
  const string line = "SIMULATE npre:300 rep:3 dloc:12 het:0.3 yield:0.9";
  struct Case {
    const char* name;
    unsigned long openfiles;
    const char* extra;
  };
  const Case cases[] = {{"default", 0, ""}, {"16 open files", 16, ""}, {"MAXMEMORY 1", 0, "MAXMEMORY 1\n"}};
  std::vector<string> first;
  for (const Case& c : cases) {
    Workdir w;
    w.write("sim.dat", DAT);
    w.write("sim.pre", TWOFAMILIES);
    w.write("sim.opt", "PREFILE sim.pre\nDATFILE sim.dat\nSEED 19\n" + string(c.extra) + line + "\n");
    Runlimits limits;
    limits.openfiles = c.openfiles;
    RunResult r = w.run({"-n", "sim.opt"}, limits);
    ASSERT_EQ(r.status, 0) << c.name << r.err;
    EXPECT_TRUE(w.hidden().empty()) << c.name;
    const std::vector<string> files = readfiles(w, 300);
    // Both families in every file: 3 replicates of 5 and of 6 persons.
    for (const string& f : files) ASSERT_EQ(readped(f).size(), 3u * 5 + 3u * 6) << c.name;
    if (first.empty())
      first = files;
    else
      EXPECT_EQ(files, first) << c.name;
  }
}

// One file of more replicates than MAXMEMORY 1 lets the run hold: the text
// held passes its bound by one replicate at most, and the file is the one
// written with the default bound, which holds it whole.
TEST(Simulation, HeldTextStaysWithinItsBound) {
  Workdir w;
  ASSERT_EQ(simulate(w, NUCLEAR, "SIMULATE rep:20000").status, 0);
  const string whole = w.read("sim.pre.1");
  w.write("sim.opt", "PREFILE sim.pre\nDATFILE sim.dat\nSEED 19\nMAXMEMORY 1\nSIMULATE rep:20000\n");
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(w.path().c_str()), 0);
  Options* saved = options;
  options = new Options("sim.opt");
  testing::internal::CaptureStderr();
  Control().analyzechromosome();
  const uint64_t bound = options->simulation->heldbound(), most = options->simulation->peakheld();
  options->simulation->finish();
  testing::internal::GetCapturedStderr();
  delete options;
  options = saved;
  ASSERT_EQ(chdir(here), 0);
  // The longest replicate: five lines.
  size_t replicate = 0, lines = 0, block = 0;
  std::istringstream in(whole);
  for (string line; std::getline(in, line);) {
    block += line.size() + 1;
    if (++lines % 5 == 0) replicate = std::max(replicate, std::exchange(block, 0));
  }
  EXPECT_GT(whole.size(), 10 * bound);
  EXPECT_LE(most, bound + replicate);
  EXPECT_EQ(w.read("sim.pre.1"), whole);
}

// A run stopped by a full disk or a file-size limit leaves no partial file
// and no temporary, and the complete files of an earlier run stay as they
// were, whatever the open files the process may hold.
TEST(Simulation, StoppedRunLeavesTheEarlierFiles) {
  for (unsigned long openfiles : {0UL, 66UL}) {
    Workdir w;
    ASSERT_EQ(simulate(w, TWOFAMILIES, "SIMULATE npre:3").status, 0);
    const std::vector<string> before = readfiles(w, 3);
    w.write("sim.opt", "PREFILE sim.pre\nDATFILE sim.dat\nSEED 5\nSIMULATE npre:3 rep:400\n");
    Runlimits limits;
    limits.filesize = 16384;  // each new file needs some 50 kB
    limits.openfiles = openfiles;
    RunResult r = w.run({"sim.opt"}, limits);
    EXPECT_EQ(r.status, 1) << openfiles;
    EXPECT_NE(r.err.find("ERROR Cannot write simulated pedigree file sim.pre."), string::npos) << r.err;
    EXPECT_EQ(readfiles(w, 3), before) << openfiles;
    EXPECT_TRUE(w.hidden().empty()) << w.hidden().front();
  }
}

// A folder that takes no simulated file stops the run before the first
// family, naming the folder and the reason. (Root writes everywhere: the
// case needs another user.)
TEST(Simulation, AnUnwritableFolderStopsTheRunBeforeTheFirstFamily) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write in every folder";
  Workdir w;
  ASSERT_EQ(mkdir((w.path() + "/in").c_str(), 0755), 0);
  w.write("in/sim.dat", DAT);
  w.write("in/sim.pre", NUCLEAR);
  w.write("sim.opt", "PREFILE in/sim.pre\nDATFILE in/sim.dat\nSIMULATE npre:2\n");
  ASSERT_EQ(chmod((w.path() + "/in").c_str(), 0555), 0);
  RunResult r = w.run({"sim.opt"});
  chmod((w.path() + "/in").c_str(), 0755);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR Unable to write the simulated pedigree files in directory in: Permission denied\n"),
            string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Processing family"), string::npos) << r.err;
}

TEST(Simulation, PerfectDataWarnsOfMarkersWithTooFewAlleles) {
  // Three founders: the founders get the alleles 1 2, 3 4 and 5 6.
  const char* threefounders =
      "1 1 0 0 1 2  1 1  0 0  0 0\n1 2 0 0 2 1  1 1  0 0  0 0\n1 3 1 2 1 2  1 1  0 0  0 0\n"
      "1 4 0 0 2 1  1 1  0 0  0 0\n1 5 3 4 2 2  1 1  0 0  0 0\n";
  // The locus data file of DAT with 6 alleles at its second marker.
  string sixalleles = DAT;
  const string second = "3 4\n0.25 0.25 0.25 0.25\n";
  sixalleles.replace(sixalleles.find(second), second.size(), "3 6\n0.2 0.2 0.2 0.2 0.1 0.1\n");
  const struct {
    const char* ped;
    string dat;
    const char* warning;  // empty: none
  } cases[] = {
      {NUCLEAR, DAT, ""},
      {threefounders, DAT,
       "WARNING perfectdata numbers the founder alleles up to 6, more than the locus data file gives markers "
       "M1 (4 alleles), M2 (4 alleles), M3 (4 alleles): the simulated files can be read back only with a locus "
       "data file giving them 6 alleles\n"},
      {threefounders, sixalleles,
       "WARNING perfectdata numbers the founder alleles up to 6, more than the locus data file gives markers "
       "M1 (4 alleles), M3 (4 alleles): the simulated files can be read back only with a locus data file giving "
       "them 6 alleles\n"},
  };
  for (const auto& c : cases) {
    Workdir w;
    w.write("sim.dat", c.dat);
    w.write("sim.pre", c.ped);
    w.write("sim.opt", "PREFILE sim.pre\nDATFILE sim.dat\nSEED 19\nSIMULATE perfectdata\n");
    RunResult r = w.run({"sim.opt"});
    ASSERT_EQ(r.status, 0) << r.err;
    const bool warned = r.err.find("WARNING perfectdata") != string::npos;
    EXPECT_EQ(warned, *c.warning != 0) << r.err;
    if (*c.warning) {
      EXPECT_NE(r.err.find(c.warning), string::npos) << r.err;
      // Before the first family is written, and in the log too.
      EXPECT_LT(r.err.find(c.warning), r.err.find("Processing family"));
      EXPECT_NE(unstamp(w.read("morvane.log")).find(c.warning), string::npos);
    }
    // The numbering stays as specified: founders 1 2, 3 4, ... at every
    // marker, in family order.
    int next = 1;
    for (const Line& l : readped(w.read("sim.pre.1"))) {
      if (l.father != "0") continue;
      for (size_t m = 0; m < l.a.size(); m += 2) EXPECT_EQ(l.a[m] * 10 + l.a[m + 1], next * 10 + next + 1) << l.id;
      next += 2;
    }
    // What the warning says: the file reads back only where it fits.
    w.write("a.opt", "PREFILE sim.pre.1\nDATFILE sim.dat\nCALCLIKELIHOOD like.out\n");
    EXPECT_EQ(w.run({"-n", "a.opt"}).status, *c.warning ? 1 : 0);
  }
}

// Out of bounds when the options file is read: no family is begun and no
// file written.
TEST(Simulation, BoundsAreRefusedWhenRead) {
  const struct {
    const char* words;
    const char* message;
  } cases[] = {
      {"interf:0", "Value 0 too low for interf (min is 0.01)"},
      {"interf:0/1", "Value 0 too low for interf (min is 0.01)"},
      {"interf:1/1e-10", "Value 1e-10 too low for interf (min is 0.01)"},
      // As written: rounded to six digits it would read as the bound itself.
      {"interf:2/1000001", "Value 1000001 too high for interf (max is 1e+06)"},
      {"npre:4294967295", "Value 4294967295 too high for npre (max is 10000)"},
      {"npre:10001", "Value 10001 too high for npre (max is 10000)"},
      {"rep:4294967295", "Value 4294967295 too high for rep (max is 100000)"},
      {"rep:100001", "Value 100001 too high for rep (max is 100000)"},
  };
  // Unbounded, these ran for hours or made files without end.
  Runlimits limits;
  limits.cpuseconds = 10;
  for (const auto& c : cases) {
    Workdir w;
    w.write("sim.dat", DAT);
    w.write("sim.pre", NUCLEAR);
    w.write("sim.opt", string("PREFILE sim.pre\nDATFILE sim.dat\nSEED 19\nSIMULATE ") + c.words + "\n");
    RunResult r = w.run({"sim.opt"}, limits);
    EXPECT_EQ(r.status, 1) << c.words;
    EXPECT_NE(r.err.find(string("ERROR ") + c.message + " on line 4 in options file"), string::npos)
        << c.words << "\n" << r.err;
    EXPECT_EQ(r.err.find("Processing family"), string::npos) << c.words;
    EXPECT_FALSE(w.exists("sim.pre.1")) << c.words;
  }
}

}  // namespace
