// The run's files as the binary meets them: an output that would land on an
// input or on another writer's output is refused before anything is
// written, the log included; the workflows that reuse a run's own files
// still run.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "options/runfiles.h"
#include "tests/runbinary.h"

namespace {

const std::string fixture = std::string(MORVANE_TEST_DATA) + "/control/twochromosomes/";
const char* const inputs[] = {"ped.txt", "aff.txt", "chrom.txt", "map.txt", "freq.txt", "geno.txt"};

// The two-chromosome fixture and an options file whose lines after the
// CHROMOSOMES line (line 8) are given.
void prepare(const Workdir& w, const std::string& chromosomes, const std::string& lines) {
  for (const char* f : inputs)
    if (!w.exists(f)) std::filesystem::copy_file(fixture + f, w.path() + "/" + f);
  w.write("run.opt",
          "PREFILE ped.txt\nGENOTYPEFILE geno.txt\nMAPFILE map.txt\nFREQFILE freq.txt\n"
          "CHROMOSOMEFILE chrom.txt\nAFFECTIONFILE aff.txt\nMAXSTEPLENGTH 10\nCHROMOSOMES " +
              chromosomes + "\n" + lines);
}

// A control.frq written by an earlier run, given as OLDFREQFILE, keeps that
// run's allele numbering: the new control.frq takes its place, and another
// name of the old file keeps the old content.
TEST(Runfilecheck, OldFrequenciesOfAnEarlierRunAreReadAgain) {
  const struct {
    const char* chromosomes;
    const char* oldfreq;
    const char* setup;  // a hard link made of the first run's file
  } cases[] = {
      {"1", "control.frq", ""},
      {"1", "old.frq", "control.frq"},
      {"1 2", "1/control.frq", ""},
  };
  for (const auto& c : cases) {
    Workdir w;
    prepare(w, c.chromosomes, "MODEL mpt lin all equal npl.mpt\n");
    ASSERT_EQ(w.run({"-n", "run.opt"}).status, 0) << c.oldfreq;
    if (*c.setup) {
      ASSERT_EQ(link((w.path() + "/" + c.setup).c_str(), (w.path() + "/" + c.oldfreq).c_str()), 0);
    }
    const std::string old = w.read(c.oldfreq);
    ASSERT_FALSE(old.empty());
    prepare(w, c.chromosomes, "MODEL mpt lin all equal npl.mpt\nOLDFREQFILE " + std::string(c.oldfreq) + "\n");
    const RunResult r = w.run({"-n", "run.opt"});
    EXPECT_EQ(r.status, 0) << c.oldfreq << "\n" << r.err;
    const std::string written = std::string(c.chromosomes) == "1" ? "control.frq" : "1/control.frq";
    EXPECT_EQ(w.read(written), old) << c.oldfreq;
    if (*c.setup) {
      EXPECT_EQ(w.read(c.oldfreq), old);
    }
  }
}

// Two writers never share a name: the later line is refused before any
// file is written. One line's own files, and the weights every hodge
// weighting writes alike, are one writer.
TEST(Runfilecheck, OutputsOfTwoWritersNamedAlikeAreRefused) {
  const std::string apart = ": name them apart on line ";
  const struct {
    std::string lines;
    std::string error;  // the last line's text after "ERROR The "; empty: the run completes
    const char* link;   // "name -> target", made first
  } cases[] = {
      {"PAIRWISEIBD mpt all\nPAIRWISEIBD mpt affected\n",
       "pairwise prior IBD probability file prior.mpt and the pairwise prior IBD probability file prior.mpt "
       "would both be written" + apart + "10 in options file",
       ""},
      {"PAIRWISEIBD mpt all a.out b.out\nPAIRWISEIBD spt affected c.out b.out\n",
       "pairwise posterior probability IBD file b.out and the pairwise posterior probability IBD file b.out "
       "would both be written" + apart + "10 in options file",
       ""},
      {"HAPLOTYPE\nMONTECARLO 2 haplo.out inher.out ihaplo.out founder.out\n",
       "haplotype output haplo.out and the haplotype output haplo.out would both be written" + apart +
           "10 in options file",
       ""},
      {"HAPLOTYPE h.out h.out h.out h.out\n",
       "haplotype output h.out and the haplotype output h.out would both be written" + apart + "9 in options file",
       ""},
      {"FORCEDXOVERS f.out f.out\n",
       "forced crossover output f.out and the forced crossover output f.out would both be written" + apart +
           "9 in options file",
       ""},
      {"NPLEXACTP on\nNPLPFILE on\nMODEL mpt exp all equal e.mpt\nMODEL mpt lin all equal pe.mpt\n",
       "allele sharing model output file pe.mpt and the exact p-value file pe.mpt would both be written" + apart +
           "12 in options file",
       ""},
      {"MODEL mpt lin all equal a.mpt\nMODEL mpt lin pairs equal b.mpt\n",
       "allele sharing model output file b.mpt and the allele sharing model output file a.mpt would both be "
       "written; both land on b.mpt" + apart + "10 in options file",
       "a.mpt -> b.mpt"},
      {"PAIRWISEIBD mpt all\n", "", ""},
      {"MODEL mpt lin all hodge a.mpt\nMODEL mpt lin pairs hodge b.mpt\n", "", ""},
      {"NPLEXACTP on\nNPLPFILE on\nMODEL mpt exp all equal e.mpt\n", "", ""},
      // Without NPLPFILE no p-value file is written.
      {"NPLEXACTP on\nMODEL mpt exp all equal e.mpt\nMODEL mpt lin all equal pe.mpt\n", "", ""},
  };
  for (const auto& c : cases) {
    Workdir w;
    prepare(w, "1", c.lines);
    if (*c.link) {
      const std::string l = c.link;
      const size_t at = l.find(" -> ");
      ASSERT_EQ(symlink(l.substr(at + 4).c_str(), (w.path() + "/" + l.substr(0, at)).c_str()), 0);
    }
    const auto before = w.files();
    const RunResult r = w.run({"-n", "run.opt"});
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 0) << c.lines << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1) << c.lines;
    EXPECT_EQ(lastline(r.err), "ERROR The " + c.error) << c.lines;
    EXPECT_EQ(w.files(), before) << c.lines;
  }
}

