// The run driver: trait values, input dispatch, the chromosome loop, the
// working families, the memory plan and the family loop.

#include "control/control.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "control/outputld.h"
#include "control/passes.h"
#include "control/registry.h"
#include "control/simulation.h"
#include "control/trait.h"
#include "engine/probability.h"
#include "options/options.h"
#include "pedigree/basic.h"
#include "pedigree/family.h"
#include "pedigree/vecutil.h"
#include "pedigree/warning.h"

using namespace std::string_literals;

Control* control = nullptr;
unsigned char* wt = nullptr;

namespace {

unsigned long wtlength = 0;

// The distributions, as the passes see them.
struct Registrysink {
  void set(double* v, unsigned long index, const string& pointtype) {
    registry::set(v, index, pointtype);
  }
  void setscaled(double* v, double factor, uint64_t n, unsigned long index, const string& pointtype) {
    registry::setscaled(v, factor, n, index, pointtype);
  }
  void curfamuninformative() { registry::curfamuninformative(); }
};

const char* const plantexts[5] = {
    "",
    "Keeping all calculations in memory",
    "Recalculating lq, keeping other in memory",
    "Recalculating lq and q, keeping other in memory",
    "Recalculating lq and q, swapping lqhat to disk",
};

bool named(const File& f) { return !f.name.empty(); }

// Doubles per inheritance vector held beside the row stores, the
// calculators' buffers and the work vector: the posterior and the engine's
// scratch of a multipoint run, the forced-crossover row, the pseudoautosomal
// null walk's scratch, and the bit-count table and the engine's
// transition weights (a byte each, two with a sex-specific map).
double vectorsbeside() {
  double n = 0;
  if (options->multipoint) n += 2;
  if (options->forcedxovers) n += 1;
  if (options->pseudoautosomal) n += 1;
  n += (options->sexspecific ? 3.0 : 2.0) / 8;
  return n;
}

void closeifopen(File& f) {
  if (named(f) && f.is_open()) f.close();
}

// Opens a named output file from the start; a file that cannot be opened
// stops the run (File::open).
void openifnamed(Outfile& f) {
  if (!named(f)) return;
  if (f.is_open()) f.close();
  f.open();
}

}  // namespace

// Decides, for the whole program, whether a run can end in a result the
// user asked for: the tables of an analysis, or the family log-likelihoods
// that the driver writes itself. Anything else would end as if complete
// with nothing written.
void requireresult() {
  if (registry::nmodels() == 0 && options->calclikelihood.name.empty() && !options->montecarlo)
    fatal("Nothing to compute: the options file names no analysis and no CALCLIKELIHOOD file");
}

bool linkagestyle() { return options->inputstyle == Inputstyle::linkage; }

bool vardunstyle() { return options->inputstyle == Inputstyle::vardun; }

string plurals(long n) { return n < 2 ? "" : "s"; }

Memoryplan choosememoryplan(unsigned long v, unsigned long m, double s, uint64_t maxmemory,
                            bool multipoint, bool h, bool f, double extra, double fixed, double after) {
  const double M = static_cast<double>(m);
  const double K = s + 1;
  double need[5];
  if (multipoint) {
    const double c = h && f ? 3.5 : 3;
    need[1] = c * M + K;
    need[2] = (c - 1) * M + K + 1;
    need[3] = (c - 2) * M + K + 2;
    // The calculators' buffers and the work vector exist in every plan.
    need[4] = 3 + 0.5 * (h ? 1 : 0) + 0.5 * (f ? 1 : 0) + K;
  } else {
    // Each path store holds a 32-bit back-pointer per vector and marker;
    // the q store keeps every marker's row under plans 1 and 2 (the row K
    // counts beside the calculators' buffers is its first, as there is no
    // work vector).
    const double paths = 0.5 * ((h ? 1 : 0) + (f ? 1 : 0));
    need[1] = need[2] = (M > 0 ? M - 1 : 0) + paths * M + K;
    need[3] = paths * M + K;
    need[4] = paths + K;
  }
  Memoryplan p;
  p.fixed = fixed;
  p.after = after;
  const double budget = static_cast<double>(maxmemory);
  for (int k = 1; k <= 4; k++) {
    p.need = need[k] + extra;
    if (budget >= planbytes(p, v)) {
      p.plan = k;
      break;
    }
  }
  if (p.plan == 0) return p;
  const unsigned long all = v * m;
  p.qsize = p.plan <= 2 ? all : v;
  p.lqsize = p.plan == 1 ? all : v;
  p.lqhatsize = p.plan <= 3 ? all : v;
  return p;
}

