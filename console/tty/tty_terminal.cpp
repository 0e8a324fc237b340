#include "console/tty/tty_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console/scan_codes.h"
#include "console/tty/charset_choice.h"
#include "console/tty/input_scan.h"
#include "console/tty/signal_flags.h"
#include "console/tty/terminal_modes.h"
#include "console/tty/trace.h"
#include "runtime/patience.h"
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

// What the start asks first: the device attributes, before the cursor's
// place, so that a terminal that answers only the second shows at once that
// it passes the first over (terminals answer in order).
std::string StartQuestions(std::string_view then) {
  return std::string(answer_kinds::Question(AnswerKind::kAttributes)) + std::string(then);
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
  // The handlers wake the program's waits through it.
  terminal_wait::Open();
  signal_flags::Install();
  std::unique_ptr<TtyTerminal> terminal(new TtyTerminal(fd));
  switch (charset_choice::OfEnvironment()) {
    case charset_choice::Locale::kOther:
      terminal->renderer_.SetAscii(true);
      [[fallthrough]];
    case charset_choice::Locale::kUtf8:
      terminal->Ask(
          StartQuestions(answer_kinds::Question(AnswerKind::kPosition)),
          {{Purpose::kLearn, AnswerKind::kAttributes}, {Purpose::kStart, AnswerKind::kPosition}});
      break;
    case charset_choice::Locale::kSilent:
      terminal->charset_known_ = false;
      terminal->Ask(StartQuestions(charset_choice::kQuestion),
                    {{Purpose::kLearn, AnswerKind::kAttributes},
                     {Purpose::kStart, AnswerKind::kPosition},
                     {Purpose::kBeforeTest, AnswerKind::kPosition},
                     {Purpose::kAfterTest, AnswerKind::kPosition}});
      break;
  }
  return terminal;
}

TtyTerminal::TtyTerminal(int fd)
    : fd_(fd),
      suspend_key_(terminal_modes::SuspendKey()),
      questions_(this),
      output_(fd, renderer_, *this, record_),
      frame_writer_(output_, questions_, pacer_),
      break_key_(BreakKey::Handlers()),
      system_(Foreground::TerminalSystem(break_key_)),
      foreground_(*system_, *this),
      hand_back_(renderer_, output_, questions_, *this) {
  ReadSize();
  signal_flags::TakeResize();
  frame_.reserve(std::size_t{16} * 1024);
}

// ---------------------------------------------------------------------------
// Questions and answers.

void TtyTerminal::Ask(std::string_view bytes,
                      std::initializer_list<std::pair<Purpose, AnswerKind>> questions) {
  const auto now = Clock::now();
  const std::uint64_t mark = output_.NextByte() + bytes.size();
  for (const auto& [purpose, kind] : questions) {
    questions_.Asked(purpose, kind, now, AnswerPatience(), mark);
  }
  // Whatever of it the terminal cannot take now goes before anything else.
  output_.Write(bytes, std::nullopt, /*stoppable=*/true, TerminalOutput::Rest::kOwed);
}

std::chrono::milliseconds TtyTerminal::AnswerPatience() const {
  return std::chrono::ceil<std::chrono::milliseconds>(
      questions_.Patience(patience::kAnswer, patience::kStop));
}

void TtyTerminal::Owed(const AnswerCounts& owed) {
  decoder_.AwaitAnswers(owed);
  record_.SetAnswersOwed(owed, AnswerPatience());
}

