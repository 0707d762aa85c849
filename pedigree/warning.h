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
// While one lives, warning() writes nothing: work done twice (the count of
// scores before the memory plan, then the families) warns the second time.
class Heldwarnings {
 public:
  Heldwarnings();
  ~Heldwarnings();
  Heldwarnings(const Heldwarnings&) = delete;
  Heldwarnings& operator=(const Heldwarnings&) = delete;
};
// For a warning given once per run: it is marked as given only when written.
bool warningsheld();
void optwarning(const string& s);
// Stops with "ERROR s on line N in options file" when c is false.
void optassert(bool c, const string& s);
[[noreturn]] void fatal(const string& s);
// "ERROR internal error!!" and status 1: a broken invariant.
[[noreturn]] void internalerror();
// Ends the process with this status, through endhook when one is set.
[[noreturn]] void endrun(int status);
// Null in the program. A fuzzing driver sets a function that leaves the
// input being tried (it must not return), so one process tries many.
extern void (*endhook)(int status);
// Where messages go besides the log: 2, standard error. A fuzzing driver
// sets -1, which drops them.
extern int errfd;
// Name of the log for the warning given when it cannot be written.
extern string logname;
// Until its name has been checked against the run's files the log's lines
// are held in memory: a log named like one of them must not cut or append
// to it. openheldlog() then opens it, cut with truncate, and writes them;
// without a hold it does nothing.
// An end before that (an error, a signal) writes them to the log only where
// nothing is lost: no file yet, an empty one, a log of this program, a
// pipe or a device. Else the log stays as it was, and one line on standard
// error says so and why. The open at such an end never waits, and a
// signal's writes wait about a second at the most. Once open, the log is
// written through that one descriptor.
void holdlog(const string& name, bool truncate);
void openheldlog();
// Whether the log may take the held lines at such an end, as far as the
// run's files are known: not when it is one of them. Read by a signal
// handler.
void allowheldlog(bool allowed);
bool heldlogallowed();
void setoptlinenum(int n);
// The options line being read.
int optlinenum();

// The stamp "<%a-%G-%b-%d-%X> " for the given time, in UTC.
string timestamp(std::time_t t);
// The same stamp written into out (room for 28 characters with the ending
// 0) with arithmetic alone, for a signal handler; returns its length.
size_t formatstamp(std::time_t t, char* out);

// Descriptor of the log, which the log stream writes through, for
// the one line a signal handler writes; -1 without a log.
extern int logfd;
// Writes "ERROR Run stopped by signal <name>" to standard error and, stamped,
// to logfd, with async-signal-safe calls only; a reader that does not read
// holds it about a second per destination.
void signalline(int sig);

// Number formatting for messages: "%d", "%ld" (as signed long) and "%g".
string operator+(const string& s, int n);
string operator+(const string& s, unsigned long n);
string operator+(const string& s, unsigned int n);
string operator+(const string& s, long n);
string operator+(const string& s, double x);

#endif
