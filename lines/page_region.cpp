#include "lines/page_region.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vorn {

void* ReserveRegion(std::size_t bytes) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_NORESERVE
  flags |= MAP_NORESERVE;  // Linux: no swap is set aside for pages never written
#endif
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void BackPages(void* from, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  // Linux: the pages are made in one call, not at one fault each; where the
  // system cannot, they still come one fault at a time as they are written.
  auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  std::uintptr_t into_page = reinterpret_cast<std::uintptr_t>(from) % page;
  char* first = static_cast<char*>(from) - into_page;
  (void)::madvise(first, bytes + into_page, MADV_POPULATE_WRITE);
#else
  (void)from;
  (void)bytes;
#endif
}

void ReleasePages(void* from, std::size_t bytes) {
  auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto first = reinterpret_cast<std::uintptr_t>(from);
  std::uintptr_t begin = (first + page - 1) / page * page;
  std::uintptr_t end = (first + bytes) / page * page;
  if (end <= begin) return;
  // A fresh mapping over the pages replaces them, on every POSIX system. A
  // failure leaves them as they are: only their memory is not given back.
  (void)::mmap(static_cast<char*>(from) + (begin - first), end - begin, PROT_READ | PROT_WRITE,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
}

}  // namespace vorn
