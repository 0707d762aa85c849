#ifndef MORVANE_OPTIONS_PARSEITEM_H
#define MORVANE_OPTIONS_PARSEITEM_H

// Word matchers of the compound options lines (MODEL, MONTECARLO, SIMULATE).
// A line handler declares one item per word it accepts, as locals, each
// appended to a group list at construction; parseline offers every word of
// the line to every item. Words are compared case-sensitively. Every error
// stops the run with the options-file line number.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

using std::string;

class ParseItem;
// Non-owning; the order of construction is the order of the list.
typedef std::vector<ParseItem*> ParseItems;

class ParseItem {
 public:
  string keyword;     // without the ':' of an argument
  bool used = false;  // the word was on the line

  ParseItem(const string& kw, ParseItems& list);
  virtual ~ParseItem();
  // True when the word belongs to this item (after recording it).
  virtual bool parse(const string& word) = 0;

 protected:
  // Refuses a second occurrence of the keyword on one line.
  void markused();
};

// A bare keyword: "mpt".
class ParseKeyword : public ParseItem {
 public:
  ParseKeyword(const string& kw, ParseItems& list) : ParseItem(kw, list) {}
  bool parse(const string& word) override;
};

// keyword:argument, the argument possibly empty: "marker:D1S2".
class ParseKeywordArgument : public ParseItem {
 public:
  string argument;

  ParseKeywordArgument(const string& kw, ParseItems& list) : ParseItem(kw, list) {}
  bool parse(const string& word) override;
};

// keyword:number within [min, max]; value keeps the initial value when the
// word is absent. The number is read as atof reads it.
class ParseNumeric : public ParseKeywordArgument {
 public:
  double value;
  double min, max;

  ParseNumeric(const string& kw, ParseItems& list, double lo, double hi, double initial)
      : ParseKeywordArgument(kw, list), value(initial), min(lo), max(hi) {}
  bool parse(const string& word) override;
};

// keyword:count, the argument wholly decimal digits (alldigits), within
// [min, max].
class ParseCount : public ParseNumeric {
 public:
  using ParseNumeric::ParseNumeric;
  bool parse(const string& word) override;
};

// keyword:a/b/c, every number within [min, max]. mincount and maxcount
// describe the keyword; the count a handler needs is enforced by get.
class ParseNumericVector : public ParseKeywordArgument {
 public:
  std::vector<double> values;
  double min, max;
  int32_t mincount, maxcount;

  ParseNumericVector(const string& kw, ParseItems& list, double lo, double hi, int32_t least,
                     int32_t most)
      : ParseKeywordArgument(kw, list), min(lo), max(hi), mincount(least), maxcount(most) {}
  bool parse(const string& word) override;
  // Value i; stops the run when the word was absent or has too few values.
  double get(unsigned i) const;
};

// Consumes the rest of the line: every word goes to every item, in list
// order; words no item claims are appended to rest in line order.
void parseline(ParseItems items, std::istream& in, std::vector<string>& rest);

// Stops the run unless exactly one item of the group was given.
void checkexactlyone(const ParseItems& group, const string& linename);

// Concatenation of item lists, in the order given.
ParseItems joinitems(std::initializer_list<const ParseItems*> groups);

#endif
