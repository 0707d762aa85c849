#include "pedigree/warning.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

std::ostream* logfile = nullptr;
char buf[30];
int optionslinenumber = 0;

string timestamp(std::time_t t) {
  std::tm tmv;
  gmtime_r(&t, &tmv);
  char b[30];
  size_t n = strftime(b, sizeof b, "<%a-%G-%b-%d-%X> ", &tmv);
  return string(b, n);
}

void message(const string& s) {
  string stamp = timestamp(std::time(nullptr));
  stamp.copy(buf, sizeof buf - 1);
  buf[stamp.size() < sizeof buf ? stamp.size() : sizeof buf - 1] = '\0';
  if (logfile) {
    *logfile << stamp << s << '\n';
    logfile->flush();
  }
  std::cerr << s << '\n';
  std::cerr.flush();
}

void warning(const string& s) { message("WARNING " + s); }

void optwarning(const string& s) {
  warning(s + " on line " + optionslinenumber + " in options file");
}

void optassert(bool c, const string& s) {
  if (c) return;
  message("ERROR " + s + " on line " + optionslinenumber + " in options file");
  std::exit(1);
}

void fatal(const string& s) {
  message("ERROR " + s);
  std::exit(1);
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
