// The haplotype files of a small family worked out by hand.
#include "distributions/haplodist.h"

#include <gtest/gtest.h>

#include "tests/distributions/viterbitest.h"
#include "tests/engine/pedigrees.h"

using namespace enginetest;
using namespace viterbitest;

namespace {

// F typed 1/2 and 2/2, M untyped, their son C 1/1 at the first marker only;
// markers "A" and "BCD". With HAPLOTYPEFIXBITS each child takes both
// parents' paternal alleles, so F's paternal allele is 1, M's paternal
// allele 1, and M's maternal allele is known nowhere (0). The founders are
// listed (and labelled) M first.
TEST(Haplotypefiles, WorkedByHand) {
  Freshoptions o;
  Tempdir tmp;
  testdist::Cleanregistry clean;
  options->haplotypefixbits = true;
  options->famidwidth = 7;
  options->personidwidth = 1;
  std::unique_ptr<Family> f(makefamily(
      "FAM1", {{"F", "0", "0", 0, {{1, 2}, {2, 2}}}, {"M", "0", "0", 1, {}}, {"C", "F", "M", 0, {{1, 1}, {0, 0}}}}));
  Maplayout layout;
  layout.markers = {0, 10};
  layout.freqs = {{0.5, 0.5}, {0.5, 0.5}};
  std::unique_ptr<Map> map(makemap(layout));
  map->markername = {"A", "BCD"};
  Leftpass left(f.get(), map.get(), tmp.path);
  Haplodist::graph = Probability::graph;
  Haplodist* d = Haplodist::gethaplodist(tmp.file("haplo.out"), tmp.file("inher.out"), "", tmp.file("founder.out"));
  EXPECT_EQ(d->ihaplofile.name, tmp.file("ihaplo.out"));
  feed(*d, f.get(), *map, left.q);
  Distribution::cleanup();  // closes the files

  const string header = string(20, ' ') + "   D  \n" + string(20, ' ') + "   C  \n" + string(20, ' ') + "A  B  \n";
  EXPECT_EQ(tmp.read("ihaplo.out"), header +
                                        "\n"
                                        "FAM1    M 0 0 2 0   1  0\n"
                                        "FAM1    M 0 0 2 0   0  0\n"
                                        "FAM1    F 0 0 1 0   1  2\n"
                                        "FAM1    F 0 0 1 0   2  2\n"
                                        "FAM1    C F M 1 0   1  2\n"
                                        "FAM1    C F M 1 0   1  0\n");
  EXPECT_EQ(tmp.read("haplo.out"), header +
                                       "\n"
                                       "FAM1    M 0 0 2 0   0  0\n"
                                       "FAM1    M 0 0 2 0   0  0\n"
                                       "FAM1    F 0 0 1 0   1  2\n"
                                       "FAM1    F 0 0 1 0   2  2\n"
                                       "FAM1    C F M 1 0   1  0\n"
                                       "FAM1    C F M 1 0   1  0\n");
  EXPECT_EQ(tmp.read("inher.out"), header +
                                       "\n"
                                       "FAM1    C F M 1 0   0  0\n"
                                       "FAM1    C F M 1 0   0  0\n");
  EXPECT_EQ(tmp.read("founder.out"), header +
                                         "\n"
                                         "FAM1    M 0 0 2 0   0  0\n"
                                         "FAM1    M 0 0 2 0   1  1\n"
                                         "FAM1    F 0 0 1 0   2  2\n"
                                         "FAM1    F 0 0 1 0   3  3\n"
                                         "FAM1    C F M 1 0   2  2\n"
                                         "FAM1    C F M 1 0   0  0\n");
}

// Uniform vectors (a family without informative markers) give the path of
// vector 0, along which these sibs share both alleles, while their genotypes
// share none: the family is left out with a warning naming the marker, and
// the run goes on.
TEST(Haplotypefiles, GenotypesImpossibleAlongThePathLeaveTheFamilyOut) {
  Freshoptions o;
  Tempdir tmp;
  testdist::Cleanregistry clean;
  std::unique_ptr<Family> f(makefamily("FAM1", {{"F", "0", "0", 0, {}},
                                                {"M", "0", "0", 1, {}},
                                                {"C1", "F", "M", 0, {{1, 2}, {1, 1}}},
                                                {"C2", "F", "M", 1, {{3, 3}, {1, 1}}}}));
  Maplayout layout;
  layout.markers = {0, 10};
  layout.freqs = {{0.3, 0.3, 0.4}, {0.5, 0.5}};
  std::unique_ptr<Map> map(makemap(layout));
  Leftpass left(f.get(), map.get(), tmp.path);
  Haplodist::graph = Probability::graph;
  Recorder& d = *new Recorder;
  const std::vector<std::vector<double>> uniform(2, std::vector<double>(f->numiv, 1.0 / f->numiv));
  testing::internal::CaptureStderr();
  feed(d, f.get(), *map, uniform);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING No consistent allele assignment at M1 in family FAM1; no haplotypes written for it\n");
  EXPECT_TRUE(d.alleles.empty());
  EXPECT_EQ(d.path, (std::vector<uint32_t>{0, 0}));
}

// X-linked: a male has one X, printed on one line; his daughter's paternal
// allele is his.
TEST(Haplotypefiles, XlinkedMalesOnOneLine) {
  Freshoptions o;
  Tempdir tmp;
  testdist::Cleanregistry clean;
  options->sexlinked = true;
  options->haplotypefixbits = true;
  options->famidwidth = 7;
  options->personidwidth = 1;
  std::unique_ptr<Family> f(makefamily(
      "FAM1", {{"F", "0", "0", 0, {{2, 2}}}, {"M", "0", "0", 1, {{1, 3}}}, {"D", "F", "M", 1, {{2, 3}}}}));
  Maplayout layout;
  layout.markers = {0};
  layout.freqs = {{0.3, 0.3, 0.4}};
  std::unique_ptr<Map> map(makemap(layout));
  map->markername = {"A"};
  Leftpass left(f.get(), map.get(), tmp.path);
  Haplodist::graph = Probability::graph;
  Haplodist* d = Haplodist::gethaplodist(tmp.file("haplo.out"), tmp.file("inher.out"), "", tmp.file("founder.out"));
  feed(*d, f.get(), *map, left.q);
  Distribution::cleanup();
  const string lines = tmp.read("haplo.out");
  EXPECT_EQ(lines.substr(lines.find("\n\n") + 2),
            "FAM1    M 0 0 2 0   3\n"
            "FAM1    M 0 0 2 0   1\n"
            "FAM1    F 0 0 1 0   2\n"
            "FAM1    D F M 2 0   2\n"
            "FAM1    D F M 2 0   3\n");
}

}  // namespace
