#include "console/tty/hand_back.h"

#include <algorithm>
#include <string>

#include "console/tty/signal_end.h"
#include "console/tty/terminal_modes.h"
#include "runtime/patience.h"

namespace vorn {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

bool HandBack::HungUp() {
  if (!HandingBack() && phase_ != Phase::kGone) return false;
  phase_ = Phase::kGone;
  return true;
}

void HandBack::ForStop(std::optional<AnswerKind> proof) {
  // The terminal answers only once it has shown all that came before: the
  // answer to a question written after the leave sequence says it is on its
  // screen, where a key the kernel treats as a signal (the suspend key
  // again, or Ctrl-C at the shell) can no longer flush it away; and every
  // answer owed before it has come too.
  terminal_modes::QuietSignalKeys();
  if (phase_ != Phase::kGone) phase_ = Phase::kForStop;
  std::string bytes(renderer_.LeaveSequence());
  if (proof) {
    bytes += answer_kinds::Question(*proof);
    // Owed from before its write.
    questions_.Asked(TerminalQuestions::Purpose::kShown, *proof, Clock::now(), patience::kStop,
                     output_.NextByte() + bytes.size());
  }
  // A terminal that is behind gets as long as it keeps taking some of it.
  const auto give_up = Clock::now() + patience::kStop;
  auto taken = output_.Written();
  output_.Write(bytes, Clock::now() + patience::kStall, /*stoppable=*/false,
                TerminalOutput::Rest::kOwed);
  while (output_.Owes() && output_.Written() != taken && Clock::now() < give_up) {
    taken = output_.Written();
    output_.Write({}, std::min(Clock::now() + patience::kStall, give_up), /*stoppable=*/false,
                  TerminalOutput::Rest::kOwed);
  }
  if (output_.Owes()) {
    // A terminal that reads nothing: no waiting for it. What it holds is
    // dropped, so that the leave sequence at least is what it reads next;
    // the questions among it may be gone too.
    output_.Discard();
    questions_.GiveUpAll();
    output_.Write(renderer_.LeaveSequence(), Clock::now() + patience::kLeaveAgain,
                  /*stoppable=*/false, TerminalOutput::Rest::kDropped);
  } else if (!Gone()) {
    // What was asked before is answered before it: all of it gets as long.
    questions_.WaitAtLeastUntil(Clock::now() + patience::kStop);
    waits_.AwaitEveryAnswer();
  }
  if (phase_ == Phase::kForStop) phase_ = Phase::kNone;
  renderer_.ScreenPutBack();
  output_.PublishLeft();
}

void HandBack::PutScreenBack(bool ending) {
  // From here on no key is a signal for the kernel, which would flush what
  // the terminal has not shown yet.
  terminal_modes::QuietSignalKeys();
  const std::string_view leave = renderer_.LeaveSequence();
  std::size_t sent = output_.Write(
      leave,
      ending ? std::optional<Clock::time_point>(Clock::now() + patience::kEnding) : std::nullopt,
      /*stoppable=*/false, TerminalOutput::Rest::kDropped);
  if (sent < leave.size() || output_.Owes()) {
    // A terminal that reads nothing: what it holds is dropped, so that the
    // leave sequence, and the report after it, are what it reads next.
    output_.Discard();
    sent = output_.Write(leave, Clock::now() + patience::kLeaveAgain, /*stoppable=*/false,
                         TerminalOutput::Rest::kDropped);
  }
  // Not all of it out even then: the last hand-back writes it again.
  if (sent == leave.size() && !output_.Owes()) {
    renderer_.ScreenPutBack();
    output_.PublishNothingLeft();
  }
}

void HandBack::LetGo(bool holding_in_foreground) {
  // What the terminal still owes is taken in before the shell reads it.
  if (questions_.AnyOutstanding() && !Gone() && holding_in_foreground) {
    terminal_modes::QuietSignalKeys();
    phase_ = Phase::kAtEnd;
    waits_.AwaitEveryAnswer();
    if (phase_ == Phase::kAtEnd) phase_ = Phase::kNone;
  }
  signal_end::LetGoAtOnce();
}

}  // namespace vorn
