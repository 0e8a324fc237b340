#include "lines/node_memory.h"

#include <algorithm>
#include <new>

#include "lines/page_region.h"
#include "runtime/run_end.h"

namespace vorn {
namespace node_memory {
State g_state;
}  // namespace node_memory

namespace {

using node_memory::g_state;

// The region is reserved whole on first use but the system only backs the
// pages that nodes are written to, so a small file costs a few pages.
constexpr std::size_t kRegionBytes = kMaxNodes * sizeof(LineNode);

LineNode* Region() {
  if (g_state.nodes == nullptr) {
    void* p = ReserveRegion(kRegionBytes);
    if (p == nullptr) FatalError(kOutOfMemory, site::kNodeMemory);
    g_state.nodes = static_cast<LineNode*>(p);
  }
  return g_state.nodes;
}

// The system backs a page at its first write, and a fault for each page
// costs more than making the pages a few at a time in one call (bench:
// BM_FreshPages). So the pages of the next nodes are backed together: an
// eighth as many nodes as are taken already, at least a page's worth and
// at most 64 KiB. A short file is backed no further than its nodes reach, a
// long one at most 64 KiB past its last node.
void BackAhead(LineNode* region) {
  constexpr std::size_t kLeast = 4096 / sizeof(LineNode);
  constexpr std::size_t kMost = std::size_t{64} * 1024 / sizeof(LineNode);
  std::size_t ahead = std::clamp(g_state.taken / 8, kLeast, kMost);
  std::size_t upto = std::min(g_state.taken + ahead, kMaxNodes);
  BackPages(region + g_state.backed, (upto - g_state.backed) * sizeof(LineNode));
  g_state.backed = upto;
}

}  // namespace

NodePosition CurrentNodePosition() { return g_state.taken; }

const LineNode* NodeAt(NodePosition position) { return Region() + position; }

LineNode* node_memory::NewNodeBackingItsPage() {
  LineNode* region = Region();
  if (g_state.taken >= kMaxNodes) FatalError(kOutOfMemory, site::kNodeMemory);
  if (g_state.taken == g_state.backed) BackAhead(region);
  return new (region + g_state.taken++) LineNode{LineText(LineText::LeaveBytes{}), nullptr};
}

void ReleaseNodes(NodePosition mark) {
  if (mark >= g_state.taken) return;
  // Hand the pages wholly above the mark back to the system, those backed
  // ahead of the last node included.
  if (g_state.nodes != nullptr) {
    ReleasePages(g_state.nodes + mark,
                 (std::max(g_state.taken, g_state.backed) - mark) * sizeof(LineNode));
  }
  g_state.taken = mark;
  if (g_state.backed > mark) g_state.backed = mark;
}

}  // namespace vorn
