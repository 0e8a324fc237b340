#include "console/tty/terminal_modes.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "console/scan_codes.h"

namespace vorn::terminal_modes {
namespace {

int g_fd = -1;
termios g_saved{};
termios g_raw{};
bool g_break_by_byte = false;  // SIGINT was ignored at the start

bool IgnoredAtStart(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Raw: every key reaches the program at once and unchanged, output goes out
// unchanged, and only the signal keys that the program wants stay live.
termios MakeRaw(const termios& saved) {
  termios raw = saved;
  // Input: no CR-to-NL mapping (Enter must read as 13), no flow control
  // (Ctrl-S and Ctrl-Q are editing keys), no parity stripping, and a BREAK
  // condition on the line is not an interrupt.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  // Output: no NL-to-CR-NL mapping; a line feed only moves down, as on the
  // console's screen.
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  // Local: no line editing, no echo, no literal-next. ISIG stays on so the
  // kernel turns Ctrl-C into SIGINT (a break), even while the program is busy
  // loading; NOFLSH stays off so a break drops the keys typed ahead.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN | NOFLSH);
  raw.c_lflag |= ISIG;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw.c_cc[VINTR] = g_break_by_byte ? _POSIX_VDISABLE : key::kCtrlC;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;  // Ctrl-\ is an ordinary key
  // The suspend key is read as a byte (see SuspendKey): a stop raised by the
  // kernel would stop a parent in the same process group before the program
  // had put the screen back, and flush what it had written.
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
  raw.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
  return raw;
}

}  // namespace

bool Enter(int fd) {
  if (::tcgetattr(fd, &g_saved) != 0) return false;
  g_fd = fd;
  g_break_by_byte = IgnoredAtStart(SIGINT);
  g_raw = MakeRaw(g_saved);
  return ::tcsetattr(fd, TCSANOW, &g_raw) == 0;
}

int Fd() { return g_fd; }

void SetBreakKey(bool on, bool now) {
  if (g_break_by_byte) return;
  g_raw.c_cc[VINTR] = on ? key::kCtrlC : _POSIX_VDISABLE;
  if (now) ::tcsetattr(g_fd, TCSANOW, &g_raw);
}

bool BreakByByte() { return g_break_by_byte; }

int SuspendKey() {
  // A suspend key the user's shell turned off, or one ignored, suspends nothing.
  cc_t key = g_saved.c_cc[VSUSP];
  if ((g_saved.c_lflag & ISIG) == 0 || key == _POSIX_VDISABLE || IgnoredAtStart(SIGTSTP)) return -1;
  return key;
}

bool InForeground() { return g_fd >= 0 && ::tcgetpgrp(g_fd) == ::getpgrp(); }

bool ReenterRawModes() {
  if (!InForeground()) return false;
  return ::tcsetattr(g_fd, TCSANOW, &g_raw) == 0;
}

void QuietSignalKeys() {
  if (g_fd < 0) return;
  termios quiet = g_raw;
  quiet.c_cc[VINTR] = _POSIX_VDISABLE;
  ::tcsetattr(g_fd, TCSANOW, &quiet);
}

void RestoreUserModes() {
  if (g_fd >= 0) ::tcsetattr(g_fd, TCSANOW, &g_saved);
}

}  // namespace vorn::terminal_modes
