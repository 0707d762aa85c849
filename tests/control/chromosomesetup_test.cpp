// Setting a Vardun chromosome up as the map: allele numbering, weights,
// "control.frq" and "map", liability classes and the persons' genotypes.

#include <gtest/gtest.h>

#include "pedigree/family.h"
#include "tests/control/vardun.h"

namespace {

typedef Vardunsetup Chromosomesetup;

const char* const PEDIGREE =
    "F1 p1 0 0 1 1\n"
    "F1 p2 0 0 2 1\n"
    "F1 p3 p1 p2 1 2\n"
    "F1 p4 p1 p2 2 2\n";

Person* person(Control& c, const std::string& id) { return c.readfamilies->findperson(id); }

// M1 has no frequency file lines: its weights come from the data (12 three
// times, 14 once, counting p9 who is in no pedigree, but not p3's
// half-missing genotype). M2 has lines for 20 and 22; its 24 is seen only
// in the data.
void readstudy(Chromosomesetup& t) {
  t.genotypes(
      "p1 M1 12 12\np9 M1 12 14\np3 M1 12 -999999\n"
      "p1 M2 20 24\np2 M2 22 22\n");
  t.chromosomes("1 100 A\n");
  t.mapfile("1 M2 100\n1 M1 0\n");
  t.freqs("M2 20 0.5\nM2 22 0.5\n");
  t.pedigree(PEDIGREE);
}

TEST_F(Chromosomesetup, WeightsFilesAndGenotypes) {
  readstudy(*this);
  testing::internal::CaptureStderr();
  c->initializechromosome("1");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\nAnalysing chromosome 1\n\n"
            "WARNING No control frequencies available for M1 (using data as controls)\n"
            "WARNING No control frequency available for M2 repeat 24\n");
  ASSERT_EQ(c->nmarkers, 4u);
  EXPECT_EQ(c->markername, (std::vector<std::string>{"START1", "M1", "M2", "END1"}));
  // CONTROLPRIOR 2 plus the counts: 5 and 3.
  EXPECT_EQ(c->freq[0][1], (std::vector<double>{0.625, 0.375}));
  EXPECT_DOUBLE_EQ(c->freq[0][2][0], 2.5 / 7);
  EXPECT_DOUBLE_EQ(c->freq[0][2][2], 2.0 / 7);
  EXPECT_EQ(c->freq[0][0], (std::vector<double>{0.5, 0.5}));
  EXPECT_EQ(c->origalleles,
            (std::vector<std::vector<int>>{{1, 2}, {12, 14}, {20, 22, 24}, {1, 2}}));
  const std::string frq = "M1\t12\t5\t1\nM1\t14\t3\t2\nM2\t20\t2.5\t1\nM2\t22\t2.5\t2\nM2\t24\t2\t3\n";
  EXPECT_EQ(written("control.frq"), frq);
  // A first marker at 0 and a last one at the chromosome's end lie 0.05 cM
  // from START and END.
  EXPECT_EQ(written("map"), "1\tM1\t0.05\n1\tM2\t100.05\n");
  EXPECT_NEAR(c->markerpos[0][3], 100.1, 1e-9);
  EXPECT_FALSE(options->sexlinked);

  Person* p1 = person(*c, "p1");
  EXPECT_EQ(p1->a1, (std::vector<int>{0, 1, 1, 0}));
  EXPECT_EQ(p1->a2, (std::vector<int>{0, 1, 3, 0}));
  EXPECT_EQ(p1->typed, (std::vector<int>{0, 1, 1, 0}));
  // The missing code never becomes an allele; p3's one genotype lacks its
  // second repeat, so p3 has none.
  Person* p3 = person(*c, "p3");
  EXPECT_EQ(p3->genotyped, 0);
  EXPECT_TRUE(p3->typed.empty());
  EXPECT_EQ(c->markertable.get("M1", false)->rep2allele.find(-999999), nullptr);
  Person* p4 = person(*c, "p4");
  EXPECT_EQ(p4->genotyped, 0);
  EXPECT_TRUE(p4->a1.empty());

  // Set up again (a chromosome named twice): the data are not counted twice.
  testing::internal::CaptureStderr();
  c->initializechromosome("1");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(c->freq[0][1], (std::vector<double>{0.625, 0.375}));
  EXPECT_EQ(written("control.frq"), frq);
}

TEST_F(Chromosomesetup, DistancesWithoutEndMarkers) {
  options->addendmarkers = false;
  genotypes("p1 M1 1 2 p1 M2 1 2 p1 M3 1 2\n");
  chromosomes("1 100 A\n");
  mapfile("1 M1 20\n1 M2 20\n1 M3 30\n");
  pedigree(PEDIGREE);
  testing::internal::CaptureStderr();
  c->initializechromosome("1");
  // The first marker lies at 0, and two at one position 0.05 cM apart.
  EXPECT_EQ(written("map"), "1\tM1\t0\n1\tM2\t0.05\n1\tM3\t10.05\n");
  options->markerdistzero = true;
  c->initializechromosome("1");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(written("map"), "1\tM1\t0\n1\tM2\t0\n1\tM3\t10\n");
  EXPECT_EQ(c->theta[0][0], 0.0);
}

