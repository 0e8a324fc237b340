#include "console/tty/tty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "console/tty/terminal_modes.h"
#include "runtime/run_end.h"

namespace vorn {
namespace {

using Clock = std::chrono::steady_clock;

void Cleanup() { terminal_modes::HandBack(); }

enum class LocaleCharset { kUtf8, kOther, kSilent };

// What the locale says of the terminal's character set. Only a locale that
// names one says anything: an unset, C or POSIX locale (as in many
// containers and ssh sessions), or one without a codeset, is silent.
LocaleCharset CharsetOfLocale() {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    value = std::getenv(name);
    if (value != nullptr && *value != '\0') break;
  }
  if (value == nullptr || *value == '\0') return LocaleCharset::kSilent;
  std::string_view locale(value);
  std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return LocaleCharset::kSilent;
  std::string_view codeset = locale.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  std::string lower;
  for (char c : codeset) {
    if (c != '-' && c != '_') {
      lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return lower == "utf8" ? LocaleCharset::kUtf8 : LocaleCharset::kOther;
}

// How long the terminal gets to answer where its cursor is.
constexpr auto kProbeWait = std::chrono::milliseconds(300);

struct CursorReport {
  int row;
  int column;
};

// Takes the cursor position reports (ESC [ row ; column R) out of `input`
// and keeps every other byte in `kept`, in order. A report cut short at the
// end stays in `input` for more bytes to complete it.
void TakeReports(std::string& input, std::vector<CursorReport>& reports, std::string& kept) {
  std::size_t i = 0;
  while (i < input.size()) {
    if (input[i] != '\x1b') {
      kept += input[i++];
      continue;
    }
    std::size_t j = i + 1;
    if (j == input.size()) break;  // may become a report
    if (input[j] != '[') {
      kept += input[i++];
      continue;
    }
    int numbers[2] = {0, 0};
    int which = 0;
    bool digits = false;
    for (++j; j < input.size(); ++j) {
      char c = input[j];
      if (c >= '0' && c <= '9' && numbers[which] < 10000) {
        numbers[which] = numbers[which] * 10 + (c - '0');
        digits = true;
      } else if (c == ';' && which == 0 && digits) {
        which = 1;
        digits = false;
      } else {
        break;
      }
    }
    if (j == input.size()) break;  // may become a report
    if (input[j] == 'R' && which == 1 && digits) {
      reports.push_back(CursorReport{numbers[0], numbers[1]});
      i = j + 1;
    } else {
      kept += input[i++];  // a key's sequence: every byte of it is kept
    }
  }
  input.erase(0, i);
}

}  // namespace

std::unique_ptr<TtyTerminal> TtyTerminal::Open(std::string& reason) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::string("cannot open /dev/tty: ") + std::strerror(errno);
    return nullptr;
  }
  if (!terminal_modes::Enter(fd)) {
    reason = std::string("cannot set up the terminal: ") + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  SetRunCleanup(Cleanup);
  std::unique_ptr<TtyTerminal> terminal(new TtyTerminal(fd));
  switch (CharsetOfLocale()) {
    case LocaleCharset::kUtf8:
      break;
    case LocaleCharset::kOther:
      terminal->renderer_.SetAscii(true);
      break;
    case LocaleCharset::kSilent:
      terminal->ProbeCharacterSet();
      break;
  }
  return terminal;
}

TtyTerminal::TtyTerminal(int fd) : fd_(fd) {
  ReadSize();
  terminal_modes::TakeResize();
  out_.reserve(16 * 1024);
  UpdateLeaveSequence();
}

TtyTerminal::~TtyTerminal() {
  terminal_modes::HandBack();
  ::close(fd_);
}

void TtyTerminal::ProbeCharacterSet() {
  // Save the cursor, ask where it is, write é (C3 A9: one character in
  // UTF-8, two printable ones in an 8-bit set, and never a C1 control), ask
  // again, then go back and erase what the test wrote.
  WriteAll(
      "\x1b"
      "7\x1b[6n\xC3\xA9\x1b[6n\x1b"
      "8\x1b[K");
  std::string input, kept;
  std::vector<CursorReport> reports;
  auto deadline = Clock::now() + kProbeWait;
  while (reports.size() < 2) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char bytes[256];
    ssize_t n = ::read(fd_, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the key reads will tell
    input.append(bytes, static_cast<std::size_t>(n));
    TakeReports(input, reports, kept);
  }
  // Keys typed before the answer are keys, in the order they came.
  kept += input;
  decoder_.Feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(kept.data()),
                                              kept.size()));
  if (reports.empty()) return;  // no answer: UTF-8, as most terminals are today
  start_column_ = reports[0].column;
  if (reports.size() < 2) return;
  int advance = (reports[1].row - reports[0].row) * renderer_.Columns() + reports[1].column -
                reports[0].column;
  renderer_.SetAscii(advance == 2);
}

