#ifndef MORVANE_ANALYSES_MODEL_H
#define MORVANE_ANALYSES_MODEL_H

// Base of every analysis: an Output that reads its families from one
// distribution and registers itself in Model::models when it is built. The
// registry is how the run reaches the analyses: the log lists them once after
// the options file is read, and after the last family of each chromosome
// every analysis that took a family writes its tables.

#include <string>
#include <vector>

#include "analyses/output.h"
#include "pedigree/basic.h"

class Distribution;

class Model : public Output {
 public:
  // Set by the analysis's own constructor; shared with other analyses and
  // owned by the distribution registry, never deleted here.
  Distribution* distribution = nullptr;

  // Every analysis in the order it was built (the order of the options-file
  // lines); never freed during a run. One that is freed (or whose
  // construction stops) leaves the list.
  static std::vector<Model*>& models;

  int optionsline = 0;  // the options line that named the files

  // Checks pt (Output) and registers the analysis.
  explicit Model(const string& pt);
  ~Model() override;

  // Output::setfiles, then refuses (options-file error naming both lines)
  // a table of another analysis's: two analyses never write one file.
  void setfiles(const string& name, const string& famname, const string& defaultname,
                const string& description) override;
  // Bytes held for the chromosome's tables (per family and position), as
  // Distribution::memoryneed; 0 unless an analysis keeps such memory. They
  // are made when the tables are written, after the last family, once the
  // row stores are freed.
  virtual double memoryneed(const Chromosomesize& size) const;
  // Whether those bytes are freed again once the tables are written, before
  // the next analysis writes its own.
  virtual bool freesaftertables() const { return false; }
  // Before each chromosome's memory plan, with the options all read: asks
  // its distribution for what this run's tables need.
  virtual void beforechromosome() {}

  const string& getfamid(unsigned long i) const override;
  unsigned long nfam() const override;

  // Every analysis writes its description to the log, in registration order.
  static void printmodels();
  // beforechromosome of every analysis.
  static void preparemodels();
  // Every analysis that holds a family of this chromosome writes its
  // tables; the others warn, naming the chromosome, that theirs are not
  // written.
  static void modeloutput(const string& chromosome);
};

// An analysis whose output is files of its own rather than the common
// table: it has no table columns or headers.
class Filemodel : public Model {
 public:
  using Model::Model;
  void totline(std::ostream&, unsigned long) override {}
  void famline(std::ostream&, unsigned long, unsigned long) override {}
  void totheader(std::ostream&) override {}
  void famheader(std::ostream&) override {}
};

#endif
