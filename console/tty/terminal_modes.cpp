#include "console/tty/terminal_modes.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "console/tty/leave_sequences.h"
#include "console/tty/output_cut.h"
#include "console/tty/patience.h"
#include "console/tty/terminal_wait.h"
#include "runtime/patient_write.h"

namespace vorn::terminal_modes {
namespace {

int g_fd = -1;
termios g_saved{};
termios g_raw{};
bool g_break_by_byte = false;  // SIGINT was ignored at the start
volatile std::sig_atomic_t g_break = 0;
volatile std::sig_atomic_t g_resize = 0;
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_continue = 0;
volatile std::sig_atomic_t g_let_go = 0;

// Where the terminal was left (a leave::From), or -1: nothing to put back.
volatile std::sig_atomic_t g_leave_from = -1;
// How many answers the terminal owes the program, and for how many
// milliseconds they are waited for.
volatile std::sig_atomic_t g_answers_owed = 0;
volatile std::sig_atomic_t g_answer_patience_ms = 0;

// The rest of a character or sequence an update was cut in, owed before
// anything else; and the update in flight. Only changed with the ending
// signals blocked.
const char* g_owed = nullptr;
std::size_t g_owed_size = 0;
const char* g_frame = nullptr;
std::size_t g_frame_size = 0;
std::size_t g_frame_sent = 0;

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
  raw.c_cc[VINTR] = g_break_by_byte ? _POSIX_VDISABLE : 3;  // Ctrl-C
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;                        // Ctrl-\ is an ordinary key
  // The suspend key is read as a byte (see SuspendKey): a stop raised by the
  // kernel would stop a parent in the same process group before the program
  // had put the screen back, and flush what it had written.
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
  raw.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
  return raw;
}

std::size_t WriteForAtMost(const char* bytes, std::size_t size, int patience_ms) {
  return vorn::WriteForAtMost(g_fd, bytes, size, patience_ms);
}

// The rest of the character or sequence an update was cut in, then the
// leave sequence. A terminal that takes nothing for a moment has stopped
// reading: what it holds of the update is dropped to make room.
void WriteLeave() {
  constexpr int kPatienceMs = patience::kSignalEndMs;
  bool flushed = false;
  if (g_owed != nullptr && g_owed_size > 0) {
    if (WriteForAtMost(g_owed, g_owed_size, kPatienceMs) < g_owed_size) {
      ::tcflush(g_fd, TCOFLUSH);
      flushed = true;
    }
  }
  if (!flushed && g_frame != nullptr && g_frame_sent < g_frame_size) {
    std::string_view frame(g_frame, g_frame_size);
    std::size_t end = WholeUnitEnd(frame, g_frame_sent);
    std::size_t rest = end - g_frame_sent;
    if (WriteForAtMost(g_frame + g_frame_sent, rest, kPatienceMs) < rest) ::tcflush(g_fd, TCOFLUSH);
  }
  const int from = g_leave_from;
  if (from < 0) return;
  const std::string_view leave = leave::Sequence(static_cast<leave::From>(from));
  if (WriteForAtMost(leave.data(), leave.size(), kPatienceMs) < leave.size()) {
    // Every part of it is a reset that may come twice, and the ESC that
    // begins it ends whatever sequence the dropped bytes had begun.
    ::tcflush(g_fd, TCOFLUSH);
    WriteForAtMost(leave.data(), leave.size(), 0);
  }
}

// The signals a fault raises (and abort). Never blocked: one raised by a
// fault while blocked would end the program at once, the terminal not put back.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

bool IsFault(int signal) {
  for (int fault : kFaultSignals) {
    if (signal == fault) return true;
  }
  return false;
}

// Every signal but the faults: what an ending handler blocks while it puts
// the terminal back, so that a second signal cannot end the program halfway
// (it would find the work begun and leave at once, the user's modes not
// back). The handler ends the program, so what it blocked never comes.
sigset_t AllButFaults() {
  sigset_t set;
  sigfillset(&set);
  for (int fault : kFaultSignals) sigdelset(&set, fault);
  return set;
}

void Install(int signal, void (*handler)(int, siginfo_t*, void*), const sigset_t& blocked) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO;  // no SA_RESTART: waits wake up
  action.sa_mask = blocked;
  struct sigaction previous {};
  if (::sigaction(signal, &action, &previous) != 0) return;
  // A signal the parent chose to ignore (nohup, a shell's background job)
  // stays ignored.
  if (previous.sa_handler == SIG_IGN) ::sigaction(signal, &previous, nullptr);
}

