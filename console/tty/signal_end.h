// The run's end as a signal handler can write it: in the foreground, the
// update in flight finished to a whole character, the leave sequence, the
// answers the terminal owes taken in, and the user's modes; and the record
// it works from, which the program keeps up to date through one writer.
#pragma once

#include <chrono>
#include <csignal>
#include <cstddef>
#include <string_view>

#include "console/tty/answer_kinds.h"
#include "console/tty/leave_sequences.h"

namespace vorn::signal_end {

// The one writer of the record (the terminal owns it; the output and the
// question owner write through it): what a handler that ends the run needs
// to hand the terminal back.
class Record {
 public:
  Record() = default;
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  // Where the terminal was left by what it was last sent, for the leave
  // sequence (the normal screen, no scrolling region, colours, wrap,
  // cursor, no synchronized update open); or nothing left to put back.
  void SetLeft(leave::From from);
  void SetNothingLeft();
  // The rest of a character or sequence an update was cut in, owed to the
  // terminal; the update being written, and how much of it has gone out.
  // Set with the ending signals blocked.
  void SetOwed(const char* bytes, std::size_t size);
  void SetFrame(std::string_view bytes);
  void SetFrameSent(std::size_t bytes);
  void ClearFrame();
  // How many answers of each kind the terminal owes, and how long they are
  // waited for: the end takes them in, that long from the signal at most.
  void SetAnswersOwed(const AnswerCounts& owed, std::chrono::milliseconds patience);
};

// Blocks the signals that end the run (not those of a fault), so that a
// handler never sees the record half updated.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked();
  ~EndingSignalsBlocked();
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// Every signal but those a fault raises: what an ending handler blocks
// while it hands the terminal back.
sigset_t AllButFaults();
bool IsFault(int signal);

// The run ends, once: in the foreground, the update in flight finished to a
// whole character, the leave sequence, the answers owed (as long as the
// record says, at most) and the user's modes. What a terminal that reads
// nothing cannot take at once is dropped. Touches nothing of a terminal that
// belongs to another process group. Async-signal-safe.
void LetGoAtOnce();

}  // namespace vorn::signal_end
