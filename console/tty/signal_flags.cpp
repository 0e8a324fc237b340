#include "console/tty/signal_flags.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "console/tty/signal_end.h"
#include "console/tty/terminal_wait.h"
#include "runtime/run_end.h"

namespace vorn::signal_flags {
namespace {

std::atomic<int> g_break{0};
std::atomic<int> g_resize{0};
std::atomic<int> g_stop{0};
std::atomic<int> g_continue{0};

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

[[noreturn]] void EndFromOutside() {
  signal_end::LetGoAtOnce();
  ::_exit(kBreakStatus);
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

// Sets a flag and wakes the wait.
void Raise(std::atomic<int>& flag, int value) {
  flag = value;
  terminal_wait::Wake();
}

void OnInterrupt(int, siginfo_t* info, void*) {
  // A Ctrl-C typed at the terminal is a break; a SIGINT sent from outside is
  // a request to end.
  if (TypedAtTerminal(info)) return Raise(g_break, 1);
  EndFromOutside();
}

void OnTerminate(int, siginfo_t*, void*) { EndFromOutside(); }
void OnWindowChange(int, siginfo_t*, void*) { Raise(g_resize, 1); }
void OnContinue(int, siginfo_t*, void*) { Raise(g_continue, 1); }
void OnStop(int signal, siginfo_t*, void*) { Raise(g_stop, signal); }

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
  signal_end::LetGoAtOnce();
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
  // A second signal cannot end the program halfway (it would find the work
  // begun and leave at once, the user's modes not back): the handler ends
  // the program, so what it blocked never comes.
  action.sa_mask = signal_end::AllButFaults();
  for (int signal = 1; signal <= kLastSignal; ++signal) {
    if (HandledElsewhere(signal)) continue;
    struct sigaction previous {};
    if (::sigaction(signal, &action, &previous) != 0) continue;  // not a signal here
    if (previous.sa_handler != SIG_IGN) continue;
    // Ignored by the parent (a CPU-limit watchdog's shell): stays ignored.
    // A fault signal keeps the handler, which ignores it unless a fault
    // raised it: a fault cannot be ignored anyway.
    if (signal_end::IsFault(signal)) {
      g_fault_ignored[signal] = 1;
    } else {
      ::sigaction(signal, &previous, nullptr);
    }
  }
}

}  // namespace

void Install() {
  const sigset_t ending = signal_end::AllButFaults();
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
}

bool TakeBreak() { return g_break.exchange(0) != 0; }
bool BreakPending() { return g_break.load() != 0; }
bool TakeResize() { return g_resize.exchange(0) != 0; }
int TakeStop() { return g_stop.exchange(0); }
bool StopPending() { return g_stop.load() != 0; }
bool TakeContinue() { return g_continue.exchange(0) != 0; }

}  // namespace vorn::signal_flags