// The log is compared with the options file and every input before it is
// opened: a clash leaves every file as it was. A log of its own still
// takes an error of the options file.
TEST(Runfilecheck, TheLogIsCheckedBeforeItIsOpened) {
  const std::string reads = ", which this run reads";
  const struct {
    std::vector<std::string> args;
    const char* chromosomes;
    std::string error;
  } cases[] = {
      {{"-t", "-l", "ped.txt", "run.opt"},
       "1",
       "ERROR The log file ped.txt would be written over the PREFILE ped.txt" + reads +
           ": name them apart on line 1 in options file"},
      {{"-l", "run.opt", "run.opt"},
       "1",
       "ERROR The log file run.opt would be written over the options file run.opt" + reads + ": name them apart"},
      {{"-l", "./geno.txt", "run.opt"},
       "1 2",
       "ERROR The log file ./geno.txt would be written over the GENOTYPEFILE geno.txt" + reads +
           "; both land on geno.txt: name them apart on line 2 in options file"},
  };
  for (const auto& c : cases) {
    Workdir w;
    prepare(w, c.chromosomes, "MODEL mpt lin all equal npl.mpt\n");
    const auto before = w.files();
    const RunResult r = w.run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[2];
    // The error, then why the log was left.
    const size_t cut = r.err.rfind('\n', r.err.size() - 2);
    ASSERT_NE(cut, std::string::npos) << r.err;
    EXPECT_EQ(lastline(r.err.substr(0, cut + 1)), c.error);
    EXPECT_EQ(lastline(r.err), "WARNING Log file " + c.args[c.args.size() - 2] +
                                   " left as it was: it is a file of this run - messages go to standard error only");
    EXPECT_EQ(w.files(), before) << c.args[2];
  }
  Workdir w;
  prepare(w, "1", "MODEL mpt lin all equal npl.mpt\nSTEPS x\n");
  const RunResult r = w.run({"-l", "my.log", "run.opt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lastline(unstamp(w.read("my.log"))), lastline(r.err));
}

// ".." is taken as the system takes it, after the link before it.
TEST(Runfilecheck, DotDotAfterALinkIsTakenAsTheSystemTakesIt) {
  Workdir w;
  prepare(w, "1", "MODEL mpt lin all equal npl.mpt\n");
  std::filesystem::create_directories(w.path() + "/other/sub");
  std::filesystem::create_directories(w.path() + "/w");
  std::filesystem::copy_file(fixture + "ped.txt", w.path() + "/other/ped.txt");
  ASSERT_EQ(symlink("other/sub", (w.path() + "/link").c_str()), 0);
  ASSERT_EQ(symlink("..", (w.path() + "/w/up").c_str()), 0);
  // link/../ped.txt is other/ped.txt: a table ped.txt here replaces no input.
  std::string opt = w.read("run.opt");
  w.write("run.opt", "PREFILE link/../ped.txt\n" + opt.substr(opt.find('\n') + 1) + "UNINFORMATIVE ped.txt\n");
  RunResult r = w.run({"-n", "run.opt"});
  EXPECT_EQ(r.status, 0) << r.err;
  // w/up/geno.txt is geno.txt.
  prepare(w, "1", "MODEL mpt lin all equal w/up/geno.txt\n");
  r = w.run({"-n", "run.opt"});
  EXPECT_EQ(lastline(r.err),
            "ERROR The allele sharing model output file w/up/geno.txt would be written over the GENOTYPEFILE "
            "geno.txt, which this run reads; both land on geno.txt: name them apart on line 9 in options file");
}

// A table name as long as a file name may be: the family table of its
// default name, one character longer, is not written without FAMFILES.
TEST(Runfilecheck, TheLongestFileNameIsUsable) {
  Workdir w;
  const std::string name(255, 'a');
  prepare(w, "1", "MODEL mpt lin all equal " + name + "\n");
  const RunResult r = w.run({"-n", "run.opt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(w.read(name).empty());
  prepare(w, "1", "FAMFILES on\nMODEL mpt lin all equal " + name + "\n");
  EXPECT_EQ(lastline(w.run({"-n", "run.opt"}).err),
            "ERROR Cannot open allele sharing model output family file f" + name + " on line 10 in options file");
}

// A signal before the log is opened ends the run as an error there does:
// the lines so far go to a log of its own, never onto a file the run names.
// The run is stopped in its first message, whose write to a full standard
// error waits.
TEST(Runfilecheck, ASignalBeforeTheLogOpensEndsLikeAnError) {
  for (const char* log : {"apart.log", "run.opt"}) {
    Workdir w;
    prepare(w, "1", "MODEL mpt lin all equal npl.mpt\n");
    const auto before = w.files();
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const int size = fcntl(err[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(size, 0);
    ASSERT_EQ(fcntl(err[1], F_SETFL, O_NONBLOCK), 0);
    const std::string junk(static_cast<size_t>(size), 'x');
    ASSERT_EQ(write(err[1], junk.data(), junk.size()), size);
    ASSERT_EQ(fcntl(err[1], F_SETFL, 0), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(w.path().c_str()) != 0 || dup2(err[1], 2) < 0) _exit(127);
      const int null = open("/dev/null", O_WRONLY);
      if (null < 0 || dup2(null, 1) < 0) _exit(127);
      execl(MORVANE_BINARY, MORVANE_BINARY, "-t", "-l", log, "run.opt", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(err[1]);
    // Waiting in its first write: the pipe is still full.
    bool waiting = false;
    for (int i = 0; i < 6000 && !waiting; i++) {
      char state = 0;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const size_t close = text.rfind(')');
      if (close != std::string::npos && close + 2 < text.size()) state = text[close + 2];
      waiting = state == 'S' && text.find("morvane") != std::string::npos;
      if (!waiting) usleep(10000);
    }
    ASSERT_TRUE(waiting) << log;
    kill(pid, SIGTERM);
    std::string junkread(static_cast<size_t>(size), 0);
    ASSERT_EQ(read(err[0], &junkread[0], junkread.size()), size);
    std::string said;
    char chunk[4096];
    for (ssize_t n; (n = read(err[0], chunk, sizeof chunk)) > 0;) said.append(chunk, static_cast<size_t>(n));
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << log;
    EXPECT_NE(said.find("ERROR Run stopped by signal SIGTERM"), std::string::npos) << said;
    if (std::string(log) == "apart.log") {
      EXPECT_EQ(unstamp(w.read(log)),
                "Morvane 1.2c - fast multipoint linkage analysis\nERROR Run stopped by signal SIGTERM\n");
    } else {
      EXPECT_EQ(w.files(), before);
    }
  }
}

// A log behind more links than the system follows cannot be opened, as one
// in a folder that does not exist: the run goes on without it, and the
// file at the end of the links is not reached.
TEST(Runfilecheck, ALogBehindTooManyLinksIsNotOpened) {
  Workdir w;
  prepare(w, "1", "MODEL mpt lin all equal npl.mpt\n");
  w.write("end.txt", "kept\n");
  for (int k = 1; k <= 45; k++) {
    const std::string to = k == 45 ? "end.txt" : "l" + std::to_string(k + 1);
    ASSERT_EQ(symlink(to.c_str(), (w.path() + "/l" + std::to_string(k)).c_str()), 0);
  }
  const RunResult r = w.run({"-t", "-l", "l1", "run.opt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("WARNING Cannot open log file l1 - messages go to standard error only"), std::string::npos);
  EXPECT_EQ(w.read("end.txt"), "kept\n");
}

// One folder reached by two paths is one folder: a second mount of it (in a
// mount namespace of a child of its own) and a link.
TEST(Landings, TwoPathsToOneFolderAreOnePlace) {
  char pattern[] = "/tmp/landingsXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string t = pattern;
  for (const char* d : {"/w", "/view"}) ASSERT_EQ(mkdir((t + d).c_str(), 0755), 0);
  std::ofstream(t + "/w/in.txt") << "x\n";
  ASSERT_EQ(symlink("w", (t + "/link").c_str()), 0);
  Landings landings;
  const Landing in = landings.of(t + "/w/in.txt");
  const Landing bylink = landings.of(t + "/link/in.txt");
  EXPECT_TRUE(in.exists && in.regular);
  EXPECT_TRUE(bylink.dev == in.dev && bylink.ino == in.ino && bylink.rest == in.rest);
  const pid_t pid = fork();
  if (pid == 0) {
    // 2: no mount namespace to be had here; 1: the mount is not one place.
    if (!bindmounts(t, {{"w", "view"}})) _exit(2);
    Landings fresh;
    const Landing a = fresh.of(t + "/w/in.txt"), b = fresh.of(t + "/view/in.txt");
    const Landing c = fresh.of(t + "/w/new.txt"), d = fresh.of(t + "/w/../view/new.txt");
    const bool one = a.dev == b.dev && a.ino == b.ino && a.rest == b.rest && c.dev == d.dev && c.ino == d.ino &&
                     c.rest == d.rest && c.rest == "new.txt" && !c.exists;
    _exit(one ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) {
    std::filesystem::remove_all(t);
    GTEST_SKIP() << "no mount namespace here";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::filesystem::remove_all(t);
}

// A name behind more links than the system follows reaches no file; one
// behind as many as it follows reaches the last one's target.
TEST(Landings, TooManyLinksReachNoFile) {
  char pattern[] = "/tmp/landingsXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string t = pattern;
  for (int k = 1; k <= 45; k++)
    ASSERT_EQ(symlink(("l" + std::to_string(k + 1)).c_str(), (t + "/l" + std::to_string(k)).c_str()), 0);
  Landings landings;
  EXPECT_EQ(landings.of(t + "/l1").error, ELOOP);
  const Landing near = landings.of(t + "/l6");  // 40 links to l46
  EXPECT_EQ(near.error, 0);
  EXPECT_EQ(near.rest, "l46");
  EXPECT_FALSE(near.exists);
  // The system counts the folder's links with the name's: one more is too many.
  ASSERT_EQ(symlink(".", (t + "/here").c_str()), 0);
  EXPECT_EQ(landings.of(t + "/here/l6").error, ELOOP);
  EXPECT_EQ(landings.of(t + "/here/l7").error, 0);
  std::filesystem::remove_all(t);
}

}  // namespace
