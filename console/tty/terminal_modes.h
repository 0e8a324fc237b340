// The terminal's modes and the signals around them: raw while the program
// holds the terminal, the user's own modes on every way out; the bytes that
// put the screen back, kept as the terminal was last sent them, for a signal
// handler to write; and the flags the handlers set for the program's flow,
// which does the job control itself, never inside a handler.
#pragma once

#include <chrono>
#include <csignal>
#include <cstddef>
#include <string_view>

#include "console/tty/leave_sequences.h"

namespace vorn::terminal_modes {

// Saves the modes of `fd` (the controlling terminal, opened non-blocking),
// switches it to raw input and output and installs the signal handlers. A
// signal ignored when the program starts stays ignored. False when the
// modes cannot be read (not a terminal).
bool Enter(int fd);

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
bool InForeground();

// The raw modes taken back; false, and nothing touched, outside the
// foreground.
bool ReenterRawModes();
// Raw, and no key a signal for the kernel (Ctrl-C included): while the
// program waits for the terminal's answers before letting it go, a key
// typed meanwhile is read and dropped by the program, where the kernel would
// have acted on it and flushed what the terminal had not shown yet.
void QuietSignalKeys();
// The user's own modes again, at once.
void RestoreUserModes();

// Where the terminal was left by what it was last sent, for the leave
// sequence a handler writes (the normal screen, no scrolling region,
// colours, wrap, cursor, no synchronized update open); or nothing left to
// put back, once it has been.
void SetLeft(leave::From from);
void SetNothingLeft();

// How many answers the terminal owes the program, and how long they are
// waited for: a signal that ends the run takes them in, that long from the
// signal at most, before the user's modes come back.
void SetAnswersOwed(int count, std::chrono::milliseconds patience);

// The rest of a character or sequence an update was cut in, owed to the
// terminal; the update being written, and how much of it has gone out:
// where a signal ends the run, the character or sequence is finished first,
// so the terminal shows no half of one. Set with the ending signals blocked.
void SetOwed(const char* bytes, std::size_t size);
void SetFrame(std::string_view bytes);
void SetFrameSent(std::size_t bytes);
void ClearFrame();

// The run ends: in the foreground, the update in flight finished to a whole
// character, the leave sequence, the answers owed (a moment at most) and
// the user's modes. What a terminal that
// reads nothing cannot take at once is dropped. Touches nothing of a terminal
// that belongs to another process group. Async-signal-safe.
void LetGoAtOnce();

// Blocks the signals that end the run (not those of a fault), so that a
// handler never sees the leave sequence half updated.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked();
  ~EndingSignalsBlocked();
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// Set from signal handlers; the program's flow takes them.
bool TakeBreak();  // Ctrl-C typed while the break check was on
bool BreakPending();
bool TakeResize();  // SIGWINCH
int TakeStop();     // a stop signal (SIGTSTP, SIGTTIN, SIGTTOU), or 0
bool StopPending();
bool TakeContinue();  // SIGCONT

}  // namespace vorn::terminal_modes
