#ifndef MORVANE_CONTROL_OUTPUTLD_H
#define MORVANE_CONTROL_OUTPUTLD_H

// LINKAGE-style copies of a chromosome's data: the pedigree ("pre") with the
// map's allele numbers and the locus data ("dat") with the default trait.
// Written per chromosome for Vardun input; the LINKAGE-style readers read
// them back to the same markers, names, order and genotypes.

#include <ostream>
#include <string>

using std::string;

class Family;
class Map;
class Outfile;

// One tab-separated line per person of every family of the list: family,
// person, father or 0, mother or 0, sex (1 male, 2 female), status as read,
// and two allele numbers per map marker ("0\t0" when untyped).
void formatpre(std::ostream& out, const Family* families, const Map& map);
// The locus data file of the map: one liability class of the default trait
// (or a fixed one without it), the markers in map order, distances in cM
// (recombination fractions with UNIT recombination).
void formatdat(std::ostream& out, const Map& map);

// Write them to an output file of that name in the current output folder;
// a file that cannot be opened or written stops the run with its name.
void writepre(const string& name, Family* families, Map* map);
void writedat(const string& name, Map* map);

// Flushes and closes an output file the run wrote; a failed write stops the
// run with the file's name.
void closeoutput(Outfile& f);

#endif
