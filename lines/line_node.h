// One stored line of the file: its text, without the line end, and the link
// to the following line. The node is packed: 81 bytes of text and 8 of link,
// with no padding, since every line of the file costs one.
#pragma once

#include "lines/bounded_string.h"

namespace vorn {

inline constexpr std::size_t kLineCapacity = 80;
using LineText = BoundedString<kLineCapacity>;

#pragma pack(push, 1)
struct LineNode {
  LineText Text;
  LineNode* Next = nullptr;
};
#pragma pack(pop)
// The size of the link itself, a pointer: nothing between or after the two.
static_assert(sizeof(LineNode) ==
              sizeof(LineText) + sizeof(LineNode::Next));  // NOLINT(bugprone-sizeof-expression)

}  // namespace vorn
