// Job control as the terminal's shell does it: whether anything could
// continue the program after a stop, and the stop itself.
#pragma once

namespace vorn::job_control {

enum class Continuable {
  kYes,      // a process of the group has a parent in another group of the session
  kNo,       // none has: the kernel would throw a stop away
  kUnknown,  // a parent cannot be seen (hidden /proc, another pid namespace)
};

// Whether a stop could ever be continued. The kernel throws a stop away when
// the program's process group is orphaned: no member has a parent in another
// group of the same session (a shell with job control). The group is looked
// at whole, so a program run by `sh -c` or make under an interactive shell
// can stop, and one started by a terminal emulator, tmux or sshd cannot.
// Members are listed from /proc; their parents' groups and sessions are
// asked of the system, which answers also where /proc hides a process.
Continuable CanBeContinued();

// Stops the whole process group, as the terminal's suspend key does (a
// parent in the group, such as `sh -c` or make, stops with it, so the shell
// sees the job stop); returns once the program is continued, or at once
// where the kernel threw the stop away (an orphaned group).
void StopGroup();

// Stops this process alone with the default action of `signal` (SIGTSTP,
// SIGTTIN or SIGTTOU); returns as StopGroup does.
void StopSelf(int signal);

}  // namespace vorn::job_control
