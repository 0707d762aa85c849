#ifndef MORVANE_OPTIONS_TABLE_H
#define MORVANE_OPTIONS_TABLE_H

// The keyword tables of the simple options lines: one table per kind of
// value, each a list of (lower-case keyword, member it sets). Keywords are
// unique across the tables, so the order of the entries never decides a
// look-up. The tables live only while one options file is read.

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

#include "pedigree/files.h"

using std::string;

// Target of an unsigned keyword: a 32-bit member, or the 64-bit MAXMEMORY
// member whose value becomes a byte count after reading. A value above max
// is one the run could not honour: it warns and max is used.
struct Unsignedmember {
  uint32_t* word = nullptr;
  uint64_t* wide = nullptr;
  uint32_t max = UINT32_MAX;
  Unsignedmember(uint32_t* w, uint32_t m = UINT32_MAX) : word(w), max(m) {}
  Unsignedmember(uint64_t* w) : wide(w) {}
  void set(uint32_t v) const;
};

// Target of a floating-point keyword, with the largest value the run can
// honour, as for Unsignedmember.
struct Doublemember {
  double* value = nullptr;
  double max = 0;
  Doublemember(double* v, double m) : value(v), max(m) {}
};

// One table entry; owns the entries behind it, not the target.
template <class T>
struct Kwdptr {
  string keyword;
  T target;
  std::unique_ptr<Kwdptr> next;
  Kwdptr(const string& kw, T t, std::unique_ptr<Kwdptr> n)
      : keyword(kw), target(t), next(std::move(n)) {}
};

// T is the target: File*, Unsignedmember, Doublemember or bool*.
template <class T>
class Table {
 public:
  std::unique_ptr<Kwdptr<T>> head;

  // New entries go in front.
  void add(const string& keyword, T target) {
    head = std::make_unique<Kwdptr<T>>(keyword, target, std::move(head));
  }
  // Exact, case-sensitive match; null when no entry has the word.
  const Kwdptr<T>* find(const string& word) const {
    for (const Kwdptr<T>* e = head.get(); e; e = e->next.get())
      if (e->keyword == word) return e;
    return nullptr;
  }
  // Reads the keyword's value from the rest of the line (positioned after
  // the keyword and its white space) into the target; warnings and fatal
  // errors carry the options-file line number.
  void get(T target, const string& keyword, std::istream& line) const;
};

template <>
void Table<bool*>::get(bool* target, const string& keyword, std::istream& line) const;
template <>
void Table<File*>::get(File* target, const string& keyword, std::istream& line) const;
template <>
void Table<Unsignedmember>::get(Unsignedmember target, const string& keyword,
                                std::istream& line) const;
template <>
void Table<Doublemember>::get(Doublemember target, const string& keyword, std::istream& line) const;

// Reading helpers shared by the options lines. Each leaves the stream
// without its fail state, so a following end-of-line test sees exactly what
// is left on the line.

// The next white-space delimited word, or "" when the line holds none.
string readword(std::istream& in);
// Skips blanks, tabs and any other white space.
void skipwhite(std::istream& in);
// Nothing is left on the line.
bool atend(std::istream& in);
// An optionally signed decimal integer. A complete number is consumed even
// when it does not fit (it then saturates at the 64-bit maximum); without
// one, nothing is consumed and the result is false.
bool readinteger(std::istream& in, bool& negative, uint64_t& magnitude);
// A decimal floating-point number (no "nan" or "inf" words); consumed as
// far as it forms a number, nothing consumed when none starts here.
bool readdouble(std::istream& in, double& value);
string lowercase(string s);
string uppercase(string s);
// A count is a word of decimal digits only: "1e6", "2.5", "10k", "0x10",
// "+1" or "-1" would otherwise pass for the digits before the first other
// character, or for another number.
bool alldigits(const string& w);
// The count a word of digits gives, when it is at most max.
bool wholecount(const string& w, uint64_t max, uint64_t& n);

#endif
