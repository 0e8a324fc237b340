// The environment that preloads a fault library into vorn, to make the
// terminal fail as a faulty one would (terminal_fault.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "vorn_session.h"

namespace vorn::testing {

// The environment that preloads the terminal-fault library (terminal_fault.cpp)
// into a program run in `dir`. The loader splits LD_PRELOAD at spaces, and
// a build's path may hold one: the library is linked into the directory
// and named from there.
inline std::vector<std::string> TerminalFaultPreload(const TempDir& dir) {
  std::filesystem::create_symlink(VORN_TERMINAL_FAULT, dir.Path() / "fault.so");
  return {"LD_PRELOAD=./fault.so", "ASAN_OPTIONS=verify_asan_link_order=0"};
}

// The same, as words to put before a command a shell runs in `dir`.
inline std::string TerminalFaultPreloadWords(const TempDir& dir) {
  std::string words;
  for (const std::string& variable : TerminalFaultPreload(dir)) words += variable + " ";
  return words;
}

}  // namespace vorn::testing
