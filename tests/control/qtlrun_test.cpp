// Whole runs of the quantitative-trait analyses on small inputs: name-keyed
// trait values that reach several families, and families without values.

#include <gtest/gtest.h>

#include <sstream>

#include "tests/runbinary.h"

namespace {

const char* dat =
    "3 0 0 5\n0 0.0 0.0 0\n1 2 3\n1 2\n0.990 0.010\n1\n0.00 0.00 1.00\n"
    "3 4 # M1\n0.25 0.25 0.25 0.25\n3 4 # M2\n0.25 0.25 0.25 0.25\n0 0\n0.0 10.0\n1 0.1 0.45\n";

// Families A and B use the same local ids 1..4; C has nobody with a value.
const char* pre =
    "A 1 0 0 1 0 1 2 1 2\nA 2 0 0 2 0 3 4 3 4\nA 3 1 2 1 0 1 3 1 3\nA 4 1 2 2 0 1 4 2 3\n"
    "B 1 0 0 1 0 1 1 2 2\nB 2 0 0 2 0 2 3 3 4\nB 3 1 2 1 0 1 2 2 3\nB 4 1 2 2 0 1 3 2 4\n"
    "C c1 0 0 1 0 1 2 1 2\nC c2 0 0 2 0 3 4 3 4\nC c3 c1 c2 1 0 1 3 1 3\nC c4 c1 c2 2 0 2 4 2 4\n";

// Runs the two families' data with these trait values and analysis lines.
RunResult runqtl(const Workdir& w, const std::string& traits, const std::string& models) {
  w.write("q.dat", dat);
  w.write("q.pre", pre);
  w.write("t.txt", traits);
  w.write("q.opt", "PREFILE q.pre\nDATFILE q.dat\nTRAITFILE t.txt\nUNIT centimorgans\nFAMFILES on\n" + models);
  return w.run({"-n", "q.opt"});
}

TEST(QTLrun, SharedNamesWarnedAndFamiliesWithoutValuesSkipped) {
  Workdir w;
  RunResult r = runqtl(w, "3 1.2\n4 -0.5\n", "MODEL mpt varcomp additive\nMODEL mpt condlik additive\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("WARNING Trait value for 3 applies to persons of several families (A, B)"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("WARNING Trait value for 4 applies to persons of several families (A, B)"), std::string::npos);
  EXPECT_EQ(r.err.find("internal error"), std::string::npos);
  for (const char* table : {"varcomp.-1.0.mpt", "fvarcomp.-1.0.mpt", "condlik.-1.mpt", "fcondlik.-1.mpt"}) {
    std::string t = w.read(table);
    EXPECT_FALSE(t.empty()) << table;
    EXPECT_EQ(t.find("nan"), std::string::npos) << table;
    EXPECT_EQ(t.find("inf"), std::string::npos) << table;
  }
  // C takes no part: LOD 0 at every row of its family table.
  std::istringstream fam(w.read("fvarcomp.-1.0.mpt"));
  int rows = 0;
  for (std::string line; std::getline(fam, line);)
    if (line[0] == 'C') {
      rows++;
      EXPECT_NE(line.find("   0.0000   "), std::string::npos) << line;
    }
  EXPECT_EQ(rows, 3);
  EXPECT_FALSE(w.exists("inhervecs"));
}

// Trait values so far from 0 that every likelihood underflows: the
// analyses still give numbers, and the QTL score of the allele-sharing
// analysis takes the family with trait values and no affected persons.
TEST(QTLrun, ExtremeTraitValues) {
  Workdir w;
  RunResult r = runqtl(w, "c1 900\nc2 -700\nc3 1200\nc4 -1500\n",
                       "MODEL mpt varcomp additive\nMODEL mpt condlik additive\n"
                       "MODEL mpt lin qtlfamilyncp vc:0.2/0.3/0.1 equal\n");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* table : {"varcomp.-1.0.mpt", "fvarcomp.-1.0.mpt", "condlik.-1.mpt", "linqtlfamilyncp.equal.mpt"}) {
    std::string t = w.read(table);
    EXPECT_FALSE(t.empty()) << table;
    EXPECT_EQ(t.find("nan"), std::string::npos) << table << "\n" << t;
    EXPECT_EQ(t.find("inf"), std::string::npos) << table << "\n" << t;
  }
}

// Values on a scale of thousands to millions, carried by unrelated founders
// only: the likelihood does not depend on the components, so the searches
// find nothing to climb and every LOD is 0. The likelihood is then beyond
// 1e6 in size, where a start value plus 1e-10 rounds to itself.
TEST(QTLrun, FarFromTheStandardScale) {
  const char* traits[] = {"c1 1e6\nc2 0.5\n", "1 1122\n2 -495.8\nc1 813\nc2 -1892.2\n"};
  const char* models[] = {"additive", "additive dominant", "additive pihat", "dominant"};
  for (const char* t : traits)
    for (const char* m : models) {
      Workdir w;
      RunResult r = runqtl(w, t, std::string("MODEL mpt varcomp ") + m + " tot fam\n");
      ASSERT_EQ(r.status, 0) << t << m << "\n" << r.err;
      std::istringstream tot(w.read("tot"));
      std::string line, lod;
      std::getline(tot, line);
      int rows = 0;
      while (tot >> line >> lod && std::getline(tot, line)) {
        rows++;
        EXPECT_EQ(lod, "0.0000") << t << m;
      }
      EXPECT_EQ(rows, 3) << t << m;
    }
}

// A family without informative markers gets uniform distributions at
// every marker of a deleted-point analysis, however many positions the map
// has.
TEST(QTLrun, UninformativeFamilyInADeletedPointAnalysis) {
  Workdir w;
  std::string untyped = std::string(pre) + "D d1 0 0 1 0 0 0 0 0\nD d2 0 0 2 0 0 0 0 0\nD d3 d1 d2 1 0 0 0 0 0\n";
  w.write("q.dat", dat);
  w.write("q.pre", untyped);
  w.write("t.txt", "c3 0.5\nc4 -0.3\nd1 0.2\nd3 1.1\n");
  w.write("q.opt", "PREFILE q.pre\nDATFILE q.dat\nTRAITFILE t.txt\nUNIT centimorgans\nMAXSTEPLENGTH 2\n"
                   "MODEL dpt varcomp additive pihat\n");
  RunResult r = w.run({"-n", "q.opt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("D has no informative markers"), std::string::npos) << r.err;
  EXPECT_FALSE(w.read("varcomp.-1.1.dpt").empty());
}

// A run that stops on a failed write (here a file-size limit that the
// vector files of a large family exceed) removes the inheritance-vector
// files it wrote and their folder, like a run that completes.
TEST(QTLrun, StoppedRunLeavesNoVectorFiles) {
  Workdir w;
  std::string large = pre;
  large += "E e1 0 0 1 0 1 2 1 2\nE e2 0 0 2 0 3 4 3 4\n";
  for (int k = 3; k <= 9; k++)
    large += "E e" + std::to_string(k) + " e1 e2 " + std::to_string(1 + k % 2) + " 0 1 3 1 3\n";
  w.write("q.dat", dat);
  w.write("q.pre", large);
  w.write("t.txt", "3 1.2\n4 -0.5\ne3 0.1\ne4 0.9\n");
  w.write("q.opt", "PREFILE q.pre\nDATFILE q.dat\nTRAITFILE t.txt\nUNIT centimorgans\nMODEL mpt varcomp additive\n");
  Runlimits limits;
  limits.filesize = 8192;  // A's and B's vectors fit, E's (2^12 doubles and more) do not
  RunResult r = w.run({"-n", "q.opt"}, limits);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR Error write inheritance vector file inhervecs/"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/3.mpt."), std::string::npos) << r.err << "E, the fourth family written";
  EXPECT_NE(r.err.find("Processing family B"), std::string::npos) << "the vectors of A and B were written";
  EXPECT_FALSE(w.exists("inhervecs"));
  EXPECT_TRUE(w.hidden().empty());
}

}  // namespace
