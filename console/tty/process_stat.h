// One process as the system lists it in /proc/PID/stat: its state, parent,
// process group and session. Header-only, so that test helpers that link
// nothing of the program can read processes the same way.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace vorn {

struct ProcessStat {
  char state = '?';  // 'R', 'S', 'T' (stopped), 'Z' (a zombie), ...
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
};

namespace process_stat_detail {

// A decimal number at `at`, skipping the one space before it; false past the end.
inline bool NextNumber(std::string_view text, std::size_t& at, long& value) {
  if (at >= text.size() || text[at] != ' ') return false;
  ++at;
  bool negative = at < text.size() && text[at] == '-';
  if (negative) ++at;
  std::size_t start = at;
  value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + (text[at] - '0');
    ++at;
  }
  if (negative) value = -value;
  return at > start;
}

}  // namespace process_stat_detail

// The fields of one /proc/PID/stat text. The second field, the command's
// name in parentheses, may hold any byte, ')' and spaces included: the
// fields after it start after the last ')'.
inline std::optional<ProcessStat> ParseProcessStat(std::string_view text) {
  std::size_t paren = text.rfind(')');
  if (paren == std::string_view::npos || paren + 3 > text.size() || text[paren + 1] != ' ') {
    return std::nullopt;
  }
  ProcessStat stat;
  stat.state = text[paren + 2];
  std::size_t at = paren + 3;
  long parent = 0, group = 0, session = 0;
  using process_stat_detail::NextNumber;
  if (!NextNumber(text, at, parent) || !NextNumber(text, at, group) ||
      !NextNumber(text, at, session)) {
    return std::nullopt;
  }
  stat.parent = static_cast<pid_t>(parent);
  stat.group = static_cast<pid_t>(group);
  stat.session = static_cast<pid_t>(session);
  return stat;
}

// /proc/PID/stat read and parsed; none where the system does not show the
// process (gone, hidden, or no /proc).
inline std::optional<ProcessStat> ReadProcessStat(pid_t pid) {
  char path[32] = "/proc/";
  std::size_t n = 6;
  char digits[16];
  std::size_t count = 0;
  for (auto value = static_cast<unsigned long>(pid); count == 0 || value > 0; value /= 10) {
    digits[count++] = static_cast<char>('0' + value % 10);
  }
  while (count > 0) path[n++] = digits[--count];
  for (const char* tail = "/stat"; *tail != '\0'; ++tail) path[n++] = *tail;
  path[n] = '\0';
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[1024];
  ssize_t got = ::read(fd, text, sizeof text);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  return ParseProcessStat(std::string_view(text, static_cast<std::size_t>(got)));
}

}  // namespace vorn
