/*
 * Sizes and owns each Calcviterbi's traceback store, taking its element memory from a static pool
 * of lent buffers when one is large enough and allocating otherwise. res sizes from the current
 * chromosome's marker count; size drops any old store, picks a value count, gets memory and wraps
 * it in a Tracebackstore whose swap files carry this calculator's id, and nextfam then prepares it
 * per family. The parallel vectors buffers and buffersize must stay the same length, and
 * withdrawbuf and releaseall make calculators let go of memory that is about to be freed.
 */
#include "engine/calc/calcviterbi.h"

#include "control/control.h"
#include "options/options.h"
#include "pedigree/basic.h"
#include "pedigree/warning.h"

std::vector<uint32_t*> Calcviterbi::buffers;
std::vector<unsigned long> Calcviterbi::buffersize;

Calcviterbi* Calcviterbi::getcalcviterbi(const string& name) {
  if (Calcviterbi* c = Calc::findcalcof<Calcviterbi>(name)) return c;
  return new Calcviterbi(name);
}

Calcviterbi::Calcviterbi(const string& name) : Calc(name), psi(nullptr), buffer(nullptr), borrowed(false) {}

Calcviterbi::~Calcviterbi() { release(); }

// A borrowed buffer belongs to the lender and is not freed here; resetting all three fields lets a
// later size start from no store.
void Calcviterbi::release() {
  delete psi;  // removes its swap files
  psi = nullptr;
  if (!borrowed) delete[] buffer;
  buffer = nullptr;
  borrowed = false;
}

void Calcviterbi::calcnumscores(Family*, unsigned long n) { numscores = n; }

void Calcviterbi::res(Family*, unsigned long n) {
  if (!control) internalerror();
  size(control->nmarkers, n);
}

uint64_t Calcviterbi::storevalues(unsigned long rows, unsigned long rowlength) {
  const uint64_t r = rows, l = rowlength;
  // Checks before multiplying, since r * l overflows exactly when r > UINT64_MAX / l; a zero row
  // length skips the division and yields 0.
  if (l != 0 && r > UINT64_MAX / l) fatal("Too many inheritance vectors and markers for the most likely paths");
  return r * l;
}

void Calcviterbi::size(unsigned long nmarkers, unsigned long n) {
  release();
  // With swaplqhat only one row of n stays in memory; a zero count becomes 1 so a buffer and a
  // store always exist.
  uint64_t count = options->swaplqhat ? n : storevalues(nmarkers, n);
  if (count == 0) count = 1;
  if (count > SIZE_MAX / sizeof(uint32_t)) fatal("Too many inheritance vectors and markers for the most likely paths");
  buffer = getbuf(count);
  // Set before the fallback allocation so that release frees only memory this calculator allocated
  // itself.
  borrowed = buffer != nullptr;
  if (!buffer) buffer = newarray<uint32_t>(count);
  psi = new Tracebackstore(buffer, count, options->swapdirname, "psi." + id + ".");
}

void Calcviterbi::nextfam(unsigned long nmarkers, unsigned long numiv) {
  if (!psi) internalerror();
  psi->nextfam(storevalues(nmarkers, numiv), numiv);
}

void Calcviterbi::registerbuf(uint32_t* buf, unsigned long size) {
  buffers.push_back(buf);
  buffersize.push_back(size);
}

uint32_t* Calcviterbi::getbuf(unsigned long size) {
  if (buffers.size() != buffersize.size()) internalerror();
  for (size_t i = 0; i < buffers.size(); i++)
    if (buffersize[i] != 0 && buffersize[i] >= size) {
      // Marks the buffer as taken; the first fit in lending order wins, not the tightest.
      buffersize[i] = 0;
      return buffers[i];
    }
  return nullptr;
}

void Calcviterbi::withdrawbuf(uint32_t* buf) {
  // Every entry holding buf is erased; i advances only when nothing was erased at i.
  for (size_t i = 0; i < buffers.size();) {
    if (buffers[i] == buf) {
      buffers.erase(buffers.begin() + static_cast<long>(i));
      buffersize.erase(buffersize.begin() + static_cast<long>(i));
    } else {
      i++;
    }
  }
  // A calculator that borrowed buf drops its whole store, swap files included.
  for (Calc* c : calcs)
    if (Calcviterbi* v = dynamic_cast<Calcviterbi*>(c))
      if (v->borrowed && v->buffer == buf) v->release();
}

void Calcviterbi::releaseall() {
  for (Calc* c : calcs)
    if (Calcviterbi* v = dynamic_cast<Calcviterbi*>(c)) v->release();
}
