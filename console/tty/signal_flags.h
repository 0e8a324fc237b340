// The signal handlers and the flags they set for the program's flow, which
// acts on them between its own steps (the job control among it), never
// inside a handler; a signal that ends the run ends it through the
// signal-safe end. Every flag is taken in one atomic step, so a signal that
// comes while it is taken is never lost.
#pragma once

namespace vorn::signal_flags {

// Installs the handlers; after the terminal's modes are entered and the
// wait's wake-up is open. A signal ignored when the program starts stays
// ignored.
void Install();

// Ctrl-C typed while the kernel raised it as SIGINT (the break check on).
bool TakeBreak();
bool BreakPending();
bool TakeResize();  // SIGWINCH
int TakeStop();     // a stop signal (SIGTSTP, SIGTTIN, SIGTTOU), or 0
bool StopPending();
bool TakeContinue();  // SIGCONT

}  // namespace vorn::signal_flags
