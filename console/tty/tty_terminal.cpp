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

#include "console/tty/charset_choice.h"
#include "console/tty/job_control.h"
#include "console/tty/output_cut.h"
#include "console/tty/terminal_modes.h"
#include "runtime/run_end.h"

namespace vorn {
namespace {

static_assert(Renderer::kLongestLeave <= terminal_modes::kLeaveRoom,
              "a signal handler must have room for every leave sequence");

using Clock = std::chrono::steady_clock;

constexpr std::string_view kWhereIsTheCursor = "\x1b[6n";

// How long the terminal gets to answer a question whose answer the program
// waits for (where the cursor is, whether it takes UTF-8).
constexpr auto kAnswerWait = std::chrono::milliseconds(300);
// How long a stop waits for the terminal to have shown the leave sequence,
// before the suspend key typed again, or Ctrl-C at the shell, flushes what the
// terminal has not read yet.
constexpr auto kDrainWait = std::chrono::milliseconds(1000);
// How often a program that does not hold the terminal looks whether it is in
// the foreground again: a shell brings a running job there (bg, then fg)
// without any signal.
constexpr int kForegroundCheckMs = 100;

// The part of a cut update a stop still sends, so that nothing follows half
// a character or a sequence, is small: it waits no longer than this.
constexpr auto kFinishCutWait = std::chrono::milliseconds(100);
// As the run ends with a fatal error, what the program had shown goes out
// first, unless the terminal takes nothing for this long.
constexpr int kEndingPatienceMs = 500;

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
      terminal->Ask(kWhereIsTheCursor, {Question::kStart});
      break;
    case charset_choice::Locale::kOther:
      terminal->renderer_.SetAscii(true);
      terminal->Ask(kWhereIsTheCursor, {Question::kStart});
      break;
    case charset_choice::Locale::kSilent:
      terminal->charset_known_ = false;
      terminal->Ask(charset_choice::kQuestion,
                    {Question::kStart, Question::kBeforeTest, Question::kAfterTest});
      break;
  }
  terminal->asked_at_ = Clock::now();
  return terminal;
}

TtyTerminal::TtyTerminal(int fd) : fd_(fd), suspend_key_(terminal_modes::SuspendKey()) {
  ReadSize();
  terminal_modes::TakeResize();
  out_.reserve(std::size_t{16} * 1024);
  UpdateLeaveSequence(renderer_.LeaveSequence());
}

TtyTerminal::~TtyTerminal() {
  terminal_modes::HandBack();
  ::close(fd_);
}

void TtyTerminal::Ask(std::string_view bytes, std::initializer_list<Question> questions) {
  WriteWithin(bytes, std::nullopt);
  Expect(questions);
}

void TtyTerminal::Expect(std::initializer_list<Question> questions) {
  questions_.insert(questions_.end(), questions);
  decoder_.ExpectReports(static_cast<int>(questions.size()));
}

bool TtyTerminal::Answered(Question question) const {
  return std::find(questions_.begin(), questions_.end(), question) == questions_.end();
}

void TtyTerminal::TakeReports() {
  while (auto report = decoder_.NextReport()) {
    answers_ = true;
    if (questions_.empty()) continue;
    Question question = questions_.front();
    questions_.pop_front();
    switch (question) {
      case Question::kStart:
        start_ = *report;
        // Inline output goes on from there, unless it has begun without it.
        if (!inline_written_) renderer_.CursorAt(report->column, report->row);
        break;
      case Question::kBeforeTest:
        before_test_ = *report;
        break;
      case Question::kAfterTest:
        after_test_ = *report;
        break;
      case Question::kPlace:
        renderer_.CursorAt(report->column, report->row);
        break;
      case Question::kDrain:
        break;
    }
  }
}

bool TtyTerminal::WaitForAnswer(Question question, Clock::time_point deadline) {
  while (!Answered(question)) {
    if (gave_up_) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      // A terminal that never answers costs this wait once.
      if (!answers_) gave_up_ = true;
      return false;
    }
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno != EINTR) FatalError(errno, site::kConsoleRead);
    if (ready > 0) ReadAvailable();  // keys typed meanwhile are kept, in order
  }
  return true;
}

