// The type of the name of the file to view: at most 40 bytes.
#pragma once

#include <cstddef>

#include "lines/bounded_string.h"

namespace vorn {

inline constexpr std::size_t kFileNameCapacity = 40;
using FileNameText = BoundedString<kFileNameCapacity>;

}  // namespace vorn
