#ifndef MORVANE_DISTRIBUTIONS_INHERDIST_H
#define MORVANE_DISTRIBUTIONS_INHERDIST_H

// Keeps every family's whole inheritance-vector distribution at every point
// for analyses that read them back after the last family: each vector goes
// at once to a file of its own and is read back on demand, so only one
// vector is in memory at a time.
//
// The files go into a folder of the run's own, "<pid>.XXXXXX", made inside
// the INHERDISTFOLDER folder (made too when missing), so that runs sharing
// a working folder never meet. File name: that folder "/" family number "."
// point type "." point number. The family number is the family's place
// among those written since the files were last removed, so that every
// family id the readers take gives a short name; the point number is the
// distribution's own point index: analysis positions for "mpt", markers
// for "spt" and "dpt".
//
// The files of a chromosome are removed when the next chromosome starts and
// when the distribution is deleted; with the last distribution the run's
// folder goes. A run that makes the named folder marks it at once with a
// file of its own (markername); the last run out of a marked folder removes
// the mark and the folder when nothing else is in it, whichever run made
// it. A folder made otherwise stays, whatever its mode, and so does a
// system folder for temporary files. A run that stops (an error, a signal)
// removes them the same way; each removal is registered before its entry
// is made.

#include <string>
#include <unordered_map>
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

  // Makes the run's folder in a named folder that exists: fills in the
  // template run ("<named>/<pid>.XXXXXX") and returns false, errno set,
  // when nothing was made. The program's step is maketemporary (mkdtemp); a
  // test passes one that plays another run ending just before it.
  typedef bool (*Makestep)(string& run);
  static bool maketemporary(string& run);
  // Makes the run's folder once by make, making the named folder when
  // missing and again when it vanishes before the run's folder is in it
  // (another run ending); a named folder that is a file or cannot be made
  // stops the run, naming it and the reason. Done before the first family,
  // so that no computation is lost to it.
  static void makefolder(Makestep make = maketemporary);
  // The run's folder; empty until made.
  static const string& folder();
  // The mark inside a named folder that a run made.
  static const char* const markername;
  // Whether the folder is /tmp, /var/tmp or /dev/shm under any name; such a
  // folder is never removed. Async-signal-safe.
  static bool systemfolder(const char* folder);

  // The file of a family written since the last removal; for another id,
  // the name it would get next.
  string getfilename(const string& family, unsigned long point) const;
  // Reads the first n doubles of the family's file for the point into out;
  // a missing or short file stops the run.
  void getdist(const string& family, unsigned long n, unsigned long point, double* out) const;

 private:
  // By family number: one more than the highest point number written.
  std::vector<unsigned long> written;
  // Family id to family number.
  std::unordered_map<string, unsigned long> numbers;
  void removefiles();
  unsigned long familynumber(const string& family) const;
  string filename(unsigned long number, unsigned long point) const;
};

#endif
