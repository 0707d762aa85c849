#include "analyses/model.h"

#include "distributions/distribution.h"
#include "pedigree/warning.h"

// Never destroyed: analyses live to the end of the process, also when a run
// stops on an error.
std::vector<Model*>& Model::models = *new std::vector<Model*>;

Model::Model(const string& p) : Output(p) { models.push_back(this); }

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

void Model::modeloutput() {
  for (Model* m : models)
    if (m->nfam() != 0) m->output();
}