void TtyTerminal::Apply(const TerminalQuestions::Answer& answer, Clock::time_point now) {
  if (answer.given_up) {
    if (answer.purpose == Purpose::kShown || answer.purpose == Purpose::kProbe) {
      pacer_.GaveUp(answer.mark);
    }
    trace::Log("no answer to the %s question (given up or passed over)",
               TerminalQuestions::Name(answer.purpose));
    return;
  }
  switch (answer.purpose) {
    case Purpose::kLearn:
    case Purpose::kStart:
      // Asked while nothing else was on its way: a round trip of the link.
      pacer_.RoundTripSeen(now - answer.asked);
      if (answer.purpose == Purpose::kStart && answer.wanted) {
        start_ = answer.position;
        // Inline output goes on from there.
        renderer_.CursorAt(answer.position.column, answer.position.row);
      }
      break;
    case Purpose::kBeforeTest:
      if (answer.wanted) before_test_ = answer.position;
      break;
    case Purpose::kAfterTest:
      if (answer.wanted) after_test_ = answer.position;
      break;
    case Purpose::kPlace:
      if (answer.wanted) renderer_.CursorAt(answer.position.column, answer.position.row);
      break;
    case Purpose::kProbe:
    case Purpose::kShown:
      // The terminal has shown everything written before the question.
      pacer_.Proved(answer.mark, now);
      break;
  }
}

void TtyTerminal::TakeAnswers(Clock::time_point now) {
  while (auto answer = questions_.NextAnswer()) Apply(*answer, now);
  FollowPaceKind();
}

void TtyTerminal::FollowPaceKind() {
  const std::optional<AnswerKind> kind = questions_.PaceKind();
  if (kind == pace_kind_) return;
  // Proofs of a kind no longer relied on are not waited for.
  pacer_.Forget();
  pace_kind_ = kind;
  trace::Log("frames are proved by %s", kind ? answer_kinds::Of(*kind).name.data() : "nothing");
}

void TtyTerminal::WaitForAnswer(Purpose purpose, Clock::time_point deadline) {
  // Keys typed meanwhile are kept, in order.
  while (questions_.Outstanding(purpose) && !hand_back_.Gone() && Clock::now() < deadline &&
         foreground_.Holding()) {
    Turn(/*room=*/false, /*other=*/-1, deadline);
  }
}

void TtyTerminal::AwaitEveryAnswer() {
  while (questions_.AnyOutstanding() && !hand_back_.Gone()) {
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
  if (ready.error != 0) {
    Lost(ready.error);
    return ready;
  }
  // The terminal hung up while it was the shell's.
  if (ready.hung_up && !holding && !hand_back_.HungUp()) EndRun(kBreakStatus);
  if (ready.input && holding) ReadInput();
  questions_.GiveUpExpired(Clock::now());
  TakeAnswers(Clock::now());
  return ready;
}

void TtyTerminal::Lost(int error) {
  // While the terminal is let go, there is nothing more to take in.
  if (hand_back_.HungUp()) return;
  // A failure once the terminal has hung up (EIO) ends the run as the
  // hang-up does.
  if (terminal_wait::HungUp(fd_)) EndRun(kBreakStatus);
  FatalError(error, site::kConsoleRead);
}

void TtyTerminal::ReadInput() {
  std::uint8_t bytes[256];
  ssize_t n = ::read(fd_, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n == 0) {
    if (hand_back_.HungUp()) return;
    EndRun(kBreakStatus);
  }
  if (n < 0) return Lost(errno);
  const auto now = Clock::now();
  const input_scan::Rules rules{
      .suspend_key = suspend_key_,
      .break_byte = break_key_.CheckOn() && terminal_modes::BreakByByte(),
      .handing_back = hand_back_.HandingBack(),
  };
  input_scan::Split(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(n)), rules,
                    [&](std::span<const std::uint8_t> keys, input_scan::Act act) {
                      FeedKeys(keys, now);
                      if (act == input_scan::Act::kSuspend) {
                        // What follows is read for the answers among it; its
                        // keys are dropped when the program stops.
                        foreground_.SuspendTyped(decoder_.KeyCount());
                      } else if (act == input_scan::Act::kBreak) {
                        break_key_.Read();
                      }
                    });
}

void TtyTerminal::FeedKeys(std::span<const std::uint8_t> bytes, Clock::time_point now) {
  if (bytes.empty()) return;
  decoder_.Feed(bytes, now);
  while (auto answer = decoder_.NextAnswer()) questions_.Receive(*answer, now);
  TakeAnswers(now);
}

