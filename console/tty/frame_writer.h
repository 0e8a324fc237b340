// Writes one frame of the viewer with the questions that time and prove it:
// a probe before it (when the pacer wants the link measured) and a proof
// after it. Each question is owed from before the write, so that a signal
// that ends the run at once still finds it owed; one the write was cut off
// before did not go out, and is owed no more; one that went out is the
// pacer's to wait for.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "console/tty/answer_kinds.h"
#include "console/tty/frame_pacer.h"
#include "console/tty/terminal_output.h"
#include "console/tty/terminal_questions.h"

namespace vorn {

class FrameWriter {
 public:
  using Clock = std::chrono::steady_clock;

  FrameWriter(TerminalOutput& output, TerminalQuestions& questions, FramePacer& pacer)
      : output_(output), questions_(questions), pacer_(pacer) {}

  // Where the render's output goes in `frame`: call before rendering into
  // it. With a proof kind, the probe comes first where the pacer wants one.
  std::size_t Begin(std::string& frame, std::optional<AnswerKind> proof);
  // Writes `frame` (the render's output from `render_start` on), the proof
  // appended, its answers waited for `patience` each; `ending` bounds the
  // write (see TerminalOutput::WriteFrame).
  void Write(std::string& frame, std::size_t render_start, Clock::duration patience,
             std::optional<Clock::duration> ending);

 private:
  TerminalOutput& output_;
  TerminalQuestions& questions_;
  FramePacer& pacer_;
  std::optional<AnswerKind> proof_;
  bool probe_ = false;
};

}  // namespace vorn
