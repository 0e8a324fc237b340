// Job control as the terminal's shell does it: whether anything could
// continue the program after a stop, and the stop itself.
#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

#include "console/tty/process_stat.h"

namespace vorn::job_control {

enum class Continuable {
  kYes,      // a process of the group has a parent in another group of the session
  kNo,       // none has: the kernel would throw a stop away
  kUnknown,  // a parent cannot be seen (hidden /proc, another pid namespace)
};

// What the check below asks of the system about processes: the real one is
// the system's; tests fake it.
class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  virtual pid_t Self() = 0;
  // The program's own parent; 0 where it is outside the pid namespace.
  virtual pid_t SelfParent() = 0;
  // The group and the session of any process of the pid namespace, also
  // of one /proc hides; -1 where there is no such process.
  virtual pid_t GroupOf(pid_t pid) = 0;
  virtual pid_t SessionOf(pid_t pid) = 0;
  // /proc/PID/stat; none where /proc does not show the process.
  virtual std::optional<ProcessStat> Stat(pid_t pid) = 0;
  // Every process /proc lists, of the whole machine.
  virtual std::vector<pid_t> Listed() = 0;
};

// Whether a stop could ever be continued. The kernel throws a stop away when
// the program's process group is orphaned: no member has a parent in another
// group of the same session (a shell with job control). The group is looked
// at whole, so a program run by `sh -c` or make under an interactive shell
// can stop, and one started by a terminal emulator, tmux or sshd cannot.
// The program and the parents it shares its group with are looked at first,
// each by its parent's group and session, which the system answers also
// where /proc hides a process: that nearly always tells, at a cost that does
// not grow with the machine. Only where it cannot are the members listed
// from /proc, every process of the machine read.
Continuable CanBeContinued();
// The same, asked of `table`.
Continuable CanBeContinued(ProcessTable& table);

// Stops the whole process group, as the terminal's suspend key does (a
// parent in the group, such as `sh -c` or make, stops with it, so the shell
// sees the job stop); returns once the program is continued, or at once
// where the kernel threw the stop away (an orphaned group).
void StopGroup();

// Stops this process alone with the default action of `signal` (SIGTSTP,
// SIGTTIN or SIGTTOU); returns as StopGroup does.
void StopSelf(int signal);

}  // namespace vorn::job_control
