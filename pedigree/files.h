#ifndef MORVANE_PEDIGREE_FILES_H
#define MORVANE_PEDIGREE_FILES_H

// Named file streams. A File carries its name, the mode of its last open and
// a binary flag. Callers word their own "No <what> given" and
// "Cannot open <what> <name>" reports after fileok(); open() itself stops the
// run with "Cannot open <path>" when the file cannot be opened, so that no
// output is silently lost.

#include <fstream>
#include <string>

using std::string;

class File : public std::fstream {
 public:
  typedef std::ios_base::openmode Mode;

  string name;
  Mode mode;
  bool binary;

  // Output directory put in front of every relative name; empty by default.
  static string subdir;

  explicit File(bool bin = false);
  File(const string& n, bool bin = false);
  // Without this a string literal would pick the bool constructor.
  File(const char* n, bool bin = false) : File(string(n), bin) {}
  virtual ~File();

  void setname(const string& n) { name = n; }
  void setname(const string& n, const string& defaultname) { name = n.empty() ? defaultname : n; }

  // The path that open(), exists() and fileok() use: subdir + "/" + name,
  // or the name itself when subdir is empty or the name is absolute.
  string path() const;

  void open(Mode m);
  virtual void open();
  bool fileok(Mode m);
  virtual bool fileok();
  bool exists();
  // Closes and leaves the stream failed until the next open.
  void close();

  // Sets subdir and creates the directory (0755); an existing one is fine.
  static void setsubdir(const string& d);
};

class Infile : public File {
 public:
  explicit Infile(bool bin = false) : File(bin) {}
  Infile(const string& n, bool bin = false) : File(n, bin) {}
  Infile(const char* n, bool bin = false) : File(n, bin) {}
  using File::fileok;
  using File::open;
  bool fileok() override { return File::fileok(std::ios_base::in); }
  void open() override { File::open(std::ios_base::in); }
};

class Outfile : public File {
 public:
  explicit Outfile(bool bin = false) : File(bin) {}
  Outfile(const string& n, bool bin = false) : File(n, bin) {}
  Outfile(const char* n, bool bin = false) : File(n, bin) {}
  using File::fileok;
  using File::open;
  bool fileok() override { return File::fileok(std::ios_base::out | std::ios_base::trunc); }
  void open() override { File::open(std::ios_base::out | std::ios_base::trunc); }
};

#endif
