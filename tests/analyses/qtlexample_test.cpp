// What the quantitative-trait example's expected tables (checked against
// the program by the end-to-end cases qtl and qtlnull) say about the
// simulated truth of examples/qtl/makeqtl.py: a trait locus at 42 cM with
// additive variance 0.50 is found there with about that variance, and a
// trait simulated without a locus gives LOD scores near 0.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
  double location, lod, shared, additive;
};

// The rows of a total table with the columns location, LOD, shared,
// additive, shrnull and marker.
std::vector<Row> readtable(const std::string& name) {
  std::ifstream in(std::string(MORVANE_TEST_DATA) + "/../e2e/cases/" + name);
  EXPECT_TRUE(in) << name;
  std::string line;
  std::getline(in, line);
  std::vector<Row> rows;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    Row r;
    f >> r.location >> r.lod >> r.shared >> r.additive;
    rows.push_back(r);
  }
  return rows;
}

TEST(QTLexample, LinkedTraitFoundWithItsVariance) {
  for (const char* table : {"qtl/expected/files/varcomp.-1.0.mpt", "qtl/expected/files/condlik.-1.mpt",
                            "qtl/expected/files/varcomp.-1.1.mpt"}) {
    std::vector<Row> rows = readtable(table);
    ASSERT_EQ(rows.size(), 39u) << table;
    Row peak = rows[0];
    for (const Row& r : rows)
      if (r.lod > peak.lod) peak = r;
    EXPECT_NEAR(peak.location, 42.0, 7.5) << table;
    EXPECT_GT(peak.lod, 2.5) << table;
    EXPECT_NEAR(peak.additive, 0.50, 0.15) << table;
  }
}

TEST(QTLexample, UnlinkedTraitStaysNearZero) {
  for (const char* table : {"qtlnull/expected/files/varcomp.-1.0.mpt", "qtlnull/expected/files/condlik.-1.mpt"}) {
    std::vector<Row> rows = readtable(table);
    ASSERT_EQ(rows.size(), 39u) << table;
    double total = 0, max = 0;
    for (const Row& r : rows) {
      EXPECT_GE(r.lod, -1e-3) << table;
      total += r.lod;
      max = std::max(max, r.lod);
    }
    // Under no linkage a LOD score averages about 0.1 and its maximum over
    // a chromosome rarely passes 1.5.
    EXPECT_LT(total / rows.size(), 0.3) << table;
    EXPECT_LT(max, 1.5) << table;
  }
}

}  // namespace
