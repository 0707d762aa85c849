/*
 * Tests for Matrix, a per-family store of equal-length rows kept in a caller's buffer.
 * nextfam(total, length) starts a family: if total entries fit the buffer, each row has its own
 * slot (inmemory), otherwise all rows share the buffer's start. getrow(r, fetch) returns the slot
 * for row r and, when fetch is true, makes sure it holds row r's values, and store(r) saves the
 * row. The constructor with a directory and prefix swaps rows to files named prefix plus row
 * number. The constructor with a number picks a kind that keeps slots, recomputes rows through the
 * Rowsource in probability, or holds only the last row.
 */
#include "pedigree/matrix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Each test gets a fresh swap directory.
class Rows : public testing::Test {
 protected:
  // A fresh temporary directory per test. TearDown removes it with everything inside.
  std::string dir;
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/morvane-rows-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override {
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // The names in the swap directory, skipping entries that start with a dot, such as . and ..
  std::vector<std::string> files() const {
    std::vector<std::string> v;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') v.push_back(e->d_name);
    closedir(d);
    return v;
  }
  // Returns -1 when the file does not exist.
  long filesize(const std::string& name) const {
    struct stat st;
    return stat((dir + "/" + name).c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
  }
};
using RowsDeathTest = Rows;

// Row r of family f, entry i: exact in binary, different everywhere.
double value(int f, unsigned long r, unsigned long i) { return f * 1e6 + r * 1000.0 + i + 0.25; }

// Fills a row with the values for family f, row r, so that a row fetched later can be checked
// entry by entry.
void fillrow(double* row, int f, unsigned long r, unsigned long n) {
  for (unsigned long i = 0; i < n; i++) row[i] = value(f, r, i);
}

// Stands in for the engine of one family: recomputes any row on request.
struct Fakeengine : Rowsource {
  int family;
  unsigned long n;
  int calls = 0;
  Fakeengine(int f, unsigned long len) : family(f), n(len) {}
  double fromhere(unsigned long marker, double* row) override {
    calls++;
    fillrow(row, family, marker, n);
    return 1.0;
  }
  void lqfromlqhat(int r, double* q) override {
    calls++;
    fillrow(q, family, static_cast<unsigned long>(r), n);
  }
};

TEST_F(Rows, MemoryModeFollowsTheBufferSize) {
  std::vector<double> buf(40);
  Matrix<double, double*> m(buf.data(), 40, dir, "lqhat.");
  // 40 entries in rows of 8 fit exactly, so each row has its own slot and row 4 starts at offset 4
  // × 8 = 32.
  m.nextfam(40, 8);
  EXPECT_TRUE(m.inmemory);
  EXPECT_EQ(m.getrow(4, false), buf.data() + 32);
  // One entry too many, so every row now shares the start of the buffer.
  m.nextfam(41, 8);
  EXPECT_FALSE(m.inmemory);
  EXPECT_EQ(m.getrow(4, false), buf.data());
  // The static numiv holds the row length last given, 8.
  EXPECT_EQ((Matrix<double, double*>::numiv), 8u);
}

TEST_F(Rows, StorageTypeZeroNeverTouchesFiles) {
  std::vector<double> buf(6 * 4);
  Matrix<double, double*> m(buf.data(), buf.size(), 0);
  // Kind 0 keeps separate slots even when nextfam's total exceeds the buffer. Here 6 rows of 4
  // fill the buffer exactly.
  m.nextfam(1000, 4);  // larger than the buffer: type 0 keeps its slots anyway
  for (unsigned long r = 0; r < 6; r++) {
    double* row = m.getrow(r, false);
    EXPECT_EQ(row, buf.data() + 4 * r);
    fillrow(row, 0, r, 4);
    m.store(r);
  }
  for (unsigned long r = 0; r < 6; r++) EXPECT_EQ(m.getrow(r, true)[3], value(0, r, 3));
  EXPECT_TRUE(files().empty());
}

TEST_F(Rows, SwappedRowsComeBackFromTheirFiles) {
  const unsigned long n = 16;
  std::vector<double> buf(n);
  {
    Matrix<double, double*> m(buf.data(), n, dir, "lqhat.");
    // Ten rows of 16 cannot fit a 16-entry buffer, so rows are swapped to files.
    m.nextfam(n * 10, n);
    fillrow(m.getrow(3, false), 0, 3, n);
    m.store(3);
    fillrow(m.getrow(5, false), 0, 5, n);
    m.store(5);
    // The row file holds the raw values, 8 bytes each, nothing else.
    EXPECT_EQ(filesize("lqhat.3"), static_cast<long>(n * 8));
    std::ifstream raw(dir + "/lqhat.3", std::ios::binary);
    std::vector<double> ondisk(n);
    raw.read(reinterpret_cast<char*>(ondisk.data()), n * 8);
    for (unsigned long i = 0; i < n; i++) EXPECT_EQ(ondisk[i], value(0, 3, i));

    // Row 5 was written last and occupies the buffer, so fetching row 3 reads it back from its
    // file into the buffer's start.
    double* row = m.getrow(3, true);
    EXPECT_EQ(row, buf.data());
    for (unsigned long i = 0; i < n; i++) EXPECT_EQ(row[i], value(0, 3, i));
    // The row is held now: fetching it again reads nothing.
    ASSERT_EQ(std::remove((dir + "/lqhat.3").c_str()), 0);
    EXPECT_EQ(m.getrow(3, true)[7], value(0, 3, 7));
  }
  // Destroying the matrix deletes every swap file it created.
  EXPECT_TRUE(files().empty());
}

// The same rows, fetched in a scrambled order, from every kind of store.
TEST_F(Rows, EveryStorageKindReturnsTheSameRows) {
  const unsigned long n = 8, rows = 12;
  // The order repeats rows, 5 twice in a row and 0 and 11 again, so fetches of the row already
  // held are covered too.
  const unsigned long order[] = {11, 0, 5, 5, 3, 10, 1, 2, 9, 4, 8, 6, 7, 0, 11};
  std::vector<double> big(n * rows), one1(n), one2(n), one3(n);
  Matrix<double, double*> memory(big.data(), big.size(), dir, "mem.");
  Matrix<double, double*> swapped(one1.data(), n, dir, "lqhat.");
  Matrix<double, double*> fromhere(one2.data(), n, 2);
  Matrix<double, double*> fromlqhat(one3.data(), n, 3);
  Fakeengine engine(1, n);
  // Kinds 2 and 3 recompute rows through the engine. It uses family 1, as fillrow does, so
  // recomputed rows equal the stored ones.
  fromhere.probability = fromlqhat.probability = &engine;
  for (auto* m : {&memory, &swapped, &fromhere, &fromlqhat}) {
    m->nextfam(n * rows, n);
    for (unsigned long r = 0; r < rows; r++) {
      fillrow(m->getrow(r, false), 1, r, n);
      m->store(r);
    }
  }
  EXPECT_TRUE(memory.inmemory);
  EXPECT_FALSE(swapped.inmemory || fromhere.inmemory || fromlqhat.inmemory);
  for (unsigned long r : order) {
    SCOPED_TRACE("row " + std::to_string(r));
    std::vector<double> want(memory.getrow(r, true), memory.getrow(r, true) + n);
    for (auto* m : {&swapped, &fromhere, &fromlqhat}) {
      double* got = m->getrow(r, true);
      for (unsigned long i = 0; i < n; i++) EXPECT_EQ(got[i], want[i]);
    }
  }
  // The in-memory store and the two recomputing kinds write no files, so only the 12 swapped rows
  // appear.
  EXPECT_EQ(files().size(), rows);  // only the swapping store writes
}

// The one-row store of a pass nobody reads afterwards: the row just written
// comes back, no file is written, and an earlier row is never handed out.
TEST_F(RowsDeathTest, AOneRowStoreHoldsOnlyItsLastRow) {
  const unsigned long n = 8, rows = 5;
  std::vector<double> one(n);
  // Kind 4 keeps one row and can only give back the row it holds.
  Matrix<double, double*> m(one.data(), n, 4);
  m.nextfam(n * rows, n);
  EXPECT_FALSE(m.inmemory);
  for (unsigned long r = 0; r < rows; r++) {
    fillrow(m.getrow(r, false), 1, r, n);
    m.store(r);
    const double* got = m.getrow(r, true);
    EXPECT_EQ(got, one.data());
    for (unsigned long i = 0; i < n; i++) EXPECT_EQ(got[i], value(1, r, i));
  }
  EXPECT_TRUE(files().empty());
  // Row 3 was overwritten by row 4, so fetching it exits.
  EXPECT_EXIT(m.getrow(rows - 2, true), testing::ExitedWithCode(1), "^ERROR internal error!!\n$");
  // A family whose rows all fit keeps each row in its own slot.
  m.nextfam(n, n);
  EXPECT_TRUE(m.inmemory);
  EXPECT_EQ(m.getrow(0, true), one.data());
}

TEST_F(Rows, EverySwapFileIsRemoved) {
  const unsigned long n = 2, rows = 350;
  std::vector<double> buf(n);
  {
    Matrix<double, double*> m(buf.data(), n, dir, "lqhat.");
    m.nextfam(n * rows, n);
    for (unsigned long r = 0; r < rows; r++) {
      fillrow(m.getrow(r, false), 0, r, n);
      m.store(r);
    }
    EXPECT_EQ(files().size(), rows);
    m.nextfam(n * 3, n);  // a smaller family overwrites rows 0 to 2
    for (unsigned long r = 0; r < 3; r++) {
      fillrow(m.getrow(r, false), 1, r, n);
      m.store(r);
    }
  }
  EXPECT_TRUE(files().empty());
}

// The one-row buffer holds the previous family's row until the new family
// claims it: a fetch of that row number must not hand out the old values.
TEST_F(Rows, ANewFamilyStartsWithNoRowHeld) {
  const unsigned long n = 4;
  std::vector<double> buf(n);
  // The buffer holds one row and kind 2 recomputes.
  Matrix<double, double*> m(buf.data(), n, 2);
  Fakeengine first(1, n), second(2, n);
  m.probability = &first;
  m.nextfam(n * 5, n);
  // The first engine computes row 4 for family 1.
  EXPECT_EQ(m.getrow(4, true)[0], value(1, 4, 0));
  m.probability = &second;
  m.nextfam(n * 5, n);
  // nextfam must forget that row 4 is held; otherwise family 1's values would come back and the
  // second engine would never be called.
  EXPECT_EQ(m.getrow(4, true)[0], value(2, 4, 0));
  EXPECT_EQ(second.calls, 1);

}

TEST_F(Rows, TracebackRowsAreThirtyTwoBitWords) {
  const unsigned long n = 8;
  std::vector<uint32_t> buf(n);
  // Rows of 32-bit words are swapped like doubles but take 4 bytes per entry in each file.
  Matrix<uint32_t, uint32_t*> psi(buf.data(), n, dir, "psi.hpt.");
  psi.nextfam(n * 3, n);
  for (unsigned long r = 0; r < 3; r++) {
    uint32_t* row = psi.getrow(r, false);
    // Entry 0 is all ones in every row, to check that the full 32 bits survive the round trip.
    for (unsigned long i = 0; i < n; i++) row[i] = i == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(r * 100 + i);
    psi.store(r);
  }
  EXPECT_EQ(filesize("psi.hpt.1"), static_cast<long>(n * 4));
  for (unsigned long r : {1ul, 0ul, 2ul}) {
    uint32_t* row = psi.getrow(r, true);
    EXPECT_EQ(row[0], 0xFFFFFFFFu);
    for (unsigned long i = 1; i < n; i++) EXPECT_EQ(row[i], r * 100 + i);
  }
  std::vector<int> ibuf(n * 3);
  // An int matrix whose three rows fit the buffer, so they stay in memory.
  Matrix<int, int*> ints(ibuf.data(), ibuf.size(), dir, "int.");
  ints.nextfam(n * 3, n);
  ints.getrow(2, false)[0] = -7;
  ints.store(2);
  EXPECT_EQ(ints.getrow(2, true)[0], -7);
}

TEST_F(Rows, CreatedFilesAreGroupWritable) {
  // With umask 002, a file created with mode 0666 ends up 0664. The old umask is restored
  // afterwards.
  mode_t old = umask(002);
  std::vector<double> buf(2);
  Matrix<double, double*> m(buf.data(), 2, dir, "lqhat.");
  m.nextfam(20, 2);
  m.getrow(0, false);
  m.store(0);
  struct stat st;
  ASSERT_EQ(stat((dir + "/lqhat.0").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  umask(old);
}

TEST_F(RowsDeathTest, Failures) {
  std::vector<double> buf(4);
  std::vector<uint32_t> ubuf(64);
  std::vector<int> ibuf(64);
  Matrix<uint32_t, uint32_t*> psi(ubuf.data(), 64, 2);
  // A uint32_t matrix rejects kind 2 even when all rows fit in memory.
  psi.nextfam(8, 4);  // all rows fit, still refused
  EXPECT_EXIT(psi.getrow(0, false), testing::ExitedWithCode(1), "^ERROR Illegal storage type for IVmatrix\n$");
  Matrix<int, int*> ints(ibuf.data(), 64, 3);
  ints.nextfam(8, 4);
  // An int matrix rejects kind 3 on fetch.
  EXPECT_EXIT(ints.getrow(0, true), testing::ExitedWithCode(1), "^ERROR Illegal storage type for Intmatrix\n$");

  Matrix<double, double*> nodir(buf.data(), 4, dir + "/missing", "lqhat.");
  nodir.nextfam(40, 4);
  nodir.getrow(0, false);
  // getrow for writing works without a directory, but store cannot create the file.
  EXPECT_EXIT(nodir.store(0), testing::ExitedWithCode(1), "^ERROR Unable to open swapfile .*/missing/lqhat.0\n$");

  Matrix<double, double*> m(buf.data(), 4, dir, "lqhat.");
  m.nextfam(40, 4);
  m.getrow(1, false);
  m.store(1);
  // Row 2 was never stored, so it has no file to read.
  EXPECT_EXIT(m.getrow(2, true), testing::ExitedWithCode(1), "^ERROR Unable to open swapfile .*/lqhat.2\n$");
  // 31 bytes is one short of the 4 × 8 a row needs.
  ASSERT_EQ(truncate((dir + "/lqhat.1").c_str(), 31), 0);
  // Claiming the buffer for row 0 stops row 1 from being held, so the next fetch must read the
  // shortened file.
  m.getrow(0, false);
  EXPECT_EXIT(m.getrow(1, true), testing::ExitedWithCode(1), "^ERROR Unable to read swapfile from disk\n$");
  // A full disk.
  ASSERT_EQ(symlink("/dev/full", (dir + "/lqhat.3").c_str()), 0);
  m.getrow(3, false);
  EXPECT_EXIT(m.store(3), testing::ExitedWithCode(1), "^ERROR Unable to write swapfile to disk\n$");

  Matrix<double, double*> noengine(buf.data(), 4, 2);
  noengine.nextfam(40, 4);
  // Kind 2 needs an engine in probability to recompute a row.
  EXPECT_EXIT(noengine.getrow(1, true), testing::ExitedWithCode(1), "^ERROR internal error!!\n$");
  Matrix<double, double*> overrun(buf.data(), 4, 0);
  overrun.nextfam(8, 4);
  // Kind 0 with a four-entry buffer has no slot for row 1.
  EXPECT_EXIT(overrun.getrow(1, true), testing::ExitedWithCode(1), "^ERROR internal error!!\n$");
}

}  // namespace
