/*
 * Counts the crossovers forced between adjacent markers along the path that Viterbidist::set
 * leaves, both per family and summed over families. It writes one line per marker interval plus a
 * total to the family file after each family, and the summed counts to the overall file in
 * overallforcedrecombout. reset closes and reopens both files and zeroes the totals for each
 * chromosome.
 */
#include "distributions/forceddist.h"

#include <iomanip>
#include <sstream>

#include "analyses/output.h"
#include "options/options.h"
#include "pedigree/warning.h"

Forceddist* Forceddist::getforceddist(const string& overall, const string& family) {
  // Any distribution already of point type fpt stops the run, so at most one exists.
  for (Distribution* d : distributions) optassert(d->pt != "fpt", "More than one FORCEDXOVERS lines.");
  return new Forceddist(overall, family);
}

Forceddist::Forceddist(const string& overall, const string& family) : Viterbidist("fpt") {
  overallfile.setname(overall, "forced.out");
  // The prefix goes on the file's own name, not on its directory.
  familyfile.setname(family, prefixname(overallfile.name, "f"));
  // Two files of one line: each its own writer, so that they cannot share a name.
  recordoutputname(overallfile.name, "forced crossover output", Written::always, "forced crossovers");
  recordoutputname(familyfile.name, "forced crossover output", Written::always, "forced crossovers by family");
}

Forceddist::~Forceddist() { closefiles(); }

void Forceddist::print() const { message("FORCEDXOVERS " + overallfile.name + " " + familyfile.name); }

void Forceddist::gettheta(unsigned long, double& theta, double& thetaf) const {
  theta = 0.1;
  thetaf = options->sexspecific ? 0.1 : -1.0;
}

void Forceddist::closefiles() {
  for (Outfile* f : {&overallfile, &familyfile})
    if (f->is_open()) closewritten(*f, "forced crossover output");
}

void Forceddist::reset(unsigned long points) {
  // Closes the previous chromosome's files first; totals gets one zeroed counter per point.
  closefiles();
  overallfile.open();
  familyfile.open();
  totals.assign(points, 0);
  Viterbidist::reset(points);
}

void Forceddist::set(double* q, unsigned long marker) {
  Viterbidist::set(q, marker);
  // Writes once per family, at marker 0, after Viterbidist::set has handled that point. A family
  // without a path gets a warning and no lines.
  if (marker != 0) return;
  if (haspath)
    forcedrecombout();
  else
    warning("No forced crossovers for family " + curfamily()->id +
            ": its marker data are impossible under every inheritance vector");
}

string Forceddist::intervalline(unsigned long i, long count) const {
  std::ostringstream os;
  os << std::fixed << std::setprecision(3) << std::setw(7) << zerorule(map->markerpos[0][i], 3) << std::setw(9)
     << count << "  " << map->markername[i] << '\n';
  return os.str();
}

string Forceddist::totalline(long sum) const {
  const string last = map->nmarkers ? map->markername[map->nmarkers - 1] : string();
  return "Total:\t" + std::to_string(sum) + "\t" + last + "\n";
}

void Forceddist::forcedrecombout() {
  Family* family = curfamily();
  string s;
  long sum = 0;
  // Interval i runs from marker i to marker i+1, so m markers give m-1 interval lines plus the
  // total; a single marker gives only a total of 0.
  for (unsigned long i = 0; i + 1 < map->nmarkers; i++) {
    const long n = static_cast<long>(countrecombs(family, path[i], path[i + 1]));
    totals[i] += n;
    sum += n;
    s += family->id + "\t" + intervalline(i, n);
  }
  s += family->id + "\t" + totalline(sum);
  familyfile << s;
  familyfile.flush();
  // Flushed for each family, so a failed write stops the run at that family.
  if (!familyfile) fatal("Cannot write forced crossover output " + familyfile.path());
}

void Forceddist::overallforcedrecombout() {
  string s;
  long sum = 0;
  for (unsigned long i = 0; i + 1 < map->nmarkers; i++) {
    s += intervalline(i, totals[i]);
    sum += totals[i];
  }
  s += totalline(sum);
  overallfile << s;
  // Closing ends the overall file for this chromosome; the next reset reopens both files.
  closefiles();
}