bool TtyTerminal::ActOnEvents() {
  bool repaint = foreground_.Act();
  if (signal_flags::TakeResize()) {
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
    if (hand_back_.Gone()) return Outcome::kTimedOut;
  }
}

void TtyTerminal::PutScreenBackForStop(std::optional<std::size_t> keep_keys) {
  trace::Log("stop: the screen is put back");
  hand_back_.ForStop(questions_.StopProofKind());
  // Keys typed after the suspend key were the shell's, not the program's.
  if (keep_keys) decoder_.KeepKeys(*keep_keys);
  trace::Log("stop: handed back");
}

void TtyTerminal::Reclaimed() {
  ReadSize();
  renderer_.Invalidate();
  renderer_.LineLost();
  if (written_inline_ && questions_.HasAnswered(AnswerKind::kPosition) && !questions_.Silent()) {
    // The line being typed is written again on a line of its own: where
    // does the shell leave the cursor?
    Ask(answer_kinds::Question(AnswerKind::kPosition), {{Purpose::kPlace, AnswerKind::kPosition}});
    WaitForAnswer(Purpose::kPlace, Clock::now() + patience::kColumn);
    questions_.Forget(Purpose::kPlace);
  }
}

// ---------------------------------------------------------------------------
// The console's side.

void TtyTerminal::Update(const ScreenState& screen, const ScreenEvents& events) {
  ActOnEvents();
  if (!foreground_.Holding()) {
    renderer_.Invalidate();
    return;
  }
  DecideCharset();
  const bool whole_screen =
      screen.whole_screen && events.inline_steps.empty() && !events.return_to_normal && !ending_;
  // A frame of the whole screen is proved shown by the terminal's answer to
  // a question at its end, once the terminal is known to answer one.
  const bool proof = whole_screen && pace_kind_.has_value();
  const AnswerKind kind = pace_kind_.value_or(AnswerKind::kAttributes);
  if (proof && !pacer_.MayGo(output_.Written())) {
    // The terminal is behind: this state is merged into the next frame,
    // drawn once the terminal has shown enough of what it was sent.
    pacer_.HoldBack(events.bells);
    trace::Log("frame held back: %llu bytes written, window %llu",
               static_cast<unsigned long long>(output_.Written()),
               static_cast<unsigned long long>(pacer_.Window()));
    return;
  }
  ScreenEvents with_held_back;
  const ScreenEvents* shown = &events;
  if (const int bells = pacer_.TakeHeldBack(); bells > 0) {
    with_held_back = events;
    with_held_back.bells += bells;
    shown = &with_held_back;
  }
  frame_.clear();
  const std::size_t render_start =
      frame_writer_.Begin(frame_, proof ? std::optional<AnswerKind>(kind) : std::nullopt);
  renderer_.Render(screen, *shown, frame_);
  written_inline_ = !screen.whole_screen;
  if (!screen.whole_screen && !events.inline_steps.empty()) {
    // Inline output that began without the start column: the answer, when
    // it comes, no longer says where the cursor is.
    questions_.Forget(Purpose::kStart);
  }
  if (frame_.size() == render_start) {
    renderer_.Sent(0);
    return;
  }
  frame_writer_.Write(frame_, render_start, AnswerPatience(),
                      ending_ ? std::optional<Clock::duration>(patience::kEnding) : std::nullopt);
}

bool TtyTerminal::KeyWaiting() {
  while (foreground_.Holding() && !decoder_.HasKey() && !foreground_.StopAsked() &&
         terminal_wait::Look(fd_).input) {
    ReadInput();
  }
  return decoder_.HasKey();
}

