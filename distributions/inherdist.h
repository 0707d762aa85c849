#ifndef MORVANE_DISTRIBUTIONS_INHERDIST_H
#define MORVANE_DISTRIBUTIONS_INHERDIST_H

// Keeps every family's whole inheritance-vector distribution at every point
// for analyses that read them back after the last family: each vector goes
// at once to a file of its own and is read back on demand, so only one
// vector is in memory at a time.
//
// The files go into a folder of the run's own, "<pid>.XXXXXX", made inside
// the INHERDISTFOLDER folder (made too when missing), so that runs sharing
// a working folder never meet. File name: that folder "/" family id "."
// point type "." point number, the number being the distribution's own
// point index: analysis positions for "mpt", markers for "spt" and "dpt". A
// "/" in a family id is written "%2F" (and "%" as "%25"), so that every file
// stays inside the folder.
//
// The files of a chromosome are removed when the next chromosome starts and
// when the distribution is deleted; with the last distribution the run's
// folder goes, and the named folder when this run made it and it is empty.
// A run that stops (an error, a signal) removes them the same way.

#include <string>
#include <utility>
#include <vector>

#include "distributions/distribution.h"

class Inherdist : public Distribution {
 public:
  // The registered distribution of this point type, or a new one.
  static Inherdist* getinherdist(const string& pt);

  explicit Inherdist(const string& pt);
  ~Inherdist() override;

  string describe() const override { return "inherdist"; }
  bool usefamily(Family*) const override { return true; }
  void reset(unsigned long npoints) override;
  void nextfam(unsigned long, double*) override {}
  // Writes the current family's vector for the point; a folder that cannot
  // be made or a file that cannot be written stops the run.
  void set(double* vector, unsigned long point) override;
  void skipfam() override {}

  // Makes the run's folder once; a named folder that is a file or cannot be
  // made stops the run, naming it and the reason. Done before the first
  // family, so that no computation is lost to it.
  static void makefolder();
  // The run's folder; empty until made.
  static const string& folder();

  string getfilename(const string& family, unsigned long point) const;
  // Reads the first n doubles of the family's file for the point into out;
  // a missing or short file stops the run.
  void getdist(const string& family, unsigned long n, unsigned long point, double* out) const;

 private:
  // Every family id written since the last removal, escaped as in the file
  // names, with one more than the highest point number written for it.
  std::vector<std::pair<string, unsigned long>> written;
  void removefiles();
  string filename(const string& escaped, unsigned long point) const;
};

#endif
