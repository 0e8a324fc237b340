#include "runtime/run_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>

#include "runtime/patience.h"
#include "runtime/patient_write.h"
#include "runtime/run_hooks.h"

namespace vorn {
namespace {

// Which of the end's steps the hooks in force have been through: each comes
// once at most, even when it fails and ends the run itself. Hooks set anew
// (a test's) start with none done.
struct EndSteps {
  unsigned setting = 0;  // of the hooks they were done with
  bool shown = false;
  bool put_back = false;
};
EndSteps g_steps;

EndSteps& Steps() {
  if (g_steps.setting != RunHooksSetting()) g_steps = EndSteps{RunHooksSetting()};
  return g_steps;
}

[[noreturn]] void EndProcess(int status) {
  CurrentRunHooks().Exit(status);
  std::_Exit(status);  // hooks that returned all the same
}

void PutScreenBackOnce() {
  if (Steps().put_back) return;
  Steps().put_back = true;
  CurrentRunHooks().PutScreenBack();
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

void WriteReport(const char* text, std::size_t length) {
  // Without waiting in the write itself; the flags are the file's, shared
  // with whoever else has it open, and put back at once.
  const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  const bool made_non_blocking = flags >= 0 && (flags & O_NONBLOCK) == 0 &&
                                 ::fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK) == 0;
  // Nowhere left to report, or no room in time: the status still tells.
  WriteForAtMost(STDOUT_FILENO, text, length, static_cast<int>(patience::kReport.count()));
  if (made_non_blocking) ::fcntl(STDOUT_FILENO, F_SETFL, flags);
}

}  // namespace

void ReportOutOfMemory() { std::set_new_handler(OnOutOfMemory); }

std::string FatalErrorReport(int number, ErrorSite where) {
  char text[kReportSize];
  return std::string(text, FormatReport(number, where, text));
}

void FatalError(int number, ErrorSite where) {
  if (number <= 0) number = 1;  // a failure never reports as success
  // Once only: a failure while showing it reports itself from here on.
  if (!Steps().shown) {
    Steps().shown = true;
    CurrentRunHooks().ShowPending();
  }
  PutScreenBackOnce();
  char report[kReportSize];
  WriteReport(report, FormatReport(number, where, report));
  EndProcess(number & 0xFF ? number & 0xFF : 1);
}

void EndRun(int status) {
  PutScreenBackOnce();
  EndProcess(status);
}

}  // namespace vorn
