// The traceback storage: store sizes, the pool of lent buffers, and that no
// calculator keeps a lent buffer after the lender has withdrawn it.
#include "engine/calc/calcviterbi.h"

#include <gtest/gtest.h>

#include "tests/engine/enginetest.h"

using enginetest::Freshoptions;

namespace {

TEST(Calcviterbi, StoreSizes) {
  Freshoptions o;
  Calcviterbi* c = Calcviterbi::getcalcviterbi("sizes");
  EXPECT_EQ(Calcviterbi::getcalcviterbi("sizes"), c);
  c->size(30, 1024);
  EXPECT_EQ(c->psi->buffersize, 30u * 1024u);
  EXPECT_FALSE(c->borrowed);
  options->swaplqhat = true;  // one row; the others in swap files
  c->size(30, 1024);
  EXPECT_EQ(c->psi->buffersize, 1024u);
  c->size(0, 1024);
  EXPECT_EQ(c->psi->buffersize, 1024u);
  options->swaplqhat = false;
  c->size(0, 1024);
  EXPECT_EQ(c->psi->buffersize, 1u);  // never an empty buffer
  c->calcnumscores(nullptr, 4096);
  EXPECT_EQ(c->numscores, 4096u);
}

TEST(Calcviterbi, StoreSizeBeyondSixtyFourBitsStops) {
  EXPECT_EQ(Calcviterbi::storevalues(1ul << 40, 1ul << 20), uint64_t(1) << 60);
  EXPECT_EXIT(Calcviterbi::storevalues(1ul << 40, 1ul << 30), testing::ExitedWithCode(1),
              "ERROR Too many inheritance vectors and markers for the most likely paths");
}

TEST(Calcviterbi, LentBuffersAreTakenOnceAndWithdrawnWhole) {
  Freshoptions o;
  options->swaplqhat = true;
  std::vector<uint32_t> small(100), large(5000);
  Calcviterbi* first = Calcviterbi::getcalcviterbi("pool first");
  Calcviterbi* second = Calcviterbi::getcalcviterbi("pool second");
  const size_t before = Calcviterbi::buffers.size();
  Calcviterbi::registerbuf(small.data(), small.size());
  Calcviterbi::registerbuf(large.data(), large.size());

  // The small buffer is passed over and stays in the pool with its size;
  // only the first calculator gets the large one.
  first->size(10, 1024);
  EXPECT_TRUE(first->borrowed);
  EXPECT_EQ(first->buffer, large.data());
  second->size(10, 1024);
  EXPECT_FALSE(second->borrowed);
  EXPECT_EQ(Calcviterbi::buffersize[before], 100u);
  EXPECT_EQ(Calcviterbi::buffersize[before + 1], 0u);

  // Withdrawn before the lender frees it: out of the pool, and the
  // calculator that took it lets go.
  Calcviterbi::withdrawbuf(large.data());
  Calcviterbi::withdrawbuf(small.data());
  EXPECT_EQ(Calcviterbi::buffers.size(), before);
  EXPECT_EQ(first->buffer, nullptr);
  EXPECT_EQ(first->psi, nullptr);
  EXPECT_NE(second->buffer, nullptr);
  EXPECT_EQ(Calcviterbi::getbuf(1), nullptr);
  first->size(10, 1024);
  EXPECT_FALSE(first->borrowed);
}

}  // namespace