bool IgnoredAtStart(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

[[noreturn]] void EndFromOutside() {
  LetGoAtOnce();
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
    terminal_wait::Wake();
    return;
  }
  EndFromOutside();
}

void OnTerminate(int, siginfo_t*, void*) { EndFromOutside(); }

void OnWindowChange(int, siginfo_t*, void*) {
  g_resize = 1;
  terminal_wait::Wake();
}

void OnContinue(int, siginfo_t*, void*) {
  g_continue = 1;
  terminal_wait::Wake();
}

void OnStop(int signal, siginfo_t*, void*) {
  g_stop = signal;
  terminal_wait::Wake();
}

#ifdef NSIG
constexpr int kLastSignal = NSIG - 1;
#else
constexpr int kLastSignal = 64;
#endif

// The fault signals the program's parent ignored, by number.
volatile std::sig_atomic_t g_fault_ignored[kLastSignal + 1] = {};

// Sent by another process (kill, sigqueue), not raised by a fault or by the
// program itself (abort).
bool SentFromOutside(const siginfo_t* info) {
  return info != nullptr && info->si_code <= 0 && info->si_pid != ::getpid();
}

// Any other signal whose default action ends the process (a crash, a CPU
// limit, SIGUSR1, ...): the terminal back first, then the same end.
void OnEndingSignal(int signal, siginfo_t* info, void*) {
  int saved_errno = errno;
  // A fault signal the parent ignored stays ignored when another process
  // sends it; a real fault still ends the program, the terminal back first.
  if (signal > 0 && signal <= kLastSignal && g_fault_ignored[signal] && SentFromOutside(info)) {
    errno = saved_errno;
    return;
  }
  LetGoAtOnce();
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

void InstallEndingSignals() {
  struct sigaction action {};
  action.sa_sigaction = OnEndingSignal;
  // No SA_RESETHAND: a fault signal sent while ignored must find the
  // handler again the next time. The handler puts the default back itself.
  action.sa_flags = static_cast<int>(SA_SIGINFO | SA_NODEFER);
  action.sa_mask = AllButFaults();
  for (int signal = 1; signal <= kLastSignal; ++signal) {
    if (HandledElsewhere(signal)) continue;
    struct sigaction previous {};
    if (::sigaction(signal, &action, &previous) != 0) continue;  // not a signal here
    if (previous.sa_handler != SIG_IGN) continue;
    // Ignored by the parent (a CPU-limit watchdog's shell): stays ignored.
    // A fault signal keeps the handler, which ignores it unless a fault
    // raised it: a fault cannot be ignored anyway.
    if (IsFault(signal)) {
      g_fault_ignored[signal] = 1;
    } else {
      ::sigaction(signal, &previous, nullptr);
    }
  }
}

}  // namespace

