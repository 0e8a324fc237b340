// How fast the viewer's frames go out to a terminal that proves what it has
// shown: a frame ends with a question whose answer comes only once the
// terminal has shown everything before it, and output not yet proved shown
// may reach what the link carries in about one round trip (at least one
// frame), so a thin link is never more than a frame behind and a fat, long
// one gets every frame. The round trip and the rate are measured from the
// answers themselves, as TCP's congestion control measures them from its
// acknowledgements: the least round trip of late, timed by questions that
// carry no frame (a probe that a frame starts with where nothing is
// unproved, and the start's), and the most bytes a second proved shown of
// late, each proof's bytes over the time they took, and a frame's bytes over
// the time between its probe's answer and its own. The window
// is twice their product, so that it grows while the link has room. States
// held back meanwhile are merged into the next frame, bells and all. Time
// is passed in.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace vorn {

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;

  // Whether the next frame may go out, `written` bytes having gone out so
  // far: when nothing written is waiting for its proof, and otherwise while
  // what waits and a frame the size of the last stay within the window.
  bool MayGo(std::uint64_t written) const;
  // A frame goes out now: whether it should begin with a probe question
  // (nothing is unproved, and the link is to be measured: at first, and now
  // and then).
  bool ProbeThisFrame(std::uint64_t written);

  // A state the console asked to show was held back: it is merged into the
  // next frame, its bells with it.
  void HoldBack(int bells);
  bool HeldBack() const { return held_back_; }
  // The held-back state is being drawn now: its bells.
  int TakeHeldBack();

  // A question went out at `now`, the output written through it coming to
  // `mark` bytes: a probe, or the proof at the end of a frame of
  // `frame_bytes`.
  void Asked(std::uint64_t mark, Clock::time_point now, bool probe, std::size_t frame_bytes = 0);
  // Its answer came at `now`: the terminal has shown the first `mark`
  // bytes. Answers come in order, so every question before it is done too.
  void Proved(std::uint64_t mark, Clock::time_point now);
  // Its answer will not come (given up, passed over, or its output dropped):
  // what it was to prove is no longer waited for.
  void GaveUp(std::uint64_t mark);
  // Frames are no longer proved (the terminal's answers are no longer
  // relied on): nothing written is waited for.
  void Forget();
  // Another answer came `round_trip` after its question, written while
  // nothing was unproved (the start's): a measure of the round trip.
  void RoundTripSeen(Clock::duration round_trip);

  // The window, in bytes: what the link carries in its round trip, as
  // measured; 0 until it has been.
  std::uint64_t Window() const;
  // The measures so far (for the trace and the tests).
  std::optional<Clock::duration> RoundTrip() const;
  std::optional<double> BytesPerSecond() const;

 private:
  struct Question {
    std::uint64_t mark;
    Clock::time_point sent;
    bool probe;
    std::size_t frame_bytes;  // of the frame it ends
    // When it went out: what had been proved, when the last proof came,
    // and when the question that proof answered had gone out.
    std::uint64_t proved;
    Clock::time_point proved_at;
    Clock::time_point proof_sent;
  };
  // The last few measures of each: the round trip's least, the rate's most.
  static constexpr std::size_t kSamples = 8;
  struct Samples {
    std::array<double, kSamples> values{};
    std::size_t count = 0;  // taken so far (the ring holds the last kSamples)
    void Add(double value);
    std::size_t Held() const { return count < kSamples ? count : kSamples; }
  };

  std::deque<Question> questions_;  // awaited, in the order asked
  std::uint64_t proved_ = 0;        // bytes shown, or no longer waited for
  Clock::time_point proved_at_{};   // when the last proof came
  Clock::time_point proof_sent_{};  // when the question it answered went out
  // The probe answered last, while the frame after it is awaited.
  std::optional<Question> probe_answered_;
  Clock::time_point probe_answered_at_{};
  std::uint64_t frame_after_probe_ = 0;  // the mark of that frame's proof
  Samples round_trips_;                  // seconds
  Samples rates_;                        // bytes a second
  std::uint64_t idle_frames_ = 0;        // frames begun with nothing unproved
  int pairs_ = 0;                        // rates measured by a probe and its frame
  std::size_t last_frame_ = 0;           // the bytes of the last frame
  // The last proof came later than the link's round trip and its frame's
  // own bytes account for: output is queueing on the link.
  bool queueing_ = false;
  bool held_back_ = false;
  int held_back_bells_ = 0;
};

}  // namespace vorn
