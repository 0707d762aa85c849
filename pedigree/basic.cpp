#include "pedigree/basic.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

#include "pedigree/warning.h"

void installallocator() {}

bool checkedaccesses() {
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
  return true;
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
  return true;
#endif
  return false;
}

void refusememory(double need, unsigned long long limit, const std::string& limitname, double part,
                  const std::string& what) {
  fatal(std::string("Morvane does not have permission to allocate enough ") + "memory.\nRequires at least " + need +
        " bytes, but " + limitname + " is set to " + static_cast<unsigned long>(limit) + "\nMost of it, " + part +
        " bytes, is for " + what + "\n");
}

double Chromosomesize::once(const void* asker, const char* what, const std::function<double()>& count) const {
  const auto key = std::make_pair(asker, std::string(what));
  auto found = counted.find(key);
  if (found != counted.end()) return found->second;
  const double n = count();
  counted.emplace(key, n);
  return n;
}

namespace {

[[noreturn]] void outofmemory() {
  // Building the message allocates; give it back something to work with by
  // trying the normal path first, and fall back to a raw write if that fails.
  static bool inside = false;
  if (!inside) {
    inside = true;
    fatal(std::string("Out of memory. If all calculations are in memory try using ") + "MAXMEMORY.");
  }
  static const char text[] = "ERROR Out of memory. If all calculations are in memory try using MAXMEMORY.\n";
  ssize_t ignored = ::write(2, text, sizeof text - 1);
  (void)ignored;
  std::_Exit(1);
}

void* allocate(std::size_t size) {
  if (size == 0) size = 1;
  void* p = std::malloc(size);
  if (!p) outofmemory();
  return p;
}

// Blocks from this size on get a mapping of their own in huge pages.
const std::size_t LARGEBLOCK = std::size_t(4) << 20;
const std::uintptr_t HUGEPAGE = std::uintptr_t(2) << 20;

std::size_t pagesize() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

std::size_t mappedlength(std::size_t bytes) { return (bytes + pagesize() - 1) / pagesize() * pagesize(); }

bool mapped(std::size_t bytes) { return bytes >= LARGEBLOCK && !checkedaccesses(); }

}  // namespace

void* newlarge(size_t bytes) {
  if (bytes == 0) internalerror();
  if (!mapped(bytes)) return allocate(bytes);
  // One huge page more than needed, then the part before the first 2 MB
  // boundary and the part behind the block are given back: address space
  // only, no memory is touched.
  const std::size_t length = mappedlength(bytes), span = length + HUGEPAGE;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) outofmemory();
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t start = (first + HUGEPAGE - 1) & ~(HUGEPAGE - 1);
  if (start > first) munmap(raw, start - first);
  if (first + span > start + length) munmap(reinterpret_cast<void*>(start + length), first + span - start - length);
  void* block = reinterpret_cast<void*>(start);
#ifdef MADV_HUGEPAGE
  // Refused by a kernel without transparent huge pages: then only the
  // faults stay as they were.
  madvise(block, length, MADV_HUGEPAGE);
#endif
  return block;
}

void deletelarge(void* block, size_t bytes) {
  if (!block) return;
  if (!mapped(bytes)) {
    std::free(block);
    return;
  }
  munmap(block, mappedlength(bytes));
}

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