void TtyTerminal::DecideCharset() {
  if (charset_known_) return;
  charset_known_ = true;
  WaitForAnswer(Question::kAfterTest, asked_at_ + kAnswerWait);
  // No answer: UTF-8, as most terminals are today.
  if (!before_test_ || !after_test_) return;
  renderer_.SetAscii(
      charset_choice::AnswerSaysAscii(*before_test_, *after_test_, renderer_.Columns()));
  // A terminal that homes the cursor on its alternate screen may have put
  // it back there: back where it was.
  if (start_ && *before_test_ != *start_) {
    std::string move =
        "\x1b[" + std::to_string(start_->row) + ";" + std::to_string(start_->column) + "H";
    WriteWithin(move, std::nullopt);
  }
}

int TtyTerminal::StartColumn() {
  if (!start_) WaitForAnswer(Question::kStart, asked_at_ + kAnswerWait);
  return start_ ? start_->column : 1;
}

void TtyTerminal::ReadSize() {
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0) renderer_.Resize(size.ws_col, size.ws_row);
}

std::size_t TtyTerminal::WriteWithin(std::string_view bytes,
                                     std::optional<Clock::time_point> deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) FatalError(errno, site::kConsoleWrite);
    if (n == 0) FatalError(EIO, site::kConsoleWrite);
    int timeout = -1;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) break;
      timeout = static_cast<int>(left.count()) + 1;
    }
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, timeout);
  }
  return done;
}

void TtyTerminal::WriteFrame(std::string_view bytes) {
  std::size_t done = 0;
  bool framed = false;
  auto settle = [&] {
    // What the terminal holds now is what went out.
    terminal_modes::EndingSignalsBlocked blocked;
    renderer_.Sent(done);
    UpdateLeaveSequence(renderer_.LeaveSequence());
    terminal_modes::ClearFrame();
  };
  while (done < bytes.size()) {
    ssize_t n;
    int error;
    {
      // Signals wait while the bytes and the leave sequence that follows
      // from them change together.
      terminal_modes::EndingSignalsBlocked blocked;
      if (!framed) terminal_modes::SetFrame(bytes);
      framed = true;
      n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      error = errno;
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        terminal_modes::SetFrameSent(done);
        UpdateLeaveSequence(renderer_.LeaveAfter(done));
      }
    }
    if (n > 0) continue;
    if (n == 0 || (error != EAGAIN && error != EINTR)) {
      settle();
      FatalError(n == 0 ? EIO : error, site::kConsoleWrite);
    }
    if (error == EINTR) continue;
    // While the terminal takes nothing, the suspend key still acts.
    pollfd p{fd_, POLLOUT | POLLIN, 0};
    int ready = ::poll(&p, 1, ending_ ? kEndingPatienceMs : -1);
    if (ready > 0 && (p.revents & POLLIN) != 0 && holding_) ReadAvailable();
    bool taken_away = ready < 0 && errno == EINTR &&
                      (terminal_modes::StopPending() || !terminal_modes::InForeground());
    if (taken_away || suspend_typed_ || (ending_ && ready == 0)) {
      // A stop asked for, the terminal taken away, or the run ending, while
      // the terminal reads nothing: the rest of this update is dropped, after
      // the character or sequence it was cut in, and the screen is drawn
      // whole once the program holds the terminal again.
      std::size_t end = WholeUnitEnd(bytes, done);
      std::string_view rest = bytes.substr(done, end - done);
      if (WriteWithin(rest, Clock::now() + kFinishCutWait) == rest.size()) done = end;
      break;
    }
  }
  settle();
}

void TtyTerminal::UpdateLeaveSequence(std::string_view leave) {
  // The renderer's leave sequences are constants: the same one has the same data.
  if (leave.data() == leave_.data()) return;
  leave_ = leave;
  terminal_modes::SetLeaveSequence(leave);
}

