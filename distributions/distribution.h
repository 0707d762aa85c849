#ifndef MORVANE_DISTRIBUTIONS_DISTRIBUTION_H
#define MORVANE_DISTRIBUTIONS_DISTRIBUTION_H

// Per-family accumulators. A distribution has one point type and collects,
// family by family and point by point, what its analyses need from the
// families' inheritance-vector distributions. Every distribution lives in
// one registry, in creation order, from its construction to cleanup(); the
// run driver reaches all of them through the static dispatchers, and the
// options reader names their prob and null files.
//
// Point types and what their point index counts:
//   "spt" single point, "dpt" deleted point (the distribution at a marker
//   given every other informative marker), "hpt", "fpt", "cpt": markers;
//   "mpt" multipoint: analysis positions; "rpt" crossover counts: analysis
//   positions (every marker is one, so marker intervals fit).

#include <functional>
#include <string>
#include <vector>

#include "pedigree/basic.h"
#include "pedigree/family.h"
#include "pedigree/files.h"
#include "pedigree/map.h"

using std::string;

class Probability;

class Distribution {
 public:
  std::vector<Family*> families;  // taken in this chromosome, in order; not owned
  int inactive;                   // 1: did not take (or dropped) the current family
  unsigned long npoints;          // points of the current chromosome
  string pt;                      // point type
  Infile probin;                  // named by a PROBFILENAME line
  Outfile probout;
  Infile nullin;                  // named by a NULLFILENAME line
  Outfile nullout;
  // False when another distribution with the same null content writes the
  // null file of the same name.
  bool nullwriter;

  // Every distribution, in creation order; owned until cleanup(). One that
  // is freed (or whose construction stops) leaves the list.
  static std::vector<Distribution*>& distributions;
  // The current chromosome's map, set by reset(map).
  static const Map* map;
  // The null distribution of a family is the same at every point (no
  // pseudoautosomal data); set by the run driver per chromosome.
  static bool nullconstant;

  // Registers the new distribution.
  explicit Distribution(const string& pt);
  Distribution(const Distribution&) = delete;
  Distribution& operator=(const Distribution&) = delete;

  virtual ~Distribution();
  // The analysis name: sharing key of the factories, part of file names.
  virtual string describe() const = 0;
  // Id of the i-th family taken; an index past the end is an internal error.
  virtual const string& getfamid(unsigned long i) const;
  virtual unsigned long nfam() const;
  // Takes families with at least one inheritance-vector bit.
  virtual bool usefamily(Family* family) const;
  // Keeps a family that turns out to have no informative marker.
  virtual bool useuninformative() const;
  // Prepares for a chromosome with npoints points.
  virtual void reset(unsigned long npoints) = 0;
  // Takes the family just registered: once with point 0 and no vector for
  // a constant null, else once per point with that point's null vector.
  virtual void nextfam(unsigned long point, double* nullvector) = 0;
  // The current family's distribution at a point (numiv doubles, the
  // caller's; copied as needed).
  virtual void set(double* vector, unsigned long point) = 0;
  // set for the vector scaled by factor (its n values multiplied in place,
  // as a normalisation does) before it is read: the scaling may be done as
  // the vector is read.
  virtual void setscaled(double* vector, double factor, uint64_t n, unsigned long point);
  // Forgets the family just taken.
  virtual void skipfam() = 0;
  // Bytes held for the chromosome: per-family per-point stores and scratch
  // that grows with the vector count. Families already taken count with what
  // they hold, the others with the least they will; the run driver asks
  // before the first family (its memory plan) and after every family, so a
  // walk of the families belongs in size.once. 0 unless a distribution
  // keeps such memory.
  virtual double memoryneed(const Chromosomesize& size) const;
  // Families of the chromosome this distribution will take (usefamily),
  // counted once per chromosome.
  unsigned long countfamilies(const Chromosomesize& size) const;
  // What needs the memory, in the words of the memory plan's refusal.
  virtual string memoryname() const { return "the " + pt + " " + describe() + " distribution"; }
  // Whether the need depends on the scores of families not taken yet; such
  // a distribution counts every family it will take before the first
  // (clearprecount, then precount of each), and its need counts them all.
  virtual bool precounts() const { return false; }
  virtual void clearprecount() {}
  // Called with the family's bits handed out, for a family it takes.
  virtual void precount(Family*) {}
  // Prob and null files: only the score distributions have them; the
  // others keep these empty defaults.
  virtual void writeprob(const Map&) {}
  virtual void readprob(Infile&) {}
  virtual void writenull() {}
  virtual void readnull(Infile&) {}
  // Writes prob and null files; only such distributions are named, checked
  // and listed by the file naming below.
  virtual bool writesfiles() const;
  // Files written family by family belong to one chromosome: opened when it
  // starts (or at its first family) in its folder, named when it ends. The
  // base names the prob and null files written.
  virtual void startchromosome() {}
  virtual void endchromosome();
  // Distributions with equal keys have the same null content.
  virtual string sharekey() const;

  const string& getpt() const { return pt; }
  Family* curfamily() const { return families.empty() ? nullptr : families.back(); }
  // Null vectors per family: 1 with a constant null, else npoints.
  unsigned long nnulldist() const;

  static Distribution* finddistribution(const string& description, const string& pt);
  static void cleanup();
  static void setnullconstant(bool c) { nullconstant = c; }
  static bool isnullconstant() { return nullconstant; }

  // File naming, driven by the options reader. Failures stop the run
  // through optassert with the options line.
  static void setnames(bool readprob, bool writeprob);
  static void setprobfilename(const string& pt, const string& description, const string& filename);
  static void setnullfilename(const string& description, const string& filename);
  static bool probfilesexist();
  static void printprobfileswritten();

  // Before the memory plan: whether any distribution precounts, a fresh
  // count, and the count of one family (with its engine built).
  static bool precountneeded();
  static void startprecount();
  static void precountfamily(Family* family);

  // The per-family driver, called by the run driver.
  static void reset(const Map& map);
  // Scores the family with every calculator, registers it with every
  // distribution that takes it and hands out its null distribution;
  // nullvector (numiv doubles, overwritten) serves pseudoautosomal data.
  static void nextfam(Probability& engine, Family* family, double* nullvector);
  // One recombination step of the null walk in the transform domain, from
  // in to out, with the (male) fraction theta and the female thetaf.
  typedef std::function<void(double* in, double* out, double theta, double thetaf)> Nullstep;
  // nextfam with the engine's step given apart.
  static void takefamily(Family* family, double* nullvector, const Nullstep& step);
  static void set(double* vector, unsigned long point, const string& pt);
  // set of vector's n values scaled by factor: the first distribution of the
  // point type scales it as it reads it, the others get it scaled.
  static void setscaled(double* vector, double factor, uint64_t n, unsigned long point, const string& pt);
  static void curfamuninformative();
  static void writeprobfiles();
  static void writenullfiles();
  // startchromosome and endchromosome of every distribution.
  static void chromosomestart();
  static void chromosomeend();

  // Points of a point type on a map: markers or analysis positions; an
  // unknown point type is an internal error.
  static unsigned long pointcount(const string& pt, const Map& map);

 private:
  static void checkfilenames();
};

#endif
