/*
 * Matches the words of an options line against keyword items. Each item adds itself to a list when
 * built; parseline offers every word to every item in that list, and an item claims either its
 * bare keyword or "keyword:argument", keeping the parsed argument. Words no item claims are handed
 * back to the caller. Afterwards checkexactlyone checks a group of alternatives, and joinitems
 * merges groups so one parseline call covers them.
 */
#include "options/parseitem.h"

#include <cmath>
#include <cstdlib>

#include "options/table.h"
#include "pedigree/warning.h"

// The list keeps a plain pointer to this item, so the item must outlive every use of that list.
ParseItem::ParseItem(const string& kw, ParseItems& list) : keyword(kw) { list.push_back(this); }

ParseItem::~ParseItem() {}

// Each item may match only once per line, so a second word with the same keyword is refused.
void ParseItem::markused() {
  optassert(!used, "Keyword " + keyword + " used twice.");
  used = true;
}

bool ParseKeyword::parse(const string& word) {
  if (word != keyword) return false;
  markused();
  return true;
}

bool ParseKeywordArgument::parse(const string& word) {
  // Compares the keyword plus colon as a prefix: for keyword "p", "p:0.5" matches with argument
  // "0.5", while "pp:1" and a bare "p" do not.
  if (word.compare(0, keyword.size() + 1, keyword + ":") != 0) return false;
  markused();
  argument = word.substr(keyword.size() + 1);
  return true;
}

namespace {

// A NaN passes both comparisons of a plain range test, so it is refused on
// its own; infinities fail the range test like any other large number. The
// value is shown as written: rounded, 1000001 would read as the bound 1e+06.
void checkrange(double v, string written, double min, double max, const string& keyword) {
  if (written.empty()) written = string() + v;
  optassert(!std::isnan(v), "Value " + written + " is not a number for " + keyword + " (min is " + min +
                                ", max is " + max + ")");
  optassert(!(v < min), "Value " + written + " too low for " + keyword + " (min is " + min + ")");
  optassert(!(v > max), "Value " + written + " too high for " + keyword + " (max is " + max + ")");
}

}  // namespace

bool ParseNumeric::parse(const string& word) {
  if (!ParseKeywordArgument::parse(word)) return false;
  value = std::atof(argument.c_str());
  checkrange(value, argument, min, max, keyword);
  return true;
}

bool ParseCount::parse(const string& word) {
  if (!ParseKeywordArgument::parse(word)) return false;
  optassert(alldigits(argument), "Value " + argument + " is not a whole number for " + keyword + " (min is " +
                                     min + ", max is " + max + ")");
  value = std::atof(argument.c_str());
  checkrange(value, argument, min, max, keyword);
  return true;
}

bool ParseNumericVector::parse(const string& word) {
  if (!ParseKeywordArgument::parse(word)) return false;
  // "1/2.5/3" gives 1, 2.5 and 3, each checked against the range with its own text; a trailing
  // slash adds nothing, so "1/" gives only 1.
  string rest = argument;
  while (!rest.empty()) {
    string::size_type slash = rest.find('/');
    string field = rest.substr(0, slash);
    rest = slash == string::npos ? string() : rest.substr(slash + 1);
    double v = std::atof(field.c_str());
    checkrange(v, field, min, max, keyword);
    values.push_back(v);
  }
  // Reached with no values only when the argument is empty, as in "k:".
  optassert(!values.empty(), "No values given for " + keyword + ".");
  return true;
}

double ParseNumericVector::get(unsigned i) const {
  optassert(used, "Numeric vector not set");
  // The keyword must have been given, and i must lie within the values it gave.
  optassert(i < values.size(), "Too few arguments to " + keyword);
  return values[i];
}

void parseline(ParseItems items, std::istream& in, std::vector<string>& rest) {
  string word;
  while (in >> word) {
    in >> std::ws;
    bool matched = false;
    for (ParseItem* item : items) {
      // Every item sees every word, so a word claimed by two items is caught.
      if (!item->parse(word)) continue;
      optassert(!matched, "Word " + word + " matches two keywords !!!");
      matched = true;
    }
    if (!matched) rest.push_back(word);
  }
  // Reading past the last word sets failbit; clearing only that bit keeps eofbit, so the stream
  // still reads as being at its end.
  in.clear(in.rdstate() & ~std::ios_base::failbit);
}

void checkexactlyone(const ParseItems& group, const string& linename) {
  optassert(!group.empty(), "Internal error !!");
  string list = group.front()->keyword;
  // For keywords a, b and c the list reads "a, b and c"; a single keyword stands alone.
  for (size_t i = 1; i + 1 < group.size(); i++) list += ", " + group[i]->keyword;
  if (group.size() >= 2) list += " and " + group.back()->keyword;
  int count = 0;
  for (const ParseItem* item : group) count += item->used;
  optassert(count != 0, "Exactly one of " + list + " must be specified in " + linename + " line.");
  optassert(count <= 1, "At most one of " + list + " must be specified in " + linename + " line.");
}

ParseItems joinitems(std::initializer_list<const ParseItems*> groups) {
  ParseItems all;
  for (const ParseItems* g : groups) all.insert(all.end(), g->begin(), g->end());
  return all;
}
