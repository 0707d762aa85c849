/*
 * Sets up a Linkagemodel for one marker, whose default table name carries the marker and point
 * type, and logs it as a MODEL marker line.
 */
#include "analyses/markermodel.h"

#include "distributions/markerdist.h"
#include "pedigree/warning.h"

Markermodel::Markermodel(const string& m, bool sl, const string& p, const string& file, const string& famfile)
    : Linkagemodel(p), marker(m), sexlinked(sl) {
  setfiles(file, famfile, "marker." + m + "." + p, "Marker positioning model");
  distribution = Markerdist::getmarkerdist(p, m, sl);
}

void Markermodel::print() const { message("MODEL marker " + string(sexlinked ? "X" : "") + " " + marker + " " + pt); }
