/*
 * Computes allele association z-scores: for every marker and allele, each family's weighted allele
 * count minus its null expectation is summed over families and divided by the square root of the
 * summed null variances. This is done once for each of three distributions (no correction, family,
 * linkage), all built on the same Calcassoc. output() fills the six result tables with getresults,
 * lets the base output write them, and then clears them, so the tables hold data only while
 * output() runs. Fisher's exact z and the rescaled corrected scores are worked out per row as it
 * is printed.
 */
#include "analyses/assocmodel.h"

#include <cmath>
#include <iomanip>
#include <limits>

#include "distributions/assocdist.h"
#include "engine/calc/calcassoc.h"
#include "options/options.h"
#include "pedigree/numeric/fishersexact.h"
#include "pedigree/warning.h"

namespace {

// Quiet NaN for undefined statistics; putz prints it as "NA".
const double NA = std::numeric_limits<double>::quiet_NaN();

// One blank and the value in width 8 with 4 decimals, or "NA".
void putz(std::ostream& os, double v) {
  // Each value takes nine characters: the blank plus width 8.
  os << ' ' << std::setw(8);
  // Adding 0 turns a minus zero (z_F of p = 1/2, say) into 0.
  if (std::isfinite(v))
    os << std::fixed << std::setprecision(4) << zerorule(v, 4) + 0.0;
  else
    os << "NA";
}

// z * z_F / z_raw, where all three are defined and z_raw is not 0.
double rescaled(double z, double zf, double zr) {
  // Example: z = 2, z_F = 1.5, z_raw = 3 gives 2 * 1.5 / 3 = 1.0; any undefined factor, z_raw = 0
  // or an overflowing quotient gives NA.
  if (!std::isfinite(z) || !std::isfinite(zf) || !std::isfinite(zr) || zr == 0.0) return NA;
  const double r = z * zf / zr;
  return std::isfinite(r) ? r : NA;
}

}  // namespace

Assocmodel::Assocmodel(const string& p, double waff, double wunaff, bool ownfreq, const string& name,
                       const string& famname)
    : Model(p) {
  namefiles(ownfreq, name, famname);
  // A non-zero weight on either side selects the fixed-weight calculator; only both weights 0
  // select fraction weights.
  if (waff != 0.0 || wunaff != 0.0)
    calc = new Calcassocsimple(ownfreq, waff, wunaff);
  else
    calc = new Calcassocfrac(ownfreq);
  takedistributions();
}

Assocmodel::Assocmodel(const string& p, const string& weightfile, bool ownfreq, const string& name,
                       const string& famname)
    : Model(p) {
  namefiles(ownfreq, name, famname);
  calc = new Calcassocfile(ownfreq, weightfile);
  takedistributions();
}

void Assocmodel::namefiles(bool ownfreq, const string& name, const string& famname) {
  // Default table name is "assoc.est." + pt when ownfreq is set, otherwise "assoc.dat." + pt.
  setfiles(name, famname, "assoc." + string(ownfreq ? "est." : "dat.") + pt, "association test output");
}

void Assocmodel::takedistributions() {
  // All three distributions share calc; their order matches zraw, zfam and zlnk in output().
  distribution = Assocdist::getassocdist(pt, Assocdist::none, calc);
  famdist = Assocdist::getassocdist(pt, Assocdist::family, calc);
  lnkdist = Assocdist::getassocdist(pt, Assocdist::linkage, calc);
}

void Assocmodel::print() const {
  string d = calc->describe();
  if (!d.empty()) d += " ";
  message("MODEL " + pt + " assoc " + d + " " + totfile.name + " " + famfile.name);
}

void Assocmodel::totheader(std::ostream& os) {
  os << " allele   z_raw      z_F    z_fam    z*_fam   z_lnk    z*_lnk aff_A aff_a cnt_A cnt_a  ";
}

void Assocmodel::famheader(std::ostream& os) { os << " allele   z_raw     z_fam    z_lnk  "; }

void Assocmodel::totline(std::ostream&, unsigned long) { internalerror(); }

void Assocmodel::famline(std::ostream&, unsigned long, unsigned long) { internalerror(); }

void Assocmodel::lines(std::ostream& os, unsigned long famindex, bool fam) {
  for (unsigned long m = 0; m < map->nmarkers; m++) {
    // Only markers with markerstep set are printed, except under "spt", where every marker gets
    // rows.
    if (pt != "spt" && !map->markerstep[m]) continue;
    for (unsigned long k = 0; k < map->nalleles[m]; k++) {
      if (fam) printfamid(os, getfamid(famindex));
      os << std::right << std::fixed << std::setprecision(3) << std::setw(7) << zerorule(map->markerpos[0][m], 3);
      // The allele label is the original allele code when no dat file is given, otherwise the
      // 1-based index k + 1.
      const long allele = options->datfile.empty() ? map->origalleles[m][k] : static_cast<long>(k + 1);
      os << std::setw(8) << allele;
      if (fam)
        famline(os, famindex, m, k);
      else
        totline(os, m, k);
      os << map->markername[m] << '\n';
    }
  }
}