void TtyTerminal::HandBackForStop() {
  std::string bytes(renderer_.LeaveSequence());
  // The terminal answers only once it has shown all that came before: its
  // answer says the leave sequence is on its screen, where a key the kernel
  // treats as a signal (the suspend key again, or Ctrl-C at the shell) can
  // no longer flush it away.
  const bool drain = answers_;
  if (drain) bytes += kWhereIsTheCursor;
  std::size_t sent = WriteWithin(bytes, Clock::now() + kDrainWait);
  if (sent < bytes.size()) {
    // A terminal that reads nothing: no waiting for it. What it holds is
    // dropped, so that the leave sequence at least is what it reads next.
    ::tcflush(fd_, TCOFLUSH);
    std::string_view leave = renderer_.LeaveSequence();
    WriteWithin(leave, Clock::now() + kFinishCutWait);
  } else if (drain) {
    Expect({Question::kDrain});
    WaitForAnswer(Question::kDrain, Clock::now() + kDrainWait);
  }
  renderer_.HandedBack();
  UpdateLeaveSequence(renderer_.LeaveSequence());
  terminal_modes::RestoreUserModes();
  holding_ = false;
}

void TtyTerminal::StopFor(int signal, bool whole_group) {
  // Where nothing could continue the program (a process group the kernel
  // counts as orphaned: started by a terminal emulator, tmux or sshd), a stop
  // would be thrown away: it does nothing, and the terminal stays as it is.
  if (!job_control::CanBeContinued()) return;
  if (holding_ && terminal_modes::InForeground()) HandBackForStop();
  holding_ = false;
  if (whole_group) {
    // Keys typed after the suspend key were the shell's, not the program's.
    decoder_.KeepKeys(keys_before_suspend_);
    job_control::StopGroup();
  } else {
    job_control::StopSelf(signal);
  }
  terminal_modes::TakeContinue();  // the continue that ended the stop
  // The suspend key typed again before the stop took effect is spent.
  suspend_typed_ = false;
  TakeBack();
}

bool TtyTerminal::TakeBack() {
  if (holding_) return true;
  // In the background (bg, or a SIGCONT on its own) the terminal is the
  // shell's: nothing of it is touched until the program is in the
  // foreground again.
  if (!terminal_modes::TakeBack()) return false;
  holding_ = true;
  ReadSize();
  renderer_.Invalidate();
  renderer_.LineLost();
  if (!owned_ && answers_) {
    // The line being typed is written again on a line of its own: where
    // does the shell leave the cursor?
    Ask(kWhereIsTheCursor, {Question::kPlace});
    WaitForAnswer(Question::kPlace, Clock::now() + kAnswerWait);
  }
  return true;
}

bool TtyTerminal::HandleSignals() {
  bool repaint = false;
  if (suspend_typed_) {
    suspend_typed_ = false;
    StopFor(SIGTSTP, /*whole_group=*/true);
    repaint = true;
  }
  if (int signal = terminal_modes::TakeStop()) {
    StopFor(signal, /*whole_group=*/false);
    repaint = true;
  }
  if (terminal_modes::TakeContinue()) {
    // Continued after a stop that could not be caught, which handed nothing
    // back: the terminal still holds the program's screen. The shell may have
    // set its own modes and written on it meanwhile: it is taken again, in
    // the foreground, and drawn again.
    holding_ = false;
    TakeBack();
    repaint = true;
  }
  if (terminal_modes::TakeResize()) {
    ReadSize();
    repaint = true;
  }
  return repaint;
}

void TtyTerminal::Update(const ScreenState& screen, const ScreenEvents& events) {
  HandleSignals();
  if (holding_ && !terminal_modes::InForeground()) {
    // Taken away without a stop the program saw (its parent stopped on its
    // own): the terminal is the shell's until it comes back.
    holding_ = false;
  }
  if (!holding_ && !TakeBack()) {
    renderer_.Invalidate();
    return;
  }
  DecideCharset();
  out_.clear();
  renderer_.Render(screen, events, out_);
  owned_ = screen.owned;
  if (!screen.owned && !events.inline_steps.empty()) inline_written_ = true;
  if (out_.empty()) {
    renderer_.Sent(0);
    return;
  }
  WriteFrame(out_);
}

bool TtyTerminal::InputWaiting() {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void TtyTerminal::ReadAvailable() {
  std::uint8_t bytes[256];
  ssize_t n = ::read(fd_, bytes, sizeof bytes);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return;
    FatalError(errno, site::kConsoleRead);
  }
  // End of input on a terminal means it has hung up.
  if (n == 0) FatalError(EIO, site::kConsoleRead);
  std::span<const std::uint8_t> input(bytes, static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < input.size(); ++i) {
    const int byte = input[i];
    const bool breaks = byte == 3 && break_check_ && terminal_modes::BreakByByte();
    if (byte != suspend_key_ && !breaks) continue;
    decoder_.Feed(input.first(i));
    if (breaks) {
      // As the kernel's interrupt key would: the keys typed after it go too.
      pending_break_ = true;
      TakeReports();
      return;
    }
    if (!suspend_typed_) keys_before_suspend_ = decoder_.KeyCount();
    suspend_typed_ = true;
    // What follows is read for the answers among it; its keys are dropped
    // when the program stops.
    input = input.subspan(i + 1);
    i = static_cast<std::size_t>(-1);
  }
  decoder_.Feed(input);
  TakeReports();
}

