#include "lines/node_memory.h"

#include <new>

#include "lines/page_region.h"
#include "runtime/run_end.h"

namespace vorn {
namespace {

// The region is reserved whole on first use but the system only backs the
// pages that nodes are written to, so a small file costs a few pages.
constexpr std::size_t kRegionBytes = kMaxNodes * sizeof(LineNode);

LineNode* g_region = nullptr;
std::size_t g_taken = 0;
InOrderRun g_in_order;

LineNode* Region() {
  if (g_region == nullptr) {
    void* p = ReserveRegion(kRegionBytes);
    if (p == nullptr) FatalError(kOutOfMemory, site::kNodeMemory);
    g_region = static_cast<LineNode*>(p);
  }
  return g_region;
}

}  // namespace

NodePosition CurrentNodePosition() { return g_taken; }

InOrderRun& LinkedInOrder() { return g_in_order; }

LineNode* TakeNode() {
  LineNode* region = Region();
  if (g_taken >= kMaxNodes) FatalError(kOutOfMemory, site::kNodeMemory);
  return new (region + g_taken++) LineNode{};
}

void ResetNodeMemory(NodePosition mark) {
  if (mark >= g_taken) return;
  if (g_in_order.count > 0) {
    auto start = static_cast<NodePosition>(g_in_order.first - g_region);
    if (start >= mark) {
      g_in_order = InOrderRun{};
    } else if (start + g_in_order.count > mark) {
      g_in_order.count = mark - start;
    }
  }
  // Hand the pages wholly above the mark back to the system.
  if (g_region != nullptr) {
    ReleasePages(g_region + mark, (g_taken - mark) * sizeof(LineNode));
  }
  g_taken = mark;
}

}  // namespace vorn
