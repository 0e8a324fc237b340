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

#include "console/tty/terminal_modes.h"
#include "runtime/run_end.h"

namespace vorn {
namespace {

void Cleanup() { terminal_modes::Restore(); }

// Whether the terminal takes UTF-8, as far as the locale tells: only a locale
// that names another character set (en_US.ISO-8859-1, ru_RU.KOI8-R) says no.
// An unset or plain C locale says nothing about the terminal, and today's
// terminals are UTF-8.
bool LocaleTakesUtf8() {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    value = std::getenv(name);
    if (value != nullptr && *value != '\0') break;
  }
  if (value == nullptr || *value == '\0') return true;
  std::string_view locale(value);
  std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return true;
  std::string_view codeset = locale.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  std::string lower;
  for (char c : codeset) {
    if (c != '-' && c != '_')
      lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower == "utf8";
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
  return terminal;
}

TtyTerminal::TtyTerminal(int fd) : fd_(fd) {
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0) renderer_.Resize(size.ws_col, size.ws_row);
  terminal_modes::TakeResize();
  renderer_.SetAscii(!LocaleTakesUtf8());
  out_.reserve(16 * 1024);
}

TtyTerminal::~TtyTerminal() {
  terminal_modes::Restore();
  ::close(fd_);
}

void TtyTerminal::WriteAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FatalError(errno, site::kConsoleWrite);
    if (n == 0) FatalError(EIO, site::kConsoleWrite);
    done += static_cast<std::size_t>(n);
  }
}

void TtyTerminal::UpdateLeaveSequence() {
  // Ended or suspended from outside while the screen is ours: default colours
  // and wrap back, and the cursor to the line below the screen.
  std::string leave(Renderer::kLeave);
  if (renderer_.Owned()) {
    int row = renderer_.Rows() < kScreenRows ? renderer_.Rows() : kScreenRows;
    leave += "\x1b[r\x1b[" + std::to_string(row) + ";1H\r\n";
  }
  terminal_modes::SetLeaveSequence(leave);
}

bool TtyTerminal::TakeSignals() {
  bool repaint = false;
  if (terminal_modes::TakeResize()) {
    winsize size{};
    if (::ioctl(fd_, TIOCGWINSZ, &size) == 0) renderer_.Resize(size.ws_col, size.ws_row);
    renderer_.Invalidate();
    UpdateLeaveSequence();
    repaint = true;
  }
  if (terminal_modes::TakeResume()) {
    renderer_.Invalidate();
    repaint = true;
  }
  return repaint;
}

void TtyTerminal::Update(const ScreenState& screen, const ScreenEvents& events) {
  TakeSignals();
  bool was_owned = renderer_.Owned();
  out_.clear();
  renderer_.Render(screen, events, out_);
  if (renderer_.Owned() != was_owned) UpdateLeaveSequence();
  if (!out_.empty()) WriteAll(out_);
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
  while (!decoder_.HasKey() && InputWaiting()) ReadAvailable();
  return decoder_.HasKey();
}

KeyEvent TtyTerminal::ReadKey(const ScreenState& screen) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline{};
  bool waiting_for_rest = false;
  for (;;) {
    if (terminal_modes::TakeBreak()) {
      // Keep it for the console's check, which drops the keys.
      pending_break_ = true;
      return KeyEvent{true, {}};
    }
    if (auto key = decoder_.Next()) return KeyEvent{false, *key};
    // Resized or continued while waiting: the whole screen again.
    if (TakeSignals()) Update(screen, ScreenEvents{});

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
  std::string leave(Renderer::kLeave);
  WriteAll(leave);
  terminal_modes::Restore();
}

}  // namespace vorn
