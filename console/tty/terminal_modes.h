// The terminal's modes: raw while the program holds the terminal, with only
// the signal keys it wants live, and the user's own on every way out.
#pragma once

namespace vorn::terminal_modes {

// Saves the modes of `fd` (the controlling terminal, opened non-blocking)
// and switches it to raw input and output. False when the modes cannot be
// read (not a terminal).
bool Enter(int fd);
// The terminal Enter took, or -1. Async-signal-safe.
int Fd();

// With the break check on, Ctrl-C is a break; off, it is the key code 3.
// The kernel raises the break as SIGINT, unless SIGINT was ignored when the
// program started: then Ctrl-C reaches the program as the byte 3 either way,
// and BreakByByte says so. The raw modes change at once only with `now`
// (while the program holds the terminal); otherwise when next taken back.
void SetBreakKey(bool on, bool now);
bool BreakByByte();

// The key the user's modes suspend with (Ctrl-Z, as a rule), or -1 for none.
// The program reads it as a byte and stops itself, so that the screen is put
// back before anything else in its process group stops.
int SuspendKey();

// Whether the program's process group is the terminal's foreground group.
// Async-signal-safe.
bool InForeground();

// The raw modes taken back; false, and nothing touched, outside the
// foreground.
bool ReenterRawModes();
// Raw, and no key a signal for the kernel (Ctrl-C included): while the
// program waits for the terminal's answers before letting it go, a key
// typed meanwhile is read and dropped by the program, where the kernel would
// have acted on it and flushed what the terminal had not shown yet.
void QuietSignalKeys();
// The user's own modes again, at once. Async-signal-safe.
void RestoreUserModes();

}  // namespace vorn::terminal_modes
