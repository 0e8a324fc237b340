// The terminal's modes and the signals around them: raw while the program
// holds the terminal; handed back (modes, and the leave sequence that puts
// the screen's state back) on every way out and before every stop; taken
// again only in the foreground. Job control is done in the program's own
// flow, never inside a signal handler.
#pragma once

#include <string_view>

namespace vorn::terminal_modes {

// Saves the modes of `fd` (the controlling terminal), switches it to raw
// input and output and installs the signal handlers. False when the modes
// cannot be read (not a terminal).
bool Enter(int fd);

// With the break check on, the terminal's interrupt character (Ctrl-C) raises
// a break; off, it arrives as the byte 3.
void SetBreakKey(bool on);

// Whether the program holds the terminal: its raw modes are set.
bool Held();

// Writes the leave sequence without blocking (what cannot go out at once is
// dropped) and puts back the saved modes. Async-signal-safe; does nothing
// when the terminal is not held.
void HandBack();

// Takes the terminal again: raw modes, blocking output. Only in the
// foreground; false (and nothing touched) otherwise.
bool Retake();

// Continued in the background after a stop that could not be caught: the
// shell has the terminal now, so the program no longer holds it, and
// touches nothing of it until it takes it again.
void Forget();

// Whether the program's process group is the terminal's foreground group.
bool InForeground();

// Whether job control could stop the program: the kernel discards a stop
// sent to an orphaned process group (nobody could continue it).
bool CanBeStopped();

// Stops the process with the default action of `signal` (SIGTSTP, SIGTTIN
// or SIGTTOU); returns once it is continued.
void StopNow(int signal);

// The bytes written when the terminal is handed back (to leave colours,
// wrap, the cursor and the screen usable), replaced as the screen changes
// hands. At most 63 bytes.
void SetLeaveSequence(std::string_view bytes);

// Set from signal handlers; the program's flow takes them.
bool TakeBreak();   // Ctrl-C typed while the break check was on
bool TakeResize();  // SIGWINCH
int TakeStop();     // a stop asked for (the signal), or 0
bool StopPending();
bool TakeContinue();  // SIGCONT

}  // namespace vorn::terminal_modes