double planbytes(const Memoryplan& p, unsigned long v) {
  return std::max(static_cast<double>(v) * p.need * 8, p.after) + p.fixed;
}

string memoryplanmessage(const Memoryplan& p, unsigned long v) {
  const double mb = std::ceil(planbytes(p, v) / 1048576.0);
  return plantexts[p.plan] + " (~"s + mb + "Mb)";
}

string loglikelihoodline(const string& family, double loglik) {
  char b[400];  // fixed notation of the largest double: 309 digits and 20 decimals
  if (loglik == 0 || std::fabs(loglik) > 9.9e300)
    std::snprintf(b, sizeof b, "%23.20f", loglik);
  else
    std::snprintf(b, sizeof b, "%23.16e", loglik);
  return family + "\t " + b;
}

void writeloglikelihood(Outfile& file, const string& line) {
  file << line << '\n';
  file.flush();
  if (!file) fatal("Unable to write family log-likelihood file " + file.path());
}

Control::Control()
    : families(nullptr), readfamilies(nullptr), nfamilies(0), maxbits(-1), maxnumiv(0) {
  if (!options) internalerror();
  if (named(options->traitfile)) {
    options->traitfile.open();
    readtraitvalues(options->traitfile);
    options->traitfile.close();
  }
  Marker::nextidx = 0;  // the genotype file's markers take rows from 0
  // Simulated families are written as LINKAGE-style pedigree files under the
  // locus data file's trait model, which Vardun input does not have.
  if (vardunstyle() && (options->simulation || options->simulationsettings))
    fatal("Genotype simulation (SIMULATE) needs LINKAGE-style input files (PREFILE and DATFILE)");
  if (linkagestyle())
    inputld();
  else if (vardunstyle())
    inputvardun();
  else
    internalerror();
}

Control::Control(Noinput)
    : families(nullptr), readfamilies(nullptr), nfamilies(0), maxbits(-1), maxnumiv(0) {
  if (!options) internalerror();
}

Control::~Control() {
  unknownchromosome.empty();  // its markers belong to markertable
  deletelist(readfamilies);
  deletelist(families);
  delete[] wt;
  wt = nullptr;
  wtlength = 0;
}

void Control::readtraitvalues(std::istream& in) {
  for (unsigned long pair = 1; !in.eof(); pair++) {
    string name;
    double value;
    in >> name >> value;
    if (!in || !std::isfinite(value))
      fatal("Illegal trait value in trait value file at line "s + pair);
    traitvalues[name] = value;
    in >> std::ws;
  }
}

namespace {
// Outputs kept open across families and chromosomes get their names when the
// run completes: the trace files, what the calculators and distributions
// hold, the simulated pedigree files.
void finishrun() {
  closeifopen(options->rfile);
  closeifopen(options->pfile);
  registry::cleanup();
  if (options->simulation) options->simulation->finish();
}
}  // namespace

std::vector<string> Control::chromosomenames() const {
  // "all" takes the chromosome table's walk order, not the file's.
  const Chromosomename* named = options->chromosomes;
  std::vector<string> names;
  if (named->isall)
    chromosometable.walk([&names](const Chromosome& c) { names.push_back(c.name); });
  else
    for (const Chromosomename* c = named; c; c = c->next) names.push_back(c->name);
  return names;
}

void Control::probs() {
  if (!vardunstyle()) {
    lastcopy = true;
    analyzechromosome();
    finishrun();
    return;
  }
  const std::vector<string> names = chromosomenames();
  // With several chromosomes every name becomes a folder. A fault found
  // now costs the user no analysed chromosome.
  checkchromosomes(names, options->chromosomefolders());
  for (const string& name : names) {
    initializechromosome(name);
    lastcopy = &name == &names.back();
    analyzechromosome();
    // Named in this chromosome's folder before the next one changes it.
    registry::endchromosome();
  }
  finishrun();
}

void Control::setupfamilies() {
  deletelist(families);
  families = nullptr;
  Family** tail = &families;
  // With lastcopy each read family is freed once copied: a run of many
  // small families never holds them twice.
  auto done = [this](Family* read) {
    if (!lastcopy) return read->next;
    Family* next = read->next;
    read->next = nullptr;
    delete read;
    readfamilies = next;
    return next;
  };
  for (Family* read = readfamilies; read; read = done(read)) {
    if (!read->first) continue;
    Family* copy = new Family(*read);
    copy->next = nullptr;
    *tail = copy;
    copy->setup();  // may insert split-off parts behind the copy
    // Keep the copy and its parts that still have persons.
    while (*tail) {
      if (!(*tail)->first) {
        Family* empty = *tail;
        *tail = empty->next;
        empty->next = nullptr;
        delete empty;
      } else {
        tail = &(*tail)->next;
      }
    }
  }
}

