#include "analyses/condlikmodel.h"

#include "pedigree/fmtout.h"
#include "pedigree/warning.h"

// Forwards to QTLmodel with the shared setting and a fixed 1.0, then names the overall and family
// tables. print() shows shared as "max" when estimated, otherwise as the fixed value.
Condlikmodel::Condlikmodel(const string& pt, bool estimateshared, bool additive, bool dominance, double shared,
                           const string& file, const string& famfile)
    : QTLmodel(pt, true, estimateshared, additive, dominance, 1.0, shared) {
  setfiles(file, famfile, "condlik." + (string() + shared) + "." + pt, "Conditional likelihood output");
}

void Condlikmodel::print() const {
  message("MODEL condlik " + pt + " shared:" + (estimateshared ? string("max") : Floattostring(shared, 2)) + " " +
          totfile.name + " " + famfile.name);
}
