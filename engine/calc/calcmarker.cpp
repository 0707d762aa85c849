/*
 * Gives, for each inheritance vector of a family, the likelihood of its genotypes at one named
 * marker outside the current map, using the probability engine and the frequencies and genotype
 * index the run driver provides. getcalcmarker returns the registered calculator whose description
 * matches, so one calculator serves each marker name and X flag.
 */
#include "engine/calc/calcmarker.h"

#include <vector>

#include "control/control.h"
#include "engine/probability.h"
#include "engine/transition.h"
#include "options/options.h"
#include "pedigree/files.h"
#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

Calcmarker* Calcmarker::getcalcmarker(const string& marker, bool sexlinked) {
  if (Calcmarker* c = findcalcof<Calcmarker>(description(marker, sexlinked))) return c;
  return new Calcmarker(marker, sexlinked);
}

string Calcmarker::description(const string& marker, bool sexlinked) {
  return "marker:" + marker + (sexlinked ? " X" : "");
}

Calcmarker::Calcmarker(const string& marker, bool sl) : Calclinkage("marker"), markername(marker), sexlinked(sl) {}

// In a run of the other kind the buffer is left as it was; the frequency array the driver fills is
// freed here with delete[] after use.
void Calcmarker::operator()(Family* family) {
  if (!matching()) return;
  if (!control || !Probability::current) internalerror();
  double* freq = nullptr;
  control->getmarkerallelefreq(markername, freq);
  const unsigned long index = control->getmarkerindex(markername);
  fill(*Probability::current, family, index, freq);
  delete[] freq;
}

void Calcmarker::fill(Probability& engine, Family* family, unsigned long index, const double* freq) {
  const uint32_t numiv = family->numiv;
  engine.fromhere(index, scores, freq, family);
  impossible = false;
  // Only a family whose vectors are all 0 goes on.
  if (!allzero(scores, numiv)) return;
  Outfile& f = options->allowinconsistent;
  if (f.name.empty()) fatal("Family " + family->id + " has inconsistent genotypes at marker " + markername);
  writeline(f, markername + "\t" + family->id + "\n");
  // With ALLOWINCONSISTENT the line "marker<TAB>family" is written and every vector set to 1, so
  // the marker tells nothing about the family and impossible stays false.
  copyval(scores, 1.0, numiv);
}
