/*
 * Sets up a variance-component analysis as a QTLmodel with the plain family likelihood and null
 * residual 1, adding the pihat choice and a default table name built from shared, pihat and the
 * point type.
 */
#include "analyses/varcompmodel.h"

#include "pedigree/warning.h"

Varcompmodel::Varcompmodel(const string& pt, bool estimateshared, bool additive, bool dominance, double shared,
                           bool ph, const string& file, const string& famfile)
    : QTLmodel(pt, false, estimateshared, additive, dominance, 1.0, shared) {
  pihat = ph;
  setfiles(file, famfile, "varcomp." + (string() + shared) + "." + (pihat ? "1" : "0") + "." + pt,
           "variance component");
}

void Varcompmodel::print() const {
  // A shared below 0, the estimated case, is printed as "max".
  message("MODEL " + pt + " varcomp shared:" + (shared < 0 ? string("max") : string() + shared) + " " +
          (pihat ? "pihat" : "admix") + " " + totfile.name + " " + famfile.name);
}
