#include "console/tty/job_control.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/tty/process_stat.h"

namespace vorn::job_control {
namespace {

struct Process {
  pid_t pid;
  pid_t parent;
  pid_t group;
  pid_t session;
};

// Every process the system lists; empty where there is no /proc.
std::vector<Process> AllProcesses() {
  std::vector<Process> all;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return all;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
    if (auto stat = ReadProcessStat(static_cast<pid_t>(pid))) {
      all.push_back(Process{static_cast<pid_t>(pid), stat->parent, stat->group, stat->session});
    }
  }
  ::closedir(dir);
  return all;
}

// Where the system lists no processes: the program's own parent tells for
// the usual cases (a shell with job control runs it in a group of its own).
bool ParentCanContinue() {
  pid_t parent = ::getppid();
  pid_t parent_group = ::getpgid(parent);
  return parent_group >= 0 && parent_group != ::getpgrp() && ::getsid(parent) == ::getsid(0);
}

// With the default action for `signal` in place, `raise` stops the process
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

bool CanBeContinued() {
  std::vector<Process> all = AllProcesses();
  if (all.empty()) return ParentCanContinue();
  const pid_t group = ::getpgrp();
  const pid_t session = ::getsid(0);
  for (const Process& member : all) {
    if (member.group != group) continue;
    for (const Process& parent : all) {
      if (parent.pid == member.parent) {
        if (parent.group != group && parent.session == session) return true;
        break;
      }
    }
  }
  return false;
}

void StopGroup() {
  WithDefaultAction(SIGTSTP, [] { ::kill(0, SIGTSTP); });
}

void StopSelf(int signal) {
  WithDefaultAction(signal, [signal] { ::raise(signal); });
}

}  // namespace vorn::job_control
