#include "pedigree/basic.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

#include "pedigree/warning.h"

void installallocator() {}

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

}  // namespace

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
