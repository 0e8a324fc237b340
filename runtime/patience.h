// How long the program waits for each thing it waits for, and why: every
// bound in one place (docs/terminal.md lists them too, and a test compares
// the two).
#pragma once

#include <chrono>

namespace vorn::patience {

using std::chrono::milliseconds;

// An answer the terminal owes (where the cursor is, whether it takes UTF-8)
// is waited for this long after the question, at most: every end of the run
// takes in what is still outstanding first, so that a terminal answering up
// to 2 s late (ssh over a slow link) leaves nothing for the shell to read.
// A signal that ends the run gives them this long from the signal. A
// terminal seen to answer later than this gets its slowest answer and half
// as long again, up to kStop.
// A terminal that never answers costs this wait once in a run, and is not
// asked again.
inline constexpr milliseconds kAnswer{2500};

// Before a stop, the terminal's answer to a question written after the
// leave sequence proves that it has shown it, so that a key the kernel acts
// on (the suspend key again, or Ctrl-C at the shell) can no longer flush it
// away, and that nothing it owes is left for the shell. It is waited for
// this long, for a terminal up to 5 s behind.
inline constexpr milliseconds kStop{5500};

// Where the prompt or a report goes on from depends on the column the
// terminal's cursor started in: they wait this long for the answer, and then
// take column 1 (the answer still taken in when it comes, and dropped).
inline constexpr milliseconds kColumn{300};

// A lone Esc waits this long for the rest of a key sequence; a sequence
// begun waits this long for its end before it is dropped. While an answer is
// awaited, the bytes that could begin it wait as long as the answer.
inline constexpr milliseconds kEscape{50};
inline constexpr milliseconds kSequence{400};

// A program that does not hold the terminal looks this often whether it is
// in the foreground again: a shell brings a running job there (bg, then fg)
// without any signal.
inline constexpr milliseconds kForegroundCheck{100};

// A load that runs long looks for the terminal's hang-up this often, so that
// one that ends soon costs no system calls for it.
inline constexpr milliseconds kHangUpCheck{50};

// A terminal that takes none of the output for this long has stopped
// reading (a stalled link): a stop does not wait for it to take the leave
// sequence, but drops what it holds, and the leave sequence alone then gets
// kLeaveAgain.
inline constexpr milliseconds kStall{1000};
inline constexpr milliseconds kLeaveAgain{100};

// As the run ends with a fatal error, what the program had shown goes out
// first, unless the terminal takes nothing of it for this long.
inline constexpr milliseconds kEnding{500};

// A signal that ends the run writes the leave sequence from its handler,
// waiting no longer than this for a terminal that stopped reading.
inline constexpr milliseconds kSignalEnd{50};

// The fatal error report goes out as far as standard output takes it within
// this long, so that a terminal that stopped reading (a stalled link) cannot
// keep the run from ending.
inline constexpr milliseconds kReport{500};

}  // namespace vorn::patience
