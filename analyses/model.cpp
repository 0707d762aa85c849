/*
 * Keeps the registry the run walks: the constructor appends each Model to models, the destructor
 * removes it, and the static functions call print, beforechromosome or output on every entry in
 * registration order. setfiles also compares this analysis's two table names with those of every
 * other named analysis.
 */
#include "analyses/model.h"

#include <algorithm>

#include "distributions/distribution.h"
#include <string>

#include "pedigree/warning.h"

// Never destroyed: analyses live to the end of the process, also when a run
// stops on an error.
std::vector<Model*>& Model::models = *new std::vector<Model*>;

Model::Model(const string& p) : Output(p) { models.push_back(this); }

// Erase-remove drops every copy of this pointer, so a partly built model does not stay behind.
Model::~Model() { models.erase(std::remove(models.begin(), models.end(), this), models.end()); }

double Model::memoryneed(const Chromosomesize&) const { return 0; }

const string& Model::getfamid(unsigned long i) const {
  if (!distribution) internalerror();
  return distribution->getfamid(i);
}

unsigned long Model::nfam() const {
  if (!distribution) internalerror();
  return distribution->nfam();
}

void Model::printmodels() {
  for (Model* m : models) m->print();
}

void Model::preparemodels() {
  for (Model* m : models) m->beforechromosome();
}

void Model::setfiles(const string& name, const string& famname, const string& defaultname,
                     const string& description) {
  Output::setfiles(name, famname, defaultname, description);
  // The line is remembered so that an analysis built later and clashing with this one can name it.
  optionsline = optlinenum();
  for (const Model* m : models) {
    // Analyses whose files are not named yet are skipped, and so is this analysis itself.
    if (m == this || m->totfile.name.empty()) continue;
    for (const string* mine : {&totfile.name, &famfile.name})
      for (const string* theirs : {&m->totfile.name, &m->famfile.name})
        optassert(*mine != *theirs, "Result table " + *mine + " is also written by the analysis of line " +
                                        std::to_string(m->optionsline) + "; name the tables apart");
  }
}

void Model::modeloutput(const string& chromosome) {
  for (Model* m : models) {
    // nfam goes through distribution, and a model without a distribution stops with an internal
    // error.
    if (m->nfam() != 0)
      m->output();
    else
      // An old table of that name must not pass for this run's.
      warning("No family for the analysis of " + m->totfile.name + " on chromosome " + chromosome +
              ": its tables are not written");
  }
}
