/*
 * Formats each trace line in a stack buffer and appends it with one write to a file opened on the
 * first call.
 */
#include "console/tty/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace vorn::trace {

void Write(const char* format, ...) {
  if constexpr (!kBuiltIn) return;
  // Runs once: an unset path or a failed open leaves -1, and later calls return early too.
  static const int fd = [] {
    const char* path = std::getenv("VORN_TRACE");
    if (path == nullptr || *path == '\0') return -1;
    return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }();
  if (fd < 0) return;
  using Clock = std::chrono::steady_clock;
  static const Clock::time_point start = Clock::now();
  char line[512];
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  int n = std::snprintf(line, sizeof line, "%10.3f ", ms);
  va_list args;
  va_start(args, format);
  n += std::vsnprintf(line + n, sizeof line - static_cast<std::size_t>(n) - 1, format, args);
  va_end(args);
  // vsnprintf returns the uncut length: after an 11-byte time, a 600-byte message makes n 611, cut
  // to 510, where the newline replaces the terminating NUL.
  if (n > static_cast<int>(sizeof line) - 2) n = static_cast<int>(sizeof line) - 2;
  line[n++] = '\n';
  [[maybe_unused]] ssize_t written = ::write(fd, line, static_cast<std::size_t>(n));
}

}  // namespace vorn::trace
