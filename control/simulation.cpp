/*
 * Draws new marker genotypes for each family on its pedigree and appends them, replicate by
 * replicate, to the in-memory text of each of npre output files. simulate collects persons and
 * parent indices, weights every inheritance vector under the trait model when there is a disease
 * locus, then per replicate draws a vector, sets founder alleles and walks crossovers out from the
 * disease locus, or from the first marker, marker by marker. start or the first simulate creates
 * the files; writeheld flushes the texts whenever the held total passes holdbound, finish writes
 * the rest and names the files, and the destructor discards unfinished ones.
 */
#include "control/simulation.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <sstream>
#include <unistd.h>

#include "analyses/output.h"
#include "control/trait.h"
#include "engine/peel.h"
#include "options/options.h"
#include "pedigree/files.h"
#include "pedigree/numeric/rgamma.h"
#include "pedigree/warning.h"

namespace {

// Decimal digits of n, at least one: 0 and 9 give 1, 100 gives 3.
unsigned digits(unsigned long n) {
  unsigned d = 1;
  while (n >= 10) {
    n /= 10;
    d++;
  }
  return d;
}

}  // namespace

Simulation::Simulation(const Simulationsettings& s)
    : dloc(s.dloc), npre(s.npre), rep(s.rep), err(s.err), yield(s.yield), het(s.het),
      perfectdata(s.perfectdata), interf{s.interf[0], s.interf[1]} {}

string Simulation::filename(const string& prefile, unsigned long i) const {
  // Example: npre 100 and i 7 give width 3, have 1 and prefile.007; an i with more digits than
  // npre gets no padding.
  const unsigned width = digits(npre), have = digits(i);
  return prefile + "." + string(width > have ? width - have : 0, '0') + std::to_string(i);
}

void Simulation::collect() {
  persons.clear();
  nonfounders.clear();
  for (Person* p = family->first; p; p = p->next) persons.push_back(p);
  for (int k = 0; k < 2; k++) parent[k].assign(persons.size(), -1);
  uint32_t bits = 0;
  for (size_t i = 0; i < persons.size(); i++) {
    Person* p = persons[i];
    if (!p->mother) continue;
    nonfounders.push_back(p);
    // Parents are searched among earlier persons only, so a parent listed after its child, or a
    // nonfounder missing either parent, is an internal error.
    for (size_t j = 0; j < i; j++) {
      if (persons[j] == p->father) parent[0][i] = static_cast<int>(j);
      if (persons[j] == p->mother) parent[1][i] = static_cast<int>(j);
    }
    if (parent[0][i] < 0 || parent[1][i] < 0) internalerror();
    bits |= p->patbit | p->matbit;
  }
  // Every vector bit belongs to a meiosis: else the engine has not run.
  if (bits != family->numiv - 1) internalerror();
  patstate.assign(nonfounders.size(), 0);
  matstate.assign(nonfounders.size(), 0);
  patallele.assign(persons.size(), 0);
  matallele.assign(persons.size(), 0);
}

uint32_t Simulation::drawvector() {
  const uint32_t numiv = family->numiv;
  // With probability het, and always without a disease locus, the vector is drawn uniformly;
  // otherwise in proportion to its trait weight.
  if (dloc >= 0 && !(runif() < het)) {
    const double t = runif() * traitprob[numiv - 1];
    // The running sums never fall: the first above t, found by halving.
    const auto above = std::upper_bound(traitprob.begin(), traitprob.end(), t);
    if (above != traitprob.end()) return static_cast<uint32_t>(above - traitprob.begin());
    // Rounding at the very top: the last vector of positive weight.
    for (uint32_t v = numiv; v-- > 0;)
      if (v == 0 || traitprob[v] > traitprob[v - 1]) return v;
  }
  return static_cast<uint32_t>(nrunif() % numiv);
}

void Simulation::simulate(Family* f, const Map& map) {
  family = f;
  const unsigned long n = map.nmarkers;
  if (n == 0) fatal("SIMULATE needs at least one marker");
  for (Person* p = f->first; p; p = p->next)
    if (!p->genotyped || p->a1.size() != n) p->allocgenotypes(n);
  collect();
  if (dloc >= 0) {
    if (!trait) fatal("SIMULATE with a disease locus needs the trait locus of the locus data file");
    traitprob.assign(f->numiv, 0.0);
    // The peel fills one weight per inheritance vector, turned below into running sums in place;
    // the last sum is the total drawvector scales by.
    ESgraph(*f, trait).peel(traitprob.data());
    double sum = 0.0;
    for (double& w : traitprob) w = sum += w;
    if (!(sum > 0.0) || !std::isfinite(sum))
      fatal("The phenotypes of family " + f->id + " are impossible under the trait model; it cannot be simulated");
  }
  if (firstcall) openfiles();
  firstcall = false;
  for (unsigned long j = 1; j <= npre; j++) {
    string& text = texts[j - 1];
    for (unsigned long r = 1; r <= rep; r++) {
      const uint32_t v = drawvector();
      setfoundergenotypes(map);
      simulatefromdiseaselocus(map, v);
      const size_t had = text.size();
      // A file enters pending when its text turns nonempty, so it is listed once between flushes.
      if (had == 0) pending.push_back(j - 1);
      text += block(r);
      // Checked at every replicate: a file of many replicates passes the
      // bound by one at most.
      held += text.size() - had;
      mostheld = std::max(mostheld, held);
      if (held > holdbound) writeheld();
    }
  }
}

