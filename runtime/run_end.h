// Every way a run ends: the exit status, the terminal handed back first, and
// the fatal error report "Runtime error NNN at XXXX:XXXX." on standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn {

// Where a fatal error was raised: a unit of the program and a step in it,
// printed as two groups of four hexadecimal digits.
struct ErrorSite {
  std::uint16_t unit;
  std::uint16_t step;
};

namespace site {
inline constexpr ErrorSite kMemory{0x0001, 0x0010};  // any allocation but a line's
inline constexpr ErrorSite kFileRead{0x0002, 0x0020};
inline constexpr ErrorSite kFileClose{0x0002, 0x0040};
inline constexpr ErrorSite kNodeMemory{0x0002, 0x0050};
inline constexpr ErrorSite kConsoleRead{0x0004, 0x0010};
inline constexpr ErrorSite kConsoleWrite{0x0004, 0x0020};
}  // namespace site

inline constexpr int kOutOfMemory = 203;
inline constexpr int kBreakStatus = 255;

// The report's text, without writing it.
std::string FatalErrorReport(int number, ErrorSite where);

// Writes the report to standard output and ends the run with `number`. What
// the program had asked to show is brought to the terminal first, then the
// screen is put back (the run hooks' ShowPending and PutScreenBack).
// Allocates nothing of its own.
[[noreturn]] void FatalError(int number, ErrorSite where);

// Ends the run with `status` after handing the terminal back.
[[noreturn]] void EndRun(int status);

// From here on a failed allocation anywhere is the fatal error 203.
void ReportOutOfMemory();

// What tests' hooks throw to end a run, by convention.
struct RunEnded {
  int status;
};

}  // namespace vorn
