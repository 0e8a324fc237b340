#include "console/tty/tty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <span>

#include "console/tty/charset_choice.h"
#include "console/tty/patience.h"
#include "console/tty/terminal_modes.h"
#include "runtime/run_end.h"

namespace vorn {
namespace {

using Clock = std::chrono::steady_clock;

std::optional<Clock::time_point> Earlier(std::optional<Clock::time_point> a,
                                         std::optional<Clock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

std::unique_ptr<TtyTerminal> TtyTerminal::Open(std::string& reason) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    reason = std::string("cannot open /dev/tty: ") + std::strerror(errno);
    return nullptr;
  }
  if (!terminal_modes::Enter(fd)) {
    reason = std::string("cannot set up the terminal: ") + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<TtyTerminal> terminal(new TtyTerminal(fd));
  switch (charset_choice::OfEnvironment()) {
    case charset_choice::Locale::kUtf8:
      terminal->Ask(TerminalQuestions::kWhereIsTheCursor,
                    {{Purpose::kStart, AnswerKind::kPosition}});
      break;
    case charset_choice::Locale::kOther:
      terminal->renderer_.SetAscii(true);
      terminal->Ask(TerminalQuestions::kWhereIsTheCursor,
                    {{Purpose::kStart, AnswerKind::kPosition}});
      break;
    case charset_choice::Locale::kSilent:
      terminal->charset_known_ = false;
      terminal->Ask(charset_choice::kQuestion, {{Purpose::kStart, AnswerKind::kPosition},
                                                {Purpose::kBeforeTest, AnswerKind::kPosition},
                                                {Purpose::kAfterTest, AnswerKind::kPosition}});
      break;
  }
  return terminal;
}

TtyTerminal::TtyTerminal(int fd)
    : fd_(fd),
      output_(fd, renderer_, *this),
      system_(Foreground::TerminalSystem()),
      foreground_(*system_, *this),
      suspend_key_(terminal_modes::SuspendKey()) {
  ReadSize();
  terminal_modes::TakeResize();
  frame_.reserve(std::size_t{16} * 1024);
}

// ---------------------------------------------------------------------------
// Questions and answers.

void TtyTerminal::Ask(std::string_view bytes,
                      std::initializer_list<std::pair<Purpose, AnswerKind>> questions) {
  OweAnswersAhead(static_cast<int>(questions.size()));
  // Whatever of it the terminal cannot take now goes before anything else.
  output_.Write(bytes, std::nullopt, /*stoppable=*/true, TerminalOutput::Rest::kOwed);
  const auto now = Clock::now();
  for (const auto& [purpose, kind] : questions) {
    questions_.Asked(purpose, kind, now, AnswerPatience());
  }
  TellDecoderWhatIsAwaited();
}

void TtyTerminal::TellDecoderWhatIsAwaited() {
  const int positions = questions_.Awaiting(AnswerKind::kPosition);
  const int attributes = questions_.Awaiting(AnswerKind::kAttributes);
  decoder_.AwaitAnswers(positions, attributes > 0);
  OweAnswersAhead(0);
}

void TtyTerminal::OweAnswersAhead(int more) {
  terminal_modes::SetAnswersOwed(questions_.Awaiting(AnswerKind::kPosition) +
                                     questions_.Awaiting(AnswerKind::kAttributes) + more,
                                 AnswerPatience());
}

std::chrono::milliseconds TtyTerminal::AnswerPatience() const {
  return std::chrono::ceil<std::chrono::milliseconds>(
      questions_.Patience(patience::kAnswer, patience::kStop));
}

void TtyTerminal::Apply(const TerminalQuestions::Answer& answer) {
  switch (answer.purpose) {
    case Purpose::kStart:
      start_ = answer.position;
      // Inline output goes on from there.
      renderer_.CursorAt(answer.position.column, answer.position.row);
      break;
    case Purpose::kBeforeTest:
      before_test_ = answer.position;
      break;
    case Purpose::kAfterTest:
      after_test_ = answer.position;
      break;
    case Purpose::kPlace:
      renderer_.CursorAt(answer.position.column, answer.position.row);
      break;
    case Purpose::kShown:
      // The terminal has shown everything written before the question.
      confirmed_ = std::max(confirmed_, answer.mark);
      break;
  }
}

void TtyTerminal::WaitForAnswer(Purpose purpose, Clock::time_point deadline) {
  // Keys typed meanwhile are kept, in order.
  while (questions_.Outstanding(purpose) && !gone_ && Clock::now() < deadline &&
         foreground_.Holding()) {
    Turn(/*room=*/false, /*other=*/-1, deadline);
  }
}

void TtyTerminal::SettleAnswers() {
  if (!questions_.AnyOutstanding() || gone_ || !foreground_.Holding() ||
      !terminal_modes::InForeground()) {
    return;
  }
  terminal_modes::QuietSignalKeys();
  settling_ = true;
  AwaitEveryAnswer();
  settling_ = false;
}

void TtyTerminal::AwaitEveryAnswer() {
  while (questions_.AnyOutstanding() && !gone_) {
    Turn(/*room=*/false, /*other=*/-1, questions_.SettleDeadline());
  }
}

void TtyTerminal::DecideCharset() {
  if (charset_known_) return;
  charset_known_ = true;
  WaitForAnswer(Purpose::kAfterTest, Clock::now() + patience::kColumn);
  questions_.Forget(Purpose::kBeforeTest);
  questions_.Forget(Purpose::kAfterTest);
  // No answer: UTF-8, as most terminals are today.
  if (!before_test_ || !after_test_) return;
  renderer_.SetAscii(
      charset_choice::AnswerSaysAscii(*before_test_, *after_test_, renderer_.Columns()));
  // A terminal that homes the cursor on its alternate screen may have put
  // it back there: back where it was.
  if (start_ && *before_test_ != *start_) {
    std::string move =
        "\x1b[" + std::to_string(start_->row) + ";" + std::to_string(start_->column) + "H";
    output_.Write(move, std::nullopt, /*stoppable=*/true, TerminalOutput::Rest::kOwed);
  }
}

int TtyTerminal::StartColumn() {
  if (!start_ && questions_.Outstanding(Purpose::kStart)) {
    WaitForAnswer(Purpose::kStart, Clock::now() + patience::kColumn);
    // Gone on without it: when it comes, it is taken in and dropped.
    if (!start_) questions_.Forget(Purpose::kStart);
  }
  return start_ ? start_->column : 1;
}

// ---------------------------------------------------------------------------
// The one wait, and the input.

terminal_wait::Ready TtyTerminal::Turn(bool room, int other,
                                       std::optional<Clock::time_point> deadline) {
  const bool holding = foreground_.Holding();
  auto until = Earlier(deadline, questions_.NextDeadline());
  // Not holding the terminal, the program does not read it (what is typed
  // is the shell's), and looks now and then whether it is back.
  if (!holding) until = Earlier(until, Clock::now() + patience::kForegroundCheck);
  terminal_wait::Ready ready = terminal_wait::Wait(
      {.fd = fd_, .input = holding, .room = room && holding, .other = other, .deadline = until});
  if (ready.hung_up && !holding) {
    // The terminal hung up while it was the shell's.
    if (settling_) {
      gone_ = true;
    } else {
      EndRun(kBreakStatus);
    }
  }
  if (ready.input && holding) ReadInput();
  questions_.GiveUpExpired(Clock::now());
  TellDecoderWhatIsAwaited();
  return ready;
}

bool TtyTerminal::InputWaiting() {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void TtyTerminal::ReadInput() {
  std::uint8_t bytes[256];
  ssize_t n = ::read(fd_, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    // End of input on a terminal means it has hung up, and so does EIO once
    // it has: the run ends as a hang-up ends. While the terminal is being let
    // go, there is nothing more to take in.
    const int error = n == 0 ? EIO : errno;
    if (settling_) {
      gone_ = true;
      return;
    }
    if (n == 0 || terminal_wait::HungUp(fd_)) EndRun(kBreakStatus);
    FatalError(error, site::kConsoleRead);
  }
  std::span<const std::uint8_t> input(bytes, static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < input.size(); ++i) {
    const int byte = input[i];
    const bool breaks = byte == 3 && (settling_ || (break_check_ && terminal_modes::BreakByByte()));
    if (byte != suspend_key_ && !breaks) continue;
    FeedKeys(input.first(i));
    if (settling_) {
      // Read and dropped: typed for the shell, after the program let go.
    } else if (breaks) {
      // As the kernel's interrupt key would: the keys typed after it go too.
      pending_break_ = true;
      return;
    } else {
      if (!suspend_seen_) keys_before_suspend_ = decoder_.KeyCount();
      suspend_seen_ = true;
      foreground_.SuspendTyped();
    }
    // What follows is read for the answers among it; its keys are dropped
    // when the program stops.
    input = input.subspan(i + 1);
    i = static_cast<std::size_t>(-1);
  }
  FeedKeys(input);
}

void TtyTerminal::FeedKeys(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  TellDecoderWhatIsAwaited();
  decoder_.Feed(bytes);
  while (auto answer = decoder_.NextAnswer()) questions_.Receive(*answer, Clock::now());
  TellDecoderWhatIsAwaited();
  while (auto answer = questions_.NextAnswer()) Apply(*answer);
}

bool TtyTerminal::ActOnEvents() {
  bool repaint = foreground_.Act();
  if (terminal_modes::TakeResize()) {
    ReadSize();
    repaint = true;
  }
  return repaint;
}

void TtyTerminal::ReadSize() {
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0) renderer_.Resize(size.ws_col, size.ws_row);
}

// ---------------------------------------------------------------------------
// The terminal's changes of hands.

TerminalOutput::RoomWait::Outcome TtyTerminal::WaitForRoom(
    std::optional<Clock::time_point> deadline, bool stoppable) {
  for (;;) {
    if (stoppable && foreground_.StopAsked()) return Outcome::kStop;
    if (deadline && Clock::now() >= *deadline) return Outcome::kTimedOut;
    // While the terminal takes nothing, the suspend key still acts.
    terminal_wait::Ready ready = Turn(/*room=*/true, /*other=*/-1, deadline);
    if (ready.room) return Outcome::kRoom;
    if (gone_) return Outcome::kTimedOut;
  }
}

void TtyTerminal::PutScreenBackForStop(bool suspend_key) {
  // The terminal answers only once it has shown all that came before: the
  // answer to a question written after the leave sequence says it is on its
  // screen, where a key the kernel treats as a signal (the suspend key
  // again, or Ctrl-C at the shell) can no longer flush it away; and every
  // answer owed before it has come too.
  terminal_modes::QuietSignalKeys();
  settling_ = true;
  std::string bytes(renderer_.LeaveSequence());
  const std::optional<AnswerKind> proof = questions_.ProofKind();
  if (proof) {
    bytes += TerminalQuestions::Bytes(*proof);
    OweAnswersAhead(1);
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
    TellDecoderWhatIsAwaited();
    output_.Write(renderer_.LeaveSequence(), Clock::now() + patience::kLeaveAgain,
                  /*stoppable=*/false, TerminalOutput::Rest::kDropped);
  } else {
    if (proof) {
      questions_.Asked(Purpose::kShown, *proof, Clock::now(), patience::kStop, output_.Written());
    }
    TellDecoderWhatIsAwaited();
    // What was asked before is answered before it: all of it gets as long.
    questions_.WaitAtLeastUntil(Clock::now() + patience::kStop);
    AwaitEveryAnswer();
  }
  settling_ = false;
  renderer_.ScreenPutBack();
  output_.PublishLeft();
  // Keys typed after the suspend key were the shell's, not the program's.
  if (suspend_key) decoder_.KeepKeys(keys_before_suspend_);
  suspend_seen_ = false;
}

void TtyTerminal::Reclaimed() {
  ReadSize();
  renderer_.Invalidate();
  renderer_.LineLost();
  if (written_inline_ && questions_.HasAnswered() && !questions_.Silent()) {
    // The line being typed is written again on a line of its own: where
    // does the shell leave the cursor?
    Ask(TerminalQuestions::kWhereIsTheCursor, {{Purpose::kPlace, AnswerKind::kPosition}});
    WaitForAnswer(Purpose::kPlace, Clock::now() + patience::kColumn);
    questions_.Forget(Purpose::kPlace);
  }
}

// ---------------------------------------------------------------------------
// The console's side.

bool TtyTerminal::Behind() const {
  // Frames go out paced by the terminal itself: a new one starts only once
  // the terminal has shown the last (no frame goes out with any of the
  // output before it unproved). Held down, a key's states meanwhile are
  // merged into the next frame, which is always the current one: a page's
  // frame is some 2 KB, a line's some 100 bytes, so on a link of 2,400
  // bytes a second the terminal is never a frame behind for long. Proofs
  // are answered in order: with none outstanding, everything written is
  // shown, or no longer waited for. A terminal that has never answered is
  // not paced.
  return questions_.Outstanding(Purpose::kShown) && output_.Written() > confirmed_;
}

void TtyTerminal::Update(const ScreenState& screen, const ScreenEvents& events) {
  ActOnEvents();
  if (!foreground_.Holding()) {
    renderer_.Invalidate();
    return;
  }
  DecideCharset();
  const bool whole_screen =
      screen.whole_screen && events.inline_steps.empty() && !events.return_to_normal && !ending_;
  if (whole_screen && Behind()) {
    // The terminal is behind: this state is merged into the next frame,
    // drawn once the terminal has shown enough of what it was sent.
    deferred_bells_ += events.bells;
    deferred_ = true;
    return;
  }
  ScreenEvents with_bells;
  if (deferred_bells_ > 0) {
    with_bells = events;
    with_bells.bells += deferred_bells_;
  }
  deferred_ = false;
  deferred_bells_ = 0;
  frame_.clear();
  renderer_.Render(screen, with_bells.bells > 0 ? with_bells : events, frame_);
  written_inline_ = !screen.whole_screen;
  if (!screen.whole_screen && !events.inline_steps.empty()) {
    // Inline output that began without the start column: the answer, when
    // it comes, no longer says where the cursor is.
    questions_.Forget(Purpose::kStart);
  }
  if (frame_.empty()) {
    renderer_.Sent(0);
    return;
  }
  // A frame of the whole screen ends with a question whose answer proves
  // the terminal has shown it, once the terminal is known to answer.
  std::size_t proof_at = frame_.size();
  std::optional<AnswerKind> proof;
  if (whole_screen && questions_.HasAnswered()) proof = questions_.ProofKind();
  if (proof) {
    frame_ += TerminalQuestions::Bytes(*proof);
    OweAnswersAhead(1);
  }
  const std::size_t sent = output_.WriteFrame(
      frame_, ending_ ? std::optional<Clock::duration>(patience::kEnding) : std::nullopt);
  if (proof) {
    if (sent > proof_at) {
      questions_.Asked(Purpose::kShown, *proof, Clock::now(), AnswerPatience(), output_.Written());
    }
    TellDecoderWhatIsAwaited();
  }
}

bool TtyTerminal::KeyWaiting() {
  while (foreground_.Holding() && !decoder_.HasKey() && !foreground_.StopAsked() &&
         InputWaiting()) {
    ReadInput();
  }
  return decoder_.HasKey();
}

KeyEvent TtyTerminal::ReadKey(const ScreenState& screen) {
  for (;;) {
    TakeRaisedBreak();
    if (pending_break_) return KeyEvent{true, {}};  // the console's check drops the keys
    if (auto key = decoder_.Next()) return KeyEvent{false, *key};
    // Stopped and continued, resized, or given the terminal back while
    // waiting: the whole screen again. A wait inside may have taken the wake
    // of a signal that came meanwhile: everything is looked at again before
    // the wait below, which sleeps only with nothing left to act on.
    if (ActOnEvents() || (deferred_ && !Behind())) {
      Update(screen, ScreenEvents{});
      continue;
    }

    // The bytes of a key begun wait for its rest: a moment, or, where they
    // could begin an answer that is awaited, as long as the answer.
    std::optional<Clock::time_point> rest;
    const auto now = Clock::now();
    if (auto budget = decoder_.WaitBudget()) {
      if (decoder_.PendingBytes() != pending_bytes_ || pending_since_ == Clock::time_point{}) {
        pending_bytes_ = decoder_.PendingBytes();
        pending_since_ = now;
        pending_as_answer_ = false;
      }
      if (decoder_.HoldsAnswerStart() && questions_.AnyOutstanding()) {
        pending_as_answer_ = true;
        rest = questions_.NextDeadline();
      } else {
        rest = pending_since_ + std::chrono::milliseconds(*budget);
      }
      if (now >= *rest) {
        pending_since_ = Clock::time_point{};
        pending_bytes_ = 0;
        if (auto key = decoder_.Expire(pending_as_answer_)) return KeyEvent{false, *key};
        continue;
      }
    } else {
      pending_since_ = Clock::time_point{};
      pending_bytes_ = 0;
    }
    Turn(/*room=*/false, /*other=*/-1, rest);
  }
}

void TtyTerminal::BetweenReads() {
  ActOnEvents();
  // A hang-up is looked for a few times a second: a load that ends soon
  // costs no system calls for it.
  auto now = Clock::now();
  if (now - last_hang_up_check_ < patience::kHangUpCheck) return;
  last_hang_up_check_ = now;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return;
  // The terminal is gone, and with it whoever could press Ctrl-C: end as a
  // hang-up ends.
  if ((p.revents & POLLHUP) != 0) EndRun(kBreakStatus);
  // Keys typed meanwhile are kept; the suspend key acts at once.
  if (foreground_.Holding()) ReadInput();
  ActOnEvents();
}

void TtyTerminal::WaitForInput(int fd) {
  // Something acted on here, or a break to act on: back to the caller, which
  // looks at the file and the break before it waits again.
  if (ActOnEvents() || pending_break_ || terminal_modes::BreakPending()) return;
  terminal_wait::Ready ready = Turn(/*room=*/false, fd, std::nullopt);
  if (ready.hung_up) EndRun(kBreakStatus);
}

void TtyTerminal::DropWaitingKeys() {
  ::tcflush(fd_, TCIFLUSH);
  decoder_.Clear();
}

void TtyTerminal::TakeRaisedBreak() {
  if (!terminal_modes::TakeBreak()) return;
  if (break_check_) {
    pending_break_ = true;
    return;
  }
  // The check is off (the viewer): the break is only the key Ctrl-C. The
  // kernel raises it only where the terminal had the user's modes, as the
  // program came back to the foreground.
  const std::uint8_t ctrl_c = 3;
  FeedKeys(std::span<const std::uint8_t>(&ctrl_c, 1));
}

bool TtyTerminal::TakeBreak() {
  TakeRaisedBreak();
  bool taken = pending_break_;
  pending_break_ = false;
  return taken;
}

void TtyTerminal::SetBreakCheck(bool on) {
  terminal_modes::SetBreakKey(on, foreground_.Holding());
  // A break raised while the check was on stays a break once it is off.
  TakeRaisedBreak();
  break_check_ = on;
}

// ---------------------------------------------------------------------------
// The end.

void TtyTerminal::PutScreenBack() {
  if (!foreground_.Holding() || !terminal_modes::InForeground()) return;
  // From here on no key is a signal for the kernel, which would flush what
  // the terminal has not shown yet.
  terminal_modes::QuietSignalKeys();
  const std::string_view leave = renderer_.LeaveSequence();
  std::size_t sent = output_.Write(
      leave,
      ending_ ? std::optional<Clock::time_point>(Clock::now() + patience::kEnding) : std::nullopt,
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
    terminal_modes::SetNothingLeft();
  }
}

void TtyTerminal::LetGo() {
  // What the terminal still owes is taken in before the shell reads it.
  SettleAnswers();
  terminal_modes::LetGoAtOnce();
}

void TtyTerminal::PutScreenBackAtTheEnd(TtyTerminal* terminal) {
  if (terminal != nullptr) terminal->PutScreenBack();
}

void TtyTerminal::LetGoAtTheEnd(TtyTerminal* terminal) {
  if (terminal != nullptr) terminal->LetGo();
  terminal_modes::LetGoAtOnce();
}

}  // namespace vorn