KeyEvent TtyTerminal::ReadKey(const ScreenState& screen) {
  for (;;) {
    TakeRaisedBreak();
    if (break_key_.Waiting()) return KeyEvent{true, {}};  // the console's check drops the keys
    if (auto key = decoder_.Next()) return KeyEvent{false, *key};
    // Stopped and continued, resized, or given the terminal back while
    // waiting: the whole screen again. A wait inside may have taken the wake
    // of a signal that came meanwhile: everything is looked at again before
    // the wait below, which sleeps only with nothing left to act on. A
    // frame held back goes once there is room for it, but not while a key
    // begun is held: the key may leave the viewer (Esc), and the frame
    // would be drawn for nothing.
    const bool frame_due = pacer_.HeldBack() && decoder_.PendingBytes() == 0 &&
                           (!pace_kind_ || pacer_.MayGo(output_.Written()));
    if (ActOnEvents() || frame_due) {
      Update(screen, ScreenEvents{});
      continue;
    }
    // The bytes of a key begun wait for their rest: a moment, or, where
    // they could begin an answer owed, as long as the answer.
    const auto answer_deadline = questions_.NextDeadline();
    if (decoder_.GiveUpIfDue(Clock::now(), answer_deadline)) continue;
    Turn(/*room=*/false, /*other=*/-1, decoder_.GiveUpAt(answer_deadline));
  }
}

void TtyTerminal::BetweenReads() {
  ActOnEvents();
  // A hang-up is looked for a few times a second: a load that ends soon
  // costs no system calls for it.
  auto now = Clock::now();
  if (now - last_hang_up_check_ < patience::kHangUpCheck) return;
  last_hang_up_check_ = now;
  const terminal_wait::Ready look = terminal_wait::Look(fd_);
  if (look.error != 0) Lost(look.error);
  // The terminal is gone, and with it whoever could press Ctrl-C: end as a
  // hang-up ends.
  if (look.hung_up) EndRun(kBreakStatus);
  if (!look.input) return;
  // Keys typed meanwhile are kept; the suspend key acts at once.
  if (foreground_.Holding()) ReadInput();
  ActOnEvents();
}

void TtyTerminal::WaitForInput(int fd) {
  // Something acted on here, or a break to act on: back to the caller, which
  // looks at the file and the break before it waits again.
  if (ActOnEvents() || break_key_.Pending()) return;
  terminal_wait::Ready ready = Turn(/*room=*/false, fd, std::nullopt);
  if (ready.hung_up) EndRun(kBreakStatus);
}

void TtyTerminal::DropWaitingKeys() {
  ::tcflush(fd_, TCIFLUSH);
  decoder_.Clear();
}

void TtyTerminal::TakeRaisedBreak() {
  if (!break_key_.TakeRaisedAsKey()) return;
  // The check is off (the viewer): the break is only the key Ctrl-C. The
  // kernel raises it only where the terminal had the user's modes, as the
  // program came back to the foreground.
  const std::uint8_t ctrl_c = key::kCtrlC;
  FeedKeys(std::span<const std::uint8_t>(&ctrl_c, 1), Clock::now());
}

bool TtyTerminal::TakeBreak() {
  TakeRaisedBreak();
  return break_key_.Take();
}

void TtyTerminal::SetBreakCheck(bool on) {
  terminal_modes::SetBreakKey(on, foreground_.Holding());
  // A break raised while the check was on stays a break once it is off.
  TakeRaisedBreak();
  break_key_.SetCheck(on);
}

// ---------------------------------------------------------------------------
// The end.

void TtyTerminal::PutScreenBackAtTheEnd(TtyTerminal* terminal) {
  if (terminal == nullptr || !terminal->foreground_.Holding() || !terminal_modes::InForeground()) {
    return;
  }
  terminal->hand_back_.PutScreenBack(terminal->ending_);
}

void TtyTerminal::LetGoAtTheEnd(TtyTerminal* terminal) {
  // Letting go ends with the signal end's own, which runs once.
  if (terminal != nullptr) {
    terminal->hand_back_.LetGo(terminal->foreground_.Holding() && terminal_modes::InForeground());
  } else {
    signal_end::LetGoAtOnce();
  }
}

}  // namespace vorn