double Control::countvecsneeded() { return registry::countvecsneeded(families, maxnumiv); }

void Control::findnums() {
  for (Family* f = families; f; f = f->next) f->countbits();
  maxnumiv = 0;
  nfamilies = 0;
  maxbits = -1;
  string largest;
  options->famidwidth = 7;
  options->personidwidth = 0;
  for (Family* f = families; f; f = f->next) {
    nfamilies++;
    for (Person* p = f->first; p; p = p->next)
      if (p->id.size() > options->personidwidth)
        options->personidwidth = static_cast<uint32_t>(p->id.size());
    if (f->id.size() > options->famidwidth) options->famidwidth = static_cast<uint32_t>(f->id.size());
    if (f->numiv > maxnumiv) maxnumiv = f->numiv;
    if (static_cast<int>(f->bits) > maxbits) {
      maxbits = static_cast<int>(f->bits);
      largest = f->id;
    }
  }
  if (static_cast<uint64_t>(maxnumiv) >= options->maxmemory)
    fatal("Way to many bits("s + maxbits + ") for current MAXMEMORY");
  if (maxnumiv == 0) {
    warning("Nothing to be done");
    // The run ends well: what earlier chromosomes wrote is kept.
    finishrun();
    std::exit(0);
  }
  if (!wt || wtlength != maxnumiv) {
    delete[] wt;
    wt = newarray<unsigned char>(maxnumiv);
    wt[0] = 0;
    for (unsigned long n = 1; n < maxnumiv; n *= 2)
      for (unsigned long i = 0; i < n && n + i < maxnumiv; i++) wt[n + i] = wt[i] + 1;
    wtlength = maxnumiv;
  }
  if (nfamilies == 1)
    message("Analysing 1 family (" + largest + ", " + maxbits + " bit" + plurals(maxbits) + ")");
  else
    message("Analysing "s + nfamilies + " families, the largest is " + maxbits + " bit" +
            plurals(maxbits) + "(" + largest + ")");
}

int Control::fromleft(Family* family, Probability& engine, Rowstore* q, Rowstore* lq,
                      Rowstore* lqhat, double* work) {
  Registrysink sink;
  return leftpass(family, engine, sink, *this, q, lq, lqhat, work);
}

namespace {

// With no analysis and no trace file the right pass is read by nobody (a
// likelihood-only run), nor is any row of the left pass once it is made.
bool rightpassread() {
  return registry::nmodels() != 0 || named(options->rfile) || named(options->pfile) || options->dpt ||
         options->crossoverrate || options->montecarlo || options->haplotype || options->forcedxovers;
}

}  // namespace

void Control::fromright(Probability& engine, Rowstore* q, Rowstore* lq, Family* family) {
  // Most of a family's time, saved.
  if (!rightpassread()) {
    engine.skipright();
    return;
  }
  Registrysink sink;
  rightpass(engine, sink, *this, q, lq, family, posterior.get(), forcedrow.get());
}

void Control::simulatechromosome() {
  Simulation& s = *options->simulation;
  s.trait = trait;
  s.warnalleles(families, *this);
  s.start();
  message("");
  for (Family* family = families; family; family = family->next) {
    message("Processing family " + family->id + " (" + family->bits + " bit" + plurals(family->bits) + ")");
    // The engine hands out the meiosis bits, which give the drawn vectors
    // their meaning.
    Probability engine(nullptr, nullptr, nullptr, nullptr, family, this);
    s.simulate(family, *this);
  }
  message("");
  message("All families processed");
  message("");
}

