// The line between the program's pty and the emulated terminal: each way,
// what is put on it comes out a fixed delay later and in the order it was
// put on; and the terminal's end reads the program's output no faster than
// a given rate, saving up no more than a moment's worth while idle.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "terminal_profile.h"

namespace vorn::testing {

class DelayLine {
 public:
  using Clock = std::chrono::steady_clock;

  // Bytes on the line, due at the far end at `due`; `ends` names the kind of
  // the answer they end, when they do.
  struct Chunk {
    std::string bytes;
    Clock::time_point due;
    std::optional<Question> ends;
  };

  explicit DelayLine(std::chrono::milliseconds delay = {}) : delay_(delay) {}

  // Puts bytes on the line as they leave at `at`: they are due `delay`
  // later, and never before what was put on before them.
  void Put(std::string bytes, Clock::time_point at, std::optional<Question> ends = std::nullopt);
  bool Empty() const { return chunks_.empty(); }
  // The first chunk, once it is due by `now`; null before.
  Chunk* Due(Clock::time_point now);
  void Pop() { chunks_.pop_front(); }
  std::optional<Clock::time_point> NextDue() const;
  // How many answers are on the line, not yet at its far end, and how many
  // bytes in all.
  std::size_t Answers() const;
  std::size_t Bytes() const;
  std::chrono::milliseconds Delay() const { return delay_; }

 private:
  std::chrono::milliseconds delay_;
  std::deque<Chunk> chunks_;
};

class ReadRate {
 public:
  using Clock = std::chrono::steady_clock;

  // 0: no limit.
  explicit ReadRate(double bytes_per_second) : rate_(bytes_per_second) {}

  bool Limited() const { return rate_ > 0; }
  // Adds what the time since the last look allows.
  void Refill(Clock::time_point now);
  // How many bytes may be read now.
  std::size_t Allowed() const;
  void Took(std::size_t bytes) { allowance_ -= static_cast<double>(bytes); }
  // When a byte may be read again, while none may now; nullopt when one may.
  std::optional<Clock::time_point> NextAllowed() const;
  // How long reading `bytes` takes at the rate (0 when not limited).
  std::chrono::milliseconds TimeFor(std::size_t bytes) const;

 private:
  double rate_;
  double allowance_ = 0;  // bytes
  Clock::time_point last_ = Clock::now();
};

}  // namespace vorn::testing
