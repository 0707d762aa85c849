/*
 * Tests the LINKAGE writers. formatdat turns a Control's markers, map and registry default trait
 * into locus data text, readdattext parses that text back, and formatpre writes one tab-separated
 * pedigree line per person. Each test builds the same three-marker Control with threemarkers, then
 * sets options and the default trait before formatting. The default trait is registry state shared
 * across tests, so each test resets it to null before and after use.
 */
#include "control/outputld.h"

#include <gtest/gtest.h>

#include <sstream>

#include "control/registry.h"
#include "control/trait.h"
#include "pedigree/family.h"
#include "tests/control/controltest.h"

namespace {

typedef DriverTest Writers;

// Three markers of 2, 3 and 2 alleles; recombination fractions 0.1 and 0.2.
void threemarkers(Control& c) {
  c.init(3);
  const double f2[2] = {0.25, 0.75}, f3[3] = {0.2, 0.3, 0.5};
  c.addmarker(0, 2, f2, "A");
  c.addmarker(1, 3, f3, "B");
  c.addmarker(2, 2, f2, "C");
  c.unit = 1;
  const double d[3] = {0.1, 0.2, 0};
  // Slot 0 holds the sex-averaged fractions; the sex-specific case below fills slots 1 (male) and
  // 2 (female).
  c.adddist(d, 0);
}

std::string dat(Control& c) {
  std::ostringstream out;
  formatdat(out, c);
  return out.str();
}

TEST_F(Writers, LocusDataFile) {
  Control c{Control::Noinput{}};
  registry::setdefaulttrait(nullptr);
  threemarkers(c);
  const std::string markers =
      " 3 2 # A\n0.25 0.75 \n"
      " 3 3 # B\n0.2 0.3 0.5 \n"
      " 3 2 # C\n0.25 0.75 \n";
  // 0.1 and 0.2 as Haldane centimorgans: -50 ln 0.8 and -50 ln 0.6.
  EXPECT_EQ(dat(c), "4 0 0 5\n0 0.0 0.0 0\n 2 3 4\n1  2\n0.9700 0.0300\n1\n0.0900 0.9000 0.9000\n" + markers +
                        "0  0\n11.1572 25.5413 \n1 0.10000 0.450000\n");
  // With the unit option set, the fractions come out as given (0.1 0.2) rather than in
  // centimorgans, and the sex-linked trait writes an affection block of two penetrance rows.
  options->unit = 1;
  options->sexlinked = true;
  Trait t(0.99, 2, true);
  // Row 0 has three entries and row 1 two, matching the written lines "0.1 0.5 0.9" and "0.2 0.8".
  t.penetrance[0][0] = 0.1;
  t.penetrance[0][1] = 0.5;
  t.penetrance[0][2] = 0.9;
  t.penetrance[1][0] = 0.2;
  t.penetrance[1][1] = 0.8;
  registry::setdefaulttrait(&t);
  EXPECT_EQ(dat(c), "4 0 1 5\n0 0.0 0.0 0\n 2 3 4\n1  2\n0.99 0.01\n1\n0.1 0.5 0.9\n0.2 0.8\n" + markers +
                        "0  0\n0.1 0.2 \n1 0.10000 0.450000\n");
  registry::setdefaulttrait(nullptr);

  options->sexlinked = false;
  options->sexspecific = true;
  const double male[3] = {0.1, 0.2, 0}, female[3] = {0.2, 0.1, 0};
  c.adddist(male, 1);
  c.adddist(female, 2);
  const std::string d = dat(c);
  // Only the map block is checked: the "1  0" line followed by the male row, then the female row.
  EXPECT_NE(d.find("\n1  0\n0.1 0.2 \n0.2 0.1 \n1 0.10000 0.450000\n"), std::string::npos) << d;
}

TEST_F(Writers, LocusDataFileReadsBack) {
  Control c{Control::Noinput{}};
  registry::setdefaulttrait(nullptr);
  threemarkers(c);
  options->unit = 0;
  const std::string text = dat(c);
  Control back{Control::Noinput{}};
  Linkagestate s;
  // The text is parsed with unit 0, so the fractions are compared to within 1e-6 rather than
  // exactly.
  readdattext(back, s, text);
  EXPECT_EQ(back.markername, c.markername);
  EXPECT_EQ(back.nalleles, c.nalleles);
  EXPECT_EQ(back.freq[0], c.freq[0]);
  for (int i = 0; i < 2; i++) EXPECT_NEAR(back.theta[0][i], c.theta[0][i], 1e-6) << i;
  // Reading the file back replaces the global trait, which here has one liability class.
  EXPECT_EQ(trait->nclasses, 1u);
  registry::setdefaulttrait(nullptr);
}

TEST_F(Writers, PedigreeFile) {
  Control c{Control::Noinput{}};
  threemarkers(c);
  Family f("F7", 0);
  Person* dad = f.addperson("dad", 0, dsunaffected, 0, MISSING);
  Person* mum = f.addperson("mum", 1, dsunknown, 0, MISSING);
  Person* kid = f.addperson("kid", 1, dsaffected, 0, MISSING);
  kid->addparents(dad, mum);
  const int a1[3] = {1, 2, 1}, a2[3] = {2, 3, 2};
  // Typed at the first marker only; whatever the arrays hold, a person
  // who is not genotyped writes "0\t0".
  dad->setgenotypes(a1, a2, 3);
  // The dad's line therefore reads "1\t2" at marker A and "0\t0" at B and C, while the mum, with
  // genotyped 0, writes zeros at every marker.
  dad->typed = {1, 0, 0};
  dad->genotyped = 1;
  mum->setgenotypes(a1, a2, 3);
  mum->genotyped = 0;
  kid->setgenotypes(a1, a2, 3);
  kid->genotyped = 1;
  kid->dstat = dsunknown;  // the working status; the file keeps the one read
  std::ostringstream out;
  formatpre(out, &f, c);
  EXPECT_EQ(out.str(),
            "F7\tdad\t0\t0\t1\t1\t1\t2\t0\t0\t0\t0\n"
            "F7\tmum\t0\t0\t2\t0\t0\t0\t0\t0\t0\t0\n"
            "F7\tkid\tdad\tmum\t2\t2\t1\t2\t2\t3\t1\t2\n");
}

}  // namespace
