// What the run's end calls back into from below the program flow: what the
// program had shown brought to the terminal, the screen put back, the end.
// The entry provides the hooks (app/main.cpp); tests provide their own. (A
// long load calls back through the load hooks.)
#pragma once

namespace vorn {

class RunHooks {
 public:
  virtual ~RunHooks() = default;

  // Before a fatal report: the terminal brought up to date with what the
  // program had shown. Called once at most.
  virtual void ShowPending() {}
  // Before the process ends, whichever way, and before a fatal report: the
  // screen the run changed put back. Called once at most.
  virtual void PutScreenBack() {}
  // Ends the process with `status`, after whatever the terminal still needs
  // (its answers taken in, its modes put back). Tests end the run another
  // way (they throw); it must not return.
  [[noreturn]] virtual void Exit(int status);
};

// The hooks in force from now on; null for the ones that only exit. Hooks
// set anew start with none of the end's steps done.
void SetRunHooks(RunHooks* hooks);
RunHooks& CurrentRunHooks();
// How many times hooks have been set: tells one setting from the next.
unsigned RunHooksSetting();

}  // namespace vorn
