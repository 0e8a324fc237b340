// Whether the program holds the terminal, and how it changes hands: a stop
// (the suspend key, or a stop signal) hands the screen back first and then
// stops, as the kernel would have; coming back to the foreground (a
// continue, or fg of a job that was running) takes the terminal back. It
// acts on the flags the signal handlers set, between the program's own
// steps, never inside a handler.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "console/tty/break_key.h"
#include "console/tty/job_control.h"

namespace vorn {

class Foreground {
 public:
  // What the terminal's changes of hands need of the system: the real one
  // is the terminal's modes, its signal flags and job control; tests fake it.
  class System {
   public:
    virtual ~System() = default;
    // Whether the program's process group is the terminal's foreground group.
    virtual bool InForeground() = 0;
    // The raw modes set again; false, and nothing touched, outside the
    // foreground.
    virtual bool ReenterRawModes() = 0;
    virtual void RestoreUserModes() = 0;
    virtual job_control::Continuable CanBeContinued() = 0;
    // Stop, and return once continued or at once where the kernel throws
    // the stop away.
    virtual void StopGroup() = 0;
    virtual void StopSelf(int signal) = 0;
    // The flags the handlers set, each cleared as it is taken.
    virtual int TakeStopSignal() = 0;  // SIGTSTP, SIGTTIN, SIGTTOU, or 0
    virtual bool StopSignalPending() = 0;
    virtual bool TakeContinue() = 0;
    virtual bool BreakPending() = 0;  // the interrupt key's
    virtual void DropBreak() = 0;
  };

  // What the changes of hands do to the terminal: the caller's.
  class Steps {
   public:
    virtual ~Steps() = default;
    // Before a stop, while the program still holds the terminal: the screen
    // put back and shown, and every answer the terminal owes taken in (the
    // raw modes stay; the user's come next). `keep_keys` is given where the
    // user's suspend key asked for it: of the keys read, that many came
    // before it and stay the program's; those typed after it are the shell's.
    virtual void PutScreenBackForStop(std::optional<std::size_t> keep_keys) = 0;
    // The raw modes are set again, in the foreground: the screen is to be
    // drawn again whole.
    virtual void Reclaimed() = 0;
  };

  // The system as it is: the terminal's modes, the signal handlers' flags,
  // the break waiting and job control.
  static std::unique_ptr<System> TerminalSystem(BreakKey& break_key);

  Foreground(System& system, Steps& steps) : system_(system), steps_(steps) {}

  // In the foreground with the raw modes set: the program may draw and read.
  bool Holding() const { return holding_; }

  // The suspend key was read, `keys_before` keys having been read before
  // it (a second one before the stop is acted on is the same stop).
  void SuspendTyped(std::size_t keys_before) {
    if (!suspend_typed_) keys_before_suspend_ = keys_before;
    suspend_typed_ = true;
  }
  // A stop is waiting to be acted on (the suspend key, a stop signal), or
  // the terminal was taken away without one the program saw: what is being
  // written should stop short.
  bool StopAsked();

  // Acts on what came since last asked: a stop asked for (the screen handed
  // back first, where anything could continue the program), a continue, the
  // terminal taken away or given back. True when the screen must be drawn
  // again whole.
  bool Act();

 private:
  void Stop(int signal, std::optional<std::size_t> keep_keys);
  // In the foreground again: the raw modes and the screen. False elsewhere.
  bool Reclaim();

  System& system_;
  Steps& steps_;
  bool holding_ = true;
  bool suspend_typed_ = false;
  std::size_t keys_before_suspend_ = 0;
};

}  // namespace vorn