void Control::analyzechromosome() {
  // A chromosome's tables are those of a run of it alone: what the engine
  // and the family set-up count from family to family starts anew.
  Probability::checkcount = Probability::CHECKCOUNTSTART;
  splitindex = 0;
  const bool storageplan = options->multipoint || options->dpt || options->haplotype || options->forcedxovers;
  // -m stops such a chromosome at its plan: no family is computed, so no
  // result file of an earlier complete run may be opened and emptied.
  const bool planonly = storageplan && options->memorycheck;
  if (!planonly) registry::startchromosome();
  registry::setnullconstant(!options->pseudoautosomal);
  setupfamilies();
  registry::setoutputmap(this);
  if (vardunstyle()) {
    writepre("pre", families, this);
    writedat("dat", this);
  }
  findnums();

  registry::preparemodels();
  const unsigned long V = maxnumiv, M = nmarkers;
  const double s = countvecsneeded();
  options->swaplqhat = false;
  const bool multipoint = options->multipoint;
  // Everything that grows with the vector count or the positions counts:
  // the plan's stores, the vectors beside them, and what the calculators,
  // distributions and analyses hold.
  Chromosomesize size;
  size.families = families;
  size.map = this;
  size.nfamilies = nfamilies;
  size.maxnumiv = V;
  size.nmarkers = M;
  size.npos = npos;
  const double beside = vectorsbeside();
  // Held from the first family until the tables are written: the
  // distributions' and calculators' stores and the positions.
  const double positionbytes = POSITIONBYTES * static_cast<double>(npos);
  auto fixedbytes = [&] { return registry::memoryneed(size) + positionbytes; };
  // Held once the row stores are freed: the calculators' score buffers, the
  // bit-count table (a byte per vector) and the analyses' tables while they
  // are written.
  auto afterbytes = [&] { return (s * 8 + 1) * static_cast<double>(V) + registry::tablesneed(size); };
  auto refuse = [&](const Memoryplan& p, const char* limitname) {
    string what;
    double part = registry::largestneed(size, what);
    auto consider = [&](double bytes, const string& name) {
      if (bytes > part) {
        part = bytes;
        what = name;
      }
    };
    consider(positionbytes, "the "s + npos + " analysis positions");
    consider(static_cast<double>(V) * p.need * 8,
             "the inheritance vectors of the largest family ("s + maxbits + " bit" + plurals(maxbits) + ")");
    refusememory(planbytes(p, V), options->maxmemory, limitname, part, what);
  };
  auto makeplan = [&] {
    Memoryplan p;
    if (storageplan) {
      p = choosememoryplan(V, M, s, options->maxmemory, multipoint, options->haplotype, options->forcedxovers,
                           beside, fixedbytes(), afterbytes());
      if (p.plan == 0) refuse(p, "MAXMEMORY");
    } else {
      p.need = s + 2 + beside;
      p.fixed = fixedbytes();
      p.after = afterbytes();
      if (static_cast<double>(options->maxmemory) < planbytes(p, V)) refuse(p, "maxmem");
      p.qsize = V;
    }
    return p;
  };
  // First with the least the families will hold: a limit even that exceeds
  // is refused before anything grows with them.
  registry::startprecount();
  Memoryplan plan = makeplan();
  if (registry::precountneeded() && !options->simulation) {
    // What some distributions hold depends on the families' scores: counted
    // here, so that the plan holds for the last family as for the first.
    // The calculators warn when they take the families again, in order.
    Heldwarnings held;
    registry::resetcalculators(families, V);
    for (Family* family = families; family; family = family->next) {
      // The engine hands out the meiosis bits the scores are made from; it
      // writes no trace, as no family has been analysed yet.
      Probability engine(nullptr, nullptr, nullptr, nullptr, family, this, false);
      registry::precount(family);
    }
    plan = makeplan();
  }
  if (storageplan) {
    if (plan.plan == 4) options->swaplqhat = true;
    message(memoryplanmessage(plan, V));
    if (planonly) return;
  }

  // A simulation holds a vector of trait weights per family instead.
  if (options->simulation) {
    simulatechromosome();
    return;
  }
  requireresult();

  if (plan.plan == 4) {
    message("SWAPDIRNAME " + options->swapdirname);
    string swap = options->swapdirname;
    if (!makeremovable(swap, true, [](string& d) { return mkdir(d.c_str(), 0755) == 0; }))
      fatal("Unable to creat swap directory or it already exists!");
  }

  // When nothing reads a row of the left pass after it is made, one row per
  // store will do, whatever room the plan keeps: far fewer pages touched.
  const bool onerow = !rightpassread();
  if (onerow) plan.qsize = plan.lqsize = plan.lqhatsize = V;
  // In huge pages where the system has them: a large family touches
  // hundreds of megabytes of them once per chromosome.
  Largearray<double> lqhatbuffer, lqbuffer, work;
  std::unique_ptr<Rowstore> lqstore, lqhatstore;
  uint32_t* lent = nullptr;
  if (multipoint) {
    lqhatbuffer = Largearray<double>(plan.lqhatsize);
    // The second half of the lqhat buffer, in bytes, as 32-bit words.
    lent = reinterpret_cast<uint32_t*>(lqhatbuffer.get() + plan.lqhatsize / 2);
    registry::registerbuf(lent, plan.lqhatsize);
    lqbuffer = Largearray<double>(plan.lqsize);
    work = Largearray<double>(V);
    posterior = Largearray<double>(V);
    lqstore.reset(new Rowstore(lqbuffer.get(), plan.lqsize, onerow ? 4 : 3));
    if (onerow)
      lqhatstore.reset(new Rowstore(lqhatbuffer.get(), plan.lqhatsize, 4));
    else
      lqhatstore.reset(new Rowstore(lqhatbuffer.get(), plan.lqhatsize, options->swapdirname, "lqhat."));
  } else if (options->pseudoautosomal) {
    work = Largearray<double>(V);
  }
  if (options->forcedxovers) forcedrow = Largearray<double>(V);
  message("");

  Largearray<double> qbuffer(plan.qsize);
  closeifopen(options->rfile);
  closeifopen(options->pfile);
  std::unique_ptr<Rowstore> qstore(new Rowstore(qbuffer.get(), plan.qsize, onerow ? 4 : 2));

  registry::resetcalculators(families, V);
  registry::resetdistributions(*this);

  openifnamed(options->uninformative);
  openifnamed(options->allowinconsistent);
  openifnamed(options->calclikelihood);
  openifnamed(options->rfile);
  openifnamed(options->pfile);

  for (Family* family = families; family; family = family->next) {
    message("Processing family " + family->id + " (" + family->bits + " bit" +
            plurals(family->bits) + ")");
    const unsigned long numiv = family->numiv;
    Probability engine(qstore.get(), lqstore.get(), lqhatstore.get(), work.get(), family, this);
    qstore->nextfam(numiv * M, numiv);
    qstore->probability = &engine;
    if (multipoint) {
      lqhatstore->nextfam(numiv * M, numiv);
      lqstore->nextfam(numiv * M, numiv);
      lqstore->probability = &engine;
    }
    registry::nextfam(engine, family, qbuffer.get());
    // The distributions now hold this family as it is: the plan still holds.
    plan.fixed = fixedbytes();
    plan.after = afterbytes();
    if (static_cast<double>(options->maxmemory) < planbytes(plan, V)) refuse(plan, "MAXMEMORY");
    if (fromleft(family, engine, qstore.get(), lqstore.get(), lqhatstore.get(), work.get())) {
      if (multipoint || options->haplotype || options->forcedxovers)
        fromright(engine, qstore.get(), lqstore.get(), family);
      engine.deletefoundergraph();
      if (options->writeprobfiles) {
        registry::writeprobfiles();
        registry::writenullfiles();
      }
    } else {
      double* uniform = qbuffer.get();
      copyval(uniform, 1.0 / numiv, numiv);
      if (multipoint)
        for (unsigned long a = 0; a < npos; a++) registry::set(uniform, a, "mpt");
      // Deleted-point distributions count markers.
      if (options->dpt)
        for (unsigned long m = 0; m < M; m++) registry::set(uniform, m, "dpt");
      // The path search walks from the last marker to the first.
      for (unsigned long m = M; m-- > 0;) {
        if (options->haplotype) registry::set(uniform, m, "hpt");
        if (options->forcedxovers) registry::set(uniform, m, "fpt");
      }
      if (options->montecarlo) {
        engine.leftinformative[0] = 0;
        engine.rightinformative[0] = -1;
        registry::set(uniform, 0, "cpt");
        registry::set(uniform, 0, "cpt");
      }
    }
  }

  message("");
  message("All families processed");
  message("");
  closeifopen(options->uninformative);
  closeifopen(options->allowinconsistent);
  closeifopen(options->calclikelihood);

  // The path stores' swap files must be gone before the swap folder.
  registry::releasepathstores();
  qstore.reset();
  qbuffer.reset();
  if (multipoint) {
    lqstore.reset();
    lqhatstore.reset();  // removes the swap files
    registry::withdrawbuf(lent);
    lqhatbuffer.reset();
    lqbuffer.reset();
    posterior.reset();
  }
  work.reset();
  forcedrow.reset();

  if (named(options->deltabounds)) {
    if (options->deltabounds.is_open()) options->deltabounds.close();
    options->deltabounds.open();
  }
  // The linkage-style input is one chromosome, named by its (first) locus file.
  registry::modeloutput(vardunstyle()              ? chromosomename
                        : options->datfile.empty() ? string()
                                                   : options->datfile.front());
  closeifopen(options->deltabounds);
  if (plan.plan == 4) {
    rmdir(options->swapdirname.c_str());
    keepatexit(options->swapdirname);
  }
}

