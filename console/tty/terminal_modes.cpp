#include "console/tty/terminal_modes.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace vorn::terminal_modes {
namespace {

int g_fd = -1;
termios g_saved{};
termios g_raw{};
volatile std::sig_atomic_t g_held = 0;
volatile std::sig_atomic_t g_break = 0;
volatile std::sig_atomic_t g_resize = 0;
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_continue = 0;

char g_leave[64];
volatile std::sig_atomic_t g_leave_length = 0;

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

void SetBlocking(bool blocking) {
  int flags = ::fcntl(g_fd, F_GETFL);
  if (flags < 0) return;
  int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  if (wanted != flags) ::fcntl(g_fd, F_SETFL, wanted);
}

// The leave sequence, as much of it as the terminal takes at once: a
// terminal that stopped reading must not keep the program from ending.
void WriteLeave() {
  std::sig_atomic_t length = g_leave_length;
  if (length <= 0 || g_fd < 0) return;
  SetBlocking(false);  // the descriptor is the program's own open of the terminal
  ssize_t done = 0;
  bool flushed = false;
  while (done < length) {
    ssize_t n = ::write(g_fd, g_leave + done, static_cast<std::size_t>(length - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && !flushed) {
      // The terminal has not taken what was sent before (a screen it will
      // never see whole now): drop that instead, to make room.
      ::tcflush(g_fd, TCOFLUSH);
      flushed = true;
      continue;
    }
    if (n <= 0) return;  // still full, or gone: the rest is dropped
    done += n;
  }
}

void Install(int signal, void (*handler)(int, siginfo_t*, void*), int flags) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | flags;  // no SA_RESTART: waits wake up
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

[[noreturn]] void EndFromOutside() {
  HandBack();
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

void OnContinue(int, siginfo_t*, void*) { g_continue = 1; }

void OnStop(int signal, siginfo_t*, void*) { g_stop = signal; }

// Any other signal whose default action ends the process (a crash, a CPU
// limit, SIGUSR1, ...): the terminal back first, then the same end.
void OnEndingSignal(int signal, siginfo_t*, void*) {
  int saved_errno = errno;
  HandBack();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signal);
  errno = saved_errno;  // a crash signal comes back at once from the fault
}

bool HandledElsewhere(int signal) {
  switch (signal) {
    case SIGKILL:
    case SIGSTOP:
    case SIGINT:
    case SIGTERM:
    case SIGHUP:
    case SIGQUIT:
    case SIGWINCH:
    case SIGCONT:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGPIPE:  // ignored: a vanished reader shows up as a failed write
    case SIGCHLD:  // the default actions of these three end nothing
    case SIGURG:
      return true;
    default:
      return false;
  }
}

bool IsCrash(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL ||
         signal == SIGABRT;
}

void InstallEndingSignals() {
#ifdef NSIG
  constexpr int kLastSignal = NSIG - 1;
#else
  constexpr int kLastSignal = 64;
#endif
  struct sigaction action {};
  action.sa_sigaction = OnEndingSignal;
  action.sa_flags = static_cast<int>(SA_SIGINFO | SA_RESETHAND | SA_NODEFER);
  sigemptyset(&action.sa_mask);
  for (int signal = 1; signal <= kLastSignal; ++signal) {
    if (HandledElsewhere(signal)) continue;
    struct sigaction previous {};
    if (::sigaction(signal, &action, &previous) != 0) continue;  // not a signal here
    // A signal the parent chose to ignore (nohup, a CPU-limit watchdog's
    // shell) stays ignored, except a crash, which cannot be ignored anyway.
    if (previous.sa_handler == SIG_IGN && !IsCrash(signal)) ::sigaction(signal, &previous, nullptr);
  }
}

}  // namespace

bool Enter(int fd) {
  if (::tcgetattr(fd, &g_saved) != 0) return false;
  g_fd = fd;
  g_raw = MakeRaw(g_saved);
  if (::tcsetattr(fd, TCSANOW, &g_raw) != 0) return false;
  g_held = 1;

  Install(SIGINT, OnInterrupt, 0);
  Install(SIGTERM, OnTerminate, 0);
  Install(SIGHUP, OnTerminate, 0);
  Install(SIGQUIT, OnTerminate, 0);
  Install(SIGWINCH, OnWindowChange, 0);
  Install(SIGCONT, OnContinue, 0);
  for (int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) Install(stop, OnStop, 0);
  InstallEndingSignals();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  return true;
}

void SetBreakKey(bool on) {
  g_raw.c_cc[VINTR] = on ? 3 : _POSIX_VDISABLE;
  if (g_held) ::tcsetattr(g_fd, TCSANOW, &g_raw);
}

bool Held() { return g_held != 0; }

void HandBack() {
  if (!g_held) return;
  g_held = 0;
  WriteLeave();
  // At once, not after draining, for the same reason.
  ::tcsetattr(g_fd, TCSANOW, &g_saved);
}

bool Retake() {
  if (g_fd < 0 || !InForeground()) return false;
  SetBlocking(true);
  if (::tcsetattr(g_fd, TCSANOW, &g_raw) != 0) return false;
  g_held = 1;
  return true;
}

void Forget() { g_held = 0; }

bool InForeground() { return g_fd >= 0 && ::tcgetpgrp(g_fd) == ::getpgrp(); }

bool CanBeStopped() {
  // A group is orphaned when no member has a parent in another group of the
  // same session. The program's own parent tells for the usual cases: a
  // shell with job control (another group, same session) can continue it;
  // a terminal emulator, tmux or sshd that started it cannot.
  pid_t parent = ::getppid();
  pid_t parent_group = ::getpgid(parent);
  return parent_group >= 0 && parent_group != ::getpgrp() && ::getsid(parent) == ::getsid(0);
}

void StopNow(int signal) {
  struct sigaction fallback {};
  struct sigaction previous {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, &previous);
  ::raise(signal);  // the stop happens here
  ::sigaction(signal, &previous, nullptr);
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

int TakeStop() {
  int taken = g_stop;
  g_stop = 0;
  return taken;
}

bool StopPending() { return g_stop != 0; }

bool TakeContinue() {
  bool taken = g_continue != 0;
  g_continue = 0;
  return taken;
}

}  // namespace vorn::terminal_modes
