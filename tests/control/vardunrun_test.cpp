// Whole runs of the built program on Vardun input: the example genome scan
// converted from LINKAGE-style files gives the LINKAGE run's tables, and so
// do the "pre" and "dat" files the Vardun run writes.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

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

}  // namespace
