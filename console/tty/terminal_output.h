// What goes out to the terminal: every write, waiting for room in the one
// wait; an update cut short only where a whole character or sequence ends,
// with the rest of one cut in the middle owed before any other byte; the
// renderer told how much of each update went out; and where that leaves the
// terminal, kept for the signal handlers' leave sequence.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/tty/renderer.h"
#include "console/tty/signal_end.h"

namespace vorn {

class TerminalOutput {
 public:
  using Clock = std::chrono::steady_clock;

  // What a write does while the terminal takes nothing: the caller's wait,
  // which reads the keys meanwhile (the suspend key among them).
  class RoomWait {
   public:
    virtual ~RoomWait() = default;
    enum class Outcome {
      kRoom,      // the terminal may take more
      kStop,      // a stop is asked for, or the terminal was taken away
      kTimedOut,  // the deadline passed
    };
    // `stoppable`: a stop asked for ends the wait.
    virtual Outcome WaitForRoom(std::optional<Clock::time_point> deadline, bool stoppable) = 0;
  };

  TerminalOutput(int fd, Renderer& renderer, RoomWait& wait, signal_end::Record& record);

  // How a write ends when a stop is asked for before all of it is out.
  enum class Rest {
    kOwed,     // every byte not yet out goes before the next ones (a question)
    kDropped,  // only the rest of the character or sequence it was cut in
  };

  // Writes `bytes` (what earlier writes owe first), waiting for room until
  // `deadline` (none: as long as it takes). With `stoppable`, a stop asked
  // for ends the wait, and `rest` says what of the bytes is still owed.
  // Returns how many of `bytes` went out. A failure of the terminal ends
  // the run.
  std::size_t Write(std::string_view bytes, std::optional<Clock::time_point> deadline,
                    bool stoppable, Rest rest);

  // One update's output, stoppable, its rest dropped: the render's output
  // from `render_start` on (a question may come before it), and after it.
  // The renderer is told how much of its output went out (the next render
  // repaints whole where it was cut), and the signal handlers where that
  // leaves the terminal. `patience` bounds the whole write (the run ending
  // with a fatal error); none waits as long as it takes. Returns how much
  // of `bytes` went out (or is owed, and goes out before anything else).
  std::size_t WriteFrame(std::string_view bytes, std::size_t render_start,
                         std::optional<Clock::duration> patience);

  // Whether a write is owed bytes that have not gone out yet, and how many.
  bool Owes() const { return !owed_.empty(); }
  std::size_t OwedBytes() const { return owed_.size(); }
  // Drops what the terminal has not read yet: what was owed goes with it.
  void Discard();

  // Tells the signal handlers where the terminal stands now, from what the
  // renderer was told went out; or that it has been put back whole.
  void PublishLeft();
  void PublishNothingLeft();

  // Bytes that have gone out since the start.
  std::uint64_t Written() const { return written_; }
  // Where the next byte written falls among all that goes out: after what
  // earlier writes still owe.
  std::uint64_t NextByte() const { return written_ + owed_.size(); }

 private:
  // Writes until all of `bytes` is out or the wait says otherwise; returns
  // how much went out and why it ended.
  std::size_t WriteOut(std::string_view bytes, std::optional<Clock::time_point> deadline,
                       bool stoppable, RoomWait::Outcome& outcome);
  // Writes what earlier writes owe; false when some of it is still owed.
  bool PayOwed(std::optional<Clock::time_point> deadline, bool stoppable);
  // Bytes owed: the rest of a character or sequence a cut left (which the
  // signal handlers finish too, should one end the run first), or the rest
  // of a question.
  void Owe(std::string_view bytes, bool whole_unit);
  void Paid(std::size_t bytes);
  [[noreturn]] void Failed(int error);

  int fd_;
  Renderer& renderer_;
  RoomWait& wait_;
  signal_end::Record& record_;  // where the terminal stands, for a signal that ends the run
  std::string owed_;            // the owed rest of cut units first, then of questions
  std::size_t owed_unit_ = 0;   // how much of it is the rest of cut units
  std::uint64_t written_ = 0;
};

}  // namespace vorn
