/*
 * Reads the values of the simple options lines. Each stream helper drops the fail bit it may
 * leave, so the next test sees exactly what remains of the line. The four Table::get
 * specializations build on these helpers: a flag must be a lone on or off, a file name is recorded
 * for the later clash checks, and a number out of range gets a warning and is replaced by 0 or by
 * the target's max.
 */
#include "options/table.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "options/options.h"
#include "pedigree/warning.h"

void Unsignedmember::set(uint32_t v) const {
  if (word) *word = v;
  if (wide) *wide = v;
}

string readword(std::istream& in) {
  string w;
  // Only failbit is cleared; eofbit stays, so atend still reports an exhausted line.
  if (!(in >> w)) in.clear(in.rdstate() & ~std::ios_base::failbit);
  return w;
}

void skipwhite(std::istream& in) {
  in.clear(in.rdstate() & ~std::ios_base::failbit);
  in >> std::ws;
  in.clear(in.rdstate() & ~std::ios_base::failbit);
}

bool atend(std::istream& in) {
  in.clear(in.rdstate() & ~std::ios_base::failbit);
  bool end = in.peek() == std::char_traits<char>::eof();
  in.clear(in.rdstate() & ~std::ios_base::failbit);
  return end;
}

namespace {

bool isdigitchar(int c) { return c >= '0' && c <= '9'; }

}  // namespace

bool readinteger(std::istream& in, bool& negative, uint64_t& magnitude) {
  in.clear(in.rdstate() & ~std::ios_base::failbit);
  const std::streampos start = in.tellg();
  negative = false;
  magnitude = 0;
  int c = in.peek();
  if (c == '+' || c == '-') {
    negative = c == '-';
    in.get();
  }
  // A sign without a digit, as in "-x", is put back. The full clear drops eofbit too, so seekg can
  // move the stream.
  if (!isdigitchar(in.peek())) {
    in.clear();
    in.seekg(start);
    return false;
  }
  while (isdigitchar(c = in.peek())) {
    in.get();
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Past the 64-bit maximum the value stays saturated while the digits are still consumed, so a
    // 25-digit number leaves nothing behind on the line.
    magnitude = magnitude > (UINT64_MAX - d) / 10 ? UINT64_MAX : magnitude * 10 + d;
  }
  in.clear(in.rdstate() & ~std::ios_base::failbit);
  return true;
}

bool readdouble(std::istream& in, double& value) {
  in.clear(in.rdstate() & ~std::ios_base::failbit);
  const std::streampos start = in.tellg();
  // The characters a decimal number may hold; strtod decides how many of
  // them form the number, and the rest is put back.
  string text;
  for (int c = in.peek(); c != std::char_traits<char>::eof(); c = in.peek()) {
    // Collection is greedy. "2-3" gives the text "2-3", strtod uses only "2", and the seek leaves
    // "-3" on the line. When no number starts here, used is 0 and the stream returns to start.
    if (!(isdigitchar(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) break;
    text += static_cast<char>(in.get());
  }
  in.clear();
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  size_t used = static_cast<size_t>(end - text.c_str());
  in.seekg(start + static_cast<std::streamoff>(used));
  return used > 0;
}

bool alldigits(const string& w) {
  if (w.empty()) return false;
  for (char c : w)
    if (!isdigitchar(c)) return false;
  return true;
}

bool wholecount(const string& w, uint64_t max, uint64_t& n) {
  if (!alldigits(w)) return false;
  n = 0;
  for (char c : w) {
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (d > max || n > (max - d) / 10) return false;  // n * 10 + d > max, without overflow
    n = n * 10 + d;
  }
  return true;
}

string lowercase(string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

string uppercase(string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

template <>
void Table<bool*>::get(bool* target, const string&, std::istream& line) const {
  string word = lowercase(readword(line));
  skipwhite(line);
  // Anything but a lone on or off, such as "off now" or "yes", sets the flag on with a warning.
  bool valid = atend(line) && (word == "on" || word == "off");
  *target = !(valid && word == "off");
  if (!valid) optwarning("Illegal value - assuming 'on'");
}

template <>
void Table<File*>::get(File* target, const string& keyword, std::istream& line) const {
  string name = readword(line);
  skipwhite(line);
  target->setname(name);
  optassert(!name.empty(), "No " + keyword + " given");
  // An output is only recorded here and checked later by the rules of runfiles.h. An input must
  // open now, and it is recorded under its upper-case keyword.
  if (dynamic_cast<Outfile*>(target))
    renameoutput(*target, keyword);
  else {
    optassert(target->fileok(), "Cannot open " + keyword + " " + name);
    renameinput(name, uppercase(keyword));
  }
}

template <>
void Table<Unsignedmember>::get(Unsignedmember target, const string& keyword,
                                std::istream& line) const {
  const string word = readword(line);
  skipwhite(line);
  // Read in part, "2.5" or "10k" would be taken as 2 or 10.
  optassert(word.empty() || alldigits(word), "Value " + word + " is not a whole number for " + keyword);
  uint64_t v = 0;
  if (!wholecount(word, UINT32_MAX, v)) {
    optwarning("Illegal value of " + keyword + " - set to 0");
    v = 0;
  } else if (v > target.max) {
    optwarning("Illegal value of " + keyword + " - set to " + target.max);
    v = target.max;
  }
  target.set(static_cast<uint32_t>(v));
}

template <>
void Table<Doublemember>::get(Doublemember target, const string& keyword, std::istream& line) const {
  double v;
  bool ok = readdouble(line, v);
  skipwhite(line);
  // Overflowing text such as "1e999" reads as infinity and is set to 0, like a negative or
  // unreadable value.
  if (!ok || !std::isfinite(v) || v < 0.0) {
    optwarning("Illegal value of " + keyword + " - set to 0");
    v = 0.0;
  } else if (v > target.max) {
    optwarning("Illegal value of " + keyword + " - set to " + target.max);
    v = target.max;
  }
  *target.value = v;
}
