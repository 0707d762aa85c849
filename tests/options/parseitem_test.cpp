#include "options/parseitem.h"

#include <gtest/gtest.h>

#include <sstream>

#include "pedigree/warning.h"
#include "tests/options/optionstest.h"

namespace {

// Offers the words of text to the items; returns the unclaimed words.
std::vector<string> parsewords(const ParseItems& items, const string& text) {
  std::istringstream in(text);
  std::vector<string> rest;
  // Unclaimed words are appended to rest in the order they appear on the line.
  parseline(items, in, rest);
  return rest;
}

// Callers pass this through literal so the dots and brackets in messages match only themselves.
string errorline(const string& text) { return "ERROR " + text + " on line 7 in options file\n"; }

class ParseItems_ : public testing::Test {
 protected:
  void SetUp() override { setoptlinenum(7); }
};

// A leading empty piece reads as 0, an empty piece between two slashes reads as 0, a trailing
// slash adds nothing, and junk after a number is dropped; for example "pen:0.1//0.2" gives 0.1, 0,
// 0.2.
TEST_F(ParseItems_, VectorValuesAreSplitAtSlashes) {
  const struct {
    const char* word;
    std::vector<double> values;
  } cases[] = {
      {"pen:0/0.5/1", {0, 0.5, 1}},
      {"pen:/", {0}},
      {"pen:/0.5", {0, 0.5}},
      {"pen:0.1//0.2", {0.1, 0, 0.2}},
      {"pen:0.1/", {0.1}},
      {"pen:0.25abc/1", {0.25, 1}},
  };
  for (const auto& c : cases) {
    ParseItems items;
    // A new group is built for each case, because a second claim of pen in the same group would
    // stop as "used twice".
    ParseNumericVector pen("pen", items, 0, 1, 3, 5);
    EXPECT_TRUE(parsewords(items, c.word).empty()) << c.word;
    EXPECT_TRUE(pen.used);
    EXPECT_EQ(pen.values, c.values) << c.word;
  }
}

TEST_F(ParseItems_, NumbersAreReadAsAtofReadsThem) {
  const struct {
    const char* word;
    double value;
  } cases[] = {{"poly:2.9", 2.9}, {"poly:2abc", 2}, {"poly:1", 1}, {"poly:100", 100}, {"poly:1e2", 100}};
  for (const auto& c : cases) {
    ParseItems items;
    // The argument keeps the raw text after "poly:" (substr(5)), while value is what atof makes of
    // it: "2abc" gives 2 and "1e2" gives 100.
    ParseNumeric poly("poly", items, 1, 100, 0);
    EXPECT_TRUE(parsewords(items, c.word).empty()) << c.word;
    EXPECT_EQ(poly.value, c.value) << c.word;
    EXPECT_EQ(poly.argument, string(c.word).substr(5));
  }
}

TEST_F(ParseItems_, AbsentWordKeepsTheInitialValue) {
  ParseItems items;
  ParseNumeric freq("freq", items, 0, 1, -1);
  ParseKeywordArgument marker("marker", items);
  // Matching is exact and case-sensitive, and an item that takes an argument does not claim its
  // bare name, so all four words come back unclaimed.
  EXPECT_EQ(parsewords(items, "freq poly:2 FREQ:0.1 marker"),
            (std::vector<string>{"freq", "poly:2", "FREQ:0.1", "marker"}));
  EXPECT_FALSE(freq.used);
  EXPECT_EQ(freq.value, -1);
  EXPECT_FALSE(marker.used);
}

TEST_F(ParseItems_, ArgumentMayBeEmpty) {
  ParseItems items;
  ParseKeywordArgument marker("marker", items);
  EXPECT_TRUE(parsewords(items, "marker:").empty());
  EXPECT_TRUE(marker.used);
  EXPECT_EQ(marker.argument, "");
}

TEST_F(ParseItems_, WordErrorsStopTheRun) {
  const struct {
    const char* words;
    const char* message;
  } cases[] = {
      {"mpt mpt", "Keyword mpt used twice."},
      {"poly:2 poly:2", "Keyword poly used twice."},
      {"poly:", "Value 0 too low for poly (min is 1)"},
      {"poly:0.5", "Value 0.5 too low for poly (min is 1)"},
      {"poly:150", "Value 150 too high for poly (max is 100)"},
      {"poly:100.0000001", "Value 100.0000001 too high for poly (max is 100)"},
      {"freq:1.5", "Value 1.5 too high for freq (max is 1)"},
      {"pen:", "No values given for pen."},
      {"pen:0.5/2/3", "Value 2 too high for pen (max is 1)"},
      {"pen:0/-0.5", "Value -0.5 too low for pen (min is 0)"},
      // Not-a-number fails the range test instead of slipping through it.
      {"freq:nan", "Value nan is not a number for freq (min is 0, max is 1)"},
      {"pen:0/nan/1", "Value nan is not a number for pen (min is 0, max is 1)"},
      {"freq:inf", "Value inf too high for freq (max is 1)"},
      {"freq:-inf", "Value -inf too low for freq (min is 0)"},
      {"poly:infinity", "Value infinity too high for poly (max is 100)"},
  };
  // Each case runs in its own child process, since the first error ends the run. "poly:" reads as
  // 0 and fails the minimum of 1.
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          ParseItems items;
          ParseKeyword mpt("mpt", items);
          ParseNumeric poly("poly", items, 1, 100, 0);
          ParseNumeric freq("freq", items, 0, 1, -1);
          ParseNumericVector pen("pen", items, 0, 1, 3, 5);
          parsewords(items, c.words);
        },
        testing::ExitedWithCode(1), "^" + literal(errorline(c.message)) + "$")
        << c.words;
  }
}