TEST_F(Chromosomesetup, SexSpecificMaps) {
  options->sexspecific = true;
  genotypes("p1 M1 1 2 p1 M2 1 2\n");
  chromosomes("1 100 120 A\n");
  mapfile("1 M1 10 10\n1 M2 30 50\n");
  pedigree(PEDIGREE);
  testing::internal::CaptureStderr();
  c->initializechromosome("1");
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(c->nmarkers, 4u);
  EXPECT_NEAR(c->markerpos[1][2], 30, 1e-9);
  EXPECT_NEAR(c->markerpos[2][2], 50, 1e-9);
  EXPECT_NEAR(c->markerpos[2][3], 120, 1e-9);
  // "map" gives the mean of the two.
  EXPECT_EQ(written("map"), "1\tM1\t10\n1\tM2\t40\n");
}

TEST_F(Chromosomesetup, MarkerWithoutDataOrFrequencyIsLeftOut) {
  genotypes("p1 M1 1 2\np1 M3 -999999 -999999\np2 M3 5 -999999\n");
  chromosomes("1 100 A\n2 100 A\n");
  mapfile("1 M1 10\n1 M3 20\n2 M3x 5\n");
  pedigree(PEDIGREE);
  testing::internal::CaptureStderr();
  c->initializechromosome("1");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARNING Marker M3 on chromosome 1 has no typed genotype and no frequency; left out of the map\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(c->markername, (std::vector<std::string>{"START1", "M1", "END1"}));
  EXPECT_EQ(person(*c, "p1")->a1.size(), 3u);
  // p2's records hold missing codes only: no genotypes at all.
  EXPECT_EQ(person(*c, "p2")->genotyped, 0);
  EXPECT_TRUE(person(*c, "p2")->a1.empty());
  EXPECT_EQ(person(*c, "p1")->genotyped, 1);
  EXPECT_EXIT(c->initializechromosome("2"), testing::ExitedWithCode(1), "ERROR Chromosome 2 has no markers\n$");
  EXPECT_EXIT(c->initializechromosome("9"), testing::ExitedWithCode(1),
              "ERROR Unable to find chromosome 9 in map file\n$");
}

TEST_F(Chromosomesetup, SexChromosomeThenAutosome) {
  genotypes("p1 M1 1 2 p2 M1 1 1 p1 MX 3 3 p2 MX 3 4\n");
  chromosomes("1 100 A\nX 150 S\n");
  mapfile("1 M1 10\nX MX 10\n");
  pedigree(PEDIGREE);
  testing::internal::CaptureStderr();
  c->initializechromosome("X");
  EXPECT_TRUE(options->sexlinked);
  for (const char* id : {"p1", "p3"}) EXPECT_EQ(person(*c, id)->liability, 1u) << id;
  for (const char* id : {"p2", "p4"}) EXPECT_EQ(person(*c, id)->liability, 0u) << id;
  c->initializechromosome("1");
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(options->sexlinked);
  for (const char* id : {"p1", "p2", "p3", "p4"}) EXPECT_EQ(person(*c, id)->liability, 0u) << id;
}

