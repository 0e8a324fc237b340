// The one region line nodes are taken from, one at a time and contiguous. It
// holds at most 32,767 nodes (the pager numbers lines in 16 bits); taking one
// more, or the system refusing the memory, ends the run with error 203.
#pragma once

#include <cstddef>

#include "lines/line_node.h"

namespace vorn {

inline constexpr std::size_t kMaxNodes = 32767;

// A position in the node memory: the number of nodes taken below it.
using NodePosition = std::size_t;

// Where the region stands now.
NodePosition CurrentNodePosition();
// Where the node at `position` lies, or will lie once taken.
const LineNode* NodeAt(NodePosition position);
// A fresh node, its Text empty and Next none. The bytes of Text's room are
// whatever the memory held.
LineNode* TakeNode();
// Gives back every node taken since `mark`, in one step. The line list's
// ResetNodeMemory calls it; nothing else should.
void ReleaseNodes(NodePosition mark);

}  // namespace vorn
