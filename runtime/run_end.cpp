#include "runtime/run_end.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

namespace vorn {
namespace {

OutputFlush g_flush = nullptr;
RunCleanup g_cleanup = nullptr;
ExitHandler g_exit_handler = nullptr;

[[noreturn]] void Exit(int status) {
  if (g_exit_handler != nullptr) {
    g_exit_handler(status);
  }
  std::_Exit(status);  // nothing is buffered that must be flushed
}

constexpr std::size_t kReportSize = 40;  // "Runtime error NNN at XXXX:XXXX.\r\n"

// The report into `out`, digit by digit: the fatal path runs when memory may
// be exhausted, so it must not allocate.
std::size_t FormatReport(int number, ErrorSite where, char (&out)[kReportSize]) {
  static constexpr char kPrefix[] = "Runtime error ";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t n = 0;
  for (const char* c = kPrefix; *c != '\0'; ++c) out[n++] = *c;
  int value = number % 1000;
  out[n++] = static_cast<char>('0' + value / 100);
  out[n++] = static_cast<char>('0' + value / 10 % 10);
  out[n++] = static_cast<char>('0' + value % 10);
  out[n++] = ' ';
  out[n++] = 'a';
  out[n++] = 't';
  out[n++] = ' ';
  for (std::uint16_t part : {where.unit, where.step}) {
    for (int shift = 12; shift >= 0; shift -= 4) out[n++] = kHex[(part >> shift) & 0xF];
    out[n++] = ':';
  }
  out[n - 1] = '.';
  out[n++] = '\r';
  out[n++] = '\n';
  return n;
}

[[noreturn]] void OnOutOfMemory() { FatalError(kOutOfMemory, site::kMemory); }

}  // namespace

void SetOutputFlush(OutputFlush flush) { g_flush = flush; }
void SetRunCleanup(RunCleanup cleanup) { g_cleanup = cleanup; }
void SetExitHandler(ExitHandler handler) { g_exit_handler = handler; }
void ReportOutOfMemory() { std::set_new_handler(OnOutOfMemory); }

void RunCleanupNow() {
  RunCleanup cleanup = g_cleanup;
  g_cleanup = nullptr;  // once only, even if cleanup itself fails
  if (cleanup != nullptr) cleanup();
}

std::string FatalErrorReport(int number, ErrorSite where) {
  char text[kReportSize];
  return std::string(text, FormatReport(number, where, text));
}

void FatalError(int number, ErrorSite where) {
  if (number <= 0) number = 1;  // a failure never reports as success
  // Once only: a failure while flushing reports itself from here on.
  if (OutputFlush flush = g_flush) {
    g_flush = nullptr;
    flush();
  }
  RunCleanupNow();
  char report[kReportSize];
  std::size_t length = FormatReport(number, where, report);
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(STDOUT_FILENO, report + done, length - done);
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
