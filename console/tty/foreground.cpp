#include "console/tty/foreground.h"

#include <csignal>

#include "console/tty/signal_flags.h"
#include "console/tty/terminal_modes.h"

namespace vorn {
namespace {

class TerminalSystem final : public Foreground::System {
 public:
  explicit TerminalSystem(BreakKey& break_key) : break_key_(break_key) {}
  bool InForeground() override { return terminal_modes::InForeground(); }
  bool ReenterRawModes() override { return terminal_modes::ReenterRawModes(); }
  void RestoreUserModes() override { terminal_modes::RestoreUserModes(); }
  job_control::Continuable CanBeContinued() override { return job_control::CanBeContinued(); }
  void StopGroup() override { job_control::StopGroup(); }
  void StopSelf(int signal) override { job_control::StopSelf(signal); }
  int TakeStopSignal() override { return signal_flags::TakeStop(); }
  bool StopSignalPending() override { return signal_flags::StopPending(); }
  bool TakeContinue() override { return signal_flags::TakeContinue(); }
  bool BreakPending() override { return break_key_.Pending(); }
  void DropBreak() override { break_key_.Drop(); }

 private:
  BreakKey& break_key_;
};

}  // namespace

std::unique_ptr<Foreground::System> Foreground::TerminalSystem(BreakKey& break_key) {
  return std::make_unique<vorn::TerminalSystem>(break_key);
}

bool Foreground::StopAsked() {
  return suspend_typed_ || system_.StopSignalPending() || (holding_ && !system_.InForeground());
}

void Foreground::Stop(int signal, std::optional<std::size_t> keep_keys) {
  // Where nothing could continue the program (a process group the kernel
  // counts as orphaned: started by a terminal emulator, tmux or sshd), a stop
  // would be thrown away: it does nothing, and the terminal stays as it is.
  const job_control::Continuable continuable = system_.CanBeContinued();
  if (continuable == job_control::Continuable::kNo) return;
  // The interrupt key typed from the moment the user's modes are back until
  // the program is continued was typed at the shell, or before the shell had
  // the terminal: the kernel raises it for the stopped program all the
  // same. It is dropped, as the keys typed while the screen is handed back
  // are; a break from before the stop stays.
  bool break_before = system_.BreakPending();
  if (holding_ && system_.InForeground()) {
    steps_.PutScreenBackForStop(keep_keys);
    break_before = system_.BreakPending();
    system_.RestoreUserModes();
  }
  holding_ = false;
  // A stop asked for again while the screen was handed back (the suspend
  // key typed twice, a SIGTSTP from outside meanwhile) is this same stop.
  suspend_typed_ = false;
  system_.TakeStopSignal();
  system_.TakeContinue();
  if (keep_keys) {
    system_.StopGroup();
  } else {
    system_.StopSelf(signal);
  }
  // Continued, or the kernel threw the stop away (where whether anything
  // could continue the program was not known): the program's turn again.
  // The signals that came while it was stopped have been handled by now.
  system_.TakeContinue();
  if (!break_before) system_.DropBreak();
  Reclaim();
}

bool Foreground::Reclaim() {
  if (holding_) return true;
  // In the background (bg, or a SIGCONT on its own) the terminal is the
  // shell's: nothing of it is touched until the program is in the
  // foreground again.
  if (!system_.ReenterRawModes()) return false;
  holding_ = true;
  steps_.Reclaimed();
  return true;
}

bool Foreground::Act() {
  bool repaint = false;
  if (suspend_typed_) {
    suspend_typed_ = false;
    Stop(SIGTSTP, keys_before_suspend_);
    repaint = true;
  }
  if (int signal = system_.TakeStopSignal()) {
    Stop(signal, std::nullopt);
    repaint = true;
  }
  if (system_.TakeContinue()) {
    // Continued after a stop that could not be caught, which handed nothing
    // back: the terminal still holds the program's screen. The shell may have
    // set its own modes and written on it meanwhile: it is taken again, in
    // the foreground, and drawn again.
    holding_ = false;
    repaint = true;
  }
  if (holding_ && !system_.InForeground()) {
    // Taken away without a stop the program saw (its parent stopped on its
    // own): the terminal is the shell's until it comes back.
    holding_ = false;
  }
  if (!holding_ && Reclaim()) repaint = true;
  return repaint;
}

}  // namespace vorn
