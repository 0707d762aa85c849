#include "pedigree/fmtout.h"

#include <cstdio>
#include <vector>

std::string Floattostring(double x, unsigned long d) {
  char fmt[32];
  std::snprintf(fmt, sizeof fmt, "%%.%lulf", d);
  char local[120];
  int n = std::snprintf(local, sizeof local, fmt, x);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof local) return std::string(local, n);
  // Distances read from input can be huge; size the text to fit.
  std::vector<char> big(static_cast<size_t>(n) + 1);
  std::snprintf(big.data(), big.size(), fmt, x);
  return std::string(big.data(), n);
}
