#ifndef MORVANE_TESTS_FUZZ_FUZZ_H
#define MORVANE_TESTS_FUZZ_FUZZ_H

// Fuzz targets: one per reader, tests/fuzz/<reader>_fuzz.cpp, each defining
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
// that feeds the reader's stream parser (the half that needs no file) inside
// fuzzrun([&] { ... }); and a few real inputs as its seed corpus in
// tests/fuzz/corpus/<reader>/. Built with -DMORVANE_FUZZ=ON (clang only);
// each target is a CTest test labelled "fuzz".
//
// The readers end the run through the message functions on bad input.
// fuzzrun makes that end return here instead (endhook throws, and the
// stack unwinds to fuzzrun), so one process tries many inputs; messages are
// swallowed meanwhile. Anything else (a crash, a sanitizer report, a hang)
// is a finding.

#include <cstddef>
#include <cstdint>
#include <string>

#include "pedigree/warning.h"

struct Fuzzend {
  int status;
};

[[noreturn]] inline void fuzzend(int status) { throw Fuzzend{status}; }

// Runs body; returns the exit status it ended with through the message
// functions, or -1 when it returned normally.
template <class Body>
int fuzzrun(Body&& body) {
  errfd = -1;
  std::ostream* savedlog = logfile;
  logfile = nullptr;
  endhook = fuzzend;
  int status = -1;
  try {
    body();
  } catch (const Fuzzend& e) {
    status = e.status;
  }
  endhook = nullptr;
  logfile = savedlog;
  errfd = 2;
  return status;
}

// The input as text.
inline std::string fuzztext(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

#endif
