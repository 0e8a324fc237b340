// The environment that preloads a fault library into vorn: to make the
// terminal fail as a faulty one would (terminal_fault.cpp), or the system
// refuse a mapping as one short of memory would (map_fault.cpp).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "vorn_session.h"

namespace vorn::testing {

// The environment that preloads `library` into a program run in `dir`. The
// loader splits LD_PRELOAD at spaces, and a build's path may hold one: the
// library is linked into the directory and named from there.
inline std::vector<std::string> Preload(const TempDir& dir, const char* library) {
  std::filesystem::create_symlink(library, dir.Path() / "fault.so");
  return {"LD_PRELOAD=./fault.so", "ASAN_OPTIONS=verify_asan_link_order=0"};
}

// The terminal-fault library (terminal_fault.cpp).
inline std::vector<std::string> TerminalFaultPreload(const TempDir& dir) {
  return Preload(dir, VORN_TERMINAL_FAULT);
}

// The map-fault library (map_fault.cpp), refusing mappings of `bytes`; each
// refusal creates `note` in `dir`.
inline std::vector<std::string> MapFaultPreload(const TempDir& dir, std::size_t bytes,
                                                const std::string& note) {
  std::vector<std::string> env = Preload(dir, VORN_MAP_FAULT);
  env.push_back("VORN_REFUSE_MAP_OF=" + std::to_string(bytes));
  env.push_back("VORN_MAP_REFUSED_NOTE=" + (dir.Path() / note).string());
  return env;
}

// The same, as words to put before a command a shell runs in `dir`.
inline std::string TerminalFaultPreloadWords(const TempDir& dir) {
  std::string words;
  for (const std::string& variable : TerminalFaultPreload(dir)) words += variable + " ";
  return words;
}

}  // namespace vorn::testing
