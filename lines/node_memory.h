// The one region line nodes are taken from, one at a time and contiguous. It
// holds at most 32,767 nodes (the pager numbers lines in 16 bits); taking one
// more, or the system refusing the memory, ends the run with error 203.
#pragma once

#include <cstddef>
#include <new>

#include "lines/line_node.h"

namespace vorn {

inline constexpr std::size_t kMaxNodes = 32767;

// A position in the node memory: the number of nodes taken below it.
using NodePosition = std::size_t;

// Where the region stands now.
NodePosition CurrentNodePosition();
// Where the node at `position` lies, or will lie once taken.
const LineNode* NodeAt(NodePosition position);

namespace node_memory {
// Where the region stands, here so that taking a node whose page is backed
// already costs a few instructions where it is taken. Only node_memory.cpp
// changes it.
struct State {
  LineNode* nodes = nullptr;
  std::size_t taken = 0;
  std::size_t backed = 0;  // nodes whose pages the system has been asked to back
};
extern State g_state;
// NewNode where the next node's page is not backed yet, or none is left.
LineNode* NewNodeBackingItsPage();
}  // namespace node_memory

// A fresh node, its Text empty and Next none. The bytes of Text's room are
// whatever the memory held: only the bytes of its length are read.
inline LineNode* NewNode() {
  node_memory::State& r = node_memory::g_state;
  if (r.taken == r.backed) return node_memory::NewNodeBackingItsPage();
  return new (r.nodes + r.taken++) LineNode{LineText(LineText::LeaveBytes{}), nullptr};
}

// Gives back every node taken since `mark`, in one step. The line list's
// ResetNodeMemory calls it; nothing else should.
void ReleaseNodes(NodePosition mark);

}  // namespace vorn
