#include "pedigree/warning.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <streambuf>

#include "pedigree/files.h"

std::ostream* logfile = nullptr;
string logname;
void (*endhook)(int status) = nullptr;
char buf[30];
int optionslinenumber = 0;
int logfd = -1;
int errfd = 2;

namespace {

// The log's lines until it is opened; changed only under a Cleanupguard,
// since a signal handler may write them out.
string* heldlines = nullptr;
bool heldtruncate = false;
volatile std::sig_atomic_t heldallowed = 1;
// A full disk: one warning, then standard error alone.
bool logfailed = false;
bool writeerr(const string& text);

void checklogwritten() {
  if (logfailed || !logfile || *logfile) return;
  logfailed = true;
  writeerr("WARNING Cannot write log file " + logname + " - messages go to standard error only\n");
}

}  // namespace

void holdlog(const string& name, bool truncate) {
  logname = name;
  heldtruncate = truncate;
  heldlines = new string;
  heldallowed = 1;
}

void allowheldlog(bool allowed) { heldallowed = allowed; }

bool heldlogallowed() { return heldallowed != 0; }

namespace {

bool writeall(int fd, const char* at, size_t left) {
  while (left > 0) {
    const ssize_t n = write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Whether a text starts as every log of this program does: a stamp, then
// the banner's first word.
bool startsaslog(const char* text, size_t n) {
  static const char shape[] = "<Aaa-9999-Aaa-99-99:99:99> Morvane ";
  if (n < sizeof shape - 1) return false;
  for (size_t i = 0; i + 1 < sizeof shape; i++) {
    const char want = shape[i], c = text[i];
    const bool ok = want == 'A' || want == 'a' ? letter(c) : want == '9' ? digit(c) : c == want;
    if (!ok) return false;
  }
  return true;
}

// Whether the file at path starts as a log of this program.
bool beginsaslog(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[64];
  size_t n = 0;
  while (n < sizeof head) {
    const ssize_t k = read(fd, head + n, sizeof head - n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    n += static_cast<size_t>(k);
  }
  ::close(fd);
  return startsaslog(head, n);
}

// Before the run's files are checked, the held lines may go to the log
// only where that loses nothing: no file yet, an empty one, a log of this
// program, or a pipe or device. Otherwise why says what the log is, and
// only then. Async-signal-safe.
bool heldlogsafe(const char*& why) {
  why = nullptr;
  if (!heldallowed) {
    why = "it is a file of this run";
    return false;
  }
  struct stat st;
  // Not there, or not reachable: opening it creates it or fails.
  if (stat(logname.c_str(), &st) != 0) return true;
  if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISDIR(st.st_mode)) return true;
  if (S_ISREG(st.st_mode) && (st.st_size == 0 || beginsaslog(logname.c_str()))) return true;
  why = "it is not a log of this program";
  return false;
}

// Milliseconds from now until the time, none when past it.
int msuntil(const timespec& until) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long ms = (until.tv_sec - now.tv_sec) * 1000 + (until.tv_nsec - now.tv_nsec) / 1000000;
  return ms > 0 ? static_cast<int>(ms) : 0;
}

timespec secondfromnow() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += 1;
  return t;
}

// Writes what a reader takes until the time: a run being stopped never
// waits long for a reader that does not read. Each write is one a pipe
// with room takes without waiting, so a descriptor that blocks (standard
// error, whose flags are shared with other processes) blocks no longer.
// Async-signal-safe.
bool writewithin(int fd, const char* at, size_t left, const timespec& until) {
  while (left > 0) {
    pollfd p = {fd, POLLOUT, 0};
    const int ready = poll(&p, 1, msuntil(until));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = write(fd, at, left < PIPE_BUF ? left : PIPE_BUF);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    at += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// "WARNING Log file <name> left as it was: <why> - ..." to standard error;
// async-signal-safe, and within the time when one is given.
void leftasitwas(const char* why, const timespec* until = nullptr) {
  if (errfd < 0) return;
  const char* parts[] = {"WARNING Log file ", logname.c_str(), " left as it was: ", why,
                         " - messages go to standard error only\n"};
  for (const char* part : parts) {
    size_t n = 0;
    while (part[n]) n++;
    if (!(until ? writewithin(errfd, part, n, *until) : writeall(errfd, part, n))) return;
  }
}

// Opens the log to take the held lines, cut or appended to. A pipe
// without a reader makes a blocking open wait for one; a non-blocking one
// fails at once.
int openlogfile(bool nonblocking) {
  // New log files get 0664 (before the umask).
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC | (heldtruncate ? O_TRUNC : 0);
  int fd;
  do fd = ::open(logname.c_str(), flags | (nonblocking ? O_NONBLOCK : 0), 0664);
  while (fd < 0 && errno == EINTR && !nonblocking);
  return fd;
}

// The log's lines, written through the one descriptor the log was opened
// with: opened again by name, a pipe whose reader has gone would wait for
// another, and the name may meanwhile point elsewhere.
class Logbuf : public std::streambuf {
 public:
  explicit Logbuf(int fd) : fd(fd) { setp(room, room + sizeof room); }

 protected:
  int overflow(int c) override {
    if (sync() != 0) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override {
    const bool ok = writeall(fd, pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(room, room + sizeof room);
    return ok ? 0 : -1;
  }

 private:
  int fd;
  char room[4096];
};

void openheld(bool nonblocking) {
  if (!heldlines) return;
  // Outside any guard: the open may wait (a pipe's reader), and a signal
  // meanwhile must still end the run.
  int fd = openlogfile(nonblocking);
  if (fd >= 0 && nonblocking) {
    // Written as the run writes: a pipe whose reader is only slow gets
    // every line.
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
      ::close(fd);
      fd = -1;
    }
  }
  bool written = false;
  if (fd >= 0) {
    // Seen by a signal handler: from here it writes only its own line.
    logfd = fd;
    written = writeall(fd, heldlines->data(), heldlines->size());
  }
  {
    Cleanupguard guard;
    delete heldlines;
    heldlines = nullptr;
  }
  if (fd < 0) {
    warning("Cannot open log file " + logname + " - messages go to standard error only");
    return;
  }
  logfile = new std::ostream(new Logbuf(fd));
  if (!written) logfile->setstate(std::ios_base::badbit);
  checklogwritten();
}

}  // namespace

void openheldlog() { openheld(false); }

string timestamp(std::time_t t) {
  std::tm tmv;
  gmtime_r(&t, &tmv);
  char b[30];
  size_t n = strftime(b, sizeof b, "<%a-%G-%b-%d-%X> ", &tmv);
  return string(b, n);
}

namespace {

void putnumber(char*& at, long n, int width) {
  char digits[20];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (k < width) digits[k++] = '0';
  while (k > 0) *at++ = digits[--k];
}

void puttext(char*& at, const char* s) {
  while (*s) *at++ = *s++;
}

// Year, month (1-12) and day of a day count from 1970-01-01 (proleptic
// Gregorian calendar, in eras of 400 years).
void civil(long days, long& y, int& m, int& d) {
  days += 719468;
  const long era = (days >= 0 ? days : days - 146096) / 146097;
  const long doe = days - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

}  // namespace

size_t formatstamp(std::time_t t, char* out) {
  static const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const long secs = static_cast<long>(t);
  long days = secs / 86400, rest = secs % 86400;
  if (rest < 0) {
    rest += 86400;
    days--;
  }
  const int weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  long year, isoyear;
  int month, day, m2, d2;
  civil(days, year, month, day);
  // The ISO week-based year is the year of the Thursday of the date's week.
  civil(days + 3 - (weekday + 6) % 7, isoyear, m2, d2);
  char* at = out;
  *at++ = '<';
  puttext(at, weekdays[weekday]);
  *at++ = '-';
  putnumber(at, isoyear, 4);
  *at++ = '-';
  puttext(at, months[month - 1]);
  *at++ = '-';
  putnumber(at, day, 2);
  *at++ = '-';
  putnumber(at, rest / 3600, 2);
  *at++ = ':';
  putnumber(at, rest / 60 % 60, 2);
  *at++ = ':';
  putnumber(at, rest % 60, 2);
  *at++ = '>';
  *at++ = ' ';
  *at = 0;
  return static_cast<size_t>(at - out);
}

void signalline(int sig) {
  const char* name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "";
  char line[100];
  char* at = line;
  puttext(at, "ERROR Run stopped by signal ");
  if (*name)
    puttext(at, name);
  else
    putnumber(at, sig, 1);
  *at++ = '\n';
  const size_t n = static_cast<size_t>(at - line);
  // Stopped before the log was opened: its lines go to it as at an error,
  // if that loses nothing. Nothing here waits long: the open not at all (a
  // pipe without a reader gets nothing), the log's writes and then standard
  // error's about a second each, whatever their readers do.
  const char* why = nullptr;
  timespec until = secondfromnow();
  if (heldlines && logfd < 0 && heldlogsafe(why)) {
    const int fd = openlogfile(true);
    if (fd >= 0) {
      logfd = fd;
      if (!writewithin(fd, heldlines->data(), heldlines->size(), until)) logfd = -1;
    }
  } else if (logfd >= 0) {
    // The run, whose writes this may interrupt, goes no further.
    const int flags = fcntl(logfd, F_GETFL);
    if (flags != -1) fcntl(logfd, F_SETFL, flags | O_NONBLOCK);
  }
  if (logfd >= 0) {
    char stamped[140];
    size_t k = formatstamp(std::time(nullptr), stamped);
    for (size_t i = 0; i < n; i++) stamped[k++] = line[i];
    writewithin(logfd, stamped, k, until);
  }
  until = secondfromnow();
  if (errfd >= 0 && writewithin(errfd, line, n, until) && why) leftasitwas(why, &until);
}

namespace {

// Unbuffered: a write that fails is not kept to be tried again at the next
// message, into whatever file then holds the descriptor.
bool writeerr(const string& text) {
  if (errfd < 0) return true;
  return writeall(errfd, text.data(), text.size());
}

}  // namespace

namespace {

// One stamped line to the log, or to the lines held for it.
void logline(const string& stamp, const string& s) {
  if (heldlines) {
    Cleanupguard guard;
    *heldlines += stamp;
    *heldlines += s;
    *heldlines += '\n';
  } else if (logfile && !logfailed) {
    *logfile << stamp << s << '\n';
    logfile->flush();
    checklogwritten();
  }
}

}  // namespace

void message(const string& s) {
  string stamp = timestamp(std::time(nullptr));
  stamp.copy(buf, sizeof buf - 1);
  buf[stamp.size() < sizeof buf ? stamp.size() : sizeof buf - 1] = '\0';
  logline(stamp, s);
  const bool written = writeerr(s + '\n');
  // Standard error closed (a pipe whose reader is gone): said once, in the log.
  static bool errfailed = false;
  if (!written && !errfailed) {
    errfailed = true;
    logline(stamp, "WARNING Cannot write standard error - messages go to the log file only");
  }
}

namespace {

int heldwarnings = 0;

}  // namespace

Heldwarnings::Heldwarnings() { heldwarnings++; }

Heldwarnings::~Heldwarnings() { heldwarnings--; }

bool warningsheld() { return heldwarnings > 0; }

void warning(const string& s) {
  if (!warningsheld()) message("WARNING " + s);
}

void optwarning(const string& s) {
  warning(s + " on line " + optionslinenumber + " in options file");
}

void optassert(bool c, const string& s) {
  if (c) return;
  message("ERROR " + s + " on line " + optionslinenumber + " in options file");
  endrun(1);
}

void fatal(const string& s) {
  message("ERROR " + s);
  endrun(1);
}

void endrun(int status) {
  const char* why = nullptr;
  // The open never waits: a pipe without a reader gets nothing.
  if (heldlines && heldlogsafe(why))
    openheld(true);
  else if (heldlines)
    leftasitwas(why);
  if (endhook) endhook(status);
  std::exit(status);
}

void internalerror() { fatal("internal error!!"); }

void setoptlinenum(int n) { optionslinenumber = n; }
int optlinenum() { return optionslinenumber; }

string operator+(const string& s, int n) { return s + std::to_string(n); }

string operator+(const string& s, unsigned long n) {
  return s + std::to_string(static_cast<long>(n));
}

string operator+(const string& s, unsigned int n) { return s + std::to_string(n); }

string operator+(const string& s, long n) { return s + std::to_string(n); }

string operator+(const string& s, double x) {
  char b[32];  // "%g" never needs more than about 13 characters
  std::snprintf(b, sizeof b, "%g", x);
  return s + b;
}
