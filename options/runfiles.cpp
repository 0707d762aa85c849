#include "options/runfiles.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <deque>
#include <map>
#include <sstream>

#include "options/options.h"
#include "pedigree/files.h"
#include "pedigree/warning.h"

Outputnames& outputnames() {
  static Outputnames names;
  return names;
}

namespace {

// Names of one line and description belong to one writer unless told.
string writerof(int line, const string& what, const string& writer) {
  return writer.empty() ? std::to_string(line) + '\n' + what : writer;
}

// Whether the log, written in place, would reach the file of this landing.
// Devices and pipes take any number of writers.
bool logreaches(const Landing& log, const Landing& l) {
  if (log.error || l.error || (log.exists && !log.regular) || (l.exists && !l.regular)) return false;
  return log.place() == l.place() || (log.exists && l.exists && log.filedev == l.filedev && log.fileino == l.fileino);
}

struct Heldlogwatch {
  bool on = false;
  Landing log;
  Landings landings;
};

Heldlogwatch& heldlogwatch() {
  static Heldlogwatch watch;
  return watch;
}

// A name of the working folder, read or written by the run.
void watchfor(const string& name) {
  Heldlogwatch& w = heldlogwatch();
  if (!w.on || name.empty() || !heldlogallowed()) return;
  if (logreaches(w.log, w.landings.of(name))) allowheldlog(false);
}

// An output named now is written into the working folder unless the run
// has chromosome folders; whether one written as later lines decide is
// known after the last line.
void watchforoutput(const string& name, Written when) {
  if (!outputnames().folders && when == Written::always) watchfor(name);
}

}  // namespace

void watchheldlog(const string& log, const string& optionsfile) {
  Heldlogwatch& w = heldlogwatch();
  w.on = true;
  w.log = w.landings.of(log);
  watchfor(optionsfile);
}

void checkoutputname(File& file, const string& what, Written when) {
  const string& name = file.name;
  // A family table by its default name may not be written at all.
  const bool deferred = when == Written::familytable || (outputnames().folders && !name.empty() && name[0] != '/' &&
                                                    name.find('/') != string::npos);
  const int line = optlinenum();
  outputnames().names.push_back({name, what, line, deferred, when, writerof(line, what, "")});
  watchforoutput(name, when);
  if (!deferred) optassert(file.fileok(), "Cannot open " + what + " " + name);
}

namespace {

// An option's earlier name is never read or written.
void forget(std::vector<Outputname>& names, const string& what) {
  names.erase(std::remove_if(names.begin(), names.end(), [&](const Outputname& o) { return o.what == what; }),
              names.end());
}

}  // namespace

void renameoutput(File& file, const string& what) {
  forget(outputnames().names, what);
  checkoutputname(file, what);
}

void recordoutputname(const string& name, const string& what, Written when, const string& writer) {
  const int line = optlinenum();
  outputnames().names.push_back({name, what, line, false, when, writerof(line, what, writer)});
  watchforoutput(name, when);
}

void recordinputname(const string& name, const string& what) {
  Outputname o;
  o.name = name;
  o.what = what;
  o.line = optlinenum();
  outputnames().inputs.push_back(o);
  watchfor(name);
}

void renameinput(const string& name, const string& what) {
  forget(outputnames().inputs, what);
  recordinputname(name, what);
}

namespace {

std::deque<string> parts(const string& path) {
  std::deque<string> out;
  std::istringstream in(path);
  for (string part; std::getline(in, part, '/');)
    if (!part.empty() && part != ".") out.push_back(part);
  return out;
}

string parent(const string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == string::npos ? "/" : path.substr(0, slash);
}

string workingfolder() {
  char here[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr) return "/";
  char* real = realpath(here, nullptr);
  const string folder = real ? real : here;
  free(real);
  return folder;
}

}  // namespace

string wherelands(const string& folder, const string& name) {
  const bool absolute = !name.empty() && name[0] == '/';
  string at = absolute ? "/" : workingfolder();
  std::deque<string> left = parts(absolute || folder.empty() ? name : folder + "/" + name);
  if (!absolute && !folder.empty() && folder[0] == '/') at = "/";
  bool exists = true;
  int hops = 0;
  while (!left.empty()) {
    const string part = left.front();
    left.pop_front();
    if (part == "..") {
      at = parent(at);
      continue;
    }
    const string next = at == "/" ? "/" + part : at + "/" + part;
    struct stat st;
    // Past the first part that does not exist the rest is placed as spelled.
    exists = exists && lstat(next.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode) && hops < linkhops) {
      hops++;
      char target[PATH_MAX];
      const ssize_t n = readlink(next.c_str(), target, sizeof target - 1);
      if (n > 0) {
        target[n] = 0;
        std::deque<string> more = parts(target);
        left.insert(left.begin(), more.begin(), more.end());
        if (target[0] == '/') at = "/";
        continue;
      }
    }
    at = next;
  }
  return at;
}

