#ifndef MORVANE_OPTIONS_RUNFILES_H
#define MORVANE_OPTIONS_RUNFILES_H

// The files a run reads and writes, as the options lines name them, where
// each lands, and the rule for when two of them may land on one file.

#include <string>
#include <sys/types.h>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "pedigree/files.h"

using std::string;

// Whether an output is written can depend on lines after its own.
enum class Written {
  always,
  familytable,       // a family table by its default name: with FAMFILES on
  namedfamilytable,  // a family table named on its line: unless FAMFILES is off
  faminfo,           // a family information file: with FAMINFO on
  exactpfile,        // the exact p-value file of an exp table: with NPLPFILE on
  pairscores,        // a pair score file: with PRINTPAIRSCORES on
};

// A file name of the options file and its line. Where an output is written
// is known only after the last line (CHROMOSOMES may come later): with
// chromosome folders, inside each chromosome's folder.
struct Outputname {
  string name;
  string what;            // as in "Cannot open <what> <name>"
  int line = 0;
  bool deferred = false;  // checked after the last line
  Written when = Written::always;
  // Outputs of one writer may share a name: the files of one line and one
  // description (an analysis names its file when parsed and when made), or
  // a name given here (files of like content, written by the first).
  string writer;
};
struct Outputnames {
  std::vector<Outputname> names;  // of the options file being read, in the order given
  // The inputs named on the lines read (their "what" is the keyword or the
  // description of the analysis line), which no output may replace.
  std::vector<Outputname> inputs;
  // The file has a CHROMOSOMES line of several chromosomes or "all", seen
  // before its first line is read: names may go into chromosome folders.
  bool folders = false;
};
Outputnames& outputnames();
// Takes the output name of a file on the options line being read. A name
// that may go into chromosome folders, or that is written only as later
// lines decide, is checked after the last line; any other name now:
// "Cannot open <what> <name>".
void checkoutputname(File& file, const string& what, Written when = Written::always);
// The same for a file of the options themselves, which one name at a time:
// a name given on an earlier line is never written.
void renameoutput(File& file, const string& what);
// Takes an output name that is not checked when read (it is opened when a
// chromosome starts), so that the checks before the first chromosome see it.
void recordoutputname(const string& name, const string& what, Written when = Written::always,
                      const string& writer = "");
// Takes the name of an input read on the options line being read.
void recordinputname(const string& name, const string& what);
// The same for an input option, which reads one file at a time.
void renameinput(const string& name, const string& what);

// Where the system puts a name given from a folder ("" for the working
// folder): the symbolic links of the part that exists are followed, the
// last one too, and the rest is placed after it as spelled, ".." taken
// against the part before. Absolute and without "." parts.
string wherelands(const string& folder, const string& name);
// Where a name lands as the system finds it: the existing folder that
// holds it, by device and inode, so that one folder reached by two paths
// (a link, a second mount) is one, and the rest of the name from there.
struct Landing {
  int error = 0;  // ELOOP: behind more links than the system follows
  dev_t dev = 0;
  ino_t ino = 0;
  string rest;
  bool exists = false;
  bool regular = false;
  // The file, when it exists: a writer in place reaches its every name.
  dev_t filedev = 0;
  ino_t fileino = 0;
  // Where a writer that renames into place puts it.
  std::tuple<dev_t, ino_t, string> place() const { return {dev, ino, rest}; }
};
// Lands names given from the working folder, each folder looked up once:
// a check of many names in one folder costs one call per name.
class Landings {
 public:
  Landing of(const string& path);

 private:
  struct Folder {
    int error = 0;
    dev_t dev = 0;
    ino_t ino = 0;
  };
  Landing of(const string& path, int& hops);
  const Folder& folder(const string& path);
  std::unordered_map<string, Folder> folders;
};

// A relative name whose ".." parts, as the system takes them from the
// folder, lead outside it.
bool leavesfolder(const string& folder, const string& name);
// Refuses, on its line, an output name that every chromosome would write
// in turn: an absolute one, or one that leaves the chromosome's folder
// (checked when the folder is given).
void refuseleaving(const string& folder, const Outputname& o);
// A name whose folder part names a folder, which must exist: "x", "./x"
// need none, "sub/x" and "sub/../x" need sub.
bool needssubfolder(const string& name);

// A file the run reads or writes, and where.
struct Runfile {
  string name;    // as given
  string path;    // as the run asks the system for it
  string what;    // the keyword of an input, the description of an output
  string text;    // "<what> <name>", as messages name it
  string writer;  // see Outputname; empty: a writer of its own
  int line = 0;   // of the options file; 0 for none
  bool output = false;
  bool inplace = false;  // written in place (appended), not renamed into place
  // The input an output carries on (OLDFREQFILE for the run's own
  // control.frq): read whole before any output is written, it may be
  // replaced by its successor.
  string carrieson;
  size_t folder = 0;  // index of the output folder

  // An input, read at path.
  static Runfile input(const string& name, const string& path, const string& what, int line);
};

// Refuses, on the line of the output named in the options file (else of
// the input), the first file that lands where an earlier one does when
// they may not meet: two outputs of different writers, or an output over
// an input it does not carry on.
void refuseclashes(const std::vector<Runfile>& files);
// Whether the held log may take its lines at an end, from whether it lands
// on one of these files (see watchheldlog).
void settleheldlog(const std::vector<Runfile>& files);

// Until the log is opened its lines are held; whether they may go to it at
// an end (an error, a signal) is kept up to date as the run's files become
// known: not when the log lands on one of them. Starts with the options
// file; the inputs follow as they are named, the outputs as their folder
// is known.
void watchheldlog(const string& log, const string& optionsfile);

#endif
