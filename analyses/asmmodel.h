#ifndef MORVANE_ANALYSES_ASMMODEL_H
#define MORVANE_ANALYSES_ASMMODEL_H

// Common base of the allele-sharing (NPL) analyses. After each chromosome it
// turns the families' score distributions into, at every reported point: the
// NPL score (weighted, standardised sum of the families' scores), the LOD
// score with the sharing parameter dhat that maximises it, the signed Zlr,
// and optionally exact p-values, an information measure and the information
// content; per family: its LOD, NPL, Zlr and information. The subclass
// supplies the score data, the families' NPL contributions, the LOD
// maximisation and the information measures.
//
// Defined values where a quotient has no meaning: with every family weight 0
// at a point the NPL is 0; a family of weight 0 shows its unweighted
// contribution (0) as its NPL.

#include <string>
#include <vector>

#include "analyses/model.h"
#include "pedigree/files.h"

class Entropy;
class Modelweight;

// ln 10: LOD scores are log10 likelihood ratios.
extern const double MORVANELOG10;

// Replaces every blank of s by ".".
void spacetodot(string& s);

class ASMmodel : public Model {
 public:
  Outfile infofile;  // name of the family information file ("i" + total name)
  Modelweight* weights = nullptr;  // owned
  string type;                     // "exp", "lin" or "poly:" + degree
  Entropy* entropy = nullptr;      // with ENTROPY: information content of pt

  // Per point (npos); dhat, lod and zlr only at reported points.
  std::vector<double> dhat, zlr, npl, lod, info;
  // Family x point; empty when output() makes no family table and the
  // analysis can do without them (familytablesoptional).
  std::vector<std::vector<double>> famlod, famnpl, familyinfo;
  // Whether initialize() makes the family x point tables: output() asks
  // for them only when it writes the family table or the analysis needs
  // them; other callers get them.
  bool familytables = true;
  // Null row x family: one row shared by every point with a constant null
  // distribution, else one per point (see row()).
  std::vector<std::vector<double>> nullmean, nullsd, famweight;
  bool lodexactp = false, nplexactp = false;
  std::vector<double> nplpvalue, lodpvalue;  // only with the matching flag

  // Checks pt and registers the analysis; the subclass sets the distribution.
  ASMmodel(const string& pt, const string& type);
  ~ASMmodel() override;

  // Takes ownership; called once, before setupfiles.
  void setweights(Modelweight* w);
  // Names the tables (default: type + score description with blanks as dots
  // + "." + weight description + "." + pt) and the family information file.
  void setupfiles(const string& name, const string& famname);

  void totheader(std::ostream& os) override;
  void totline(std::ostream& os, unsigned long pos) override;
  void famheader(std::ostream& os) override;
  void famline(std::ostream& os, unsigned long famindex, unsigned long pos) override;
  // initialize, assignweights, run, compute_fam_info, the tables, the
  // family information file (FAMINFO), cleanup.
  void output() override;
  void print() const override;

  // Whether the statistics need no family x point table (a family's NPL
  // contribution is then familynpl).
  virtual bool familytablesoptional() const { return false; }
  // Family f's NPL contribution at point p: famnpl[f][p].
  virtual double familynpl(unsigned long f, unsigned long p) const { return famnpl[f][p]; }
  virtual void compute_fam_info() = 0;
  virtual void printfaminfo() const = 0;
  virtual void initialize();
  double memoryneed(const Chromosomesize& size) const override;
  virtual void cleanup();
  // output() ends with cleanup().
  bool freesaftertables() const override { return true; }
  virtual void run() = 0;

  // Raw weights per null row, rescaled to a mean square of 1 (left 0 when
  // they are all 0).
  void assignweights();
  // The families' raw weights for null row r (Modelweight::assignall).
  std::vector<double> rawweights(unsigned long r) const;
  // npl at every point, zlr at the reported points, from famnpl, famweight,
  // lod and dhat.
  void compute_final_stats();

  // Null row of point p.
  unsigned long row(unsigned long p) const { return nullmean.size() == 1 ? 0 : p; }
  unsigned long nnullrows() const;

 private:
  // Per family of this analysis: its index in entropy's family list, or -1.
  std::vector<long> entropyindex;
};

#endif