Landing Landings::of(const string& path) {
  int hops = 0;
  Landing l = of(path, hops);
  // The system counts the links of the folder part with the last part's:
  // where the last part is a link, its own walk tells.
  struct stat st;
  if (hops > 0 && !l.error && stat(path.c_str(), &st) != 0 && errno == ELOOP) l.error = ELOOP;
  return l;
}

const Landings::Folder& Landings::folder(const string& path) {
  auto at = folders.find(path);
  if (at != folders.end()) return at->second;
  Folder f;
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    f.error = errno;
  else if (!S_ISDIR(st.st_mode))
    f.error = ENOTDIR;
  else {
    f.dev = st.st_dev;
    f.ino = st.st_ino;
  }
  return folders.emplace(path, f).first->second;
}

Landing Landings::of(const string& path, int& hops) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::deque<string> spelled = parts(path);
  string leaf;
  if (!spelled.empty()) {
    leaf = spelled.back();
    spelled.pop_back();
  }
  // The folder as the system walks to it, links and ".." included.
  string at = absolute ? "/" : ".";
  for (const string& part : spelled) at += (at == "/" ? "" : "/") + part;
  const Folder& f = folder(at);
  if (leaf.empty()) {
    Landing l;
    l.error = f.error == ELOOP ? ELOOP : 0;
    l.dev = f.dev;
    l.ino = f.ino;
    l.exists = f.error == 0;
    return l;
  }
  if (f.error == ELOOP) {
    Landing l;
    l.error = ELOOP;
    return l;
  }
  if (f.error != 0) {
    // Past the first part that does not exist the rest is placed as spelled.
    Landing l = spelled.empty() ? Landing() : of(at, hops);
    l.rest = l.rest.empty() ? leaf : l.rest + "/" + leaf;
    l.exists = l.regular = false;
    return l;
  }
  const string full = (at == "/" ? "" : at) + "/" + leaf;
  Landing l;
  l.dev = f.dev;
  l.ino = f.ino;
  l.rest = leaf;
  struct stat st;
  if (lstat(full.c_str(), &st) != 0) return l;
  if (S_ISLNK(st.st_mode)) {
    if (++hops > linkhops) {
      l.error = ELOOP;
      return l;
    }
    char target[PATH_MAX];
    const ssize_t n = readlink(full.c_str(), target, sizeof target - 1);
    if (n > 0) {
      target[n] = 0;
      return of(target[0] == '/' ? string(target) : at + "/" + target, hops);
    }
  }
  l.exists = true;
  l.regular = S_ISREG(st.st_mode);
  l.filedev = st.st_dev;
  l.fileino = st.st_ino;
  return l;
}

bool leavesfolder(const string& folder, const string& name) {
  if (name.empty() || name[0] == '/') return false;
  // A link out of the folder may lead elsewhere from every folder: where
  // it leads is compared with the other files.
  const std::deque<string> spelled = parts(name);
  if (std::find(spelled.begin(), spelled.end(), "..") == spelled.end()) return false;
  const string inside = wherelands(folder, "");
  const string landed = wherelands(folder, name);
  if (inside == "/") return false;
  return landed.compare(0, inside.size() + 1, inside + "/") != 0 && landed != inside;
}

bool needssubfolder(const string& name) {
  const size_t slash = name.rfind('/');
  if (slash == string::npos) return false;
  return !parts(name.substr(0, slash)).empty();
}

void refuseleaving(const string& folder, const Outputname& o) {
  const string turn = "The " + o.what + " " + o.name + " would be written by every chromosome in turn: with "
                      "several chromosomes each writes into its own folder, which ";
  string why;
  if (!o.name.empty() && o.name[0] == '/')
    why = "an absolute name bypasses; give a relative name";
  else if (!folder.empty() && leavesfolder(folder, o.name))
    why = "a name leading out of it with \"..\" leaves; give a name inside the folder";
  if (why.empty()) return;
  setoptlinenum(o.line);
  optassert(false, turn + why);
}

