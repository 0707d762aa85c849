#ifndef MORVANE_PEDIGREE_FMTOUT_H
#define MORVANE_PEDIGREE_FMTOUT_H

#include <string>

// x in fixed notation with exactly d decimals ("%.<d>lf"); a negative value
// that rounds to zero keeps its minus sign. Any magnitude fits.
std::string Floattostring(double x, unsigned long d);

#endif