void TtyTerminal::ReadSize() {
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0) renderer_.Resize(size.ws_col, size.ws_row);
}

void TtyTerminal::WriteAll(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      // A stop asked for: the rest of this update is dropped, and the whole
      // screen drawn again once the program is continued.
      if (terminal_modes::StopPending()) {
        renderer_.Invalidate();
        return;
      }
      continue;
    }
    if (n < 0) FatalError(errno, site::kConsoleWrite);
    if (n == 0) FatalError(EIO, site::kConsoleWrite);
    done += static_cast<std::size_t>(n);
  }
}

void TtyTerminal::UpdateLeaveSequence() {
  std::string_view leave = renderer_.LeaveSequence();
  if (leave.data() == leave_.data() && leave.size() == leave_.size()) return;
  leave_ = leave;
  terminal_modes::SetLeaveSequence(leave);
}

void TtyTerminal::StopFor(int signal) {
  // Where nobody could continue the program (an orphaned process group:
  // started by a terminal emulator, tmux or sshd), a stop would be thrown
  // away by the kernel: Ctrl-Z does nothing, and the terminal stays as it is.
  if (!terminal_modes::CanBeStopped()) return;
  if (terminal_modes::Held() && terminal_modes::InForeground()) {
    terminal_modes::HandBack();
    renderer_.HandedBack();
    UpdateLeaveSequence();
  }
  terminal_modes::StopNow(signal);
  terminal_modes::TakeContinue();  // the continue that ended the stop
  TakeBack();
}

void TtyTerminal::TakeBack() {
  if (!terminal_modes::InForeground()) {
    // Continued in the background (bg, or a SIGCONT on its own): the
    // terminal is the shell's. Nothing of it is touched until the program
    // is in the foreground again; reading it before then stops it.
    if (terminal_modes::Held()) {
      terminal_modes::Forget();
      renderer_.HandedBack();
      UpdateLeaveSequence();
    }
    return;
  }
  // In the foreground: raw modes again (also after a stop that could not be
  // caught, when the shell may have set its own), and the screen whole.
  if (terminal_modes::Retake()) {
    ReadSize();
    renderer_.Invalidate();
  }
}

bool TtyTerminal::HandleSignals() {
  bool repaint = false;
  if (int signal = terminal_modes::TakeStop()) {
    StopFor(signal);
    repaint = true;
  }
  if (terminal_modes::TakeContinue()) {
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
  out_.clear();
  renderer_.Render(screen, events, out_);
  if (!terminal_modes::Held()) {
    // In the background: nothing reaches the terminal; it is drawn whole
    // when the program has it again.
    renderer_.HandedBack();
    return;
  }
  if (!out_.empty()) WriteAll(out_);
  UpdateLeaveSequence();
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
  decoder_.Feed(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(n)));
}

bool TtyTerminal::KeyWaiting() {
  // A read from the background asks for a stop (SIGTTIN); the wait acts on it.
  while (!decoder_.HasKey() && !terminal_modes::StopPending() && InputWaiting()) {
    ReadAvailable();
  }
  return decoder_.HasKey();
}

KeyEvent TtyTerminal::ReadKey(const ScreenState& screen) {
  Clock::time_point deadline{};
  bool waiting_for_rest = false;
  for (;;) {
    if (terminal_modes::TakeBreak()) {
      // Keep it for the console's check, which drops the keys.
      pending_break_ = true;
      return KeyEvent{true, {}};
    }
    if (auto key = decoder_.Next()) return KeyEvent{false, *key};
    // Stopped and continued, or resized, while waiting: the whole screen again.
    if (HandleSignals()) Update(screen, ScreenEvents{});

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
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;  // a signal: look at its flags
      FatalError(errno, site::kConsoleRead);
    }
    if (ready == 0) {
      waiting_for_rest = false;
      if (auto key = decoder_.Expire()) return KeyEvent{false, *key};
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
  if (::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0) {
    // The terminal is gone, and with it whoever could press Ctrl-C: end as
    // a hang-up ends.
    EndRun(kBreakStatus);
  }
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

void TtyTerminal::SetBreakCheck(bool on) { terminal_modes::SetBreakKey(on); }

void TtyTerminal::Finish() {
  if (terminal_modes::Held()) WriteAll(renderer_.LeaveSequence());
  terminal_modes::SetLeaveSequence("");
  terminal_modes::HandBack();
}

}  // namespace vorn
