// A refused run leaves every file as it was. Each row starts from a folder
// holding an earlier complete run, makes one change (options lines, links,
// a bind mount, the log's name) and runs again, with -t and without: the
// run must stop with status 1 and its message, and every file under the
// folder must keep its bytes and its inode (a link its target). A new
// refusal is a new row.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/runbinary.h"

namespace {

const std::string examples = std::string(MORVANE_TEST_DATA) + "/../../examples/";

struct Row {
  const char* name;
  const char* example;  // under examples/: "scan" (one chromosome) or "vardun" (folders 1, 2, X)
  const char* lines;    // appended to the options file; "@" stands for the run's folder, absolute
  const char* setup;    // shell command run in the run's folder after the earlier run
  // -l of the refused run. Empty: the default morvane.log, named apart from
  // every file of the run, which may take the refused run's lines and is
  // left out of the comparison. Any other log names a file of the run and
  // must stay untouched.
  const char* log;
  const char* message;  // in the last line of standard error (before the log's, below)
  bool view = false;    // ../view a bind mount of the run's folder
  const char* first = "";  // put before the first line of the options file
  // A pipe made in the setup, an input: once the run opens it, it gets
  // SIGTERM, and ends by it.
  const char* signalat = "";
  // Why a named log was left as it was, said in the last line; "" for a
  // log that took the lines or could not at once (a pipe without a reader).
  const char* left = "";
};

const char* const ofrun = "it is a file of this run";
const char* const notalog = "it is not a log of this program";

const std::string turn = " would be written by every chromosome in turn: with several chromosomes each writes into "
                         "its own folder, which ";
const std::string chain = "for i in $(seq 44); do ln -s l$((i+1)) l$i; done; ln -s ";

// Kept as strings: the rows point into them.
const std::string absolute = "allele sharing model output file @/abs.mpt" + turn + "an absolute name bypasses";
const std::string leaving = "allele sharing model output file ../p.mpt" + turn +
                            "a name leading out of it with \"..\" leaves; give a name inside the folder on line 14";
const std::string chaintotable = chain + "npl.all.mpt l45";
const std::string chaintonothing = chain + "new.out l45";
const char* const steps = "for c in . 1 2 X; do printf '0\\n10\\n' > $c/steps.txt; done";
const std::string listed = "sed -i 's/^CHROMOSOMES all$/CHROMOSOMES 1 2 X/' vardun.opt";
const char* const piped = "mv geno.txt geno.kept && mkfifo geno.txt";
const std::string pipedlog = std::string(piped) + " && mkfifo log.pipe";
// In each chromosome's folder "here" is the folder itself, and here/c1
// starts 40 links: 41 with "here".
const std::string folderchain =
    "for c in 1 2 X; do (cd $c && ln -s . here && for i in $(seq 39); do ln -s c$((i+1)) c$i; done && "
    "ln -s npl.all.mpt c40); done";
const std::string longtable = "FAMFILES on\nMODEL mpt lin pairs equal " + std::string(255, 'a') + "\n";
const std::string longfamilytable = "ERROR Cannot open allele sharing model output family file f" +
                                    std::string(255, 'a') + " on line 28 in options file";

const Row rows[] = {
    // Two writers, one name; and through a link.
    {"TwoWritersOneName", "scan", "CALCLIKELIHOOD npl.all.mpt\n", "", "",
     "ERROR The calclikelihood npl.all.mpt and the allele sharing model output file npl.all.mpt would both be "
     "written: name them apart on line 27 in options file"},
    {"TwoWritersThroughALink", "scan", "CALCLIKELIHOOD link.out\n", "ln -s npl.all.mpt link.out", "",
     "ERROR The calclikelihood link.out and the allele sharing model output file npl.all.mpt would both be "
     "written; both land on npl.all.mpt: name them apart on line 27 in options file"},
    {"TwoTablesOneName", "scan", "MODEL mpt lin pairs equal npl.all.mpt\n", "", "",
     "ERROR Result table npl.all.mpt is also written by the analysis of line 9"},
    {"OutputOverAnInput", "scan", "CALCLIKELIHOOD scan.dat\n", "", "",
     "ERROR The calclikelihood scan.dat would be written over the DATFILE scan.dat, which this run reads: name "
     "them apart on line 27 in options file"},
    // An output into a folder that does not exist, when read and after the
    // last line (the family table's name).
    {"OutputCannotBeOpened", "scan", "CALCLIKELIHOOD nosuch/like.out\n", "", "",
     "ERROR Cannot open calclikelihood nosuch/like.out on line 27 in options file"},
    {"DeferredOutputCannotBeOpened", "scan", longtable.c_str(), "", "", longfamilytable.c_str()},
    // More links than the system follows.
    {"OutputBehindTooManyLinksToATable", "scan", "CALCLIKELIHOOD l1\n", chaintotable.c_str(), "",
     "ERROR Cannot open calclikelihood l1"},
    {"OutputBehindTooManyLinksToNothing", "scan", "CALCLIKELIHOOD l1\n", chaintonothing.c_str(), "",
     "ERROR Cannot open calclikelihood l1"},
    // The log on the run's files.
    {"LogOverTheOptionsFile", "scan", "", "", "scan.opt",
     "ERROR The log file scan.opt would be written over the options file scan.opt, which this run reads: name "
     "them apart", false, "", "", ofrun},
    {"LogOverAnInput", "scan", "", "", "scan.dat",
     "ERROR The log file scan.dat would be written over the DATFILE scan.dat, which this run reads: name them "
     "apart on line 4 in options file", false, "", "", ofrun},
    {"LogAHardLinkOfAnInput", "scan", "", "ln scan.pre pre.link", "pre.link",
     "ERROR The log file pre.link would be written over the PREFILE scan.pre, which this run reads; scan.pre and "
     "pre.link are one file: name them apart on line 3 in options file", false, "", "", ofrun},
    {"LogOverAnOutput", "scan", "", "", "npl.all.mpt", "npl.all.mpt would both be written", false, "", "", ofrun},
    {"LogAHardLinkOfAnOutput", "scan", "", "ln npl.all.mpt table.link", "table.link", "would both be written", false, "", "", ofrun},
    // Stopped by a mistake of the options file: the log names a table.
    {"LogOverAnOutputOfAWrongOptionsFile", "scan", "MODEL mpt lin bogus equal\n", "", "npl.all.mpt",
     "must be specified in MODEL line. on line 27 in options file", false, "", "", ofrun},
    {"LogOverAnOutputOfAChromosome", "vardun", "", "", "1/npl.all.mpt", "would both be written", false, "", "", ofrun},
    {"LogOverTheFrequenciesOfAChromosome", "vardun", "", "", "1/control.frq", "would both be written", false, "", "", ofrun},
    {"LogOverTheStepFileOfAChromosome", "vardun", "STEPFILE steps.txt\n",
     steps, "1/steps.txt",
     "The log file 1/steps.txt would be written over the STEPFILE steps.txt, which this run reads", false, "", "", ofrun},
    // An input error before the chromosomes' files are checked: the
    // chromosomes of "all" are known from the chromosome file.
    {"LogOverAnOutputOfAChromosomeAtAMapError", "vardun", "", "echo 'bad line here' >> map.txt", "1/npl.all.mpt",
     "ERROR Chromosome bad in map file is not in chromosomefile", false, "", "", ofrun},
    // The log of a run stopped before its files are known: only a log
    // of this program, an empty file or none takes the lines.
    {"LogOverAnInputNamedAfterTheError", "scan", "", "", "scan.pre",
     "ERROR Value 10k is not a whole number for steps on line 1 in options file", false, "STEPS 10k\n", "",
     notalog},
    {"LogOverAnOutputOfAChromosomeAfterTheError", "vardun", "MODEL mpt lin bogus equal\n", listed.c_str(),
     "1/npl.all.mpt", "must be specified in MODEL line. on line 14 in options file", false, "", "", notalog},
    {"LogOverTheFrequenciesOfAChromosomeAtAnInputError", "vardun", "", "echo 'F01 bogus' >> geno.txt",
     "1/control.frq", "ERROR Illegal value at line 7104 in geno.txt", false, "", "", notalog},
    {"LogOverAnOutputOfAChromosomeAtASignal", "vardun", "", piped, "1/npl.all.mpt",
     "ERROR Run stopped by signal SIGTERM", false, "", "geno.txt", notalog},
    // An earlier run's log takes a signal's lines, and no line says otherwise.
    {"EarlierLogAtASignal", "vardun", "", piped, "", "ERROR Run stopped by signal SIGTERM", false, "", "geno.txt"},
    // Nothing in a signal's clean-up waits: a pipe without a reader gets nothing.
    {"LogAPipeWithoutAReaderAtASignal", "vardun", "", pipedlog.c_str(), "log.pipe",
     "ERROR Run stopped by signal SIGTERM", false, "", "geno.txt", ""},
    // The step file in the working folder, which the options' check finds,
    // besides those of the chromosomes.
    {"LogOverTheStepFileOfTheWorkingFolder", "vardun", "STEPFILE steps.txt\n", steps, "steps.txt",
     "ERROR The log file steps.txt would be written over the STEPFILE steps.txt, which this run reads", false, "",
     "", ofrun},
    {"LogOverTheStepFileOfTheWorkingFolderAtAnErrorOnTheFirstLine", "vardun", "STEPFILE steps.txt\n", steps,
     "steps.txt", "ERROR Value 10k is not a whole number for steps on line 1 in options file", false, "STEPS 10k\n",
     "", notalog},
    // Every chromosome would write these in turn, or cannot.
    {"AbsoluteNameOfAChromosome", "vardun", "MODEL mpt lin pairs equal @/abs.mpt\n", "", "", absolute.c_str()},
    {"NameLeavingTheChromosomeFolder", "vardun", "MODEL mpt lin pairs equal ../p.mpt\n", "", "", leaving.c_str()},
    {"ChromosomeFolderWithoutTheSubfolder", "vardun", "MODEL mpt lin pairs equal sub/p.mpt\n", "mkdir 1/sub", "",
     "ERROR Cannot open allele sharing model output file sub/p.mpt on line 14 in options file: chromosome 2 writes "
     "it into folder 2/sub, which does not exist"},
    {"ChromosomeOutputCannotBeWritten", "vardun", "MODEL mpt lin pairs equal sub/p.mpt\n",
     "mkdir 1/sub 2/sub X/sub 2/sub/p.mpt", "",
     "ERROR Cannot open allele sharing model output file sub/p.mpt on line 14 in options file: chromosome 2 cannot "
     "write 2/sub/p.mpt"},
    // Links counted as the system counts them: the folder's with the name's.
    {"ChromosomeOutputBehindTooManyLinks", "vardun", "MODEL mpt lin pairs equal here/c1\n", folderchain.c_str(),
     "", "ERROR Cannot open allele sharing model output file here/c1: behind more symbolic links than the system "
     "follows on line 14 in options file"},
    // The same file by another name: the run's folder seen through a bind mount.
    {"TableOverAnInputThroughABindMount", "scan", "MODEL mpt lin pairs equal ../view/scan.pre\n", "", "",
     "which this run reads", true},
    {"TwoTablesThroughABindMount", "scan", "MODEL mpt lin pairs equal ../view/dominant.mpt\n", "", "",
     "would both be written", true},
};

// Each file, folder and link under the directory: its inode, and its bytes
// (a link: its target).
struct Entry {
  ino_t inode = 0;
  std::string content;
};

std::map<std::string, Entry> snapshot(const Workdir& w) {
  namespace fs = std::filesystem;
  std::map<std::string, Entry> all;
  for (const auto& e : fs::recursive_directory_iterator(w.path())) {
    const std::string name = e.path().string().substr(w.path().size() + 1);
    struct stat st;
    if (lstat(e.path().c_str(), &st) != 0) continue;
    Entry& entry = all[name];
    entry.inode = st.st_ino;
    if (S_ISLNK(st.st_mode))
      entry.content = "-> " + fs::read_symlink(e.path()).string();
    else if (S_ISDIR(st.st_mode))
      entry.content = "(folder)";
    else if (S_ISFIFO(st.st_mode))
      entry.content = "(pipe)";
    else
      entry.content = w.read(name);
  }
  return all;
}

// The names whose entries differ, as "name: how".
std::vector<std::string> changes(const std::map<std::string, Entry>& before, const std::map<std::string, Entry>& after) {
  std::vector<std::string> out;
  for (const auto& [name, e] : before) {
    auto a = after.find(name);
    if (a == after.end())
      out.push_back(name + ": gone");
    else if (a->second.content != e.content)
      out.push_back(name + ": other bytes");
    else if (a->second.inode != e.inode)
      out.push_back(name + ": another inode");
  }
  for (const auto& [name, e] : after)
    if (!before.count(name)) out.push_back(name + ": new");
  return out;
}

std::string placed(std::string s, const std::string& folder) {
  for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, folder);
  return s;
}

