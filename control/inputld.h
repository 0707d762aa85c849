#ifndef MORVANE_CONTROL_INPUTLD_H
#define MORVANE_CONTROL_INPUTLD_H

// Line helpers of the LINKAGE-style readers. The readers themselves are
// members of Control (control.h): inputld, getdat, getpre, markerused.

#include <cstdlib>
#include <istream>
#include <sstream>
#include <string>
#include <type_traits>

#include "pedigree/warning.h"

using std::string;

// Reads the next line of file, whole whatever its length, into line (reset
// to read from its start) and counts it in linecount. A read after an
// earlier one reached the end of the file stops the run with
// "Datafile input <n>: Unable to read line".
void getnextline(std::istream& file, unsigned long& linecount, std::istringstream& line);

// Reads the next number of a line and skips the white space behind it.
// Stops the run with "ERROR " + text when no number could be read: the
// stream failed, or it ran out of text with value still at its start
// value -1 (so a -1 standing last on a line counts as unreadable). text is
// the message or a function that makes it: a reader calling this for every
// allele of a large file makes no message it does not need.
template <class T, class Text>
void readnumeric(T& value, std::istream& line, const Text& text) {
  value = static_cast<T>(-1);
  line >> value;
  if (!line.fail() && !line.eof()) line >> std::ws;
  if (line.fail() || (line.eof() && value == static_cast<T>(-1))) {
    if constexpr (std::is_invocable_v<const Text&>)
      fatal(text());
    else
      fatal(text);
  }
}

#endif
