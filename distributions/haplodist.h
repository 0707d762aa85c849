#ifndef MORVANE_DISTRIBUTIONS_HAPLODIST_H
#define MORVANE_DISTRIBUTIONS_HAPLODIST_H

// Haplotypes along each family's most likely inheritance path (HAPLOTYPE).
// Marker by marker the reconstruction fixes what the inheritance vector
// leaves open (the phase of every founder, the pairing of every founder
// couple) so that the path has as few crossovers as possible, derives the
// inheritance value of every meiosis, carries the founder alleles down the
// pedigree through the family's founder-allele graph, lets the typed
// genotypes constrain them and assigns the alleles that stay ambiguous.
// Four files receive, family by family: the inheritance values of the
// nonfounders ("inher.out"), the founder-allele labels ("founder.out"), the
// haplotypes with every allele filled in ("i" + the haplotype file's name)
// and the haplotypes at typed markers ("haplo.out"). Each chromosome's
// reset rewrites them under the output subdirectory of that moment.
//
// A family whose data admit no path, or whose genotypes cannot be placed
// on the founder alleles along the path, is left out with a warning; the
// run goes on.

#include <string>
#include <vector>

#include "distributions/viterbidist.h"
#include "pedigree/files.h"

class Graph;

class Haplodist : public Viterbidist {
 public:
  Outfile haplofile;   // haplotypes at typed markers
  Outfile inherfile;   // inheritance values of the nonfounders
  Outfile ihaplofile;  // haplotypes with all alleles
  Outfile founderfile; // founder-allele labels
  unsigned long allelewidth;  // width of one marker column, per chromosome

  // The founder-allele graph of the current family (set per family by the
  // per-family driver).
  static Graph* graph;

  // Options-file error "More than one HAPLOTYPE lines." on a second call.
  // Empty names take the defaults.
  static Haplodist* gethaplodist(const string& haplo, const string& inher, const string& ihaplo,
                                 const string& founder);
  Haplodist(const string& haplo, const string& inher, const string& ihaplo, const string& founder,
            const string& pt);
  ~Haplodist() override;

  string describe() const override { return "haplotype"; }
  bool usefamily(Family*) const override { return true; }
  bool useuninformative() const override { return true; }
  double memoryneed(const Chromosomesize& size) const override;
  void reset(unsigned long points) override;
  void set(double* q, unsigned long marker) override;
  virtual void print() const;
  // Writes one family's block to the four files: per marker a table of
  // two columns (paternal, maternal) by person index.
  virtual void printresults(const std::vector<int**>& inheritance, std::vector<int**>& alleles,
                            std::vector<int**> founders);

  // The reconstruction and output of the current family along path; best:
  // most likely choices, else drawn at random. False (and nothing written)
  // when the genotypes cannot be placed along the path.
  bool ivout(const std::vector<uint32_t>& path, bool best);

  // The header of a file: the marker names standing vertically.
  string header() const;
  // One line: person p's values, column col of each marker's table.
  string line(Family* family, Person* p, const std::vector<int**>& table, int col, bool original) const;

 protected:
  void openfiles();
  void closefiles();
};

#endif
