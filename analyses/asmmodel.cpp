/*
 * Runs the shared part of the allele-sharing analyses. output() takes one chromosome through
 * initialize, assignweights, the subclass's run and compute_fam_info, the tables, the optional
 * family information file and cleanup, so every per-point and per-family table exists only for
 * that call. initialize sizes the tables by npos, nfam and the null rows, and with ENTROPY maps
 * each family to its place in the information-content family list. assignweights and
 * compute_final_stats turn raw weights and the families' contributions into npl and zlr. The
 * header and line writers lay out columns that must match the flags of the run.
 */
#include "analyses/asmmodel.h"

#include <cmath>
#include <iomanip>
#include <unordered_map>

#include "analyses/modelweight.h"
#include "distributions/distribution.h"
#include "distributions/entropy.h"
#include "options/options.h"
#include "pedigree/warning.h"

const double MORVANELOG10 = std::log(10.0);

void spacetodot(string& s) {
  for (char& c : s)
    if (c == ' ') c = '.';
}

namespace {

// One fixed-point column: a blank, then v right-justified with the zero rule.
void fixedcol(std::ostream& os, double v, int width, unsigned decimals) {
  os << ' ' << std::setw(width) << std::fixed << std::setprecision(decimals) << zerorule(v, decimals);
}

// A p-value column: fixed with 6 decimals above 0.001 or at 0, else
// scientific with 2.
void pvaluecol(std::ostream& os, double v) {
  os << ' ';
  // Example: 0.25 prints as 0.250000 and 0.0005 as 5.00e-04. An exact 0 stays fixed so it is not
  // shown as 0.00e+00.
  if (std::fabs(v) > 0.001 || v == 0)
    os << std::setw(9) << std::fixed << std::setprecision(6) << zerorule(v, 6);
  else
    os << std::setw(9) << std::scientific << std::setprecision(2) << v;
  // Leaves the stream in fixed notation after a scientific column.
  os << std::fixed;
}

// sqrt(2 ln10 |l|), carrying the sign of l.
double signedzlr(double l) {
  // This is the Zlr of a signed LOD. Example: l = 1 gives sqrt(2 x 2.3026) ≈ 2.146, and l = -1
  // gives -2.146.
  double z = std::sqrt(2 * MORVANELOG10 * std::fabs(l));
  return l < 0 ? -z : z;
}

}  // namespace

ASMmodel::ASMmodel(const string& p, const string& t) : Model(p), type(t) {}

ASMmodel::~ASMmodel() { delete weights; }

void ASMmodel::setweights(Modelweight* w) {
  // Deletes any earlier object so that a second call does not leak it; deleting the initial
  // nullptr does nothing.
  delete weights;
  weights = w;
}

void ASMmodel::setupfiles(const string& name, const string& famname) {
  // The table name is built from both descriptions, so both must be set by now.
  if (!weights || !distribution) internalerror();
  string score = distribution->describe();
  spacetodot(score);
  Model::setfiles(name, famname, type + score + "." + weights->describe() + "." + pt,
                   "allele sharing model output");
  infofile.setname(prefixname(totfile.name, "i"));
  recordoutputname(infofile.name, "family information file", Written::faminfo);
  // Only the exponential model can write exact p-values.
  if (type == "exp") recordoutputname(prefixname(totfile.name, "p"), "exact p-value file", Written::exactpfile);
}

void ASMmodel::print() const {
  string s = "MODEL " + pt + " " + type + " " + distribution->describe() + " " + weights->describe() + " " +
             totfile.name;
  if (famtablewanted()) s += " " + famfile.name;
  if (options->faminfo) s += " " + infofile.name;
  message(s);
}

