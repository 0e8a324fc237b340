/*
 * Queues bytes with the time each chunk is due, and limits reading with an allowance that grows
 * with time. A reader calls Refill first, reads at most Allowed, then reports it through Took;
 * NextDue and NextAllowed say how long to sleep when there is nothing to do.
 */
#include "pty_link.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vorn::testing {
namespace {

// What an idle reader saves up: as much as it reads in this long. A line
// that was idle carries nothing over.
constexpr double kMostSavedSeconds = 0.02;

}  // namespace

void DelayLine::Put(std::string bytes, Clock::time_point at, std::optional<Question> ends) {
  Clock::time_point due = at + delay_;
  // A chunk with an earlier `at` than its predecessor waits for it, so due times never fall
  // towards the back and the front is the next one due.
  if (!chunks_.empty()) due = std::max(due, chunks_.back().due);
  chunks_.push_back(Chunk{std::move(bytes), due, ends});
}

DelayLine::Chunk* DelayLine::Due(Clock::time_point now) {
  if (chunks_.empty() || chunks_.front().due > now) return nullptr;
  return &chunks_.front();
}

std::optional<DelayLine::Clock::time_point> DelayLine::NextDue() const {
  if (chunks_.empty()) return std::nullopt;
  return chunks_.front().due;
}

std::size_t DelayLine::Answers() const {
  return static_cast<std::size_t>(std::count_if(
      chunks_.begin(), chunks_.end(), [](const Chunk& chunk) { return chunk.ends.has_value(); }));
}

std::size_t DelayLine::Bytes() const {
  std::size_t bytes = 0;
  for (const Chunk& chunk : chunks_) bytes += chunk.bytes.size();
  return bytes;
}

void ReadRate::Refill(Clock::time_point now) {
  if (!Limited()) return;
  const double seconds = std::chrono::duration<double>(now - last_).count();
  last_ = now;
  // The cap is at least one byte: at 10 bytes a second, 20 ms would save only 0.2 and no read
  // would ever be allowed.
  allowance_ = std::min(allowance_ + rate_ * seconds, std::max(1.0, rate_ * kMostSavedSeconds));
}

std::size_t ReadRate::Allowed() const {
  if (!Limited()) return static_cast<std::size_t>(-1);
  return allowance_ < 1 ? 0 : static_cast<std::size_t>(allowance_);
}

std::optional<ReadRate::Clock::time_point> ReadRate::NextAllowed() const {
  if (!Limited() || allowance_ >= 1) return std::nullopt;
  const double seconds = (1 - allowance_) / rate_;
  // Counted from the last Refill and rounded up to a clock tick, so a sleeper does not wake just
  // short of a whole byte.
  return last_ + std::chrono::ceil<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::chrono::milliseconds ReadRate::TimeFor(std::size_t bytes) const {
  if (!Limited()) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(
      static_cast<long long>(std::ceil(1000.0 * static_cast<double>(bytes) / rate_)));
}

}  // namespace vorn::testing
