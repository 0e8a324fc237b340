/*
 * Begin settles which questions the frame carries and keeps that in proof_ and probe_ for the
 * Write that follows; Write registers them before output, then passes to the pacer or withdraws
 * each by how many bytes went out.
 */
#include "console/tty/frame_writer.h"

namespace vorn {

using Purpose = TerminalQuestions::Purpose;

std::size_t FrameWriter::Begin(std::string& frame, std::optional<AnswerKind> proof) {
  proof_ = proof;
  // Without a proof kind the pacer is not called, so its idle-frame count stays put.
  probe_ = proof && pacer_.ProbeThisFrame(output_.Written());
  if (probe_) frame += answer_kinds::Question(*proof);
  return frame.size();
}

void FrameWriter::Write(std::string& frame, std::size_t render_start, Clock::duration patience,
                        std::optional<Clock::duration> ending) {
  const std::size_t proof_at = frame.size();
  const auto now = Clock::now();
  // Where the frame's bytes fall in all that was written.
  const std::uint64_t start = output_.NextByte();
  std::uint64_t probe_id = 0, proof_id = 0;
  if (proof_) {
    if (probe_)
      probe_id = questions_.Asked(Purpose::kProbe, *proof_, now, patience, start + render_start);
    frame += answer_kinds::Question(*proof_);
    proof_id = questions_.Asked(Purpose::kShown, *proof_, now, patience, start + frame.size());
  }
  const std::size_t sent = output_.WriteFrame(frame, render_start, ending);
  if (!proof_) return;
  if (probe_) {
    if (sent >= render_start) {
      pacer_.Asked(start + render_start, now, /*probe=*/true);
    } else {
      questions_.Withdraw(probe_id);
    }
  }
  if (sent > proof_at) {
    // The size leaves out the probe but includes the proof: render_start 4 and a final size of 508
    // give 504.
    pacer_.Asked(start + frame.size(), now, /*probe=*/false, frame.size() - render_start);
  } else {
    questions_.Withdraw(proof_id);
  }
}

}  // namespace vorn