void Simulation::start() {
  if (!firstcall) return;
  // Only the folder of the first file is checked, as all npre names share one prefix.
  const string folder = folderof(filename(options->prefile.at(0), 1));
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    fatal("Unable to write the simulated pedigree files in directory " + folder + ": " + std::strerror(errno));
  openfiles();
  firstcall = false;
}

void Simulation::openfiles() {
  files.clear();
  texts.assign(npre, string());
  pending.clear();
  held = mostheld = 0;
  // At most 32 MiB, less when MAXMEMORY is small: a maxmemory of 64 MiB gives 8 MiB.
  holdbound = std::min(uint64_t(32) << 20, options->maxmemory / 8);
  for (unsigned long j = 1; j <= npre; j++) {
    files.emplace_back(new Outfile(filename(options->prefile.at(0), j)));
    files.back()->create();
  }
}

void Simulation::writeheld() {
  // Only the files that hold text: a bound passed at every few replicates
  // of one file must not walk all the others. In file order, as a failed
  // write names the first.
  std::sort(pending.begin(), pending.end());
  for (unsigned long j : pending) {
    string& text = texts[j];
    Outfile& file = *files[j];
    file.resume();
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!file || !file.suspend()) fatal("Cannot write simulated pedigree file " + file.target());
    // Swapping with an empty string releases the text's capacity, not just its contents.
    string().swap(text);
  }
  pending.clear();
  held = 0;
}

void Simulation::finish() {
  writeheld();
  for (auto& f : files) closewritten(*f, "simulated pedigree file");
  files.clear();
  texts.clear();
}

Simulation::~Simulation() {
  // After finish the list is empty, so only a run that stopped early discards files here.
  for (auto& f : files) f->discard();
}

unsigned long Simulation::perfectdataalleles(Family* families) const {
  const bool xlinked = options->sexlinked;
  unsigned long most = 0;
  for (Family* f = families; f; f = f->next) {
    unsigned long n = 0;
    for (Person* p = f->first; p; p = p->next)
      if (!p->mother) n += xlinked && p->sex == 0 ? 1 : 2;
    most = std::max(most, n);
  }
  return most;
}

void Simulation::warnalleles(Family* families, const Map& map) const {
  if (!perfectdata) return;
  const unsigned long need = perfectdataalleles(families);
  string few;
  unsigned long count = 0;
  for (unsigned long m = 0; m < map.nmarkers; m++)
    if (map.nalleles[m] < need) {
      few += (count++ == 0 ? "" : ", ") + map.markername[m] + " (" + map.nalleles[m] + " alleles)";
    }
  if (count == 0) return;
  warning("perfectdata numbers the founder alleles up to " + string() + need + ", more than the locus data file gives " +
          (count == 1 ? "marker " : "markers ") + few +
          ": the simulated files can be read back only with a locus data file giving " +
          (count == 1 ? "it " : "them ") + need + " alleles");
}

string Simulation::block(unsigned long r) const {
  std::ostringstream os;
  // Replicates get ids family-r when rep exceeds 1, so they stay apart in one file.
  const string id = rep > 1 ? family->id + "-" + std::to_string(r) : family->id;
  for (const Person* p : persons) {
    os << id << "  " << p->id << ' ' << (p->father ? p->father->id : "0") << ' '
       << (p->mother ? p->mother->id : "0") << ' ' << p->sex + 1 << ' ' << static_cast<int>(p->dstat);
    for (size_t m = 0; m < p->a1.size(); m++) os << ' ' << p->a1[m] << ' ' << p->a2[m];
    os << '\n';
  }
  return os.str();
}

void Simulation::setfoundergenotypes(const Map& map) {
  const bool xlinked = options->sexlinked;
  for (unsigned long m = 0; m < map.nmarkers; m++) {
    // With perfectdata the numbering restarts at 1 per marker: an X-linked male founder then a
    // female one get 1/1 and 2/3.
    int c = 1;
    for (Person* p : persons) {
      if (p->mother) continue;
      const bool onex = xlinked && p->sex == 0;
      if (perfectdata) {
        p->a1[m] = c;
        p->a2[m] = onex ? c : c + 1;
        c += onex ? 1 : 2;
      } else {
        p->a1[m] = static_cast<int>(map.randomallele(m));
        p->a2[m] = onex ? p->a1[m] : static_cast<int>(map.randomallele(m));
      }
    }
  }
}

void Simulation::initicd(double x, double f, double& left, double& right) {
  // d is the distance back from x to the previous crossover, drawn from the gamma mixture's end
  // distribution; a full gap is redrawn until it reaches past x, and its rest g lies after x. Both
  // are scaled by 100.
  const double d = 100 * rgammamix_end(f);
  double g;
  do g = 100 * rgammamix(f) - d;
  while (g < 0);
  left = x - d;
  right = x + g;
}

