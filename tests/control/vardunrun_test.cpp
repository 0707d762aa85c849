// Whole runs of the built program on Vardun input: the example genome scan
// converted from LINKAGE-style files gives the LINKAGE run's tables, and so
// do the "pre" and "dat" files the Vardun run writes.

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/runbinary.h"

namespace {

const std::string scandir = std::string(MORVANE_TEST_DATA) + "/../../examples/scan/";

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

std::vector<std::string> lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> v;
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

const char* const MODELS =
    "MAXSTEPLENGTH 2\n"
    "MODEL mpt lin all equal npl.mpt fnpl.mpt\n"
    "MODEL spt lin pairs equal npl.spt\n"
    "MODEL dpt lin all power:0.5 npl.dpt\n";
const std::vector<std::string> TABLES = {"npl.mpt", "fnpl.mpt", "npl.spt", "npl.dpt"};

// The scan's LINKAGE-style files and the same study as Vardun files. Person
// names get their family in front (Vardun names persons across families);
// every 23rd genotype loses its second allele (LINKAGE 0, Vardun the
// missing code), and untyped genotypes are left out of the genotype file or
// written with the missing code, by turns.
struct Study {
  std::string linkagepre, ped, geno, map, freq;
  std::vector<std::string> markers;
};

Study convert() {
  Study s;
  const std::vector<std::string> dat = lines(slurp(scandir + "scan.dat"));
  const unsigned long nmarkers = std::stoul(words(dat[0])[0]) - 1;
  // Seven lines of the trait, then a type line and a frequency line per
  // marker, the sex-difference line and the distances (the first from the
  // trait locus, which the order line names first).
  double position = 0;
  const std::vector<std::string> distances = words(dat[7 + 2 * nmarkers + 1]);
  for (unsigned long m = 0; m < nmarkers; m++) {
    const std::string name = words(dat[7 + 2 * m])[3];
    s.markers.push_back(name);
    const std::vector<std::string> f = words(dat[7 + 2 * m + 1]);
    for (size_t a = 0; a < f.size(); a++) s.freq += name + " " + std::to_string(101 + a) + " " + f[a] + "\n";
    if (m > 0) position += std::stod(distances[m]);
    std::ostringstream p;
    p.precision(17);
    p << position;
    s.map += "7 " + name + " " + p.str() + "\n";
  }
  unsigned long k = 0;
  for (const std::string& line : lines(slurp(scandir + "scan.pre"))) {
    std::vector<std::string> w = words(line);
    if (w.empty()) continue;
    const std::string fam = w[0];
    auto name = [&fam](const std::string& id) { return id == "0" ? id : fam + "_" + id; };
    w[1] = name(w[1]);
    w[2] = name(w[2]);
    w[3] = name(w[3]);
    s.ped += w[0] + " " + w[1] + " " + w[2] + " " + w[3] + " " + w[4] + " " + w[5] + "\n";
    for (unsigned long m = 0; m < nmarkers; m++) {
      std::string& a1 = w[6 + 2 * m];
      std::string& a2 = w[7 + 2 * m];
      const std::string geno = w[1] + " " + s.markers[m] + " ";
      k++;
      if (a1 == "0" || a2 == "0") {
        if (k % 2) s.geno += geno + "-999999 -999999\n";
      } else if (k % 23 == 0) {
        s.geno += geno + std::to_string(100 + std::stoi(a1)) + " -999999\n";
        a2 = "0";
      } else {
        s.geno += geno + std::to_string(100 + std::stoi(a1)) + " " + std::to_string(100 + std::stoi(a2)) + "\n";
      }
    }
    std::string out;
    for (const std::string& x : w) out += (out.empty() ? "" : " ") + x;
    s.linkagepre += out + "\n";
  }
  return s;
}

std::map<std::string, std::string> tables(const Workdir& w, const std::string& folder = "") {
  std::map<std::string, std::string> t;
  for (const std::string& name : TABLES) t[name] = w.read(folder + name);
  return t;
}

TEST(Vardunrun, LinkageStudyConvertedGivesTheSameTables) {
  const Study s = convert();
  Workdir w;
  w.write("scan.dat", slurp(scandir + "scan.dat"));
  w.write("link.pre", s.linkagepre);
  w.write("link.opt", std::string("PREFILE link.pre\nDATFILE scan.dat\nUNIT centimorgans\n") + MODELS);
  RunResult r = w.run({"-n", "link.opt"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::map<std::string, std::string> linkage = tables(w);
  ASSERT_FALSE(linkage.at("npl.mpt").empty());

  w.write("ped.txt", s.ped);
  w.write("geno.txt", s.geno);
  w.write("map.txt", s.map);
  w.write("freq.txt", s.freq);
  w.write("chrom.txt", "7 300 A\n");
  w.write("vardun.opt",
          std::string("PREFILE ped.txt\nGENOTYPEFILE geno.txt\nMAPFILE map.txt\nFREQFILE freq.txt\n"
                      "CHROMOSOMEFILE chrom.txt\nCHROMOSOMES 7\nCONTROLPRIOR 0\nADDENDMARKERS off\n") +
              MODELS);
  r = w.run({"-n", "vardun.opt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("WARNING"), std::string::npos) << r.err;
  const std::map<std::string, std::string> vardun = tables(w);
  for (const std::string& t : TABLES) EXPECT_EQ(vardun.at(t), linkage.at(t)) << t;
  // One chromosome named: its files lie in the run's folder.
  EXPECT_EQ(lines(w.read("map")).size(), s.markers.size());
  EXPECT_EQ(lines(w.read("map"))[1], "7\t" + s.markers[1] + "\t6");

  w.write("back.opt", std::string("PREFILE pre\nDATFILE dat\nUNIT centimorgans\n") + MODELS);
  r = w.run({"-n", "back.opt"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::map<std::string, std::string> back = tables(w);
  for (const std::string& t : TABLES) EXPECT_EQ(back.at(t), linkage.at(t)) << t;
}

const std::string exampledir = std::string(MORVANE_TEST_DATA) + "/../../examples/vardun/";

// The shipped example: three chromosomes ("all"), an X chromosome, unplaced
// markers, missing and half-missing genotypes, an affection file.
TEST(Vardunrun, ExampleWritesOneFolderPerChromosome) {
  Workdir w;
  for (const char* f : {"ped.txt", "aff.txt", "geno.txt", "map.txt", "freq.txt", "chrom.txt"})
    w.write(f, slurp(exampledir + f));
  w.write("vardun.opt", slurp(exampledir + "vardun.opt") + "MODEL mpt lin all hodge npl.hodge.mpt\n");
  RunResult r = w.run({"-n", "vardun.opt"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Chromosome 2 has no control frequencies.
  EXPECT_NE(r.err.find("WARNING No control frequencies available for D2S200 (using data as controls)"),
            std::string::npos);
  EXPECT_EQ(r.err.find("D1S100 (using data"), std::string::npos);
  EXPECT_LT(r.err.find("Analysing chromosome 1\n"), r.err.find("Analysing chromosome 2\n"));
  EXPECT_LT(r.err.find("Analysing chromosome 2\n"), r.err.find("Analysing chromosome X\n"));
  for (const char* chromosome : {"1", "2", "X"}) {
    const std::string dir = std::string(chromosome) + "/";
    for (const char* f : {"pre", "dat", "control.frq", "map", "npl.all.mpt", "fnpl.all.mpt", "npl.pairs.spt"})
      EXPECT_TRUE(w.exists(dir + f)) << dir + f;
    const std::vector<std::string> map = lines(w.read(dir + "map"));
    ASSERT_FALSE(map.empty());
    for (const std::string& l : map) {
      EXPECT_EQ(l.substr(0, dir.size() - 1), chromosome);
      EXPECT_EQ(l.find("D0S90"), std::string::npos) << "an unplaced marker is on the map";
    }
    // The sex-linked flag of the locus data file.
    EXPECT_EQ(words(lines(w.read(dir + "dat"))[0])[2], chromosome == std::string("X") ? "1" : "0");
    // START, the markers and END in the locus data file and every pre line.
    const unsigned long nmarkers = map.size() + 2;
    for (const std::string& l : lines(w.read(dir + "pre"))) EXPECT_EQ(words(l).size(), 6 + 2 * nmarkers);
  }
  EXPECT_EQ(lines(w.read("1/map"))[0].substr(0, 9), "1\tD1S100\t");
  EXPECT_FALSE(w.exists("npl.all.mpt"));
  // Each chromosome keeps its own hodge weights: on X, F01 is split and no
  // step from father to son counts.
  EXPECT_FALSE(w.exists("hodge.weights"));
  EXPECT_EQ(w.read("1/hodge.weights"), w.read("2/hodge.weights"));
  EXPECT_EQ(lines(w.read("1/hodge.weights"))[0], "F01\t2\t1.41421");
  EXPECT_EQ(lines(w.read("X/hodge.weights"))[0], "F01_split0\t1\t1");

}

// The X chromosome's pre and dat, read back as LINKAGE-style input, give its
// tables again: sex-linked data, half-missing genotypes and the affection
// file survive the LINKAGE-style files. (The files give numbers to six
// significant digits, so the example's control frequencies are taken
// without CONTROLPRIOR, and without the untyped end markers, where the
// allele-sharing tables' delta is not determined.)
TEST(Vardunrun, ExampleXChromosomeReadBack) {
  Workdir w;
  for (const char* f : {"ped.txt", "aff.txt", "geno.txt", "map.txt", "freq.txt", "chrom.txt"})
    w.write(f, slurp(exampledir + f));
  const std::string models =
      "MAXSTEPLENGTH 2\nMODEL mpt lin all equal npl.all.mpt fnpl.all.mpt\nMODEL spt lin pairs equal npl.pairs.spt\n";
  w.write("x.opt",
          "PREFILE ped.txt\nGENOTYPEFILE geno.txt\nMAPFILE map.txt\nFREQFILE freq.txt\nCHROMOSOMEFILE chrom.txt\n"
          "AFFECTIONFILE aff.txt\nCHROMOSOMES X\nCONTROLPRIOR 0\nADDENDMARKERS off\n" + models);
  RunResult r = w.run({"-n", "x.opt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(words(lines(w.read("dat"))[0])[2], "1");
  std::map<std::string, std::string> vardun;
  for (const char* t : {"npl.all.mpt", "fnpl.all.mpt", "npl.pairs.spt"}) vardun[t] = w.read(t);
  w.write("back.opt", "PREFILE pre\nDATFILE dat\nUNIT centimorgans\n" + models);
  r = w.run({"-n", "back.opt"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& t : vardun) EXPECT_EQ(w.read(t.first), t.second) << t.first;
}

// One family of four typed at M1 (and the markers of geno), the given
// chromosome and map files, and a multipoint analysis of the named
// chromosomes into npl.out.
void writesmallstudy(const Workdir& w, const std::string& chromosomes, const std::string& map,
                     const std::string& named, const std::string& geno = "") {
  w.write("ped.txt", "F1 a 0 0 1 1\nF1 b 0 0 2 1\nF1 c a b 1 2\nF1 d a b 2 2\n");
  w.write("geno.txt", "a M1 1 2\nb M1 3 4\nc M1 1 3\nd M1 1 3\n" + geno);
  w.write("freq.txt", "");
  w.write("chrom.txt", chromosomes);
  w.write("map.txt", map);
  w.write("run.opt", "PREFILE ped.txt\nGENOTYPEFILE geno.txt\nMAPFILE map.txt\nFREQFILE freq.txt\n"
                     "CHROMOSOMEFILE chrom.txt\nCHROMOSOMES " + named + "\nMODEL mpt lin all equal npl.out\n");
}

// Chromosome names become folder names with several chromosomes: one that
// could reach outside the run's folder stops the run before anything is
// written.
TEST(Vardunrun, UnsafeChromosomeNamesAreRefused) {
  struct Case {
    std::string chromosomes, named, message;
  };
  const std::vector<Case> cases = {
      {"1 100 A\n../evil 100 A\n", "all", "Chromosome name '../evil' cannot name an output folder: it contains \"/\""},
      {"1 100 A\n.. 100 A\n", "all", "Chromosome name '..' cannot name an output folder: it contains \"..\""},
      {"1 100 A\n-rf 100 A\n", "1 -rf", "Chromosome name '-rf' cannot name an output folder: it starts with \"-\""},
      {"1 100 A\n/tmp 100 A\n", "1 /tmp", "Chromosome name '/tmp' cannot name an output folder: it contains \"/\""},
  };
  for (const Case& k : cases) {
    Workdir w;
    writesmallstudy(w, k.chromosomes, "1 M1 10\n", k.named);
    RunResult r = w.run({"-n", "run.opt"});
    EXPECT_EQ(r.status, 1) << k.named;
    EXPECT_NE(r.err.find("ERROR " + k.message + "\n"), std::string::npos) << r.err;
    EXPECT_FALSE(w.exists("1")) << "a folder was made before the names were checked";
    EXPECT_FALSE(w.exists("pre"));
  }
}

// "all" takes the chromosomes in the order of the chromosome table (by the
// bucket of their name's hash: "1" 49, "9" 57, "10" 100), a list in its own
// order.
TEST(Vardunrun, ChromosomeOrder) {
  struct Case {
    std::string named;
    std::vector<std::string> order;
  };
  for (const Case& k : std::vector<Case>{{"all", {"1", "9", "10"}}, {"10 1 9", {"10", "1", "9"}}}) {
    Workdir w;
    w.write("ped.txt", "F1 a 0 0 1 1\nF1 b 0 0 2 1\nF1 c a b 1 2\nF1 d a b 2 2\n");
    std::string geno;
    for (const char* m : {"M1", "M9", "M10"})
      for (const char* g : {"a 1 2", "b 3 4", "c 1 3", "d 2 4"})
        geno += std::string(g).insert(2, std::string(m) + " ") + "\n";
    w.write("geno.txt", geno);
    w.write("freq.txt", "");
    w.write("chrom.txt", "10 100 A\n9 100 A\n1 100 A\n");
    w.write("map.txt", "1 M1 10\n9 M9 10\n10 M10 10\n");
    w.write("run.opt", "PREFILE ped.txt\nGENOTYPEFILE geno.txt\nMAPFILE map.txt\nFREQFILE freq.txt\n"
                       "CHROMOSOMEFILE chrom.txt\nCHROMOSOMES " + k.named + "\nMODEL mpt lin all equal npl.out\n");
    RunResult r = w.run({"-n", "run.opt"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> order;
    for (const std::string& l : lines(r.err))
      if (l.rfind("Analysing chromosome ", 0) == 0) order.push_back(l.substr(21));
    EXPECT_EQ(order, k.order) << k.named;
    for (const std::string& c : k.order) EXPECT_TRUE(w.exists(c + "/npl.out")) << c;
    EXPECT_EQ(w.read("10/control.frq"), "M10\t1\t4\t1\nM10\t2\t4\t2\nM10\t3\t4\t3\nM10\t4\t4\t4\n");
  }
}

// A marker of the example named in MODEL marker: leaves its chromosome's
// map and is positioned along every chromosome: its largest LOD lies near
// its own map position on its own chromosome (the example's markers are 6
// to 11 cM apart; positions every 2 cM or less), beyond 3 there and below 3
// elsewhere; HLOD is never below 0.
TEST(Vardunrun, MarkerModelFindsTheExampleMarkerNearItsPosition) {
  Workdir plain;
  for (const char* f : {"ped.txt", "aff.txt", "geno.txt", "map.txt", "freq.txt", "chrom.txt", "vardun.opt"})
    plain.write(f, slurp(exampledir + f));
  ASSERT_EQ(plain.run({"-n", "vardun.opt"}).status, 0);
  struct Case {
    std::string marker, flag, chromosome;
    double position;  // cM, from the map file
  };
  const std::vector<Case> cases = {
      {"D1S118", "", "1", 49.1}, {"D2S212", "", "2", 36.3}, {"DXS315", " X", "X", 48.1}};
  for (const Case& k : cases) {
    Workdir w;
    for (const char* f : {"ped.txt", "aff.txt", "geno.txt", "map.txt", "freq.txt", "chrom.txt"})
      w.write(f, slurp(exampledir + f));
    w.write("run.opt",
            "PREFILE ped.txt\nGENOTYPEFILE geno.txt\nMAPFILE map.txt\nFREQFILE freq.txt\nCHROMOSOMEFILE chrom.txt\n"
            "AFFECTIONFILE aff.txt\nCHROMOSOMES all\nMAXSTEPLENGTH 2\nMODEL mpt marker:" + k.marker + k.flag + "\n");
    RunResult r = w.run({"-n", "run.opt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("WARNING Marker " + k.marker + " of chromosome " + k.chromosome +
                         " is positioned by a marker model: it is left out of the map of chromosome " +
                         k.chromosome + " for every analysis of this run\n"),
              std::string::npos)
        << r.err;
    for (const char* chromosome : {"1", "2", "X"}) {
      const std::string dir = std::string(chromosome) + "/";
      const std::string table = dir + "marker." + k.marker + ".mpt";
      // Only the marker's own chromosome loses it from its map.
      std::string map = plain.read(dir + "map");
      if (chromosome == k.chromosome) {
        const std::string::size_type at = map.find("\t" + k.marker + "\t");
        ASSERT_NE(at, std::string::npos) << map;
        map.erase(map.rfind('\n', at) + 1, map.find('\n', at) - map.rfind('\n', at));
      }
      EXPECT_EQ(w.read(dir + "map"), map) << k.marker << " " << chromosome;
      // The X flag decides which chromosomes the model writes for.
      if ((chromosome == std::string("X")) != !k.flag.empty()) {
        EXPECT_FALSE(w.exists(table)) << table;
        EXPECT_NE(r.err.find("WARNING No family for the analysis of marker." + k.marker + ".mpt on chromosome " +
                             chromosome + ": its tables are not written\n"),
                  std::string::npos);
        continue;
      }
      const std::vector<std::string> rows = lines(w.read(table));
      ASSERT_GT(rows.size(), 10u) << table;
      EXPECT_EQ(words(rows[0]), (std::vector<std::string>{"location", "LOD", "alpha", "HLOD", "marker"}));
      double best = -1e300, at = -1;
      for (size_t i = 1; i < rows.size(); i++) {
        const std::vector<std::string> v = words(rows[i]);
        ASSERT_EQ(v.size(), 5u) << rows[i];
        EXPECT_GE(std::stod(v[3]), 0.0) << table << ": " << rows[i];
        if (std::stod(v[1]) > best) {
          best = std::stod(v[1]);
          at = std::stod(v[0]);
        }
      }
      if (chromosome == k.chromosome) {
        EXPECT_NEAR(at, k.position, 5.0) << table;
        EXPECT_GT(best, 3.0) << table;
      } else {
        EXPECT_LT(best, 3.0) << table;
      }
    }
  }
}

// An autosomal marker positioned along X: a man typed heterozygous at it is
// an inconsistency of his family at that marker, named as such, and
// ALLOWINCONSISTENT lists the families and lets the run go on.
TEST(Vardunrun, MarkerModelAlongXTakesHeterozygousMenAsInconsistent) {
  Workdir w;
  for (const char* f : {"ped.txt", "aff.txt", "geno.txt", "map.txt", "freq.txt", "chrom.txt"})
    w.write(f, slurp(exampledir + f));
  const std::string opt =
      "PREFILE ped.txt\nGENOTYPEFILE geno.txt\nMAPFILE map.txt\nFREQFILE freq.txt\nCHROMOSOMEFILE chrom.txt\n"
      "AFFECTIONFILE aff.txt\nCHROMOSOMES X\nMAXSTEPLENGTH 2\nMODEL mpt marker:D1S100 X\n";
  w.write("run.opt", opt);
  RunResult r = w.run({"-n", "run.opt"});
  EXPECT_EQ(r.status, 1);
  // F01_3, a son, is typed 102 104.
  EXPECT_NE(r.err.find("ERROR Family F01_split0 has inconsistent genotypes at marker D1S100\n"), std::string::npos)
      << r.err;
  w.write("run.opt", opt + "ALLOWINCONSISTENT inconsistent.txt\n");
  r = w.run({"-n", "run.opt"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> listed = lines(w.read("inconsistent.txt"));
  EXPECT_NE(std::find(listed.begin(), listed.end(), "D1S100\tF01_split0"), listed.end());
  // F02_1, a founder, is typed 108 104.
  EXPECT_NE(std::find(listed.begin(), listed.end(), "D1S100\tF02"), listed.end());
  EXPECT_FALSE(w.read("marker.D1S100.mpt").empty());
}

// Every chromosome's folder is checked before the first chromosome: one
// that cannot take its files stops the run with nothing analysed. (A folder
// without write permission is refused the same way, through access(); the
// tests run as root, for whom every folder is writable, so no case here.)
TEST(Vardunrun, ChromosomeFoldersAreCheckedBeforeTheFirst) {
  struct Case {
    std::string in2;  // what stands where chromosome 2's folder goes
    std::string message;  // empty: the run completes
  };
  const std::string what = "Unable to use directory 2 for the output of chromosome 2: ";
  const std::vector<Case> cases = {
      {"nothing", ""},
      {"folder", ""},
      {"link to folder", ""},
      {"file", what + "a file of that name is in the way"},
      {"link to file", what + "a file of that name is in the way"},
      {"link to nothing", what + "a symbolic link to nothing is in the way"},
  };
  for (const Case& k : cases) {
    Workdir w;
    writesmallstudy(w, "1 100 A\n2 100 A\n", "1 M1 10\n2 M2 10\n", "1 2", "a M2 1 2\nb M2 3 4\nc M2 1 3\nd M2 2 3\n");
    const std::string two = w.path() + "/2";
    if (k.in2 == "folder") {
      ASSERT_EQ(mkdir(two.c_str(), 0755), 0);
    }
    if (k.in2 == "file") w.write("2", "not a folder\n");
    if (k.in2 == "link to folder") {
      ASSERT_EQ(mkdir((w.path() + "/out2").c_str(), 0755), 0);
      ASSERT_EQ(symlink("out2", two.c_str()), 0);
    }
    if (k.in2 == "link to file") {
      w.write("plain", "");
      ASSERT_EQ(symlink("plain", two.c_str()), 0);
    }
    if (k.in2 == "link to nothing") {
      ASSERT_EQ(symlink("gone", two.c_str()), 0);
    }
    RunResult r = w.run({"-n", "run.opt"});
    if (k.message.empty()) {
      EXPECT_EQ(r.status, 0) << k.in2 << r.err;
      EXPECT_TRUE(w.exists("2/npl.out")) << k.in2;
    } else {
      EXPECT_EQ(r.status, 1) << k.in2;
      EXPECT_NE(r.err.find("ERROR " + k.message + "\n"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("Analysing chromosome"), std::string::npos) << r.err;
      EXPECT_FALSE(w.exists("1")) << k.in2;
    }
  }
}

// The LINKAGE-style copies stop the run with their name when they cannot be
// written.
TEST(Vardunrun, UnwritableLinkageStyleCopies) {
  for (const std::string name : {"pre", "dat"}) {
    Workdir w;
    writesmallstudy(w, "1 100 A\n", "1 M1 10\n", "1");
    // A folder in the file's place cannot be opened.
    ASSERT_EQ(mkdir((w.path() + "/" + name).c_str(), 0755), 0);
    RunResult r = w.run({"-n", "run.opt"});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_NE(r.err.find("ERROR Cannot open " + name + "\n"), std::string::npos) << r.err;
    EXPECT_FALSE(w.exists("npl.out")) << name;
  }
}

// The most likely paths of every family of the example on chromosome 2 and
// the X chromosome, among them families without bits and families without an
// informative marker: each gets its haplotype block and its forced-crossover
// lines, whether a multipoint analysis runs beside them or not, and the X
// chromosome's files are the same whether chromosome 2 ran first or not.
TEST(Vardunrun, ExamplePathsForEveryFamily) {
  const std::string input =
      "PREFILE ped.txt\nGENOTYPEFILE geno.txt\nMAPFILE map.txt\nFREQFILE freq.txt\nCHROMOSOMEFILE chrom.txt\n"
      "AFFECTIONFILE aff.txt\nHAPLOTYPE\nHAPLOTYPEFIXBITS on\nFORCEDXOVERS\n";
  const std::vector<std::string> files = {"haplo.out", "ihaplo.out", "inher.out", "founder.out", "forced.out",
                                          "fforced.out"};
  for (const std::string multipoint : {"MAXSTEPLENGTH 2\nMODEL mpt exp all equal\n", ""}) {
    Workdir w;
    for (const char* f : {"ped.txt", "aff.txt", "geno.txt", "map.txt", "freq.txt", "chrom.txt"})
      w.write(f, slurp(exampledir + f));
    w.write("both.opt", input + multipoint + "CHROMOSOMES 2 X\n");
    RunResult r = w.run({"-n", "both.opt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("No haplotypes"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("No forced crossovers"), std::string::npos) << r.err;
    if (!multipoint.empty()) {
      EXPECT_NE(r.err.find("WARNING F01 has no informative markers"), std::string::npos) << r.err;
    }
    for (const std::string chromosome : {"2/", "X/"}) {
      std::set<std::string> ids;
      for (const std::string& l : lines(w.read(chromosome + "pre"))) ids.insert(words(l)[0]);
      ASSERT_GE(ids.size(), 30u);
      const std::string haplo = w.read(chromosome + "haplo.out"), forced = w.read(chromosome + "fforced.out");
      for (const std::string& id : ids) {
        EXPECT_NE(haplo.find("\n" + id + " "), std::string::npos) << chromosome << id;
        EXPECT_NE(forced.find(id + "\tTotal:\t"), std::string::npos) << chromosome << id;
      }
      // A family without bits: its founder's alleles at the typed markers.
      EXPECT_NE(w.read(chromosome + "ihaplo.out").find("\nF01 "), std::string::npos) << chromosome;
    }
    w.write("x.opt", input + multipoint + "CHROMOSOMES X\n");
    r = w.run({"-n", "x.opt"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& f : files) EXPECT_EQ(w.read(f), w.read("X/" + f)) << f;
  }
}

// The example's pedigree, genotype and affection files with one more
// family, F99, made of the persons of F11 and F17 (names prefixed with F99),
// which every chromosome splits in two.
struct Joinedexample {
  std::string ped, geno, aff;
};

Joinedexample joinedexample() {
  Joinedexample j{slurp(exampledir + "ped.txt"), slurp(exampledir + "geno.txt"), slurp(exampledir + "aff.txt")};
  auto copied = [](const std::string& text, std::string& to, bool pedigree) {
    for (const std::string& l : lines(text)) {
      std::vector<std::string> w = words(l);
      if (w.size() < (pedigree ? 5u : 2u)) continue;
      const std::string family = w[0].substr(0, 3);
      if (family != "F11" && family != "F17") continue;
      if (pedigree) {
        w[0] = "F99";
        for (size_t k = 1; k <= 3; k++)
          if (w[k] != "0") w[k] = "F99" + w[k];
      } else {
        w[0] = "F99" + w[0];
      }
      for (size_t k = 0; k < w.size(); k++) to += (k ? " " : "") + w[k];
      to += "\n";
    }
  };
  const Joinedexample example = j;
  copied(example.ped, j.ped, true);
  copied(example.geno, j.geno, false);
  copied(example.aff, j.aff, false);
  return j;
}

// A chromosome's tables are those of a run of it alone, whichever
// chromosomes ran before it: chromosome 2 after chromosome 1, before it and
// alone, and chromosome 1 before and after chromosome 2, give every table
// to the byte. The example gets F99 (joinedexample): its split-off part is
// F99_split0 on each. Random draws (HAPLOTYPE, MONTECARLO) are left out:
// their stream goes on from chromosome to chromosome.
TEST(Vardunrun, ChromosomeTablesDoNotDependOnTheChromosomesBefore) {
  const Joinedexample joined = joinedexample();
  const std::string &ped = joined.ped, &geno = joined.geno, &aff = joined.aff;
  std::string trait;
  int k = 0;
  for (const std::string& l : lines(ped))
    if (words(l).size() > 1) trait += words(l)[1] + " " + std::to_string((k++ * 37 % 17 - 8) / 4.0) + "\n";

  const std::string options =
      "PREFILE ped.txt\nGENOTYPEFILE geno.txt\nMAPFILE map.txt\nFREQFILE freq.txt\nCHROMOSOMEFILE chrom.txt\n"
      "AFFECTIONFILE aff.txt\nTRAITFILE trait.txt\nMAXSTEPLENGTH 5\nCALCLIKELIHOOD like.out\n"
      "DELTABOUNDS deltabounds.txt\n"
      "MODEL mpt lin all equal npl.all.mpt fnpl.all.mpt\n"
      "MODEL mpt lin pairs equal npl.pairs.mpt\n"
      "MODEL mpt poly:2 all equal npl.poly.mpt\n"
      "MODEL mpt lin all hodge npl.hodge.mpt\n"
      "MODEL spt lin all power:0.5 npl.spt\n"
      "MODEL dpt lin all equal npl.dpt\n"
      "MODEL mpt exp all equal exp.mpt fexp.mpt\nNPLEXACTP on\nLODEXACTP on\n"
      "MODEL mpt par het freq:0.05 pen:0.02/0.8/0.95 lod.mpt flod.mpt\n"
      "MODEL mpt lin qtlhe equal qtl.mpt fqtl.mpt\n"
      "PAIRWISEIBD mpt affected ibd.prior ibd.post\n"
      "CROSSOVERRATE xover.dat fxover.dat\n"
      "FORCEDXOVERS forced.out fforced.out\n"
      "FOUNDERCOUNT foundercount.out\n";
  const std::vector<std::string> tables = {
      "like.out",  "deltabounds.txt", "npl.all.mpt", "fnpl.all.mpt", "npl.pairs.mpt", "npl.poly.mpt",
      "npl.spt",   "npl.dpt",         "exp.mpt",     "fexp.mpt",     "lod.mpt",       "flod.mpt",
      "qtl.mpt",   "fqtl.mpt",        "ibd.prior",   "ibd.post",     "xover.dat",     "fxover.dat",
      "forced.out", "fforced.out",    "foundercount.out", "pre", "dat", "map", "control.frq",
      "npl.hodge.mpt", "hodge.weights"};
  // Tables by run and chromosome.
  std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> got;
  for (const std::string named : {"1 2", "2 1", "2"}) {
    Workdir w;
    for (const char* f : {"map.txt", "freq.txt", "chrom.txt"}) w.write(f, slurp(exampledir + f));
    w.write("ped.txt", ped);
    w.write("geno.txt", geno);
    w.write("aff.txt", aff);
    w.write("trait.txt", trait);
    w.write("run.opt", options + "CHROMOSOMES " + named + "\n");
    RunResult r = w.run({"-n", "run.opt"});
    ASSERT_EQ(r.status, 0) << named << "\n" << r.err;
    const std::vector<std::string> chromosomes = words(named);
    // Each chromosome's hodge weights stay in its folder.
    EXPECT_EQ(w.exists("hodge.weights"), chromosomes.size() == 1) << named;
    for (const std::string& c : chromosomes) {
      const std::string folder = chromosomes.size() > 1 ? c + "/" : "";
      for (const std::string& t : tables) {
        ASSERT_TRUE(w.exists(folder + t)) << named << ": " << folder + t;
        got[named][c][t] = w.read(folder + t);
      }
    }
  }
  for (const std::string& t : tables) {
    EXPECT_EQ(got["1 2"]["2"][t], got["2"]["2"][t]) << "chromosome 2 after chromosome 1: " << t;
    EXPECT_EQ(got["2 1"]["2"][t], got["2"]["2"][t]) << "chromosome 2 before chromosome 1: " << t;
    EXPECT_EQ(got["1 2"]["1"][t], got["2 1"]["1"][t]) << "chromosome 1 before and after chromosome 2: " << t;
  }
  for (const std::string c : {"1", "2"})
    EXPECT_NE(got["1 2"][c]["like.out"].find("\nF99_split0\t"), std::string::npos) << c;
}

// PSEUDOAUTOSOMAL with CROSSOVERRATE on X, where F99 (joinedexample) is
// split in two, the F17 copy first and the F11 copy, split off, last of the
// run. One copy is typed at one X marker only: that part has no interval
// between informative markers, so its crossovers are the map's expectation
// (the rate is the distance), the table is that of the run without
// PSEUDOAUTOSOMAL, and the other copy has its family's own rows. Typed so
// the last family, it keeps its rows. (Both runs used to stop with an
// internal error.)
TEST(Vardunrun, PseudoautosomalCrossoversOfAFamilyTypedAtOneMarker) {
  const struct {
    const char* typedatone;  // persons of the copy typed at DXS303 only
    const char* part;        // that copy's family in the tables
    const char* other;       // the other copy's family
    const char* original;    // and the family it copies
  } cases[] = {{"F99F17", "F99", "F99_split7", "F11"}, {"F99F11", "F99_split7", "F99", "F17"}};
  const Joinedexample joined = joinedexample();
  for (const auto& c : cases) {
    std::string geno;
    for (const std::string& l : lines(joined.geno)) {
      const std::vector<std::string> w = words(l);
      if (w.size() > 1 && w[0].compare(0, 6, c.typedatone) == 0 && w[1].compare(0, 2, "DX") == 0 &&
          w[1] != "DXS303")
        continue;
      geno += l + "\n";
    }
    std::map<bool, std::string> table;  // fxover.dat by PSEUDOAUTOSOMAL
    for (bool pseudo : {true, false}) {
      Workdir w;
      for (const char* f : {"map.txt", "freq.txt", "chrom.txt"}) w.write(f, slurp(exampledir + f));
      w.write("ped.txt", joined.ped);
      w.write("geno.txt", geno);
      w.write("aff.txt", joined.aff);
      w.write("x.opt", std::string("PREFILE ped.txt\nGENOTYPEFILE geno.txt\nMAPFILE map.txt\nFREQFILE freq.txt\n"
                                   "CHROMOSOMEFILE chrom.txt\nAFFECTIONFILE aff.txt\nCHROMOSOMES X\n") +
                           (pseudo ? "PSEUDOAUTOSOMAL on\n" : "") +
                           "FOUNDERCOUPLES off\nCROSSOVERRATE xover.dat fxover.dat\n");
      const RunResult r = w.run({"-n", "x.opt"});
      ASSERT_EQ(r.status, 0) << c.typedatone << (pseudo ? " pseudoautosomal\n" : "\n") << r.err;
      EXPECT_FALSE(w.read("xover.dat").empty());
      table[pseudo] = w.read("fxover.dat");
    }
    // Rows by family, without the family column, and the families in order.
    std::map<std::string, std::vector<std::vector<std::string>>> rows;
    std::vector<std::string> order;
    for (const std::string& l : lines(table[true])) {
      std::vector<std::string> x = words(l);
      if (order.empty() || order.back() != x[0]) order.push_back(x[0]);
      rows[x[0]].push_back(std::vector<std::string>(x.begin() + 1, x.end()));
    }
    ASSERT_EQ(rows[c.part].size(), rows[c.original].size()) << c.typedatone;
    // Location (or "Total:"), distance, rate, crossovers, meioses, marker.
    for (const std::vector<std::string>& x : rows[c.part])
      EXPECT_EQ(x[1], x[2]) << c.typedatone << ": " << x[0] << " " << x.back();
    EXPECT_EQ(rows[c.other], rows[c.original]) << c.typedatone;
    EXPECT_EQ(order.back(), "F99_split7") << c.typedatone;
    EXPECT_EQ(table[true], table[false]) << c.typedatone;
  }
}

// Under valgrind, where it is installed: the X chromosome of the example
// with families without bits never reads memory that the run did not write.
TEST(Vardunrun, ExamplePathsReadOnlyWrittenMemory) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVANE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(MORVANE_ASAN)
  GTEST_SKIP() << "valgrind cannot run a sanitized program";
#endif
  if (std::system("command -v valgrind > /dev/null 2>&1") != 0) GTEST_SKIP() << "no valgrind";
  Workdir w;
  for (const char* f : {"ped.txt", "aff.txt", "geno.txt", "map.txt", "freq.txt", "chrom.txt"})
    w.write(f, slurp(exampledir + f));
  w.write("x.opt",
          "PREFILE ped.txt\nGENOTYPEFILE geno.txt\nMAPFILE map.txt\nFREQFILE freq.txt\nCHROMOSOMEFILE chrom.txt\n"
          "AFFECTIONFILE aff.txt\nCHROMOSOMES X\nMAXSTEPLENGTH 2\nMODEL mpt exp all equal\nHAPLOTYPE\nFORCEDXOVERS\n");
  // The program's own operator new may be inlined as malloc into the code
  // beside it while its operator delete is valgrind's: such pairs are not
  // faults.
  const std::string command = "cd '" + w.path() + "' && valgrind -q --show-mismatched-frees=no --error-exitcode=97 '" +
                              std::string(MORVANE_BINARY) + "' -n x.opt > valgrind.out 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << w.read("valgrind.out");
  EXPECT_EQ(w.read("valgrind.out").find("uninitialised"), std::string::npos) << w.read("valgrind.out");
}

}  // namespace
