/*
 * Tests the table writer that analyses inherit. A test subclass supplies one column per row, and
 * Output builds the location and marker columns from the static Output::map: every requested step
 * for mpt, every marker for spt, and requested markers for dpt. setfiles picks the total and
 * family table names and opens them, reporting any failure against the current options line.
 * output then writes the total table, and writes the family table as famfiles and a named family
 * file decide. The helpers zerorule and prefixname are checked alongside.
 */
#include "analyses/output.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <vector>

#include "options/options.h"
#include "pedigree/warning.h"
#include "tests/analyses/tablemap.h"
#include "tests/runbinary.h"

namespace {

// An analysis with one column: the row number and, per family, 100 x family
// + row.
class Rows : public Output {
 public:
  // Family ids, returned by getfamid and counted by nfam; empty for total-only tables.
  std::vector<string> ids;
  explicit Rows(const string& pt) : Output(pt) {}
  // The row index p, four wide, fills the "row" column.
  void totline(std::ostream& os, unsigned long p) override { os << ' ' << std::setw(4) << p << "   "; }
  // Family 1 at row 3 prints 103, so a test can tell which family and row each line came from.
  void famline(std::ostream& os, unsigned long f, unsigned long p) override {
    os << ' ' << std::setw(4) << 100 * f + p << "   ";
  }
  void totheader(std::ostream& os) override { os << "   row   "; }
  void famheader(std::ostream& os) override { os << "   val   "; }
  const string& getfamid(unsigned long i) const override { return ids[i]; }
  unsigned long nfam() const override { return ids.size(); }
  void print() const override {}
};

class OutputTest : public testing::Test {
 protected:
  // Output::map is static and points at this fixture's map, so TearDown resets it before the map
  // goes away.
  Map map;
  void SetUp() override {
    delete options;
    options = new Options();
    // The family column is famidwidth + 2 wide: 9 here, 14 with famidwidth 12.
    options->famidwidth = 7;
    // Markers A at 0, B at 10, C at 30 cM; STEPS 2 positions 0 5 10 20 30.
    settablemap(map, {0, 10, 30}, {"A", "B", "C"}, {0, 5, 10, 20, 30});
    Output::map = &map;
  }
  void TearDown() override {
    Output::map = nullptr;
    File::subdir.clear();
  }
};

TEST_F(OutputTest, ZeroRule) {
  EXPECT_EQ(zerorule(-0.0005, 3), 0.0);
  EXPECT_EQ(zerorule(-0.0006, 3), -0.0006);
  EXPECT_EQ(zerorule(-5e-10, 9), 0.0);
  EXPECT_EQ(zerorule(-0.00005, 4), 0.0);
  EXPECT_EQ(zerorule(-0.5, 0), 0.0);
  EXPECT_EQ(zerorule(-0.51, 0), -0.51);
  EXPECT_EQ(zerorule(0.2, 3), 0.2);
  std::ostringstream os;
  os << std::fixed << std::setprecision(3) << std::setw(7) << zerorule(-0.0005, 3) << '|' << std::setw(7)
     << zerorule(-0.0006, 3) << '|' << std::setw(7) << zerorule(5.25, 3);
  EXPECT_EQ(os.str(), "  0.000| -0.001|  5.250");
  // A family LOD of 0 negated for dhat < 0 is a negative zero.
  std::ostringstream zero;
  // Negative zero and tiny negatives print without a minus sign.
  zero << std::fixed << std::setprecision(4) << zerorule(-0.0, 4) << '|' << zerorule(-0.0 * 1e-300, 4) << '|'
       << zerorule(-4.9e-5, 4);
  EXPECT_EQ(zero.str(), "0.0000|0.0000|0.0000");
}

// The prefix goes after the last '/', so dots in folder names do not matter.
TEST_F(OutputTest, PrefixGoesBeforeTheBaseName) {
  EXPECT_EQ(prefixname("npl.mpt", "f"), "fnpl.mpt");
  EXPECT_EQ(prefixname("out/npl.mpt", "f"), "out/fnpl.mpt");
  EXPECT_EQ(prefixname("res/lod.spt", "i"), "res/ilod.spt");
  EXPECT_EQ(prefixname("a.b/c/npl", "i"), "a.b/c/inpl");
  EXPECT_EQ(prefixname("/tmp/x", "f"), "/tmp/fx");
}

// With markerstep[1] false, the row for B at 10 cM (index 2) is dropped and the other rows keep
// their indexes. The location -0.0005 prints as 0.000.
TEST_F(OutputTest, MultipointTotalTable) {
  // Marker B is not a requested position: its row is left out.
  map.markerstep[1] = false;
  map.position[0][0] = -0.0005;
  Rows r("mpt");
  std::ostringstream os;
  r.out(os, false);
  EXPECT_EQ(os.str(),
            "location   row   marker\n"
            "  0.000    0   A\n"
            "  5.000    1   -\n"
            " 20.000    3   -\n"
            " 30.000    4   C\n");
}

// The family column comes first, and all five positions of F1 are listed before those of F2.
TEST_F(OutputTest, PerFamilyTableListsFamilyAfterFamily) {
  Rows r("mpt");
  r.ids = {"F1", "F2"};
  std::ostringstream os;
  r.out(os, true);
  std::string want = "family   location   val   marker\n";
  for (int f = 0; f < 2; f++)
    for (int p = 0; p < 5; p++) {
      std::ostringstream line;
      line << std::left << std::setw(9) << r.ids[f] << std::right << std::fixed << std::setprecision(3)
           << std::setw(7) << map.position[0][p] << ' ' << std::setw(4) << 100 * f + p << "   "
           << (p == 1 || p == 3 ? "-" : map.markername[map.leftmarker[p]]) << '\n';
      want += line.str();
    }
  EXPECT_EQ(os.str(), want);
}

TEST_F(OutputTest, FamilyColumnFollowsTheLongestId) {
  options->famidwidth = 12;
  Rows r("spt");
  r.ids = {"family-00012"};
  std::ostringstream os;
  r.out(os, true);
  EXPECT_EQ(os.str().substr(0, 15), "family        l");
  EXPECT_NE(os.str().find("\nfamily-00012    0.000"), std::string::npos);
}

// Single-point tables have one row per marker whatever markerstep says, and npos counts those
// markers.
TEST_F(OutputTest, SinglePointRowsAreMarkers) {
  map.markerstep[1] = false;  // no effect on single-point rows
  Rows r("spt");
  std::ostringstream os;
  r.out(os, false);
  EXPECT_EQ(os.str(),
            "location   row   marker\n"
            "  0.000    0   A\n"
            " 10.000    1   B\n"
            " 30.000    2   C\n");
  EXPECT_EQ(r.npos(), 3u);
}

// Deleted-point tables list only the requested markers, keeping C's marker index 2 as its row.
TEST_F(OutputTest, DeletedPointRowsAreRequestedMarkers) {
  map.markerstep[1] = false;
  Rows r("dpt");
  std::ostringstream os;
  r.out(os, false);
  EXPECT_EQ(os.str(),
            "location   row   marker\n"
            "  0.000    0   A\n"
            " 30.000    2   C\n");
}

// The third name is used only when no total table is given, and the family table then gets an "f"
// before it. A relative name is kept as given even when File::subdir is set.
TEST_F(OutputTest, DefaultFamilyFileNames) {
  Workdir w;
  Rows a("mpt");
  a.setfiles("", "", w.path() + "/npl.mpt", "test output");
  EXPECT_EQ(a.totfile.name, w.path() + "/npl.mpt");
  EXPECT_EQ(a.famfile.name, w.path() + "/fnpl.mpt");
  EXPECT_EQ(a.famfilegiven, 0);
  Rows b("mpt");
  b.setfiles(w.path() + "/t.out", w.path() + "/f.out", "unused", "test output");
  EXPECT_EQ(b.totfile.name, w.path() + "/t.out");
  EXPECT_EQ(b.famfile.name, w.path() + "/f.out");
  EXPECT_EQ(b.famfilegiven, 1);
  File::subdir = w.path();
  Rows c("spt");
  c.setfiles("lod.spt", "", "unused", "test output");
  EXPECT_EQ(c.famfile.name, "flod.spt");
}

// Family tables by famfiles: 0 writes one only when named, 1 always writes one, 2 never does. The
// total table is written every time and holds exactly what out(false) gives.
TEST_F(OutputTest, FamilyTableFollowsFamfiles) {
  // famfiles 0 (not given), 1 (on), 2 (off), with and without a named file.
  struct Case {
    int famfiles;
    bool named;
    bool written;
  } cases[] = {{0, false, false}, {0, true, true}, {1, false, true}, {1, true, true}, {2, false, false},
               {2, true, false}};
  for (const Case& c : cases) {
    Workdir w;
    File::subdir = w.path();
    options->famfiles = c.famfiles;
    Rows r("mpt");
    r.ids = {"F1"};
    r.setfiles("t.mpt", c.named ? "named.mpt" : "", "unused", "test output");
    r.output();
    EXPECT_TRUE(w.exists("t.mpt"));
    const std::string fam = c.named ? "named.mpt" : "ft.mpt";
    EXPECT_EQ(w.exists(fam), c.written) << c.famfiles << " " << c.named;
    std::ostringstream want;
    r.out(want, false);
    EXPECT_EQ(w.read("t.mpt"), want.str());
  }
}

// A second output replaces the table rather than appending to it: only the rows for two markers
// remain.
TEST_F(OutputTest, TablesAreRewrittenPerChromosome) {
  Workdir w;
  File::subdir = w.path();
  Rows r("spt");
  r.setfiles("t.spt", "", "unused", "test output");
  r.output();
  map.nmarkers = 2;
  r.output();
  EXPECT_EQ(w.read("t.spt"), "location   row   marker\n  0.000    0   A\n 10.000    1   B\n");
}

using OutputDeathTest = OutputTest;

// Point types other than mpt, spt and dpt are fatal at construction, except hpt, which is refused
// only when out is asked to write it.
TEST_F(OutputDeathTest, IllegalPointType) {
  setoptlinenum(4);
  EXPECT_EXIT(Rows("rpt"), testing::ExitedWithCode(1),
              "ERROR Illegal point value rpt should be either mpt, spt or dpt on line 4 in options file");
  Rows h("hpt");  // accepted here; such analyses write their own output
  std::ostringstream os;
  EXPECT_EXIT(h.out(os, false), testing::ExitedWithCode(1), "ERROR internal error!!");
}

// An empty name and an unopenable name both stop the run at setfiles. The family table message
// adds "family" to the description.
TEST_F(OutputDeathTest, UnusableFileNames) {
  setoptlinenum(7);
  EXPECT_EXIT(Rows("mpt").setfiles("", "", "", "test output"), testing::ExitedWithCode(1),
              "ERROR No test output file given on line 7 in options file");
  EXPECT_EXIT(Rows("mpt").setfiles("/nonexistent-dir/t", "", "", "test output"), testing::ExitedWithCode(1),
              "ERROR Cannot open test output file /nonexistent-dir/t on line 7 in options file");
  EXPECT_EXIT(Rows("mpt").setfiles("/tmp/t", "/nonexistent-dir/f", "", "test output"),
              testing::ExitedWithCode(1),
              "ERROR Cannot open test output family file /nonexistent-dir/f on line 7 in options file");
}

// A write that fails stops the run, for the total table and for the family table alike.
TEST_F(OutputDeathTest, TableThatCannotBeWrittenStopsTheRun) {
  // /dev/full accepts the open and refuses every write.
  Rows r("mpt");
  r.totfile.setname("/dev/full");
  EXPECT_EXIT(r.output(), testing::ExitedWithCode(1), "ERROR Cannot write result table /dev/full");
  Workdir w;
  options->famfiles = 1;
  Rows f("mpt");
  f.ids = {"F1"};
  f.totfile.setname(w.path() + "/t.mpt");
  f.famfile.setname("/dev/full");
  EXPECT_EXIT(f.output(), testing::ExitedWithCode(1), "ERROR Cannot write result table /dev/full");
}

}  // namespace