// The text without its last line.
std::string withoutlastline(const std::string& text) {
  const size_t end = text.size() > 1 ? text.rfind('\n', text.size() - 2) : std::string::npos;
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// Once the run has opened the pipe to read it, a descriptor of its other
// end; -1 if the run ends first.
int whenopened(const std::string& pipe, pid_t pid) {
  for (int tries = 0; tries < 3000; tries++) {
    const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0 || ended(pid)) return fd;
    usleep(10000);
  }
  return -1;
}

// A row by its name in failure messages.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class Refusals : public testing::TestWithParam<Row> {};

TEST_P(Refusals, LeaveEveryFileAsItWas) {
  const Row& row = GetParam();
  for (const bool truncate : {true, false}) {
    const std::string label = std::string(truncate ? "-t" : "without -t") + ", log " + (*row.log ? row.log : "apart");
    Workdir w;
    const std::string folder = w.path() + "/run";
    const std::string options = std::string(row.example) + ".opt";
    std::filesystem::copy(examples + row.example, folder);
    Runlimits inrun;
    inrun.folder = "run";
    const RunResult earlier = w.run({options}, inrun);
    ASSERT_EQ(earlier.status, 0) << earlier.err;

    w.write("run/" + options, placed(row.first, folder) + w.read("run/" + options) + placed(row.lines, folder));
    if (*row.setup) {
      const std::string command = "cd '" + folder + "' && " + row.setup;
      ASSERT_EQ(std::system(command.c_str()), 0) << row.setup;
    }
    if (row.view) {
      ASSERT_EQ(mkdir((w.path() + "/view").c_str(), 0755), 0);
      inrun.binds = {{"run", "view"}};
    }
    std::vector<std::string> args;
    if (truncate) args.push_back("-t");
    if (*row.log) args.insert(args.end(), {"-l", row.log});
    args.push_back(options);

    auto before = snapshot(w);
    RunResult r;
    if (*row.signalat) {
      const pid_t pid = w.start(args, inrun);
      const int fd = whenopened(folder + "/" + row.signalat, pid);
      kill(pid, SIGTERM);
      r = w.wait(pid, 30);
      if (fd >= 0) close(fd);
      ASSERT_FALSE(r.timedout) << label << ": the run hung after SIGTERM";
      EXPECT_EQ(r.signal, SIGTERM) << label << "\n" << r.err;
    } else {
      r = w.wait(w.start(args, inrun), 60);
      ASSERT_FALSE(r.timedout) << label << ": the run hung";
      if (r.status == bindsrefused) GTEST_SKIP() << "bind mounts are not permitted here";
      EXPECT_EQ(r.status, 1) << label << "\n" << lastline(r.err);
    }
    auto after = snapshot(w);
    const std::string earlierlog = before["run/morvane.log"].content, log = after["run/morvane.log"].content;
    if (!*row.log)
      for (auto* files : {&before, &after}) files->erase("run/morvane.log");

    // Where the held lines went: a log named apart, an earlier run's, takes
    // them (appended, or cut with -t); a file of the user's is left, and
    // standard error's last line says why.
    const std::string message = placed(row.message, folder);
    std::string err = r.err;
    if (*row.left) {
      EXPECT_EQ(lastline(err), "WARNING Log file " + std::string(row.log) + " left as it was: " + row.left +
                                   " - messages go to standard error only")
          << label;
      err = withoutlastline(err);
    } else {
      EXPECT_EQ(err.find("left as it was"), std::string::npos) << label << "\n" << err;
    }
    if (!*row.log) {
      EXPECT_NE(lastline(log).find(message), std::string::npos) << label << "\nthe log's last line: " << lastline(log);
      EXPECT_EQ(log.compare(0, earlierlog.size(), earlierlog) == 0, !truncate) << label;
    }
    const std::string last = lastline(err);
    EXPECT_NE(last.find(message), std::string::npos) << label << "\nexpected in the last line: " << message
                                                     << "\nthe last line: " << last;
    EXPECT_EQ(changes(before, after), std::vector<std::string>()) << label;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, Refusals, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A run stopped on the options file's first line, before any of its files
// is known, writes its lines to a log only where that loses nothing.
TEST(Earlystops, TheLogTakesTheLinesOnlyWhereNothingIsLost) {
  struct Case {
    const char* log;
    const char* content;  // nullptr: no such file
    bool taken;
  } cases[] = {
      {"new.log", nullptr, true},
      {"empty.log", "", true},
      {"earlier.log", "<Tue-2026-Dec-15-14:57:40> Morvane 1.2c - fast multipoint linkage analysis\n", true},
      {"notes.txt", "my notes\n", false},
      {"almost.log", "<Tue-2026-Dec-15-14:57:40> Morvan 1.2c\n", false},
      {"short.log", "<Tue-2026-Dec-15-14:57:40> Morv", false},
  };
  const std::string error = "ERROR Value 10k is not a whole number for steps on line 1 in options file";
  for (const Case& c : cases)
    for (const bool truncate : {true, false}) {
      const std::string label = std::string(c.log) + (truncate ? " -t" : "");
      Workdir w;
      w.write("run.opt", "STEPS 10k\nPREFILE x.pre\n");
      if (c.content) w.write(c.log, c.content);
      std::vector<std::string> args = {"-l", c.log, "run.opt"};
      if (truncate) args.insert(args.begin(), "-t");
      const RunResult r = w.run(args);
      EXPECT_EQ(r.status, 1) << label;
      const std::string log = w.read(c.log);
      if (c.taken) {
        const std::string kept = truncate || !c.content ? "" : c.content;
        EXPECT_EQ(log.compare(0, kept.size(), kept), 0) << label;
        EXPECT_EQ(unstamp(log.substr(kept.size())), "Morvane 1.2c - fast multipoint linkage analysis\n\nUsing options file run.opt\n" + error + "\n")
            << label;
        EXPECT_EQ(lastline(r.err), error) << label;
      } else {
        EXPECT_EQ(log, c.content) << label;
        EXPECT_EQ(lastline(r.err), "WARNING Log file " + std::string(c.log) + " left as it was: " + notalog +
                                       " - messages go to standard error only")
            << label;
      }
    }
}

}  // namespace

namespace {

// A pipe named as the log waits for its reader when the log is opened; a
// signal meanwhile still ends the run at once, and the pipe gets nothing.
TEST(Earlystops, ASignalWhileTheLogWaitsForItsReaderEndsTheRun) {
  Workdir w;
  std::filesystem::copy(examples + "scan", w.path() + "/run");
  ASSERT_EQ(mkfifo((w.path() + "/run/log.pipe").c_str(), 0644), 0);
  Runlimits inrun;
  inrun.folder = "run";
  const pid_t pid = w.start({"-l", "log.pipe", "scan.opt"}, inrun);
  // The last line before the log is opened.
  for (int tries = 0; tries < 3000 && w.read(".stderr").find("will be performed:") == std::string::npos; tries++)
    usleep(10000);
  usleep(200000);
  kill(pid, SIGTERM);
  const RunResult r = w.wait(pid, 30);
  ASSERT_FALSE(r.timedout) << "the run hung after SIGTERM";
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(lastline(r.err), "ERROR Run stopped by signal SIGTERM");
}

}  // namespace

namespace {

// A pipe named as the log of a run stopped early takes the lines when a
// reader has it open; without one the run does not wait for it.
TEST(Earlystops, APipeLogTakesTheLinesOnlyFromAReaderThere) {
  const std::string error = "ERROR Value 10k is not a whole number for steps on line 1 in options file";
  for (const bool reader : {true, false}) {
    Workdir w;
    w.write("run.opt", "STEPS 10k\nPREFILE x.pre\n");
    const std::string pipe = w.path() + "/log.pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const int fd = reader ? open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    const RunResult r = w.wait(w.start({"-l", "log.pipe", "run.opt"}), 30);
    ASSERT_FALSE(r.timedout) << (reader ? "with" : "without") << " a reader: the run waited for the log";
    EXPECT_EQ(r.status, 1);
    if (reader) {
      std::string log;
      char b[4096];
      for (ssize_t n; (n = read(fd, b, sizeof b)) > 0;) log.append(b, static_cast<size_t>(n));
      close(fd);
      EXPECT_EQ(unstamp(log), "Morvane 1.2c - fast multipoint linkage analysis\n\nUsing options file run.opt\n" + error + "\n");
      EXPECT_EQ(lastline(r.err), error);
    } else {
      EXPECT_NE(r.err.find(error), std::string::npos) << r.err;
      EXPECT_EQ(lastline(r.err), "WARNING Cannot open log file log.pipe - messages go to standard error only");
    }
  }
}

}  // namespace
