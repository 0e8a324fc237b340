// The codes GetKey gives: the character codes the program acts on, and the
// scan codes that follow a 0 for the extended keys.
#pragma once

#include <cstdint>

namespace vorn::key {

inline constexpr std::uint8_t kCtrlC = 3, kBackspace = 8, kEnter = 13, kEsc = 27;

}  // namespace vorn::key

namespace vorn::scan {

inline constexpr std::uint8_t kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kRight = 77,
                              kEnd = 79, kDown = 80, kPageDown = 81, kInsert = 82, kDelete = 83,
                              kF1 = 59, kF11 = 133, kF12 = 134;  // F2-F10 follow F1

}  // namespace vorn::scan