TEST_F(ParseItems_, OneWordClaimedByTwoItemsStops) {
  // "a:b:c" fits both "a" with argument "b:c" and "a:b" with argument "c", and that double claim
  // is fatal.
  EXPECT_EXIT(
      {
        ParseItems items;
        ParseKeywordArgument a("a", items);
        ParseKeywordArgument ab("a:b", items);
        parsewords(items, "a:b:c");
      },
      testing::ExitedWithCode(1), literal(errorline("Word a:b:c matches two keywords !!!")));
}

TEST_F(ParseItems_, GetChecksPresenceAndCount) {
  ParseItems items;
  ParseNumericVector vc("vc", items, 0, 1, 3, 4);
  // get stops before any values are set; after three values, index 2 returns the third, and index
  // 3 is past the end.
  EXPECT_EXIT(vc.get(0), testing::ExitedWithCode(1), literal(errorline("Numeric vector not set")));
  parsewords(items, "vc:0.1/0.2/0.3");
  EXPECT_EQ(vc.get(2), 0.3);
  EXPECT_EXIT(vc.get(3), testing::ExitedWithCode(1), literal(errorline("Too few arguments to vc")));
}

TEST_F(ParseItems_, ExactlyOneNamesTheGroupInItsOrder) {
  // Names are joined with commas and a final "and", in registration order. An empty group is
  // treated as an internal error, two used items give "At most one", and exactly one used item
  // lets the call return.
  ParseItems one, two, three, empty;
  ParseKeyword a("a", one);
  ParseKeyword b("additive", two), c("dominant", two);
  ParseKeyword m("mpt", three), s("spt", three), d("dpt", three);
  EXPECT_EXIT(checkexactlyone(one, "MODEL"), testing::ExitedWithCode(1),
              literal(errorline("Exactly one of a must be specified in MODEL line.")));
  EXPECT_EXIT(checkexactlyone(two, "MODEL"), testing::ExitedWithCode(1),
              literal(errorline("Exactly one of additive and dominant must be specified in MODEL line.")));
  EXPECT_EXIT(checkexactlyone(three, "X"), testing::ExitedWithCode(1),
              literal(errorline("Exactly one of mpt, spt and dpt must be specified in X line.")));
  EXPECT_EXIT(checkexactlyone(empty, "MODEL"), testing::ExitedWithCode(1),
              literal(errorline("Internal error !!")));
  parsewords(three, "mpt spt");
  EXPECT_EXIT(checkexactlyone(three, "MODEL"), testing::ExitedWithCode(1),
              literal(errorline("At most one of mpt, spt and dpt must be specified in MODEL line.")));
  parsewords(two, "dominant");
  checkexactlyone(two, "MODEL");
}

TEST_F(ParseItems_, UnclaimedWordsKeepLineOrderAndCase) {
  ParseItems items;
  ParseKeyword mpt("mpt", items);
  // Spaces and tabs both split words, and surrounding whitespace yields no empty words.
  EXPECT_EQ(parsewords(items, "  b.out\tMPT mpt a.out  "), (std::vector<string>{"b.out", "MPT", "a.out"}));
  EXPECT_TRUE(mpt.used);
}

}  // namespace