namespace {

// The landing as messages show it: from the working folder when inside it.
string shown(const string& landed) {
  const string here = workingfolder();
  if (here != "/" && landed.compare(0, here.size() + 1, here + "/") == 0) return landed.substr(here.size() + 1);
  return landed;
}

bool maymeet(const Runfile& earlier, const Runfile& later) {
  if (!earlier.output && !later.output) return true;
  if (earlier.output && later.output)
    return earlier.folder == later.folder && !earlier.writer.empty() && earlier.writer == later.writer;
  const Runfile& out = later.output ? later : earlier;
  const Runfile& in = later.output ? earlier : later;
  return !out.carrieson.empty() && !out.inplace && out.carrieson == in.what;
}

[[noreturn]] void refuse(const Runfile& earlier, const Runfile& later, const string& where) {
  string s;
  if (earlier.output && later.output) {
    s = "The " + later.text + " and the " + earlier.text + " would both be written";
  } else {
    const Runfile& out = later.output ? later : earlier;
    const Runfile& in = later.output ? earlier : later;
    s = "The " + out.text + " would be written over the " + in.text + ", which this run reads";
  }
  s += where + ": name them apart";
  // The line of an output named in the options file, else the input's.
  int line = 0;
  for (const Runfile* f : {&later, &earlier})
    if (!line && f->output) line = f->line;
  for (const Runfile* f : {&later, &earlier})
    if (!line) line = f->line;
  if (line == 0) fatal(s);
  setoptlinenum(line);
  optassert(false, s);
  internalerror();
}

}  // namespace

Runfile Runfile::input(const string& name, const string& path, const string& what, int line) {
  Runfile f;
  f.name = name;
  f.path = path;
  f.what = what;
  f.text = what + " " + name;
  f.line = line;
  return f;
}

namespace {

// Two files that may not meet, and where they do; or a file that cannot be
// reached (later only).
struct Clash {
  size_t earlier = 0, later = 0;
  string where;
  bool unreachable = false;
};

// Where two names that reach one file part, as messages show it.
string meeting(const Runfile& earlier, const Runfile& later) {
  const string landed = wherelands("", later.path);
  if (wherelands("", earlier.path) != landed) return "; " + earlier.path + " and " + later.path + " are one file";
  const bool spelledalike = earlier.name == later.name && later.name == shown(landed);
  return spelledalike ? string() : "; both land on " + shown(landed);
}

// The first file that lands where an earlier one does when they may not
// meet. A writer in place also meets every other name of an existing file
// (hard links); any other writer replaces the name it is given.
bool firstclash(const std::vector<Runfile>& files, const std::vector<Landing>& landings, Clash& clash) {
  std::map<std::tuple<dev_t, ino_t, string>, size_t> byplace;
  std::map<std::pair<dev_t, ino_t>, size_t> byfile;
  for (size_t k = 0; k < files.size(); k++) {
    const Runfile& f = files[k];
    const Landing& l = landings[k];
    if (f.name.empty()) continue;
    if (l.error) {
      // An input that cannot be reached has been refused by its reader, the
      // log by its own warning.
      if (!f.output || f.inplace) continue;
      clash = {k, k, "", true};
      return true;
    }
    // Devices and pipes take any number of writers.
    if (l.exists && !l.regular) continue;
    auto at = byplace.find(l.place());
    if (at != byplace.end()) {
      if (!maymeet(files[at->second], f)) {
        clash = {at->second, k, meeting(files[at->second], f)};
        return true;
      }
    } else {
      byplace.emplace(l.place(), k);
    }
    if (!l.exists) continue;
    const auto id = std::make_pair(l.filedev, l.fileino);
    auto same = byfile.find(id);
    if (same != byfile.end() && (f.inplace || files[same->second].inplace) && !maymeet(files[same->second], f)) {
      clash = {same->second, k, "; " + files[same->second].path + " and " + f.path + " are one file"};
      return true;
    }
    byfile.emplace(id, k);
  }
  return false;
}

Runfile logrunfile(const string& name) {
  Runfile log = Runfile::input(name, name, "log file", 0);
  log.output = log.inplace = true;
  return log;
}

}  // namespace

