#include "runtime/run_end.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace vorn {
namespace {

RunCleanup g_cleanup = nullptr;
ExitHandler g_exit_handler = nullptr;

[[noreturn]] void Exit(int status) {
  if (g_exit_handler != nullptr) {
    g_exit_handler(status);
  }
  std::_Exit(status);  // nothing is buffered that must be flushed
}

}  // namespace

void SetRunCleanup(RunCleanup cleanup) { g_cleanup = cleanup; }
void SetExitHandler(ExitHandler handler) { g_exit_handler = handler; }

void RunCleanupNow() {
  RunCleanup cleanup = g_cleanup;
  g_cleanup = nullptr;  // once only, even if cleanup itself fails
  if (cleanup != nullptr) cleanup();
}

std::string FatalErrorReport(int number, ErrorSite where) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", number % 1000,
                static_cast<unsigned>(where.unit), static_cast<unsigned>(where.step));
  return text;
}

void FatalError(int number, ErrorSite where) {
  if (number <= 0) number = 1;  // a failure never reports as success
  RunCleanupNow();
  std::string report = FatalErrorReport(number, where);
  std::size_t done = 0;
  while (done < report.size()) {
    ssize_t n = ::write(STDOUT_FILENO, report.data() + done, report.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // nowhere left to report; the status still tells
    done += static_cast<std::size_t>(n);
  }
  Exit(number & 0xFF ? number & 0xFF : 1);
}

void EndRun(int status) {
  RunCleanupNow();
  Exit(status);
}

}  // namespace vorn