void ASMmodel::output() {
  // Tables of every family at every point only for a family table: a scan
  // of many small families need not hold them.
  familytables = famtablewanted() || !familytablesoptional();
  // The order matters. initialize sizes famweight and reads familytables, assignweights fills
  // famweight before run uses it, and compute_fam_info reads run's results. Resetting familytables
  // afterwards gives other callers the full tables.
  initialize();
  assignweights();
  run();
  compute_fam_info();
  Output::output();
  if (options->faminfo) printfaminfo();
  cleanup();
  familytables = true;
}

// row() relies on nullmean having exactly this many rows.
unsigned long ASMmodel::nnullrows() const { return Distribution::nullconstant ? 1 : npos(); }

double ASMmodel::memoryneed(const Chromosomesize& size) const {
  const double n = pt == "mpt" ? size.npos : size.nmarkers;
  const double nf = static_cast<double>(distribution ? distribution->countfamilies(size) : size.nfamilies);
  const double rows = Distribution::nullconstant ? 1 : n;
  // Seven tables per position (two only with exact p-values), three per
  // family and position (when output() makes them), three per null row and
  // family.
  const double perfamily = famtablewanted() || !familytablesoptional() ? 3 : 0;
  return 7 * heapbytes(n, sizeof(double)) + nf * perfamily * heapbytes(n, sizeof(double)) +
         rows * 3 * heapbytes(nf, sizeof(double)) + heapbytes(nf, sizeof(long));
}

void ASMmodel::initialize() {
  const unsigned long n = npos(), nf = nfam(), rows = nnullrows();
  dhat.assign(n, 0.0);
  zlr.assign(n, 0.0);
  npl.assign(n, 0.0);
  lod.assign(n, 0.0);
  info.assign(n, 0.0);
  // Without family tables famnpl is empty, so the subclass must supply familynpl without it.
  for (auto* m : {&famlod, &famnpl, &familyinfo}) {
    if (familytables)
      m->assign(nf, std::vector<double>(n, 0.0));
    else
      m->clear();
  }
  nullmean.assign(rows, std::vector<double>(nf, 0.0));
  nullsd.assign(rows, std::vector<double>(nf, 0.0));
  famweight.assign(rows, std::vector<double>(nf, 0.0));
  if (nplexactp) nplpvalue.assign(n, 0.0);
  if (lodexactp) lodpvalue.assign(n, 0.0);

  entropyindex.clear();
  if (options->entropy) {
    entropy = Entropy::getentropy(pt);
    // The information-content distribution takes other families than the
    // score distribution: find each family in its list.
    std::unordered_map<const Family*, long> where;
    // emplace keeps the first index if a family is listed twice.
    for (unsigned long k = 0; k < entropy->families.size(); k++) where.emplace(entropy->families[k], k);
    entropyindex.assign(nf, -1);
    for (unsigned long f = 0; f < nf; f++) {
      auto it = where.find(distribution->families[f]);
      if (it != where.end()) entropyindex[f] = it->second;
    }
  }
  // Weights are prepared last, for the score distribution's family list, not the entropy one.
  weights->initialize(distribution->families);
}

void ASMmodel::cleanup() {
  // Swapping with an empty vector releases the storage, which clear() would keep.
  for (auto* v : {&dhat, &zlr, &npl, &lod, &info, &nplpvalue, &lodpvalue}) std::vector<double>().swap(*v);
  for (auto* m : {&famlod, &famnpl, &familyinfo, &nullmean, &nullsd, &famweight})
    std::vector<std::vector<double>>().swap(*m);
  entropyindex.clear();
}

std::vector<double> ASMmodel::rawweights(unsigned long r) const {
  std::vector<string> ids(nfam());
  for (unsigned long j = 0; j < ids.size(); j++) ids[j] = getfamid(j);
  return weights->assignall(ids, nullsd[r]);
}

