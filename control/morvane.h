#ifndef MORVANE_CONTROL_MORVANE_H
#define MORVANE_CONTROL_MORVANE_H

#include <ctime>
#include <string>

// Index of the next command-line argument to scan; starts at 1.
extern int morvane_optind;

// Whole-argument option scanner: returns the option character whose "-c"
// equals the argument, '?' for any other argument beginning with '-', and -1
// (without advancing) at the end or at the first non-option argument.
int morvane_getopt(int argc, char* const argv[], const char* optstring);

// Version and usage lines on standard error, then exit status 1.
[[noreturn]] void usage();

// Elapsed seconds as hours:minutes:seconds; hours keep counting past 24.
std::string elapsedtext(long seconds);

// Opens /dev/null on each of the descriptors 0-2 that is closed, so that no
// file opened later takes one of them: one on 2 would receive the messages.
void holdstandarddescriptors();

// The whole program: command line, log, options, run; ends the process.
int morvanemain(int argc, char* argv[]);

#endif
