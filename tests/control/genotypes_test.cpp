/*
 * Tests the keyed tables, the ordering of markers on a chromosome, the numbering of repeats as
 * alleles, the storage of genotype rows and the readers of the genotype, chromosome, map,
 * frequency, affection and old-frequency files. Tables and Readers both name the Vardunsetup
 * fixture, so each test gets the control object c and members that feed a text to one reader. The
 * readers run in the order the files depend on: genotypes come first, because map, frequency and
 * old-frequency records of a marker with no genotype record are skipped. Faulty input is checked
 * with death tests that expect exit code 1 and the whole ERROR line.
 */
#include "control/genotypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "tests/control/controltest.h"
#include "tests/control/vardun.h"

namespace {

// gtest takes the suite name from the typedef, so table tests and reader tests are reported apart
// while sharing one setup.
typedef Vardunsetup Tables;
typedef Vardunsetup Readers;

// Names in the order the table's walk visits them, which the next test shows is bucket order, not
// insertion order.
std::vector<std::string> chromosomeorder(Key2Class<Chromosome>& t) {
  std::vector<std::string> v;
  t.walk([&v](const Chromosome& c) { v.push_back(c.name); });
  return v;
}

// Only the repeats, the keys, in walk order; the allele numbers are dropped.
std::vector<int32_t> repeatorder(const Marker& m) {
  std::vector<int32_t> v;
  m.rep2allele.walk([&v](int32_t r, int32_t) { v.push_back(r); });
  return v;
}

TEST_F(Tables, NamesWalkByBucketOfTheirSignedByteHash) {
  // Buckets (of 193): "1" 49, "9" 57, "X" 88, "10" 100, "é" 102 (its bytes
  // taken as signed; 179 if they were unsigned), "22" 107.
  Key2Class<Chromosome> t;
  // get with true creates the entry; the names go in shuffled, so the expected order cannot come
  // from insertion.
  for (const char* n : {"22", "\xc3\xa9", "10", "9", "1", "X"}) t.get(n, true);
  EXPECT_EQ(chromosomeorder(t), (std::vector<std::string>{"1", "9", "X", "10", "\xc3\xa9", "22"}));
  // get with false only looks up: an absent name gives nullptr, and size counts each of the six
  // names once.
  EXPECT_EQ(t.get("9", false)->name, "9");
  EXPECT_EQ(t.get("8", false), nullptr);
  EXPECT_EQ(t.size(), 6u);
}

TEST_F(Tables, CollisionsWalkNewestFirstUntilTheTableGrows) {
  // 5 and 5 + 193 * 389 share a bucket at 193 and at 389 buckets. Growth
  // moves each bucket from its front to the front of the new one, which
  // turns their order round.
  Marker m("M");
  // far - 5 is 193 * 389, a multiple of both bucket counts, so the two keys share a bucket before
  // and after growth.
  const int32_t far = 5 + 193 * 389;
  m.rep2allele.insert(5, 1);
  m.rep2allele.insert(far, 2);
  // far, inserted last, walks first: a new key goes to the front of its bucket.
  EXPECT_EQ(repeatorder(m), (std::vector<int32_t>{far, 5}));
  // Filler keys from 1000 upward until 193 entries; 193 entries still fit 193 buckets.
  for (int32_t r = 1000; m.rep2allele.size() < 193; r++) m.rep2allele.insert(r, 3);
  EXPECT_EQ(m.rep2allele.nbuckets(), 193u);
  // The 194th entry makes the table grow to 389 buckets.
  m.rep2allele.insert(999, 4);
  EXPECT_EQ(m.rep2allele.nbuckets(), 389u);
  const std::vector<int32_t> after = repeatorder(m);
  EXPECT_EQ(after.size(), 194u);
  const auto at5 = std::find(after.begin(), after.end(), 5);
  // After growth 5 sits right before far, the reverse of before, and far keeps its allele number
  // 2.
  EXPECT_EQ(at5 + 1, std::find(after.begin(), after.end(), far));
  EXPECT_EQ(*m.rep2allele.find(far), 2);
}

TEST_F(Tables, MarkersOfAChromosomeSortByPosition) {
  Chromosome c("1");
  std::vector<std::unique_ptr<Marker>> keep;
  // C at the last position goes behind B; D at the first position (and
  // before the last) ahead of A.
  for (auto np : std::vector<std::pair<const char*, double>>{
           {"A", 10}, {"B", 20}, {"C", 20}, {"D", 10}, {"E", 15}, {"F", 5}, {"G", 15}}) {
    keep.emplace_back(new Marker(np.first));
    keep.back()->position = np.second;
    c.add(keep.back().get());
  }
  std::string order;
  // The chromosome's markers form a list from first along next, which yields F(5) D(10) A(10)
  // E(15) G(15) B(20) C(20).
  for (Marker* m = c.first; m; m = m->next) order += m->name;
  EXPECT_EQ(order, "FDAEGBC");
  EXPECT_EQ(c.last->name, "C");
  EXPECT_EQ(c.nmarkers, 7u);
  c.empty();
}

TEST_F(Tables, RepeatNumbering) {
  struct Case {
    std::vector<int32_t> repeats;
    // Allele numbers already in rep2allele, as an old-frequency file leaves them; they are kept.
    std::vector<std::pair<int32_t, int32_t>> fixed;  // old-frequency numbers
    std::vector<std::pair<int32_t, int32_t>> want;
  };
  // Traced: with nothing fixed, repeats are numbered by size, 12→1, 14→2, 15→3; with 14 fixed at
  // 1, the others take the free numbers in size order, 12→2, 15→3; a negative repeat is numbered
  // like any other.
  const std::vector<Case> cases = {
      {{15, 12, 14}, {}, {{12, 1}, {14, 2}, {15, 3}}},
      {{12, 14, 15}, {{14, 1}}, {{14, 1}, {12, 2}, {15, 3}}},
      // The smallest repeat may be long; repeats from 9999999 are never numbered.
      {{50000, 9999999}, {}, {{50000, 1}}},
      {{-3, 7}, {}, {{-3, 1}, {7, 2}}},
  };
  for (const Case& k : cases) {
    Marker m("M");
    for (int32_t r : k.repeats) m.repfreq[r] = 1;
    for (auto f : k.fixed) m.rep2allele.insert(f.first, f.second);
    m.assignrep2allele();
    for (auto w : k.want) {
      ASSERT_NE(m.rep2allele.find(w.first), nullptr) << w.first;
      EXPECT_EQ(*m.rep2allele.find(w.first), w.second) << w.first;
    }
    // Equal sizes show that no repeat got a number beyond those expected, e.g. 9999999 in the
    // third case.
    EXPECT_EQ(m.rep2allele.size(), k.want.size());
  }
  // The message names the repeat that is too long, not a number between.
  Marker m("M");
  m.repfreq[9998] = 1;
  m.repfreq[10001] = 1;
  // Both repeats have frequencies, yet the process exits with code 1 and the message must match
  // whole, with 10001 in it.
  EXPECT_EXIT(m.assignrep2allele(), testing::ExitedWithCode(1), "^ERROR Repeat 10001 too long!\n$");
}

TEST_F(Tables, GenotypeRowsGrowInBlocksOfMissingCodes) {
  PN p("p");
  p.add(1500, 12, 14);
  // Adding at index 1500 leaves 2000 rows, so rows come in blocks rather than one by one.
  EXPECT_EQ(p.nrows, 2000);
  EXPECT_EQ(p.first(1500), 12);
  EXPECT_EQ(p.second(1500), 14);
  EXPECT_TRUE(p.typedat(1500));
  // Rows the add made but did not set, and indexes past nrows (2000, 5000), all read as the
  // missing code -999999 and untyped.
  for (int32_t i : {0, 999, 1000, 1499, 1501, 1999, 2000, 5000}) {
    EXPECT_EQ(p.first(i), -999999) << i;
    EXPECT_FALSE(p.typedat(i)) << i;
  }
  // Either repeat missing leaves the genotype untyped.
  p.add(3, 12, -999999);
  p.add(4, -999999, 14);
  EXPECT_FALSE(p.typedat(3));
  EXPECT_FALSE(p.typedat(4));
}

TEST_F(Readers, GenotypeFile) {
  // Free layout; a later record replaces an earlier one; markers are
  // numbered in order of first appearance.
  genotypes("p1 M2 150 152 p1 M1\n12 14\np2 M2 -999999 -999999\np1 M2 154 156\n");
  EXPECT_EQ(c->markertable.get("M2", false)->index, 0);
  EXPECT_EQ(c->markertable.get("M1", false)->index, 1);
  const PN* p1 = c->pntable.get("p1", false);
  EXPECT_EQ(p1->first(0), 154);
  EXPECT_EQ(p1->second(0), 156);
  EXPECT_EQ(p1->first(1), 12);
  EXPECT_FALSE(c->pntable.get("p2", false)->typedat(0));
}

TEST_F(Readers, TokensAndLinesOfAnyLength) {
  const std::string longname(20000, 'n');
  // A 20000-byte name is read whole as one token.
  genotypes(longname + " M1 12 14\np2 M1 12 12\n");
  EXPECT_EQ(c->pntable.get(longname, false)->first(0), 12);
  // The rest of a long line is skipped whole, never read as records.
  freqs("M1 12 0.5 " + std::string(20000, ' ') + "M1 14 0.7\nM1 16 0.25\n");
  const Marker* m = c->markertable.get("M1", false);
  EXPECT_EQ(m->repfreq.size(), 2u);
  EXPECT_EQ(m->repfreq.count(14), 0u);
  EXPECT_DOUBLE_EQ(m->repfreq.at(16), 2.25);
}

TEST_F(Readers, ChromosomeAndMapFiles) {
  genotypes("p1 M1 1 1 p1 M2 1 1 p1 M3 1 1 p1 M4 1 1 p1 U1 1 1\n");
  // Words after the type are ignored, a leading space is allowed, Sex gives type 1, and the third
  // line replaces the length of chromosome 1.
  chromosomes("1 100 A extra words\n X 150.5 Sex\n1 120 a\n");
  const Chromosome* x = c->chromosometable.get("X", false);
  EXPECT_EQ(x->type, 1);
  EXPECT_DOUBLE_EQ(x->length, 150.5);
  EXPECT_DOUBLE_EQ(c->chromosometable.get("1", false)->length, 120);  // the later line
  // U1 is listed as a marker of unknown chromosome, so its map line puts it on unknownchromosome
  // rather than chromosome 1.
  options->unknownchromosomemarkers = {"U1"};
  // Comment tokens first and last; a marker of no genotype record is
  // skipped with its line; records of two chromosomes interleave.
  mapfile("%comment\n1 M2 30 junk\nX M3 5\n1 NOTTYPED x y z\n1 M1 10\n1 U1 50\n%last");
  const Chromosome* one = c->chromosometable.get("1", false);
  // M1 at 10 goes ahead of M2 at 30 though read later; nmarkers is 2 as NOTTYPED is skipped and U1
  // went elsewhere.
  EXPECT_EQ(one->first->name, "M1");
  EXPECT_EQ(one->first->next->name, "M2");
  EXPECT_EQ(one->nmarkers, 2u);
  EXPECT_EQ(x->first->name, "M3");
  EXPECT_EQ(unknownchromosome.first->name, "U1");
  // "% lone comment" makes "lone" a chromosome name... which is not there.
  EXPECT_EXIT(mapfile("% lone comment\n"), testing::ExitedWithCode(1),
              "^ERROR Chromosome lone in map file is not in chromosomefile\n$");
}

TEST_F(Readers, SexSpecificPositionsAndLengths) {
  // With sex-specific maps a chromosome line carries a male then a female length, and a map line a
  // male then a female position.
  options->sexspecific = true;
  genotypes("p1 M1 1 1\n");
  chromosomes("1 100 110 A\n");
  mapfile("1 M1 10 12\n");
  const Marker* m = c->markertable.get("M1", false);
  EXPECT_DOUBLE_EQ(m->position, 10);
  EXPECT_DOUBLE_EQ(m->femaleposition, 12);
  EXPECT_DOUBLE_EQ(c->chromosometable.get("1", false)->femalelength, 110);
}

TEST_F(Readers, FrequencyAffectionAndOldFrequencyFiles) {
  options->controlprior = 1.5;
  genotypes("p1 M1 12 14\np1 M2 1 1\n");
  // NOTTYPED's bad frequency x is never checked, as its line is skipped; words after a frequency
  // are ignored; the fourth line replaces the first.
  freqs("M1 12 0.25\nNOTTYPED 3 x\nM1 14 0.75 rest\nM1 12 0.5\n");
  const Marker* m = c->markertable.get("M1", false);
  EXPECT_DOUBLE_EQ(m->repfreq.at(12), 2.0);  // the later line, plus CONTROLPRIOR
  EXPECT_DOUBLE_EQ(m->repfreq.at(14), 2.25);
  // Only a marker named in the frequency file is marked as having control frequencies.
  EXPECT_EQ(m->hascontrolfreq, 1);
  EXPECT_EQ(c->markertable.get("M2", false)->hascontrolfreq, 0);

  // Tabs or spaces separate fields; the fourth field is the allele number, put straight into
  // rep2allele.
  oldfreqs("M1\t14\t2.25\t1\nNOTTYPED 3 x 9\nM1 12 2 2\n");
  EXPECT_EQ(*m->rep2allele.find(14), 1);
  EXPECT_EQ(*m->rep2allele.find(12), 2);

  // Statuses other than 0, 1, 2 (9 is a common code for unknown) are
  // unknown, never affected, and said so once.
  testing::internal::CaptureStderr();
  affections("p1 7 p2 -1\np3 9 p4 2 p5 1 p6 0\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING 3 disease statuses outside 0, 1, 2 in aff.txt taken as unknown (0) (the first "
            "at record 1: p1 7)\n");
  std::vector<int> got;
  for (const char* n : {"p1", "p2", "p3", "p4", "p5", "p6"}) got.push_back(c->pntable.get(n, false)->affection);
  EXPECT_EQ(got, (std::vector<int>{0, 0, 0, 2, 1, 0}));
  // p6 gets an entry for its status alone, with no genotype rows.
  EXPECT_EQ(c->pntable.get("p6", false)->nrows, 0);  // only in the affection file
}

// Faulty files and their whole messages, each naming the file or the
// record (records count from 1).
TEST_F(Readers, FaultyFiles) {
  struct Case {
    std::string name;
    std::function<void(Readers&)> read;
    std::string message;
  };
  // Makes M1 to M3 typed, so that records of them are read, not skipped.
  const std::string typed = "p1 M1 1 1 p1 M2 1 1 p1 M3 1 1\n";
  // Each builder returns a reader call that first reads what the file under test depends on.
  auto map = [typed](const std::string& text) {
    return [typed, text](Readers& t) {
      t.genotypes(typed);
      t.chromosomes("1 100 A\n2 100 A\n");
      t.mapfile(text);
    };
  };
  auto freq = [typed](const std::string& text) {
    return [typed, text](Readers& t) {
      t.genotypes(typed);
      t.freqs(text);
    };
  };
  auto old = [typed](const std::string& text) {
    return [typed, text](Readers& t) {
      t.genotypes(typed);
      t.oldfreqs(text);
    };
  };
  auto geno = [](const std::string& text) { return [text](Readers& t) { t.genotypes(text); }; };
  auto chrom = [](const std::string& text) { return [text](Readers& t) { t.chromosomes(text); }; };
  auto aff = [](const std::string& text) { return [text](Readers& t) { t.affections(text); }; };
  // A length that is missing or not a number is reported as 0, while a missing text field shows as
  // ''.
  const std::vector<Case> cases = {
      {"genotype not a number", geno("p1 M1 150 x\n"), "Illegal value at line 1 in geno.txt"},
      {"genotype cut short", geno("p1 M1 150 152\np2 M1 150\n"), "Illegal value at line 2 in geno.txt"},
      {"genotype with a decimal point", geno("p1 M1 150.5 152\n"), "Illegal value at line 1 in geno.txt"},
      {"genotype beyond 32 bits", geno("p1 M1 150 99999999999\n"), "Illegal value at line 1 in geno.txt"},
      {"empty genotype file", geno(""), "Illegal value at line 1 in geno.txt"},
      {"chromosome length 0", chrom("1 0 A\n"), "Illegal chromosome length 0 for 1 at record 1 in chrom.txt"},
      {"negative chromosome length", chrom("1 100 A\n2 -5 A\n"),
       "Illegal chromosome length -5 for 2 at record 2 in chrom.txt"},
      {"chromosome length not a number", chrom("1 abc A\n"),
       "Illegal chromosome length 0 for 1 at record 1 in chrom.txt"},
      {"chromosome length missing", chrom("1 100 A\n2\n"), "Illegal chromosome length 0 for 2 at record 2 in chrom.txt"},
      {"chromosome type X", chrom("X 150 X\n"), "Unknown chromosome type 'X' for X at record 1 in chrom.txt"},
      {"chromosome type missing", chrom("X 150"), "Unknown chromosome type '' for X at record 1 in chrom.txt"},
      {"empty chromosome file", chrom(""), "Chromosome file chrom.txt is empty: it names no chromosome"},
      {"blank chromosome file", chrom(" \n\n"), "Chromosome file chrom.txt is empty: it names no chromosome"},
      {"female length 0",
       [](Readers& t) {
         // sexspecific is set before the chromosome file is read, so the 0 is read as the female
         // length.
         options->sexspecific = true;
         t.chromosomes("1 100 0 A\n");
       },
       "Illegal female chromosome length 0 for 1 at record 1 in chrom.txt"},
      {"chromosome not in the chromosome file", map("1 M1 10\n3 M2 10\n"),
       "Chromosome 3 in map file is not in chromosomefile"},
      {"marker twice in a row", map("1 M1 10\n1 M1 20\n"), "Marker M1 is duplicated in map!"},
      {"marker twice with one between", map("1 M1 10\n1 M2 20\n1 M1 30\n"), "Marker M1 repeated in map!"},
      {"marker last of another chromosome", map("1 M1 10\n2 M1 20\n"), "Marker M1 repeated in map!"},
      {"position not a number", map("1 M1 10\n1 M2 ten\n"),
       "Illegal position 'ten' for marker M2 at record 2 in map.txt"},
      {"position missing", map("1 M1"), "Illegal position '' for marker M1 at record 1 in map.txt"},
      {"frequency not a number", freq("M1 150 x\n"),
       "Illegal frequency 'x' for marker M1 repeat 150 at record 1 in freq.txt"},
      {"negative frequency", freq("M1 150 0.5\nM1 152 -0.1\n"),
       "Illegal frequency '-0.1' for marker M1 repeat 152 at record 2 in freq.txt"},
      {"frequency nan", freq("M1 150 nan\n"),
       "Illegal frequency 'nan' for marker M1 repeat 150 at record 1 in freq.txt"},
      {"repeat not a number", freq("M2 1 0.5\nM1 abc 0.5\n"),
       "Illegal repeat 'abc' for marker M1 at record 2 in freq.txt"},
      {"frequency record cut short", freq("M1 150 0.5\nM1 152"),
       "Illegal frequency '' for marker M1 repeat 152 at record 2 in freq.txt"},
      {"status not a number", aff("p1 1\np2 x\n"), "Illegal disease status in affection file at line 2"},
      {"status missing", aff("p1 1 p2"), "Illegal disease status in affection file at line 2"},
      {"allele number not a number", old("M1 150 0.5 x\n"),
       "Illegal allele number 'x' for marker M1 repeat 150 at record 1 in old.frq"},
      {"allele number 0", old("M1 150 0.5 0\n"),
       "Illegal allele number '0' for marker M1 repeat 150 at record 1 in old.frq"},
      {"old repeat not a number", old("M1 x 0.5 1\n"), "Illegal repeat 'x' for marker M1 at record 1 in old.frq"},
      {"repeat given twice", old("M1 150 0.5 1\nM1 150 0.5 2\n"),
       "Repeat 150 of marker M1 given twice at record 2 in old.frq"},
      {"allele number given twice", old("M1 150 0.5 1\nM2 150 0.5 1\nM1 152 0.5 1\n"),
       "Allele number 1 given to repeats 150 and 152 of marker M1 at record 3 in old.frq"},
  };
  // Each case runs in its own death test, so one exit ends no other; ^ and $ make the whole
  // message match.
  for (const Case& k : cases)
    EXPECT_EXIT(k.read(*this), testing::ExitedWithCode(1), "^" + literal("ERROR " + k.message + "\n") + "$")
        << k.name;
}

TEST_F(Readers, ChromosomeNamesThatCannotNameAFolder) {
  // Dots and hyphens inside a name are accepted; an empty name, a slash, any "..", or a leading
  // hyphen is refused.
  for (const char* good : {"1", "X", "chr.1", "7q", "a-b"}) checkfoldername(good);
  for (const char* bad : {"", "/", "a/b", "/tmp", "..", "x..y", "-rf", "-"})
    EXPECT_EXIT(checkfoldername(bad), testing::ExitedWithCode(1),
                "^" + literal("ERROR Chromosome name '" + std::string(bad) + "' cannot name an output folder: "))
        << bad;
}

}  // namespace
