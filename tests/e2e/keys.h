// The keys the end-to-end tests type, as a terminal sends them, and the
// prompt they are typed at.
#pragma once

namespace vorn::testing {

inline constexpr const char* kEsc = "\x1b";
inline constexpr const char* kDown = "\x1b[B";
inline constexpr const char* kUp = "\x1b[A";
inline constexpr const char* kPageDown = "\x1b[6~";
inline constexpr const char* kCtrlC = "\x03";
inline constexpr const char* kCtrlZ = "\x1a";
inline constexpr const char* kPrompt = "Enter the file to view :";
inline constexpr const char* kPageUp = "\x1b[5~";

}  // namespace vorn::testing
