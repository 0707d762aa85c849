#ifndef MORVANE_PEDIGREE_WARNING_H
#define MORVANE_PEDIGREE_WARNING_H

// The one reporting channel: every message goes to standard error and,
// when a log is open, time-stamped (UTC) to the log. Errors end the
// process with status 1; nothing throws.

#include <ctime>
#include <ostream>
#include <string>

using std::string;

// Log stream or null; opened by the program entry, never owned here.
extern std::ostream* logfile;
// Stamp of the most recent message.
extern char buf[30];
// Options-file line currently being read (0 before the first).
extern int optionslinenumber;

void message(const string& s);
void warning(const string& s);
void optwarning(const string& s);
// Stops with "ERROR s on line N in options file" when c is false.
void optassert(bool c, const string& s);
[[noreturn]] void fatal(const string& s);
// "ERROR internal error!!" and status 1: a broken invariant.
[[noreturn]] void internalerror();
void setoptlinenum(int n);
// The options line being read.
int optlinenum();

// The stamp "<%a-%G-%b-%d-%X> " for the given time, in UTC.
string timestamp(std::time_t t);

// Number formatting for messages: "%d", "%ld" (as signed long) and "%g".
string operator+(const string& s, int n);
string operator+(const string& s, unsigned long n);
string operator+(const string& s, unsigned int n);
string operator+(const string& s, long n);
string operator+(const string& s, double x);

#endif