TEST_F(Chromosomesetup, UnplacedMarkers) {
  options->unknownchromosomemarkers = {"U1"};
  genotypes("p1 M1 1 2 p1 U1 7 9\n");
  chromosomes("1 100 A\n");
  mapfile("1 M1 10\n1 U1 5\n");
  pedigree(PEDIGREE);
  testing::internal::CaptureStderr();
  c->initializechromosome("1");
  c->initializechromosome("1");  // set up with every chromosome: counted once
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(c->nmarkers, 3u);
  EXPECT_EQ(c->getmarkerindex("U1"), 3u);
  Person* p1 = person(*c, "p1");
  EXPECT_EQ(p1->a1, (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(p1->a2, (std::vector<int>{0, 2, 0, 2}));
  EXPECT_EQ(c->origalleles.back(), (std::vector<int>{7, 9}));
  double* w = nullptr;
  c->getmarkerallelefreq("U1", w);
  EXPECT_EQ(std::vector<double>(w, w + 2), (std::vector<double>{3, 3}));
  delete[] w;
  EXPECT_EQ(written("control.frq"), "M1\t1\t3\t1\nM1\t2\t3\t2\n");  // no lines for U1
  for (const char* name : {"M1", "NONE"})
    EXPECT_EXIT(
        {
          c->getmarkerallelefreq(name, w);
          c->getmarkerindex(name);
        },
        testing::ExitedWithCode(1),
        "^ERROR Marker " + std::string(name) + " of a marker positioning model is not an unplaced marker of the input\n$");
}

TEST_F(Chromosomesetup, OldFrequencyNumbering) {
  struct Case {
    std::string old;
    std::string message;  // empty: the set-up succeeds
    std::string frq;
  };
  const std::vector<Case> cases = {
      {"M1 14 x 1\n", "", "M1\t12\t3\t2\nM1\t14\t3\t1\n"},
      {"M1 14 x 3\n", "Allele numbers of marker M1 do not run from 1 to 2: repeat 14 has allele number 3 (see the old-frequency file)", ""},
      {"M1 14 x 2\n", "Allele numbers of marker M1 do not run from 1 to 2: repeat 14 has allele number 2 (see the old-frequency file)", ""},
      {"M1 99 x 1\n", "M1 incorrectly processed", ""},
  };
  for (const Case& k : cases) {
    TearDown();
    SetUp();
    genotypes("p1 M1 12 14\n");
    chromosomes("1 100 A\n");
    mapfile("1 M1 10\n");
    oldfreqs(k.old);
    pedigree(PEDIGREE);
    if (k.message.empty()) {
      testing::internal::CaptureStderr();
      c->initializechromosome("1");
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(written("control.frq"), k.frq) << k.old;
    } else {
      EXPECT_EXIT(c->initializechromosome("1"), testing::ExitedWithCode(1), literal("ERROR " + k.message) + "\n$")
          << k.old;
    }
  }
}

// Five chromosomes: 1 and 2 with a typed marker each; 3 in the chromosome
// file only; 4 whose one marker is typed nowhere and has no frequency line;
// 5 whose one marker M5 a marker model takes off the map. G is in the
// genotype file only. extra: a further marker of a marker model.
void readfivechromosomes(Chromosomesetup& t, const std::string& extra = "", const std::string& freqs = "") {
  options->genotypefile.name = "geno.txt";
  options->mapfile.name = "map.txt";
  options->unknownchromosomemarkers = {"M5"};
  if (!extra.empty() && extra != "M5") options->unknownchromosomemarkers.push_back(extra);
  t.genotypes("p1 M1 1 2\np2 M2 3 3\np1 M4 -999999 -999999\np1 M5 1 1\np1 G 1 2\n");
  t.chromosomes("1 100 A\n2 100 A\n3 100 A\n4 100 A\n5 100 A\n");
  t.mapfile("1 M1 10\n2 M2 10\n4 M4 10\n5 M5 10\n");
  t.freqs(freqs);
  t.pedigree(PEDIGREE);
}

TEST_F(Chromosomesetup, ChromosomesAreCheckedBeforeTheFirst) {
  struct Case {
    std::vector<std::string> names;
    std::string message;  // empty: every chromosome passes
  };
  const std::vector<Case> cases = {
      {{"1", "2", "1"}, ""},
      {{"1", "9"}, "Unable to find chromosome 9 in map file"},
      {{"3", "1"}, "Chromosome 3 has no markers"},
      {{"1", "4"}, "Chromosome 4 has no markers"},
      {{"1", "5"}, "Chromosome 5 has no markers"},
  };
  for (const Case& k : cases) {
    TearDown();
    SetUp();
    readfivechromosomes(*this);
    if (k.message.empty()) {
      // The check sets nothing up and writes nothing.
      testing::internal::CaptureStderr();
      c->checkchromosomes(k.names, false);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      EXPECT_EQ(c->nmarkers, 0u);
    } else {
      EXPECT_EXIT(c->checkchromosomes(k.names, false), testing::ExitedWithCode(1),
                  "^" + literal("ERROR " + k.message + "\n") + "$")
          << k.message;
    }
  }
}

// A marker of a MODEL marker: line must be in the genotype file and in the
// map file, and have a repeat to number.
TEST_F(Chromosomesetup, MarkersOfMarkerModelsAreChecked) {
  struct Case {
    std::string marker, freqs, message;  // message empty: accepted
  };
  const std::vector<Case> cases = {
      {"M5", "", ""},
      {"M4", "M4 7 0.5\n", ""},
      {"NONE", "", "MODEL marker:NONE: NONE is not a marker of the genotype file geno.txt"},
      {"G", "", "MODEL marker:G: G is not a marker of the map file map.txt"},
      {"M4", "", "MODEL marker:M4: M4 has no typed genotype and no frequency line, so it cannot be positioned"},
  };
  for (const Case& k : cases) {
    TearDown();
    SetUp();
    readfivechromosomes(*this, k.marker, k.freqs);
    if (k.message.empty())
      checkunplacedmarkers(c->markertable, c->pntable);
    else
      EXPECT_EXIT(checkunplacedmarkers(c->markertable, c->pntable), testing::ExitedWithCode(1),
                  "^" + literal("ERROR " + k.message + "\n") + "$")
          << k.marker;
  }
}

TEST_F(Chromosomesetup, UnwritableFilesStopWithTheirName) {
  // A folder in the file's place cannot be opened.
  for (const char* name : {"control.frq", "map"}) {
    TearDown();
    SetUp();
    readstudy(*this);
    const std::string path = w.path() + "/" + name;
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    EXPECT_EXIT(c->initializechromosome("1"), testing::ExitedWithCode(1),
                literal("ERROR Cannot open " + path) + "\n$")
        << name;
    rmdir(path.c_str());
  }
}

}  // namespace
