#include "console/tty/job_control.h"

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "console/tty/process_stat.h"

namespace vorn::job_control {
namespace {

// The pids of the processes in `group`, as /proc lists them; empty where
// there is no /proc or it shows none of them.
std::vector<pid_t> Members(pid_t group) {
  std::vector<pid_t> members;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return members;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
    auto stat = ReadProcessStat(static_cast<pid_t>(pid));
    if (stat && stat->group == group) members.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(dir);
  return members;
}

// The parent of `member`, 0 where it cannot be known (outside the pid
// namespace, or `member` hidden or gone).
pid_t ParentOf(pid_t member) {
  if (member == ::getpid()) return ::getppid();
  auto stat = ReadProcessStat(member);
  return stat ? stat->parent : 0;
}

// With the default action for `signal` in place, `send` stops the process
// (or, for the group, every member) until a SIGCONT.
template <typename Send>
void WithDefaultAction(int signal, Send send) {
  struct sigaction fallback {};
  struct sigaction previous {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, &previous);
  send();  // the stop happens here: a signal sent to oneself arrives before this returns
  ::sigaction(signal, &previous, nullptr);
}

}  // namespace

Continuable CanBeContinued() {
  const pid_t group = ::getpgrp();
  const pid_t session = ::getsid(0);
  std::vector<pid_t> members = Members(group);
  // The program itself is a member, whatever /proc shows.
  if (std::find(members.begin(), members.end(), ::getpid()) == members.end()) {
    members.push_back(::getpid());
  }
  Continuable verdict = Continuable::kNo;
  for (pid_t member : members) {
    // The parent's group and session are asked of the system, which tells
    // them of any process in the pid namespace, also one /proc does not show.
    const pid_t parent = ParentOf(member);
    const pid_t parent_group = parent > 0 ? ::getpgid(parent) : -1;
    const pid_t parent_session = parent > 0 ? ::getsid(parent) : -1;
    const bool known = parent_group >= 0 && parent_session >= 0;
    if (known && parent_group != group && parent_session == session) return Continuable::kYes;
    // A parent not known, or a member /proc hides, whose own parent is not.
    const bool hidden_member = known && parent_group == group &&
                               std::find(members.begin(), members.end(), parent) == members.end();
    if (!known || hidden_member) verdict = Continuable::kUnknown;
  }
  return verdict;
}

void StopGroup() {
  WithDefaultAction(SIGTSTP, [] { ::kill(0, SIGTSTP); });
}

void StopSelf(int signal) {
  WithDefaultAction(signal, [signal] { ::raise(signal); });
}

}  // namespace vorn::job_control
