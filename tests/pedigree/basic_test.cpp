/*
 * Tests the allocation helpers and the per-chromosome figure cache from pedigree/basic.h.
 * Zero-byte requests made through the library must still succeed. The program's own array helpers
 * treat a zero length as an internal error, and exhausted memory as a fatal error that advises
 * MAXMEMORY; both end the process with exit code 1 and a single ERROR line. Chromosomesize and
 * Largearray are checked for caching, value retention, alignment, move and reset.
 */
#include "pedigree/basic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The global operator new must not hit the program's zero-length check: two zero-byte requests
// give distinct non-null blocks, and the container calls below take zero-size paths that must also
// pass without an error.
TEST(Allocator, ZeroByteRequestsFromTheLibraryGetABlock) {
  void* p = ::operator new(0);
  void* q = ::operator new(0);
  EXPECT_NE(p, nullptr);
  EXPECT_NE(p, q);
  ::operator delete(p);
  ::operator delete(q);
  std::vector<int> v;
  v.reserve(0);
  std::string s;
  s.shrink_to_fit();
}

TEST(AllocatorDeathTest, EmptyProgramArraysAreAnInternalError) {
  EXPECT_EXIT(newarray<double>(0), testing::ExitedWithCode(1), "^ERROR internal error!!\n$");
}

TEST(AllocatorDeathTest, ExhaustionAdvisesMaxmemory) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define __SANITIZE_ADDRESS__ 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer stops huge requests itself";
#endif
  // A 2^62-byte request cannot be met, so the allocation failure path must print the MAXMEMORY
  // advice and exit with code 1.
  EXPECT_EXIT(
      {
        volatile size_t huge = size_t(1) << 62;
        // Kept in a volatile so that clang cannot leave the request out.
        char* volatile p = new char[huge];
        p[0] = 0;
      },
      testing::ExitedWithCode(1),
      "^ERROR Out of memory. If all calculations are in memory try using MAXMEMORY.\n$");
}

// The producer given to once runs only on the first request for a pair of asker address and name
// within one Chromosomesize. Later requests return the stored figure, so count(99) yields 3 and
// counts stops at 3 after four calls.
TEST(Chromosomesize, EachFigureIsCountedOncePerAskerAndName) {
  Chromosomesize size;
  int counts = 0;
  auto count = [&counts](double n) {
    return [&counts, n] {
      counts++;
      return n;
    };
  };
  // a and b serve only as two distinct addresses for asker keys; their values play no part.
  const int a = 0, b = 0;
  EXPECT_EQ(size.once(&a, "families", count(3)), 3);
  EXPECT_EQ(size.once(&a, "families", count(99)), 3);
  EXPECT_EQ(size.once(&a, "bytes", count(7)), 7);
  EXPECT_EQ(size.once(&b, "families", count(5)), 5);
  EXPECT_EQ(counts, 3);
  // A new chromosome counts again.
  Chromosomesize next;
  EXPECT_EQ(next.once(&a, "families", count(4)), 4);
  EXPECT_EQ(counts, 4);
}

TEST(Largearray, LargeBlocksStartAtAHugePageAndHoldTheirValues) {
  // Below 4 MB the heap; from 4 MB on a mapping of its own at a 2 MB
  // boundary (except where a sanitizer checks the accesses).
  for (size_t n : {size_t(10), size_t(1) << 19, (size_t(5) << 20) + 3}) {
    Largearray<double> a(n);
    ASSERT_NE(a.get(), nullptr);
    EXPECT_EQ(a.size(), n);
    for (size_t i = 0; i < n; i += 4099) a.get()[i] = static_cast<double>(i);
    a.get()[n - 1] = -1;
    for (size_t i = 0; i + 1 < n; i += 4099) ASSERT_EQ(a.get()[i], static_cast<double>(i));
    EXPECT_EQ(a.get()[n - 1], -1);
    // 1<<19 doubles is 8 x 524288 bytes, exactly 4 MB, so that case and the 40 MB case are checked
    // for 2 MB alignment; 10 doubles are not.
    if (!checkedaccesses() && n * sizeof(double) >= (size_t(4) << 20)) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(a.get()) % (2 << 20), 0u);
    }
    // The move hands the block to b and leaves a empty, as the checks below require.
    Largearray<double> b = std::move(a);
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(b.size(), n);
    EXPECT_EQ(b.get()[n - 1], -1);
    b.reset();
    EXPECT_EQ(b.get(), nullptr);
  }
}

TEST(LargearrayDeathTest, EmptyArraysAreAnInternalError) {
  EXPECT_EXIT(Largearray<double>(0), testing::ExitedWithCode(1), "^ERROR internal error!!\n$");
}
