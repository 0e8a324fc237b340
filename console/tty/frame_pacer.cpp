#include "console/tty/frame_pacer.h"

#include <algorithm>
#include <limits>

namespace vorn {
namespace {

// The window is twice the bytes the link carries in its round trip, so that
// it grows while the link has room (a proof's bytes came no faster than the
// program wrote them, so the rate is measured short until the link is
// full), and a quarter more for the time a frame's own bytes add to the
// round trip of its proof.
constexpr double kGain = 2.25;
// A proof that waited in a queue longer than this part of the round trip,
// and longer than a frame like its own takes, says the link is full.
constexpr double kQueueing = 0.5;
// Two answers read closer together than this came in one read, or as good
// as: the time between them says nothing of the link (a terminal that
// answers on a clock of its own sends both at once).
constexpr double kShortestGap = 0.0005;  // seconds
// Probes go with this many frames begun with nothing unproved; then, the
// link measured, with one in kProbeEvery.
constexpr int kFirstProbes = 4;
constexpr std::uint64_t kProbeEvery = 16;

double Seconds(FramePacer::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

void FramePacer::Samples::Add(double value) {
  values[count % kSamples] = value;
  ++count;
}

bool FramePacer::MayGo(std::uint64_t written) const {
  if (questions_.empty() || written <= proved_) return true;
  return written - proved_ + last_frame_ <= Window();
}

bool FramePacer::ProbeThisFrame(std::uint64_t written) {
  if (!questions_.empty() && written > proved_) return false;
  const bool probe = pairs_ < kFirstProbes || idle_frames_ % kProbeEvery == 0;
  ++idle_frames_;
  return probe;
}

void FramePacer::HoldBack(int bells) {
  held_back_ = true;
  held_back_bells_ += bells;
}

int FramePacer::TakeHeldBack() {
  const int bells = held_back_bells_;
  held_back_ = false;
  held_back_bells_ = 0;
  return bells;
}

void FramePacer::Asked(std::uint64_t mark, Clock::time_point now, bool probe,
                       std::size_t frame_bytes) {
  // Nothing on its way: the time a proof then takes starts now.
  if (questions_.empty()) proved_at_ = proof_sent_ = now;
  questions_.push_back(Question{mark, now, probe, frame_bytes, proved_, proved_at_, proof_sent_});
  if (!probe) last_frame_ = frame_bytes;
}

void FramePacer::Proved(std::uint64_t mark, Clock::time_point now) {
  std::optional<Question> answered;
  while (!questions_.empty() && questions_.front().mark <= mark) {
    answered = questions_.front();
    questions_.pop_front();
  }
  if (!answered || answered->mark != mark || mark <= proved_) {
    proved_ = std::max(proved_, mark);
    return;
  }
  // A probe's round trip is the link's own; a proof's holds its frame's
  // bytes too.
  if (answered->probe) round_trips_.Add(Seconds(now - answered->sent));
  // The bytes proved since this question went out, over the longer of the
  // time they took to go out and to be proved: no faster than the link
  // carried them, nor than the program wrote them.
  const double took =
      std::max(Seconds(answered->sent - answered->proof_sent), Seconds(now - answered->proved_at));
  if (took > 0) rates_.Add(static_cast<double>(mark - answered->proved) / took);
  proved_ = mark;
  proved_at_ = now;
  proof_sent_ = answered->sent;
  if (!answered->probe) {
    // What of its round trip neither the link's nor its frame's bytes take
    // was spent in a queue.
    const auto round_trip = RoundTrip();
    const auto rate = BytesPerSecond();
    if (round_trip && rate) {
      const double link = Seconds(*round_trip);
      const double own = static_cast<double>(answered->frame_bytes) / *rate;
      const double queued = Seconds(now - answered->sent) - link - own;
      queueing_ = queued > std::max(kQueueing * link, own);
    }
  }
  if (answered->probe) {
    probe_answered_ = answered;
    probe_answered_at_ = now;
    frame_after_probe_ =
        !questions_.empty() && !questions_.front().probe ? questions_.front().mark : 0;
    return;
  }
  if (probe_answered_ && mark == frame_after_probe_) {
    // The frame's bytes came between the two answers: what the link
    // carries, unless the terminal sent both at once.
    const double gap = Seconds(now - probe_answered_at_);
    if (gap >= kShortestGap) rates_.Add(static_cast<double>(mark - probe_answered_->mark) / gap);
    ++pairs_;
  }
  probe_answered_.reset();
}

void FramePacer::GaveUp(std::uint64_t mark) {
  while (!questions_.empty() && questions_.front().mark <= mark) questions_.pop_front();
  proved_ = std::max(proved_, mark);
  if (probe_answered_ && frame_after_probe_ <= mark) probe_answered_.reset();
}

void FramePacer::Forget() {
  questions_.clear();
  probe_answered_.reset();
}

void FramePacer::RoundTripSeen(Clock::duration round_trip) {
  round_trips_.Add(Seconds(round_trip));
}

std::optional<FramePacer::Clock::duration> FramePacer::RoundTrip() const {
  const std::size_t held = round_trips_.Held();
  if (held == 0) return std::nullopt;
  const double least = *std::min_element(round_trips_.values.begin(),
                                         round_trips_.values.begin() + static_cast<long>(held));
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(least));
}

std::optional<double> FramePacer::BytesPerSecond() const {
  const std::size_t held = rates_.Held();
  if (held == 0) return std::nullopt;
  return *std::max_element(rates_.values.begin(), rates_.values.begin() + static_cast<long>(held));
}

std::uint64_t FramePacer::Window() const {
  auto round_trip = RoundTrip();
  auto rate = BytesPerSecond();
  if (!round_trip || !rate) return 0;
  const double bytes = (queueing_ ? 1.0 : kGain) * *rate * Seconds(*round_trip);
  if (bytes >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint64_t>(bytes);
}

}  // namespace vorn
