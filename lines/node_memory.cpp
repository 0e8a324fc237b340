#include "lines/node_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#include "runtime/run_end.h"

namespace vorn {
namespace {

// The region is reserved whole on first use but the system only backs the
// pages that nodes are written to, so a small file costs a few pages.
constexpr std::size_t kRegionBytes = kMaxNodes * sizeof(LineNode);

LineNode* g_region = nullptr;
std::size_t g_taken = 0;

LineNode* Region() {
  if (g_region == nullptr) {
    void* p = ::mmap(nullptr, kRegionBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) FatalError(kOutOfMemory, site::kNodeMemory);
    g_region = static_cast<LineNode*>(p);
  }
  return g_region;
}

}  // namespace

NodePosition CurrentNodePosition() { return g_taken; }

LineNode* TakeNode() {
  LineNode* region = Region();
  if (g_taken >= kMaxNodes) FatalError(kOutOfMemory, site::kNodeMemory);
  return new (region + g_taken++) LineNode{};
}

void ResetNodeMemory(NodePosition mark) {
  if (mark >= g_taken) return;
  if (g_region != nullptr) {
    // Hand the pages wholly above the mark back to the system.
    auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    auto first = reinterpret_cast<std::uintptr_t>(g_region + mark);
    auto last = reinterpret_cast<std::uintptr_t>(g_region + g_taken);
    std::uintptr_t from = (first + page - 1) / page * page;
    if (last > from) ::madvise(reinterpret_cast<void*>(from), last - from, MADV_DONTNEED);
  }
  g_taken = mark;
}

}  // namespace vorn