namespace {

std::vector<Landing> landall(const std::vector<Runfile>& files) {
  Landings landings;
  std::vector<Landing> landed;
  landed.reserve(files.size());
  for (const Runfile& f : files) landed.push_back(f.name.empty() ? Landing() : landings.of(f.path));
  return landed;
}

void settleheldlog(const std::vector<Runfile>& files, const std::vector<Landing>& landed) {
  if (!heldlogwatch().on) return;
  // The log is the one file written in place.
  size_t log = 0;
  while (log < files.size() && !files[log].inplace) log++;
  bool reached = false;
  for (size_t j = 0; j < files.size() && log < files.size() && !reached; j++)
    reached = j != log && !files[j].name.empty() && logreaches(landed[log], landed[j]);
  allowheldlog(!reached);
}

}  // namespace

void settleheldlog(const std::vector<Runfile>& files) {
  if (heldlogwatch().on) settleheldlog(files, landall(files));
}

void refuseclashes(const std::vector<Runfile>& files) {
  const std::vector<Landing> landed = landall(files);
  // Settled before a refusal ends the run: the held lines never go onto a
  // file the run names.
  settleheldlog(files, landed);
  Clash c;
  if (!firstclash(files, landed, c)) return;
  if (c.unreachable) {
    const Runfile& f = files[c.later];
    const string s = "Cannot open " + f.text + ": behind more symbolic links than the system follows";
    if (f.line == 0) fatal(s);
    setoptlinenum(f.line);
    optassert(false, s);
  }
  refuse(files[c.earlier], files[c.later], c.where);
}

// ---- the run's files -------------------------------------------------------

bool Options::outputwritten(const Outputname& o) const {
  switch (o.when) {
    case Written::always:
      return true;
    case Written::familytable:
      return famtablewanted(false);
    case Written::namedfamilytable:
      return famtablewanted(true);
    case Written::faminfo:
      return faminfo;
    case Written::exactpfile:
      return nplpfile && (nplexactp || lodexactp);
    case Written::pairscores:
      return printpairscores;
  }
  internalerror();
}

namespace {

// The path the run asks the system for, of a name given from a folder.
string pathfrom(const string& folder, const string& name) {
  return folder.empty() || name[0] == '/' ? name : folder + "/" + name;
}

}  // namespace

void Options::checkrunfiles(const std::vector<string>& folders) const { refuseclashes(runfiles(folders)); }

void Options::watchrunfiles(const std::vector<string>& folders) const { settleheldlog(runfiles(folders)); }

std::vector<Runfile> Options::runfiles(const std::vector<string>& folders) const {
  std::vector<Runfile> files;
  auto input = [&](const string& folder, const Outputname& o) {
    if (!o.name.empty()) files.push_back(Runfile::input(o.name, pathfrom(folder, o.name), o.what, o.line));
  };
  // Inputs are read from the working folder, before the first chromosome;
  // the step file where each chromosome's own files are, and, found there
  // by the options' check, in the working folder as well.
  files.push_back(Runfile::input(optionsfile, optionsfile, "options file", 0));
  for (const Outputname& o : outputnames().inputs) input("", o);
  if (!logname.empty()) files.push_back(logrunfile(logname));
  for (size_t i = 0; i < folders.size(); i++) {
    const string& folder = folders[i];
    for (const Outputname& o : outputnames().inputs)
      if (o.what == "STEPFILE" && !folder.empty()) input(folder, o);
    auto output = [&](const string& name, const string& what, const string& text, const string& writer, int line,
                      const string& carrieson) {
      if (name.empty()) return;
      Runfile f = Runfile::input(name, pathfrom(folder, name), what, line);
      f.text = text;
      f.writer = writer;
      f.output = true;
      f.carrieson = carrieson;
      f.folder = i;
      files.push_back(f);
    };
    if (inputstyle == Inputstyle::vardun) {
      const string of = " of chromosome " + (folder.empty() ? chromosomes->name : folder);
      const std::pair<const char*, const char*> own[] = {{"pre", "pedigree file"},
                                                         {"dat", "locus data file"},
                                                         {"map", "map file"},
                                                         {"control.frq", "allele frequency file"}};
      for (const auto& [name, what] : own)
        output(name, what, string(what) + " " + name + of, "", 0, string(name) == "control.frq" ? "OLDFREQFILE" : "");
    }
    for (const Outputname& o : outputnames().names)
      if (outputwritten(o)) output(o.name, o.what, o.what + " " + o.name, o.writer, o.line, "");
  }
  return files;
}