bool Enter(int fd) {
  if (::tcgetattr(fd, &g_saved) != 0) return false;
  g_fd = fd;
  g_break_by_byte = IgnoredAtStart(SIGINT);
  g_raw = MakeRaw(g_saved);
  if (::tcsetattr(fd, TCSANOW, &g_raw) != 0) return false;

  // The handlers wake the program's waits through it.
  terminal_wait::Open();
  const sigset_t ending = AllButFaults();
  Install(SIGINT, OnInterrupt, ending);
  Install(SIGTERM, OnTerminate, ending);
  Install(SIGHUP, OnTerminate, ending);
  Install(SIGQUIT, OnTerminate, ending);
  // The others only set a flag, and may come at any time.
  sigset_t none;
  sigemptyset(&none);
  Install(SIGWINCH, OnWindowChange, none);
  Install(SIGCONT, OnContinue, none);
  for (int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) Install(stop, OnStop, none);
  InstallEndingSignals();
  // A closed terminal or output shows up as a failed write, not a death.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  return true;
}

void SetBreakKey(bool on, bool now) {
  if (g_break_by_byte) return;
  g_raw.c_cc[VINTR] = on ? 3 : _POSIX_VDISABLE;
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

void SetLeft(leave::From from) { g_leave_from = static_cast<std::sig_atomic_t>(from); }

void SetNothingLeft() { g_leave_from = -1; }

void SetAnswersOwed(int count, std::chrono::milliseconds patience) {
  g_answer_patience_ms = static_cast<std::sig_atomic_t>(patience.count());
  g_answers_owed = static_cast<std::sig_atomic_t>(count);
}

void SetOwed(const char* bytes, std::size_t size) {
  g_owed = bytes;
  g_owed_size = size;
}

void SetFrame(std::string_view bytes) {
  g_frame = bytes.data();
  g_frame_size = bytes.size();
  g_frame_sent = 0;
}

void SetFrameSent(std::size_t bytes) { g_frame_sent = bytes; }

void ClearFrame() {
  g_frame = nullptr;
  g_frame_size = g_frame_sent = 0;
}

namespace {

// Milliseconds on a clock that only goes forward. Async-signal-safe.
long long NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads and drops what the terminal sends for up to `patience_ms`, until
// `owed` answers (sequences ended by c or R: device attributes, cursor
// positions) have come, so that none is left for the shell. Keys typed
// meanwhile go with them. Async-signal-safe.
void AbsorbAnswers(int owed, long long patience_ms) {
  enum { kText, kEscape, kSequence } state = kText;
  const long long deadline = NowMs() + patience_ms;
  while (owed > 0) {
    // Looked at after keys too: keys that never stop coming end it as well.
    const long long left = deadline - NowMs();
    if (left <= 0) return;
    char bytes[256];
    ssize_t n = ::read(g_fd, bytes, sizeof bytes);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c == '\x1b') {
          state = kEscape;
        } else if (state == kEscape) {
          state = c == '[' ? kSequence : kText;
        } else if (state == kSequence && (c < 0x20 || c > 0x3F)) {
          if (c == 'c' || c == 'R') --owed;
          state = kText;
        }
      }
      continue;
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;  // gone
    pollfd p{g_fd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
}

}  // namespace

void LetGoAtOnce() {
  if (g_let_go || g_fd < 0) return;
  g_let_go = 1;
  // The terminal may be the shell's by now (a job continued in the
  // background): then nothing of it is the program's to put back.
  if (!InForeground()) return;
  WriteLeave();
  // Answers still owed get as long as any end gives them: a terminal that
  // answers late (ssh over a slow link, a busy machine) must not leave one
  // for the shell. One that never answers costs this once in a run: it is
  // asked nothing more once its first question is given up.
  AbsorbAnswers(g_answers_owed, g_answer_patience_ms);
  // At once, not after draining, for the same reason as above.
  ::tcsetattr(g_fd, TCSANOW, &g_saved);
}

EndingSignalsBlocked::EndingSignalsBlocked() {
  const sigset_t block = AllButFaults();
  ::sigprocmask(SIG_BLOCK, &block, &previous_);
}

EndingSignalsBlocked::~EndingSignalsBlocked() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

bool TakeBreak() {
  bool taken = g_break != 0;
  g_break = 0;
  return taken;
}

bool BreakPending() { return g_break != 0; }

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
