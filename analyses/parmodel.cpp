#include "analyses/parmodel.h"

#include "distributions/paramdist.h"
#include "pedigree/warning.h"

Trait* Parmodel::defaulttrait = nullptr;

Parmodel::Parmodel(const string& p, bool h, const string& file, const string& famfile, double freq, double pen0,
                   double pen1, double pen2, double malepen0, double malepen1)
    : Linkagemodel(p), het(h) {
  setfiles(file, famfile, "param." + p, "parametric output");
  if (pen0 != -1) {
    const bool xlinked = malepen0 != -1;
    // freq: is the disease allele's frequency and the penetrances count its
    // copies; in the trait record that allele is allele 2 (as in a locus
    // data file), and the frequency kept is allele 1's.
    owntrait.reset(new Trait(1 - freq, xlinked ? 2 : 1, xlinked));
    const double female[3] = {pen0, pen1, pen2};
    for (int g = 0; g < 3; g++) owntrait->penetrance[0][g] = female[g];
    if (xlinked) {
      owntrait->penetrance[1][0] = malepen0;
      owntrait->penetrance[1][1] = malepen1;
    }
  }
  distribution = Paramdist::getparamdist(p, owntrait.get());
}

Calcparametric* Parmodel::calculator() const {
  Paramdist* d = dynamic_cast<Paramdist*>(distribution);
  if (!d) internalerror();
  return d->getcalcparametric();
}

Trait* Parmodel::gettrait() const { return calculator()->gettrait(); }

void Parmodel::print() const {
  message("MODEL " + pt + " " + distribution->describe() + " " + totfile.name + " " + famfile.name);
}

void Parmodel::setdefaulttrait(Trait* t) {
  defaulttrait = t;
  for (Model* m : models)
    if (Paramdist* d = dynamic_cast<Paramdist*>(m->distribution))
      if (!d->gettrait()) d->settrait(t);
}
