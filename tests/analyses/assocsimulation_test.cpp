// The simulated data set of the e2e case "assoc" (makeassoc.py): its
// expected tables, which the end-to-end run reproduces exactly, behave as
// the tests are meant to. Sixty markers carry no association; allele 1 of
// ASSOC raises the risk of being affected.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
  std::string marker;
  std::vector<double> z;  // z_raw, z_F, z_fam, z*_fam, z_lnk, z*_lnk; NaN for NA
  int allele;
};

std::vector<Row> readtable(const std::string& name) {
  std::ifstream in(std::string(MORVANE_TEST_DATA) + "/../e2e/cases/assoc/expected/files/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::string line;
  std::getline(in, line);
  std::vector<Row> rows;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    double location;
    Row r;
    s >> location >> r.allele;
    for (int i = 0; i < 6; i++) {
      std::string w;
      s >> w;
      r.z.push_back(w == "NA" ? std::nan("") : std::stod(w));
    }
    int counts[4];
    for (int& c : counts) s >> c;
    s >> r.marker;
    rows.push_back(r);
  }
  return rows;
}

TEST(Assocsimulation, NoAssociationCentresNearZeroAndAnAssociatedAlleleStandsOut) {
  // Columns z_raw (uncorrected), z_fam and z_lnk of every table.
  for (const char* table : {"assoc.dat.spt", "tot.mpt", "assoc.est.dpt"}) {
    std::vector<Row> rows = readtable(table);
    ASSERT_GT(rows.size(), 150u) << table;
    for (int col : {0, 2, 4}) {
      double n = 0, s = 0, s2 = 0, largest = 0, associated = 0;
      for (const Row& r : rows) {
        const double z = r.z[col];
        if (r.marker == "ASSOC") {
          if (r.allele == 1) associated = z;
          continue;
        }
        ASSERT_TRUE(std::isfinite(z)) << table << " " << r.marker;
        n++;
        s += z;
        s2 += z * z;
        largest = std::max(largest, std::fabs(z));
      }
      const double mean = s / n, var = (s2 - n * mean * mean) / (n - 1);
      const std::string what = std::string(table) + " column " + std::to_string(col);
      EXPECT_LT(std::fabs(mean), 0.25) << what;
      EXPECT_GT(var, 0.7) << what;
      EXPECT_LT(var, 1.4) << what;
      EXPECT_GT(associated, 5.0) << what;
      EXPECT_GT(associated, largest + 2.0) << what;
    }
  }
}

}  // namespace
