#ifndef MORVANE_ANALYSES_OUTPUT_H
#define MORVANE_ANALYSES_OUTPUT_H

// Base of every analysis: its two result files (the total table over all
// families and the per-family table), its point type, and the one layout
// both tables share. A table is a header line, then one line per reported
// row: [family id] location <the analysis's columns> marker. The analysis
// supplies only its header words and its values.
//
// Rows are the analysis positions for "mpt" and the markers for "spt" and
// "dpt". In "mpt" tables a position at a marker is reported only when the
// marker is itself a requested position (Map::markerstep); "dpt" rows, which
// are markers, are reported when the marker is a requested position; every
// "spt" row is reported.
//
// A table that cannot be written completely stops the run with status 1.

#include <ostream>
#include <string>

#include "pedigree/files.h"
#include "pedigree/map.h"

using std::string;

// v as it must be printed with p decimals (0..9): a negative value that would
// show as minus zero, negative zero itself included, becomes 0
// (-0.5 10^-p <= v <= 0).
double zerorule(double v, unsigned p);

// name with prefix put in front of its last path component:
// ("out/npl.mpt", "f") gives "out/fnpl.mpt", ("npl.mpt", "f") "fnpl.mpt".
string prefixname(const string& name, const string& prefix);

// Flushes and closes a written file; a write that did not complete stops the
// run with "Cannot write <what> <path>".
void closewritten(File& f, const string& what);

class Output {
 public:
  int famfilegiven;  // the per-family file was named explicitly
  Outfile totfile;
  Outfile famfile;
  string pt;

  // Map of the chromosome being analysed; set by the run driver.
  static Map* map;

  // pt must be "mpt", "spt", "dpt", "hpt" or "fpt" (an options-file error
  // otherwise); both files stay unnamed.
  explicit Output(const string& pt);
  virtual ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // One whole table: the header line, then the rows (per-family: every row
  // of family 0, then of family 1, ...).
  virtual void out(std::ostream& os, bool fam);
  // The rows of the total table (famindex unused) or of one family.
  virtual void lines(std::ostream& os, unsigned long famindex, bool fam);
  // The analysis's columns; the stream is right-justified, fixed, 3 decimals.
  virtual void totline(std::ostream& os, unsigned long pos) = 0;
  virtual void famline(std::ostream& os, unsigned long famindex, unsigned long pos) = 0;
  virtual void totheader(std::ostream& os) = 0;
  virtual void famheader(std::ostream& os) = 0;
  virtual const string& getfamid(unsigned long i) const = 0;
  virtual unsigned long nfam() const = 0;
  // Names both files: name or defaultname; famname or the default "f" name.
  // Checked while the options file is read (options-file errors).
  virtual void setfiles(const string& name, const string& famname, const string& defaultname,
                        const string& description);
  // Writes the total table, and the per-family table when FAMFILES is on, or
  // not given and the per-family file was named.
  virtual void output();
  virtual void print() const = 0;

  // Whether the per-family table will be written (the FAMFILES rule).
  bool famtablewanted() const;
  // Whether row i is written (the row filter above).
  bool reported(unsigned long i) const;
  string markername(unsigned long i) const;
  void printfamid(std::ostream& os, const string& id) const;
  double position(unsigned long i) const;
  // Rows of the point type: Map::npos for "mpt", Map::nmarkers otherwise.
  unsigned long npos() const;
};

#endif
