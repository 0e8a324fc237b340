// A process's state as /proc tells it, for what no output announces: its
// state letter, the signals waiting for it, what it has read and written,
// the process of a session that runs a program; and a look at a state every
// millisecond while the terminal is to read nothing.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/tty/process_stat.h"

namespace vorn::testing {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// The pid of a process of `session` that runs `program`, or -1.
inline pid_t FindInSession(pid_t session, const std::string& program) {
  std::error_code error;
  const std::filesystem::path wanted = std::filesystem::canonical(program, error);
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return -1;
  pid_t found = -1;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    std::optional<ProcessStat> stat = ReadProcessStat(static_cast<pid_t>(pid));
    if (!stat || stat->session != session) continue;
    std::filesystem::path exe =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (!error && exe == wanted) {
      found = static_cast<pid_t>(pid);
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Looks at `done` every millisecond, reading nothing of the terminal, until
// it holds or `timeout` passes: for states of a process while its terminal
// is to read nothing.
inline bool PollWithoutReading(const std::function<bool()>& done, milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::usleep(1000);
  }
  return true;
}

// The state letter of `pid` ('T' stopped, 'Z' a zombie), '?' once it is gone.
inline char ProcessState(pid_t pid) {
  std::optional<ProcessStat> stat = ReadProcessStat(pid);
  return stat ? stat->state : '?';
}

// Whether `signal` waits to be delivered to the process `pid` as a whole
// (sent to it or its process group), as /proc/PID/status tells: a signal for
// a stopped process waits until it is continued.
inline bool SignalPending(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("ShdPnd:")) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (signal - 1) & 1U) != 0;
  }
  return false;
}

// A count of /proc/PID/io (wchar, rchar), or -1 when it cannot be read.
inline long long ProcessIo(pid_t pid, std::string_view field) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string name; io >> name;) {
    long long value = -1;
    io >> value;
    if (name.size() == field.size() + 1 && name.starts_with(field)) return value;
  }
  return -1;
}

// How many bytes `pid` has handed to write(2) so far.
inline long long BytesWritten(pid_t pid) { return ProcessIo(pid, "wchar"); }
// How many bytes `pid` has read(2) so far.
inline long long BytesRead(pid_t pid) { return ProcessIo(pid, "rchar"); }

}  // namespace vorn::testing