double Assocmodel::zfisher(unsigned long m, unsigned long k) const {
  // The counts are passed as affected A, affected a, control A, control a, the same order as the
  // printed count columns.
  const double z = Fishersexact::test(calc->getaffA(m, k), calc->getaffa(m, k), calc->getcontA(m, k),
                                      calc->getconta(m, k));
  return std::isfinite(z) ? z : NA;
}

void Assocmodel::totline(std::ostream& os, unsigned long m, unsigned long k) {
  const double zf = zfisher(m, k);
  const double zr = zraw[m][k];
  putz(os, zr);
  putz(os, zf);
  putz(os, zfam[m][k]);
  putz(os, rescaled(zfam[m][k], zf, zr));
  putz(os, zlnk[m][k]);
  putz(os, rescaled(zlnk[m][k], zf, zr));
  for (unsigned long c : {calc->getaffA(m, k), calc->getaffa(m, k), calc->getcontA(m, k), calc->getconta(m, k)})
    os << std::setw(6) << c;
  os << "  ";
}

void Assocmodel::famline(std::ostream& os, unsigned long famindex, unsigned long m, unsigned long k) {
  putz(os, famzraw[famindex][m][k]);
  putz(os, famzfam[famindex][m][k]);
  putz(os, famzlnk[famindex][m][k]);
  os << "  ";
}

double Assocmodel::calcT(Family* family, unsigned long m, unsigned long k) {
  // Allele index k is compared with the genotype code k + 1 in a1 and a2.
  const int allele = static_cast<int>(k + 1);
  double T = 0.0;
  for (Person* p = family->first; p; p = p->next) {
    const double w = calc->assign(p, m);
    if (w == 0.0) continue;
    // A person adds w times their 0, 1 or 2 copies of the allele.
    T += w * ((p->a1[m] == allele) + (p->a2[m] == allele));
  }
  return T;
}

void Assocmodel::getresults(Assocdist* dist, std::vector<std::vector<double>>& total,
                            std::vector<std::vector<std::vector<double>>>& perfam) {
  const unsigned long M = map->nmarkers, nf = nfam();
  if (dist->nfam() != nf) internalerror();
  total.assign(M, std::vector<double>());
  std::vector<std::vector<double>> var(M);
  for (unsigned long m = 0; m < M; m++) {
    total[m].assign(map->nalleles[m], 0.0);
    var[m].assign(map->nalleles[m], 0.0);
  }
  // Every family's table starts as a copy of the all-zero totals, so a family left out at an
  // allele keeps 0 there.
  perfam.assign(nf, total);
  for (unsigned long i = 0; i < nf; i++) {
    Family* family = distribution->families[i];
    // getET(i) must describe the same family as distribution->families[i]; any other order is an
    // internal error.
    if (dist->families[i] != family) internalerror();
    const auto& ET = dist->getET(i);
    const auto& ET2 = dist->getET2(i);
    for (unsigned long m = 0; m < M; m++)
      for (unsigned long k = 0; k < map->nalleles[m]; k++) {
        // V is the null variance E[T^2] - E[T]^2.
        const double E = ET[m][k], V = ET2[m][k] - E * E;
        // Left out: no variance to speak of, also when E is 0 (an allele of
        // input frequency 0), so that no raw count passes for a z-score.
        if (V < std::fabs(E * 1e-10) || !(V > 0.0)) continue;
        const double d = calcT(family, m, k) - E;
        var[m][k] += V;
        perfam[i][m][k] = d;
        total[m][k] += d;
      }
  }
  for (unsigned long m = 0; m < M; m++)
    for (unsigned long k = 0; k < map->nalleles[m]; k++) {
      // Example: two families with V = 1 and 3 and deviations 1 and 1 give s = 2, a total of 2 / 2
      // = 1.0, and family terms of 0.5 each.
      if (var[m][k] > 0.0) {
        const double s = std::sqrt(var[m][k]);
        for (unsigned long i = 0; i < nf; i++) perfam[i][m][k] /= s;
        total[m][k] /= s;
      } else {
        // Every family was left out here, so the total is NA while the family terms stay 0.
        total[m][k] = NA;
      }
    }
}

void Assocmodel::output() {
  getresults(static_cast<Assocdist*>(distribution), zraw, famzraw);
  getresults(famdist, zfam, famzfam);
  getresults(lnkdist, zlnk, famzlnk);
  Output::output();
  // Clearing frees the tables after they are written; print calls outside output() find them
  // empty.
  zraw.clear();
  zfam.clear();
  zlnk.clear();
  famzraw.clear();
  famzfam.clear();
  famzlnk.clear();
}
