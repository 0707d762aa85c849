/*
 * Writes crossover-rate tables from a Recombdist. output() has it count crossovers first; the base
 * output then calls lines() once per table. lines() writes one line per reported marker interval
 * through totline() or famline(), then a total line. columns() writes an interval's cells and adds
 * its distance and crossovers to running sums, so lines() resets those sums before each table and
 * the total line shows that table's own sums.
 */
#include "analyses/recombmodel.h"

#include <cmath>
#include <iomanip>

#include "distributions/recombdist.h"
#include "options/options.h"
#include "pedigree/warning.h"

namespace {

// Fixed notation in width w with p decimals, minus zero printed as zero.
struct Fixed {
  // Printed value.
  double v;
  // Field width.
  int w;
  // Decimal places.
  unsigned p;
};

std::ostream& operator<<(std::ostream& os, const Fixed& f) {
  return os << std::fixed << std::setprecision(static_cast<int>(f.p)) << std::setw(f.w) << zerorule(f.v, f.p);
}

// Crossovers per 100 meioses, 0 with no meioses: 3 crossovers in 150 meioses give 2.
double rate(double x, unsigned long meioses) { return meioses == 0 ? 0 : 100 * x / static_cast<double>(meioses); }

}  // namespace

Recombmodel::Recombmodel(const string& file, const string& famfile) : Model("spt") {
  setfiles(file, famfile, "xover.dat", "crossoverrate output");
  distribution = recomb = Recombdist::getrecombdist();
}

void Recombmodel::output() {
  recomb->calcxovers();
  Output::output();
}

void Recombmodel::print() const { message("CROSSOVERRATE " + totfile.name + " " + famfile.name); }

void Recombmodel::totheader(std::ostream& os) {
  os << (options->sexspecific ? "   mdist mxoverrate mnmei   fdist fxoverrate fnmei " : " distance xoverrate  nxover   nmei ");
}

void Recombmodel::famheader(std::ostream& os) {
  os << (options->sexspecific ? "   mdist mxoverrate mnmei   fdist fxoverrate fnmei " : " distance xoverrate nxover  nmei ");
}

double Recombmodel::distance(unsigned long i, int m) const {
  // From the interval's recombination fraction on map m and the gap between its marker positions,
  // in cM.
  return 100 * Recombdist::morgans(map->theta[m][i], map->markerpos[m][i + 1] - map->markerpos[m][i]);
}

void Recombmodel::lines(std::ostream& os, unsigned long famindex, bool fam) {
  if (pt != "mpt" && pt != "spt" && pt != "dpt") internalerror();
  sumdist = sumdistf = sumxover = sumxoverf = 0;
  malebits = recomb->bitsum_male();
  femalebits = recomb->bitsum_female();
  // X-linked data count female meioses only; otherwise both sexes add up.
  totalbits = options->sexlinked ? femalebits : femalebits + malebits;
  const unsigned long nmarkers = map->nmarkers;
  os << std::right;
  for (unsigned long i = 0; i + 1 < nmarkers; i++) {
    // The interval's own left marker decides whether it is reported.
    if (!map->markerstep[i]) continue;
    if (fam) printfamid(os, getfamid(famindex));
    // Each interval line starts with its left marker's position.
    os << Fixed{position(i), 7, 3};
    if (fam)
      famline(os, famindex, i);
    else
      totline(os, i);
    os << markername(i) << '\n';
  }
  if (fam) printfamid(os, getfamid(famindex));
  os << "Total: ";
  unsigned long b, bm, bf;
  if (fam) {
    // X-linked crossovers are counted in female meioses only.
    b = options->sexlinked ? recomb->nbits_female(famindex) : recomb->nbits(famindex);
    bm = recomb->nbits_male(famindex);
    bf = recomb->nbits_female(famindex);
  } else {
    b = totalbits;
    bm = malebits;
    bf = femalebits;
  }
  const unsigned p = static_cast<unsigned>(options->xoverrateprecision);
  if (!options->sexspecific) {
    os << ' ' << Fixed{sumdist, 8, 3} << ' ' << Fixed{rate(sumxover, b), 8, 3} << ' ' << Fixed{sumxover, 8, 2}
       << std::setw(7) << b;
  } else {
    os << ' ' << Fixed{sumdist, 8, 3} << ' ' << Fixed{rate(sumxover, bm), static_cast<int>(p) + 5, p}
       << std::setw(7) << bm << ' ' << Fixed{sumdistf, 8, 3} << ' '
       << Fixed{rate(sumxoverf, bf), static_cast<int>(p) + 5, p} << std::setw(7) << bf;
  }
  // The total line ends with the last marker's name, or an empty name if there are no markers.
  os << "  " << (nmarkers ? map->markername[nmarkers - 1] : string()) << '\n';
}

void Recombmodel::columns(std::ostream& os, unsigned long i, double x, double xf, unsigned long b,
                          unsigned long bm, unsigned long bf) {
  const unsigned p = static_cast<unsigned>(options->xoverrateprecision);
  const int w = static_cast<int>(p) + 5;
  if (!options->sexspecific) {
    const double d = distance(i, 0);
    sumxover += x;
    sumdist += d;
    os << ' ' << Fixed{d, 8, 3} << ' ' << Fixed{rate(x, b), w, p} << ' ' << Fixed{x, 8, 2} << std::setw(7) << b
       << "  ";
  } else {
    // Male crossovers come in x, female in xf; each sex's distance and sums are kept apart.
    const double dm = distance(i, 1), df = distance(i, 2);
    sumxover += x;
    sumxoverf += xf;
    sumdist += dm;
    sumdistf += df;
    os << ' ' << Fixed{dm, 8, 3} << ' ' << Fixed{rate(x, bm), w, p} << std::setw(7) << bm << ' '
       << Fixed{df, 8, 3} << ' ' << Fixed{rate(xf, bf), w, p} << std::setw(7) << bf << "  ";
  }
}

void Recombmodel::totline(std::ostream& os, unsigned long i) {
  columns(os, i, recomb->xoversum(i), options->sexspecific ? recomb->xoversum_female(i) : 0, totalbits,
          malebits, femalebits);
}

void Recombmodel::famline(std::ostream& os, unsigned long f, unsigned long i) {
  // X-linked family data count only the family's female meioses.
  const unsigned long b = options->sexlinked ? recomb->nbits_female(f) : recomb->nbits(f);
  columns(os, i, recomb->xover(f, i), options->sexspecific ? recomb->xover_female(f, i) : 0, b,
          recomb->nbits_male(f), recomb->nbits_female(f));
}
