#include "lines/node_memory.h"

#include <algorithm>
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
std::size_t g_backed = 0;  // nodes whose pages the system has been asked to back

LineNode* Region() {
  if (g_region == nullptr) {
    void* p = ReserveRegion(kRegionBytes);
    if (p == nullptr) FatalError(kOutOfMemory, site::kNodeMemory);
    g_region = static_cast<LineNode*>(p);
  }
  return g_region;
}

// The system backs a page at its first write, and a fault for each page
// costs more than making the pages a few at a time in one call (bench:
// BM_FreshPages). So the pages of the next nodes are backed together: an
// eighth as many nodes as are taken already, at least a page's worth and
// at most 64 KiB. A short file is backed no further than its nodes reach, a
// long one at most 64 KiB past its last node.
void BackAhead(LineNode* region) {
  constexpr std::size_t kLeast = 4096 / sizeof(LineNode);
  constexpr std::size_t kMost = 64 * 1024 / sizeof(LineNode);
  std::size_t ahead = std::clamp(g_taken / 8, kLeast, kMost);
  std::size_t upto = std::min(g_taken + ahead, kMaxNodes);
  BackPages(region + g_backed, (upto - g_backed) * sizeof(LineNode));
  g_backed = upto;
}

}  // namespace

NodePosition CurrentNodePosition() { return g_taken; }

const LineNode* NodeAt(NodePosition position) { return Region() + position; }

LineNode* TakeNode() {
  LineNode* region = Region();
  if (g_taken >= kMaxNodes) FatalError(kOutOfMemory, site::kNodeMemory);
  if (g_taken == g_backed) BackAhead(region);
  // The text's room is not cleared: only the bytes of its length are read.
  return new (region + g_taken++) LineNode{LineText(LineText::LeaveBytes{}), nullptr};
}

void ReleaseNodes(NodePosition mark) {
  if (mark >= g_taken) return;
  // Hand the pages wholly above the mark back to the system, those backed
  // ahead of the last node included.
  if (g_region != nullptr) {
    ReleasePages(g_region + mark, (std::max(g_taken, g_backed) - mark) * sizeof(LineNode));
  }
  g_taken = mark;
  if (g_backed > mark) g_backed = mark;
}

}  // namespace vorn
