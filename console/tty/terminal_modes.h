// The terminal's modes: raw while the program runs, restored exactly on every
// way out (normal end, fatal error, break, a signal from outside, a crash),
// and handed back while the program is suspended. The signal handlers that
// this takes live here too.
#pragma once

#include <csignal>
#include <string_view>

namespace vorn::terminal_modes {

// Saves the modes of `fd` (the controlling terminal), switches it to raw
// input and output and installs the signal handlers. False when the modes
// cannot be read (not a terminal).
bool Enter(int fd);

// With the break check on, the terminal's interrupt character (Ctrl-C) raises
// a break; off, it arrives as the byte 3.
void SetBreakKey(bool on);

// Puts back the saved modes. Async-signal-safe; does nothing if not entered.
void Restore();

// The bytes written to the terminal when the run is ended from outside or
// suspended (to leave colours, wrap and the cursor usable), replaced as the
// screen is taken or resized. At most 63 bytes.
void SetLeaveSequence(std::string_view bytes);

// Set from signal handlers; the key loop takes them.
bool TakeBreak();   // Ctrl-C typed while the break check was on
bool TakeResize();  // SIGWINCH
bool TakeResume();  // continued after a stop

}  // namespace vorn::terminal_modes
