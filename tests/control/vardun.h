#ifndef MORVANE_TESTS_CONTROL_VARDUN_H
#define MORVANE_TESTS_CONTROL_VARDUN_H

// Fixture of the Vardun reader and chromosome set-up tests: fresh options
// for Vardun input naming one chromosome, a driver that read nothing, and a
// temporary folder that takes the files a set-up writes.

#include <memory>
#include <sstream>
#include <string>

#include "control/genotypes.h"
#include "control/registry.h"
#include "tests/control/controltest.h"
#include "tests/options/optionstest.h"
#include "tests/runbinary.h"

class Vardunsetup : public DriverTest {
 public:
  std::unique_ptr<Control> c;
  Workdir w;
  std::string savedsubdir;

  void SetUp() override {
    DriverTest::SetUp();
    options->inputstyle = Inputstyle::vardun;
    options->addendmarkers = true;
    options->chromosomes = new Chromosomename{"1", false, nullptr};
    options->affectionfile.name = "";
    Marker::nextidx = 0;
    registry::setdefaulttrait(nullptr);
    c.reset(new Control(Control::Noinput{}));
    savedsubdir = File::subdir;
    File::subdir = w.path();
  }
  void TearDown() override {
    c.reset();
    unknownchromosome.empty();
    File::subdir = savedsubdir;
    DriverTest::TearDown();
  }

  void genotypes(const std::string& t) {
    std::istringstream in(t);
    readgenotypes(in, "geno.txt", c->markertable, c->pntable);
  }
  void chromosomes(const std::string& t) {
    std::istringstream in(t);
    readchromosomes(in, "chrom.txt", c->chromosometable);
  }
  void mapfile(const std::string& t) {
    std::istringstream in(t);
    readmap(in, "map.txt", c->markertable, c->chromosometable);
  }
  void freqs(const std::string& t) {
    std::istringstream in(t);
    readfreqs(in, "freq.txt", c->markertable);
  }
  void affections(const std::string& t) {
    std::istringstream in(t);
    readaffections(in, "aff.txt", c->pntable);
  }
  void oldfreqs(const std::string& t) {
    std::istringstream in(t);
    readoldfreqs(in, "old.frq", c->markertable);
  }
  // The pedigree file: family, person, father, mother, sex and, without an
  // affection file, status.
  void pedigree(const std::string& t) {
    std::istringstream in(t);
    c->readpre(in, {}, 0, 0, 0);
  }
  // A file the set-up wrote.
  std::string written(const std::string& name) const { return w.read(name); }
};

#endif