void Simulation::inittrans(uint32_t v) {
  for (size_t k = 0; k < nonfounders.size(); k++) {
    patstate[k] = (v & nonfounders[k]->patbit) ? 1 : 0;
    matstate[k] = (v & nonfounders[k]->matbit) ? 1 : 0;
  }
}

void Simulation::simulatefromdiseaselocus(const Map& map, uint32_t v) {
  const size_t k = nonfounders.size();
  const long n = static_cast<long>(map.nmarkers);
  if (dloc < 0) {
    // Without a disease locus each meiosis's first crossover lies an end-distribution distance
    // from 0, and the walk runs right from the first marker.
    std::vector<double> nextpat(k), nextmat(k);
    for (size_t i = 0; i < k; i++) {
      nextpat[i] = 100 * rgammamix_end(interf[0]);
      nextmat[i] = 100 * rgammamix_end(interf[1]);
    }
    inittrans(v);
    simulateicd(map, 0, nextpat, nextmat, +1);
    return;
  }
  const std::vector<double>& p0 = map.markerpos[0];
  if (dloc < p0[0]) internalerror();
  long L = 0;
  while (L + 1 < n && p0[L + 1] <= dloc) L++;
  double xm = map.markerpos[1][L], xf = map.markerpos[2][L];
  if (dloc != p0[L] && L + 1 < n) {
    // Linear interpolation: averaged positions 10 and 20, male 8 and 18, locus 15 give t 0.5 and
    // xm 13. At the last marker L's own positions stay.
    const double t = (dloc - p0[L]) / (p0[L + 1] - p0[L]);
    xm += t * (map.markerpos[1][L + 1] - map.markerpos[1][L]);
    xf += t * (map.markerpos[2][L + 1] - map.markerpos[2][L]);
  }
  std::vector<double> leftpat(k), rightpat(k), leftmat(k), rightmat(k);
  for (size_t i = 0; i < k; i++) {
    initicd(xm, interf[0], leftpat[i], rightpat[i]);
    initicd(xf, interf[1], leftmat[i], rightmat[i]);
  }
  inittrans(v);
  simulateicd(map, L, leftpat, leftmat, -1);
  // The leftward walk flipped the states, so they are set from v again before walking right.
  inittrans(v);
  simulateicd(map, L + 1, rightpat, rightmat, +1);
}

void Simulation::simulateicd(const Map& map, long m, std::vector<double>& pat, std::vector<double>& mat,
                             int s) {
  const long n = static_cast<long>(map.nmarkers);
  for (; m >= 0 && m < n; m += s) {
    for (size_t k = 0; k < nonfounders.size(); k++) {
      // Multiplying by s lets one test serve both directions: crossovers behind the marker in the
      // walk's direction move on by a drawn gap, each flipping the strand.
      while (s * pat[k] < s * map.markerpos[1][m]) {
        pat[k] += s * 100 * rgammamix(interf[0]);
        patstate[k] ^= 1;
      }
      while (s * mat[k] < s * map.markerpos[2][m]) {
        mat[k] += s * 100 * rgammamix(interf[1]);
        matstate[k] ^= 1;
      }
    }
    simulatemarker(map, static_cast<unsigned long>(m));
  }
}

void Simulation::simulatemarker(const Map& map, unsigned long m) {
  const bool xlinked = options->sexlinked;
  size_t k = 0;
  for (size_t i = 0; i < persons.size(); i++) {
    Person* p = persons[i];
    if (!p->mother) {
      patallele[i] = p->a1[m];
      matallele[i] = p->a2[m];
      continue;
    }
    const int f = parent[0][i], mo = parent[1][i];
    // Parents come earlier in persons, so their alleles at this marker are already set.
    matallele[i] = matstate[k] ? matallele[mo] : patallele[mo];
    // A male on the X gets his mother's allele on both strands.
    if (xlinked && p->sex == 0)
      patallele[i] = matallele[i];
    else
      patallele[i] = patstate[k] ? matallele[f] : patallele[f];
    k++;
  }
  for (size_t i = 0; i < persons.size(); i++) {
    Person* p = persons[i];
    if (!perfectdata) {
      // Without perfectdata persons not genotyped, and others with probability 1 - yield, are
      // written untyped as 0 0; with perfectdata every person is typed.
      if (!p->genotyped || runif() > yield) {
        p->a1[m] = p->a2[m] = 0;
        continue;
      }
    }
    // The draw is made whatever the rate; a rate of 0 never errs, not even
    // on a draw of exactly 0.
    const double u = runif();
    if (err > 0 && u <= err) {
      // An error replaces both alleles by independent random alleles of the marker.
      p->a1[m] = static_cast<int>(map.randomallele(m));
      p->a2[m] = static_cast<int>(map.randomallele(m));
    } else {
      p->a1[m] = patallele[i];
      p->a2[m] = matallele[i];
    }
  }
}
