/*
 * Gives every analysis the shared table layout and the rules for naming its result files. setfiles
 * names and checks the total and per-family files. output writes the total table, then the
 * per-family table when FAMFILES allows. out prints the header and hands rows to lines, and lines
 * calls the subclass's totline or famline for each reported row. Row count, position and marker
 * name come from the static map, which must be set before output runs.
 */
#include "analyses/output.h"

#include <iomanip>

#include "options/options.h"
#include "pedigree/family.h"
#include "pedigree/warning.h"

Map* Output::map = nullptr;

double zerorule(double v, unsigned p) {
  // Only 0 to 9 decimals are allowed; any other p stops the run with an internal error.
  if (p > 9) internalerror();
  // v <= 0 also catches -0.0, which would print as "-0.0000".
  return (v <= 0 && v >= -FIVEP10[p]) ? 0.0 : v;
}

string prefixname(const string& name, const string& prefix) {
  string::size_type slash = name.rfind('/');
  // Only the last '/' counts. A name ending in '/' gets the prefix appended after that slash.
  if (slash == string::npos) return prefix + name;
  return name.substr(0, slash + 1) + prefix + name.substr(slash + 1);
}

void closewritten(File& f, const string& what) {
  // The path is taken before commit, so the error message can still name it after the commit
  // fails.
  const string p = f.target();
  if (!f.commit()) fatal("Cannot write " + what + " " + p);
}

Output::Output(const string& p) : famfilegiven(0), pt(p) {
  optassert(pt == "mpt" || pt == "spt" || pt == "dpt" || pt == "hpt" || pt == "fpt",
            "Illegal point value " + pt + " should be either mpt, spt or dpt");
}

Output::~Output() {}

void Output::setfiles(const string& name, const string& famname, const string& defaultname,
                      const string& description) {
  totfile.setname(name, defaultname);
  optassert(!totfile.name.empty(), "No " + description + " file" + " given");
  checkoutputname(totfile, description + " file");
  // When famname is empty, the file gets the "f" default name and is checked as
  // Written::familytable rather than namedfamilytable.
  famfilegiven = famname.empty() ? 0 : 1;
  famfile.setname(famname, prefixname(totfile.name, "f"));
  optassert(!famfile.name.empty(), "No " + description + " family file" + " given");
  checkoutputname(famfile, description + " family file",
                  famfilegiven ? Written::namedfamilytable : Written::familytable);
}

bool Output::famtablewanted() const { return options->famtablewanted(famfilegiven != 0); }

void Output::output() {
  if (!totfile.is_open()) totfile.open();
  out(totfile, false);
  closewritten(totfile, "result table");
  // A per-family file that is already open is written even when famtablewanted is false.
  if (!famfile.is_open() && famtablewanted()) famfile.open();
  if (famfile.is_open()) {
    out(famfile, true);
    closewritten(famfile, "result table");
  }
}

void Output::out(std::ostream& os, bool fam) {
  if (fam) os << std::left << std::setw(options->famidwidth + 2) << "family" << std::right;
  os << "location";
  if (fam)
    famheader(os);
  else
    totheader(os);
  os << "marker" << '\n';
  if (fam) {
    for (unsigned long i = 0; i < nfam(); i++) lines(os, i, true);
  } else {
    // The total table has no family, so famindex is a placeholder that lines ignores when fam is
    // false.
    lines(os, static_cast<unsigned long>(-1), false);
  }
}

void Output::lines(std::ostream& os, unsigned long famindex, bool fam) {
  const unsigned long n = npos();
  for (unsigned long i = 0; i < n; i++) {
    if (!reported(i)) continue;
    if (fam) printfamid(os, getfamid(famindex));
    os << std::right << std::fixed << std::setprecision(3) << std::setw(7) << zerorule(position(i), 3);
    if (fam)
      famline(os, famindex, i);
    else
      totline(os, i);
    os << markername(i) << '\n';
  }
}

bool Output::reported(unsigned long i) const {
  // A position between markers is always reported; a position at a marker is reported only when
  // its left marker's markerstep flag is set.
  if (pt == "mpt") return map->between[i] || map->markerstep[map->leftmarker[i]];
  // Rows of "dpt" tables are markers: the marker's own flag decides.
  if (pt == "dpt") return map->markerstep[i];
  return true;
}

void Output::printfamid(std::ostream& os, const string& id) const {
  os << std::left << std::setw(options->famidwidth + 2) << id << std::right;
}

string Output::markername(unsigned long i) const {
  if (pt == "mpt") return map->between[i] ? string("-") : map->markername[map->leftmarker[i]];
  return map->markername[i];
}

double Output::position(unsigned long i) const {
  if (pt == "mpt") return map->position[0][i];
  return map->markerpos[0][i];
}

unsigned long Output::npos() const {
  if (pt == "mpt") return map->npos;
  if (pt == "spt" || pt == "dpt") return map->nmarkers;
  // Other point types, such as "hpt" and "fpt", have no row count here and stop the run with an
  // internal error.
  internalerror();
}
