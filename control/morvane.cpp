// Program entry: command line, log, banner, options, analyses, run driver.

#include "control/morvane.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <unistd.h>

#include "control/control.h"
#include "control/registry.h"
#include "options/options.h"
#include "pedigree/basic.h"
#include "pedigree/files.h"
#include "pedigree/warning.h"

namespace {
const char* const programname = "Morvane ";
const char* const version = "1.2c";
}  // namespace

int morvane_optind = 1;

int morvane_getopt(int argc, char* const argv[], const char* optstring) {
  if (morvane_optind >= argc || argv[morvane_optind][0] != '-') return -1;
  const std::string arg = argv[morvane_optind];
  for (const char* c = optstring; *c; c++) {
    if (arg.size() == 2 && arg[1] == *c) {
      morvane_optind++;
      return *c;
    }
  }
  morvane_optind++;
  return '?';
}

void usage() {
  std::cerr << programname << version << '\n' << '\n'
            << "Usage:\tmorvane [ -l <logfile> ] [-t] [-n] [-m] <optionsfile>" << '\n';
  std::cerr.flush();
  std::exit(1);
}

std::string elapsedtext(long seconds) {
  if (seconds < 0) seconds = 0;
  char b[40];
  std::snprintf(b, sizeof b, "%02ld:%02ld:%02ld", seconds / 3600, (seconds / 60) % 60, seconds % 60);
  return b;
}

void holdstandarddescriptors() {
  // In order: each open takes the lowest free descriptor, the closed one.
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Without /dev/null, the root folder: held, and never written.
    if (::open("/dev/null", O_RDWR) < 0) ::open("/", O_RDONLY | O_DIRECTORY);
  }
}

int morvanemain(int argc, char* argv[]) {
  // Before anything opens a file: the log or a result file must not become
  // standard error.
  holdstandarddescriptors();
  installallocator();
  installexithandlers();
  std::ios_base::sync_with_stdio(false);
  const std::time_t start = std::time(nullptr);

  std::string logname = "morvane.log";
  bool lognamegiven = false, truncate = false, nolog = false, memorycheck = false;
  int c;
  while ((c = morvane_getopt(argc, argv, "tnl:m")) != -1) {
    switch (c) {
      case 'l':
        if (nolog || morvane_optind >= argc) usage();
        logname = argv[morvane_optind++];
        lognamegiven = true;
        break;
      case 't':
        if (nolog) usage();
        truncate = true;
        break;
      case 'n':
        if (lognamegiven || truncate) usage();
        nolog = true;
        break;
      case 'm':
        memorycheck = true;
        break;
      default:
        usage();
    }
  }
  if (morvane_optind >= argc) usage();
  const std::string optionsfile = argv[morvane_optind];

  if (!nolog) {
    holdlog(logname, truncate);
    watchheldlog(logname, optionsfile);
  }

  message(std::string(programname) + version + " - fast multipoint linkage analysis");
  message("");

  options = new Options(optionsfile);
  // The options checked the log against the run's files; with chromosome
  // folders the chromosomes do, once they are known.
  if (!options->chromosomefolders()) openheldlog();
  registry::printmodels();
  message("");
  if (memorycheck) options->memorycheck = true;

  control = new Control();
  control->probs();

  message("Run completed in " + elapsedtext(static_cast<long>(std::time(nullptr) - start)));
  return 0;
}
