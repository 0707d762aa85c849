#include "options/options.h"

#include "pedigree/warning.h"

Options* options = nullptr;

Options::Options() {}

Options::Options(const string& name) {
  fatal("Cannot read options file " + name + ": the options file reader is not available yet");
}