void ASMmodel::assignweights() {
  const unsigned long nf = nfam();
  for (unsigned long r = 0; r < famweight.size(); r++) {
    std::vector<double>& w = famweight[r];
    w = rawweights(r);
    double ss = 0;
    for (unsigned long j = 0; j < nf; j++) ss += w[j] * w[j];
    // Example: raw weights 1 and 3 give ss = 10 and s = sqrt(5) ≈ 2.236, hence 0.447 and 1.342,
    // whose mean square is 1.
    double s = std::sqrt(ss / nf);
    if (s != 0)
      for (unsigned long j = 0; j < nf; j++) w[j] /= s;
  }
}

void ASMmodel::compute_final_stats() {
  const unsigned long n = npos(), nf = nfam();
  for (unsigned long p = 0; p < n; p++) {
    const std::vector<double>& w = famweight[row(p)];
    double ss = 0, total = 0;
    for (unsigned long f = 0; f < nf; f++) {
      ss += w[f] * w[f];
      total += familynpl(f, p);
    }
    // With weights of mean square 1, sqrt(ss) is sqrt(nf); for instance, four families each
    // contributing 0.5 give an NPL of 2/2 = 1.
    npl[p] = ss > 0 ? total / std::sqrt(ss) : 0.0;
  }
  for (unsigned long p = 0; p < n; p++) {
    if (!reported(p)) continue;
    // The maximiser never returns less than its start value 0; the floor
    // keeps a rounding residue from giving a NaN.
    double z = std::sqrt(2 * MORVANELOG10 * std::max(lod[p], 0.0));
    // Zlr takes its sign from dhat, since the LOD itself is not negative.
    zlr[p] = dhat[p] < 0 ? -z : z;
  }
}

void ASMmodel::totheader(std::ostream& os) {
  os << "     LOD     dhat      NPL      Zlr  ";
  if (nplexactp) os << "nplexactp ";
  if (lodexactp) os << "lodexactp ";
  // The info column is shown only for the exponential and polynomial types, and totline must test
  // the same condition.
  if (type == "exp" || type.compare(0, 4, "poly") == 0) os << "   info ";
  if (options->entropy) os << "  entropy";
  os << "   ";
}

void ASMmodel::totline(std::ostream& os, unsigned long p) {
  fixedcol(os, lod[p], 9, 4);
  fixedcol(os, dhat[p], 8, 4);
  fixedcol(os, npl[p], 8, 4);
  fixedcol(os, zlr[p], 8, 4);
  if (nplexactp) pvaluecol(os, nplpvalue[p]);
  if (lodexactp) pvaluecol(os, lodpvalue[p]);
  if (type == "exp" || type.compare(0, 4, "poly") == 0) fixedcol(os, info[p], 8, 4);
  // An information-content distribution without families shows 0 rather than calling info.
  if (options->entropy) fixedcol(os, entropy->families.empty() ? 0.0 : entropy->info(p), 8, 4);
  os << "   ";
}

void ASMmodel::famheader(std::ostream& os) {
  os << "     LOD      NPL      Zlr    ";
  os << " info ";
  if (options->entropy) os << "  entropy";
  os << "   ";
}

void ASMmodel::famline(std::ostream& os, unsigned long f, unsigned long p) {
  // The family LOD is signed with the total's dhat, so families agree in sign with the total Zlr.
  double l = dhat[p] < 0 ? -famlod[f][p] : famlod[f][p];
  double w = famweight[row(p)][f];
  fixedcol(os, l, 9, 4);
  // famnpl holds weight x contribution, so dividing by the weight shows the unweighted value.
  fixedcol(os, w != 0 ? famnpl[f][p] / w : famnpl[f][p], 8, 4);
  fixedcol(os, signedzlr(l), 8, 4);
  fixedcol(os, familyinfo[f][p], 8, 4);
  if (options->entropy) {
    // A family the information-content distribution did not take shows 0.
    long k = entropyindex[f];
    // entropyindex is -1 for such a family, as set in initialize.
    fixedcol(os, k < 0 ? 0.0 : entropy->faminfo(k, p), 8, 4);
  }
  os << "   ";
}
