#ifndef MORVANE_ANALYSES_MODELWEIGHT_H
#define MORVANE_ANALYSES_MODELWEIGHT_H

// Family weights of the allele-sharing analyses: a raw weight per family from
// its id and the null standard deviation of its score. The analysis rescales
// the raw weights to a mean square of 1. One scheme per MODEL line, owned by
// its analysis.

#include <istream>
#include <string>
#include <unordered_map>
#include <vector>

using std::string;

class Family;

class Modelweight {
 public:
  virtual ~Modelweight() {}
  // Raw weight of the family famid whose score has null standard deviation sd.
  virtual double assign(const string& famid, double sd) const = 0;
  // The raw weights of the families famids[i] with null standard deviations
  // sd[i]. A scheme whose raw weights would leave the range of doubles
  // divides them all by one common factor instead, which the rescaling to a
  // mean square of 1 cancels; otherwise these are exactly assign's.
  virtual std::vector<double> assignall(const std::vector<string>& famids, const std::vector<double>& sd) const;
  // Part of the analysis's default file name and of its log line.
  virtual string describe() const = 0;
  // Once per chromosome with the analysis's families, before any assign.
  virtual void initialize(std::vector<Family*>& families) { (void)families; }
};

// Every family 1; "equal".
class Modelweightequal : public Modelweight {
 public:
  double assign(const string& famid, double sd) const override;
  string describe() const override { return "equal"; }
};

// sd to the power q; "power:" + q with 2 decimals. q = 0 warns (options-file
// line) and gives every family 1. With q < 0 a family whose score cannot vary
// (sd 0) gets 0 instead of an infinite weight. For the large |q| the MODEL
// line accepts, sd^q overflows or vanishes: assignall then gives
// (sd / s)^q, s the standard deviation of the family with the largest weight.
class Modelweightpower : public Modelweight {
 public:
  double power;
  explicit Modelweightpower(double q);
  double assign(const string& famid, double sd) const override;
  std::vector<double> assignall(const std::vector<string>& famids, const std::vector<double>& sd) const override;
  string describe() const override;
};

// Square root of max(n - 1, 0), n the family's number of informative affected
// members (Family::hodgeninfm); "hodge". initialize records the counts and
// writes them to "hodge.weights" beside the chromosome's tables (the working
// folder, or the chromosome's folder with several chromosomes).
class Modelweighthodge : public Modelweight {
 public:
  std::unordered_map<string, unsigned long> ninfmaff;
  // Records hodge.weights as an output of the run, checked with the others
  // before the first chromosome.
  Modelweighthodge();
  double assign(const string& famid, double sd) const override;
  string describe() const override { return "hodge"; }
  void initialize(std::vector<Family*>& families) override;
  virtual void setninfmaff(const string& famid, unsigned long n);
};

// Weights read from a file of "id weight" records separated by any white
// space; the description is the file name. A family missing from the file
// warns and gets 0; a family listed twice uses its first weight.
class Modelweightfile : public Modelweight {
 public:
  int count = 0;
  std::vector<string> famids;
  std::vector<double> famweights;
  string filename;

  // Reads the file at once: options-file errors for a missing name, a file
  // that cannot be opened and a record whose weight is missing or not a
  // number.
  explicit Modelweightfile(const string& filename);
  // An empty table, for read() to fill.
  Modelweightfile() = default;
  double assign(const string& famid, double sd) const override;
  string describe() const override { return filename; }

  // Parses records from an open stream into famids and famweights; false on a
  // malformed record.
  bool read(std::istream& is);
};

#endif
