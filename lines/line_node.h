// One stored line of the file: its text, without the line end, and the link
// to the following line.
#pragma once

#include "lines/bounded_string.h"

namespace vorn {

inline constexpr std::size_t kLineCapacity = 80;
using LineText = BoundedString<kLineCapacity>;

struct LineNode {
  LineText Text;
  LineNode* Next = nullptr;
};

}  // namespace vorn
