/*
 * Writes the pairwise IBD tables: a prior table to totfile and a posterior table to famfile, both
 * read from the IBDdist the constructor fetches. output opens each file, lets out print the header
 * and then, through lines, the rows of each family in turn, and commits one file before opening
 * the next. A pair whose prior p(IBD=1) + p(IBD=2) is 0 is skipped. Any other pair gets one prior
 * row, plus one posterior row per reported map row, with its three probabilities formatted by
 * ibdcolumn.
 */
#include "analyses/ibdpairmodel.h"

#include <cmath>
#include <cstdio>
#include <iomanip>

#include "distributions/ibddist.h"
#include "options/options.h"
#include "pedigree/warning.h"

string ibdcolumn(double v) {
  // -0.0 compares equal to 0.0, so this assignment replaces it with +0.0 before formatting.
  if (v == 0.0) v = 0.0;  // no minus zero
  char s[64];
  // Values in (0, 0.001] and every negative value take the scientific branch. For example 0.0005
  // prints as 5.0000e-04 and 0.25 as 0.25000000.
  if (v > 0.001 || v == 0.0)
    std::snprintf(s, sizeof s, " %11.8f", zerorule(v, 8));
  else
    std::snprintf(s, sizeof s, " %11.4e", v);
  return s;
}

double ibdzero(double p1, double p2) {
  const double p0 = 1.0 - p1 - p2;
  // Rounding in 1 - p1 - p2 can leave a residue of about 1e-17 where the true value is 0, for
  // example with p1 = 0.7 and p2 = 0.3; that residue prints as 0.
  return std::fabs(p0) < 1e-13 ? 0.0 : p0;
}

namespace {

void nameandcheck(Outfile& f, const string& name, const string& defaultname, const string& description) {
  f.setname(name, defaultname);
  optassert(!f.name.empty(), "No " + description + " given");
  checkoutputname(f, description);
}

// An id in a field of at least 8 characters, always followed by a blank.
void printid(std::ostream& os, const string& id) {
  // The width is never less than 7. An id of 2 characters gets 6 blanks, filling 8 columns; an id
  // of 10 characters gets a single blank.
  const size_t w = id.size() > 7 ? id.size() : 7;
  os << id << string(w + 1 - id.size(), ' ');
}

}  // namespace

IBDpairmodel::IBDpairmodel(const string& p, const string& pairtype, const string& priorfile,
                           const string& posteriorfile)
    : Filemodel(p) {
  // lines casts this distribution to IBDdist without a check.
  distribution = IBDdist::getibddist(p, pairtype);
  nameandcheck(totfile, priorfile, "prior." + p, "pairwise prior IBD probability file");
  nameandcheck(famfile, posteriorfile, "posterior." + p, "pairwise posterior probability IBD file");
}

IBDdist* IBDpairmodel::ibd() const { return static_cast<IBDdist*>(distribution); }

void IBDpairmodel::header(std::ostream& os, bool prior) {
  os << std::left << std::setw(options->famidwidth + 2) << "Family" << std::right;
  if (!prior) os << "location";
  os << "     pair            p(IBD=0)    p(IBD=1)    p(IBD=2)";
  if (!prior) os << " marker";
  os << '\n';
}

void IBDpairmodel::out(std::ostream& os, bool prior) {
  header(os, prior);
  // A family with no pairs prints nothing, so it leaves no trace in either table.
  for (unsigned long i = 0; i < nfam(); i++) lines(os, i, prior);
}

void IBDpairmodel::lines(std::ostream& os, unsigned long famindex, bool prior) {
  IBDdist* d = ibd();
  const unsigned long n = d->countpairs(famindex);
  if (n == 0) return;
  string *first, *second;
  double *prior1, *prior2;
  d->getpairs(famindex, first, second);
  d->getprioribd(famindex, prior1, prior2);
  // Posterior rows follow the map rows, which npos and position define only for these three point
  // types.
  if (!prior && pt != "mpt" && pt != "spt" && pt != "dpt") internalerror();
  const string& famid = getfamid(famindex);
  // The prior table has one row per pair; the posterior table has up to npos rows per pair,
  // filtered by reported.
  const unsigned long rows = prior ? 1 : npos();
  for (unsigned long i = 0; i < n; i++) {
    if (prior1[i] + prior2[i] == 0.0) continue;
    for (unsigned long j = 0; j < rows; j++) {
      double p1 = prior1[i], p2 = prior2[i];
      if (!prior) {
        if (!reported(j)) continue;
        double *post1, *post2;
        // The posterior arrays for row j are indexed by the same pair index i as first and second.
        d->getposterioribd(famindex, post1, post2, j);
        p1 = post1[i];
        p2 = post2[i];
      }
      printfamid(os, famid);
      if (!prior) os << ' ' << std::fixed << std::setprecision(3) << std::setw(6) << zerorule(position(j), 3);
      os << "  ";
      printid(os, first[i]);
      printid(os, second[i]);
      // p(IBD=0) comes first and is derived from the two printed columns, so the three columns sum
      // to 1 up to rounding.
      os << ibdcolumn(ibdzero(p1, p2)) << ibdcolumn(p1) << ibdcolumn(p2);
      if (!prior) os << "  " << markername(j);
      os << '\n';
    }
  }
}

void IBDpairmodel::output() {
  // Both names are set by the constructor, so an empty name here means the object was not built
  // through it.
  if (totfile.name.empty() || famfile.name.empty()) internalerror();
  if (!totfile.is_open()) totfile.open();
  out(totfile, true);
  // The prior file is committed before the posterior file is opened; a failed write stops the run
  // before the second table is written.
  closewritten(totfile, "pairwise prior IBD probability file");
  if (!famfile.is_open()) famfile.open();
  out(famfile, false);
  closewritten(famfile, "pairwise posterior probability IBD file");
}

void IBDpairmodel::print() const { message("PAIRWISEIBD " + pt + " " + totfile.name + " " + famfile.name); }