bool TtyTerminal::KeyWaiting() {
  while (holding_ && !decoder_.HasKey() && !suspend_typed_ && !terminal_modes::StopPending() &&
         InputWaiting()) {
    ReadAvailable();
  }
  return decoder_.HasKey();
}

KeyEvent TtyTerminal::ReadKey(const ScreenState& screen) {
  Clock::time_point deadline{};
  bool waiting_for_rest = false;
  for (;;) {
    if (terminal_modes::TakeBreak() || pending_break_) {
      // Keep it for the console's check, which drops the keys.
      pending_break_ = true;
      return KeyEvent{true, {}};
    }
    if (auto key = decoder_.Next()) return KeyEvent{false, *key};
    // Stopped and continued, resized, or given the terminal back while
    // waiting: the whole screen again.
    if (HandleSignals()) Update(screen, ScreenEvents{});
    if (!holding_ && TakeBack()) Update(screen, ScreenEvents{});

    int timeout = -1;
    if (auto budget = decoder_.WaitBudget()) {
      if (!waiting_for_rest) {
        deadline = Clock::now() + std::chrono::milliseconds(*budget);
        waiting_for_rest = true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    } else {
      waiting_for_rest = false;
    }
    // Not holding the terminal, the program waits without reading it: what
    // is typed is the shell's.
    if (!holding_ && (timeout < 0 || timeout > kForegroundCheckMs)) timeout = kForegroundCheckMs;
    pollfd p{fd_, static_cast<short>(holding_ ? POLLIN : 0), 0};
    int ready = ::poll(&p, 1, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;  // a signal: look at its flags
      FatalError(errno, site::kConsoleRead);
    }
    if (ready == 0) {
      if (!waiting_for_rest) continue;
      waiting_for_rest = false;
      if (auto key = decoder_.Expire()) return KeyEvent{false, *key};
      continue;
    }
    if (!holding_) {
      // The terminal hung up while it was the shell's.
      if ((p.revents & POLLHUP) != 0) EndRun(kBreakStatus);
      continue;
    }
    std::size_t before = decoder_.Held();
    ReadAvailable();
    // A sequence that grows gets a fresh wait for its next piece.
    if (decoder_.Held() != before) waiting_for_rest = false;
  }
}

void TtyTerminal::PollWhileBusy() {
  HandleSignals();
  // A hang-up is looked for a few times a second: a load that ends soon
  // costs no system calls for it.
  auto now = Clock::now();
  if (now - last_hang_up_check_ < std::chrono::milliseconds(50)) return;
  last_hang_up_check_ = now;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return;
  if ((p.revents & POLLHUP) != 0) {
    // The terminal is gone, and with it whoever could press Ctrl-C: end as
    // a hang-up ends.
    EndRun(kBreakStatus);
  }
  // Keys typed meanwhile are kept; the suspend key acts at once.
  if (holding_) ReadAvailable();
}

void TtyTerminal::DropWaitingKeys() {
  ::tcflush(fd_, TCIFLUSH);
  decoder_.Clear();
}

bool TtyTerminal::TakeBreak() {
  if (terminal_modes::TakeBreak()) pending_break_ = true;
  bool taken = pending_break_;
  pending_break_ = false;
  return taken;
}

void TtyTerminal::SetBreakCheck(bool on) {
  break_check_ = on;
  terminal_modes::SetBreakKey(on, holding_);
}

void TtyTerminal::HandBackAtTheEnd() { terminal_modes::HandBack(); }

void TtyTerminal::Finish() {
  if (holding_ && terminal_modes::InForeground())
    WriteWithin(renderer_.LeaveSequence(), std::nullopt);
  terminal_modes::SetLeaveSequence("");
  terminal_modes::HandBack();
}

}  // namespace vorn
