// LINKAGE-style writers of a Vardun chromosome.

#include "control/outputld.h"

#include <cmath>
#include <vector>

#include "control/registry.h"
#include "control/trait.h"
#include "options/options.h"
#include "pedigree/family.h"
#include "pedigree/files.h"
#include "pedigree/map.h"
#include "pedigree/warning.h"

namespace {

const char* const tab = "\t";

// Opens an output file of that name, hands it to format as a plain ostream, and lets closeoutput
// catch a failed write.
template <class Format>
void writeoutput(const string& name, Format&& format) {
  Outfile f(name);
  f.open();
  format(static_cast<std::ostream&>(f));
  closeoutput(f);
}

}  // namespace

void closeoutput(Outfile& f) {
  // The flush comes before the stream check, so that a write failing in the buffer still stops the
  // run.
  f.flush();
  if (!f) fatal("Unable to write " + f.path());
  f.close();
}

void formatpre(std::ostream& out, const Family* families, const Map& map) {
  for (const Family* f = families; f; f = f->next)
    for (const Person* p = f->first; p; p = p->next) {
      // Absent parents are written as 0, the 0/1 sex as 1/2, and origdstat, the status as read.
      out << f->id << tab << p->id << tab << (p->father ? p->father->id : "0") << tab
          << (p->mother ? p->mother->id : "0") << tab << p->sex + 1 << tab << static_cast<int>(p->origdstat);
      for (unsigned long i = 0; i < map.nmarkers; i++) {
        out << tab;
        // The size check covers a person whose typed vector is shorter than the map.
        if (p->genotyped && i < p->typed.size() && p->typed[i])
          out << p->a1[i] << tab << p->a2[i];
        else
          out << "0\t0";
      }
      out << '\n';
    }
}

void formatdat(std::ostream& out, const Map& map) {
  const unsigned long n = map.nmarkers;
  // The locus count includes the trait locus, so 5 markers give "6 0 0 5"; readdat takes loci - 1
  // as the marker count.
  out << n + 1 << " 0 " << (options->sexlinked ? 1 : 0) << " 5\n";
  out << "0 0.0 0.0 0\n";
  // This lists loci 2 to n+1 and leaves out locus 1, so readdat finds no trait position and keeps
  // map order.
  for (unsigned long i = 0; i < n; i++) out << " " << i + 2;
  out << "\n";
  out << "1  2\n";
  const Trait* t = registry::defaulttrait();
  if (!t) {
    out << "0.9700 0.0300\n1\n0.0900 0.9000 0.9000\n";
    if (options->sexlinked) out << "0.0900 0.9000\n";
  } else {
    // Only liability class 0 is written, with its male row when sex-linked, which readdat stores
    // as row 1.
    out << t->freq << " " << 1 - t->freq << "\n1\n";
    out << t->penetrance[0][0] << " " << t->penetrance[0][1] << " " << t->penetrance[0][2] << "\n";
    if (options->sexlinked) out << t->penetrance[1][0] << " " << t->penetrance[1][1] << "\n";
  }
  for (unsigned long i = 0; i < n; i++) {
    // The "#" is the comment word that readdat skips before the name.
    out << " 3 " << map.nalleles[i] << " # " << map.markername[i] << "\n";
    for (double f : map.freq[0][i]) out << f << " ";
    out << "\n";
  }
  out << (options->sexspecific ? "1  0" : "0  0") << "\n";
  // Sex-specific maps are the male and female ones, 1 and 2; otherwise map 0 is used.
  const std::vector<int> maps = options->sexspecific ? std::vector<int>{1, 2} : std::vector<int>{0};
  for (int k : maps) {
    for (unsigned long i = 0; i + 1 < n; i++) {
      const double theta = map.theta[k][i];
      // Haldane centimorgans: theta 0.1 gives -0.5 * ln(0.8) * 100, about 11.16.
      out << (options->unit == 1 ? theta : -0.5 * std::log(1 - 2 * theta) * 100) << " ";
    }
    out << "\n";
  }
  out << "1 0.10000 0.450000\n";
}

void writepre(const string& name, Family* families, Map* map) {
  writeoutput(name, [&](std::ostream& out) { formatpre(out, families, *map); });
}

void writedat(const string& name, Map* map) {
  writeoutput(name, [&](std::ostream& out) { formatdat(out, *map); });
}
