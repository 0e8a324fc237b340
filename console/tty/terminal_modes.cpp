#include "console/tty/terminal_modes.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorn::terminal_modes {
namespace {

int g_fd = -1;
termios g_saved{};
termios g_raw{};
volatile std::sig_atomic_t g_entered = 0;
volatile std::sig_atomic_t g_break = 0;
volatile std::sig_atomic_t g_resize = 0;
volatile std::sig_atomic_t g_resume = 0;

char g_leave[64];
volatile std::sig_atomic_t g_leave_length = 0;

void WriteLeave() {
  std::sig_atomic_t length = g_leave_length;
  if (length <= 0 || g_fd < 0) return;
  ssize_t done = 0;
  while (done < length) {
    ssize_t n = ::write(g_fd, g_leave + done, static_cast<std::size_t>(length - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone: nothing more to do
    done += n;
  }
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
  // kernel turns Ctrl-C into SIGINT (a break) and Ctrl-Z into SIGTSTP (job
  // control); NOFLSH stays off so a break drops the keys typed ahead.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN | NOFLSH);
  raw.c_lflag |= ISIG;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw.c_cc[VINTR] = 3;                // Ctrl-C
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;  // Ctrl-\ is an ordinary key
  raw.c_cc[VSUSP] = 26;               // Ctrl-Z
#ifdef VDSUSP
  raw.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
  return raw;
}

void ApplyRaw() {
  if (g_entered) ::tcsetattr(g_fd, TCSANOW, &g_raw);
}

void Install(int signal, void (*handler)(int, siginfo_t*, void*), int flags) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | flags;  // no SA_RESTART: waits wake up
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

[[noreturn]] void EndFromOutside() {
  WriteLeave();
  Restore();
  ::_exit(255);
}

// Whether a SIGINT was raised by the terminal's interrupt key, not sent by a
// process with kill(2).
bool TypedAtTerminal(const siginfo_t* info) {
  if (info == nullptr) return false;
#ifdef SI_KERNEL
  return info->si_code == SI_KERNEL;  // Linux and FreeBSD mark the kernel's own
#else
  return info->si_code != SI_USER;  // POSIX: kill(2) sends SI_USER
#endif
}

void OnInterrupt(int, siginfo_t* info, void*) {
  // A Ctrl-C typed at the terminal is a break; a SIGINT sent from outside is
  // a request to end.
  if (TypedAtTerminal(info)) {
    g_break = 1;
    return;
  }
  EndFromOutside();
}

void OnTerminate(int, siginfo_t*, void*) { EndFromOutside(); }

void OnWindowChange(int, siginfo_t*, void*) { g_resize = 1; }

void OnContinue(int, siginfo_t*, void*) {
  int saved_errno = errno;
  ApplyRaw();  // also after a SIGSTOP, which could not be caught
  g_resume = 1;
  errno = saved_errno;
}

void OnStop(int signal, siginfo_t*, void*) {
  int saved_errno = errno;
  WriteLeave();
  if (g_entered) ::tcsetattr(g_fd, TCSANOW, &g_saved);
  // Stop for real, with the default action, then take the terminal back.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  ::raise(signal);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);  // the stop happens here
  Install(signal, OnStop, 0);
  ApplyRaw();
  g_resume = 1;
  errno = saved_errno;
}

void OnCrash(int signal, siginfo_t*, void*) {
  WriteLeave();
  Restore();
  ::raise(signal);  // the handler was reset: the default action follows
}

}  // namespace

bool Enter(int fd) {
  if (::tcgetattr(fd, &g_saved) != 0) return false;
  g_fd = fd;
  g_raw = MakeRaw(g_saved);
  if (::tcsetattr(fd, TCSANOW, &g_raw) != 0) return false;
  g_entered = 1;

  Install(SIGINT, OnInterrupt, 0);
  Install(SIGTERM, OnTerminate, 0);
  Install(SIGHUP, OnTerminate, 0);
  Install(SIGQUIT, OnTerminate, 0);
  Install(SIGWINCH, OnWindowChange, 0);
  Install(SIGCONT, OnContinue, 0);
  for (int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) Install(stop, OnStop, 0);
  for (int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    Install(crash, OnCrash, static_cast<int>(SA_RESETHAND | SA_NODEFER));
  }
  // A vanished reader shows up as a failed write (EPIPE), not a silent death.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  return true;
}

void SetBreakKey(bool on) {
  if (!g_entered) return;
  g_raw.c_cc[VINTR] = on ? 3 : _POSIX_VDISABLE;
  ::tcsetattr(g_fd, TCSANOW, &g_raw);
}

void Restore() {
  if (!g_entered) return;
  g_entered = 0;
  // At once, not after draining: a terminal that stopped reading must not
  // keep the program from ending.
  ::tcsetattr(g_fd, TCSANOW, &g_saved);
}

void SetLeaveSequence(std::string_view bytes) {
  g_leave_length = 0;  // a handler that runs meanwhile writes nothing
  std::size_t n = bytes.size() < sizeof g_leave ? bytes.size() : sizeof g_leave - 1;
  std::memcpy(g_leave, bytes.data(), n);
  g_leave_length = static_cast<std::sig_atomic_t>(n);
}

bool TakeBreak() {
  bool taken = g_break != 0;
  g_break = 0;
  return taken;
}

bool TakeResize() {
  bool taken = g_resize != 0;
  g_resize = 0;
  return taken;
}

bool TakeResume() {
  bool taken = g_resume != 0;
  g_resume = 0;
  return taken;
}

}  // namespace vorn::terminal_modes
