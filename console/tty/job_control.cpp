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

class SystemTable final : public ProcessTable {
 public:
  pid_t Self() override { return ::getpid(); }
  pid_t SelfParent() override { return ::getppid(); }
  pid_t GroupOf(pid_t pid) override { return ::getpgid(pid); }
  pid_t SessionOf(pid_t pid) override { return ::getsid(pid); }
  std::optional<ProcessStat> Stat(pid_t pid) override { return ReadProcessStat(pid); }
  std::vector<pid_t> Listed() override {
    std::vector<pid_t> pids;
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return pids;
    while (dirent* entry = ::readdir(dir)) {
      char* end = nullptr;
      long pid = std::strtol(entry->d_name, &end, 10);
      if (end != entry->d_name && *end == '\0' && pid > 0) pids.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(dir);
    return pids;
  }
};

// The program's process group and session, and what the parent of one of
// its members tells of them.
class Group {
 public:
  explicit Group(ProcessTable& table)
      : table_(table),
        self_(table.Self()),
        id_(table.GroupOf(self_)),
        session_(table.SessionOf(self_)) {}

  pid_t Self() const { return self_; }
  pid_t Id() const { return id_; }

  // The parent of `member`, 0 where it cannot be known (outside the pid
  // namespace, or `member` hidden or gone).
  pid_t ParentOf(pid_t member) {
    if (member == self_) return table_.SelfParent();
    auto stat = table_.Stat(member);
    return stat ? stat->parent : 0;
  }

  struct Parent {
    bool known;   // its group and session are known
    bool proves;  // it is in another group of the session: the group can be continued
    bool inside;  // it is a member too
  };
  // The parent's group and session are asked of the system, which tells
  // them of any process in the pid namespace, also one /proc does not show.
  Parent Look(pid_t parent) {
    const pid_t group = parent > 0 ? table_.GroupOf(parent) : -1;
    const pid_t session = parent > 0 ? table_.SessionOf(parent) : -1;
    const bool known = group >= 0 && session >= 0;
    return {known, known && group != id_ && session == session_, known && group == id_};
  }

 private:
  ProcessTable& table_;
  pid_t self_;
  pid_t id_;
  pid_t session_;
};

// The program's line of ancestors in its group: the program, then its
// parent while that is a member too, each looked at as the scan looks at a
// member. True where one of them proves the group can be continued; false
// where they cannot tell, the parent of the last one being elsewhere,
// hidden or not known.
bool AncestorsProve(ProcessTable& table, Group& group) {
  // Deeper than any make and shell nest; a line that goes on further (it
  // cannot, in one pid namespace) is left to the scan.
  constexpr int kMostAncestors = 128;
  pid_t parent = table.SelfParent();
  for (int depth = 0; depth < kMostAncestors; ++depth) {
    const Group::Parent look = group.Look(parent);
    if (look.proves) return true;
    if (!look.inside) return false;
    // A member that /proc hides, or that it counts in another group, is the
    // scan's to judge, as it would have been without this walk.
    auto stat = table.Stat(parent);
    if (!stat || stat->group != group.Id()) return false;
    parent = stat->parent;
  }
  return false;
}

// The pids of the processes in the group, as /proc lists them; empty where
// there is no /proc or it shows none of them.
std::vector<pid_t> Members(ProcessTable& table, pid_t group) {
  std::vector<pid_t> members;
  for (pid_t pid : table.Listed()) {
    auto stat = table.Stat(pid);
    if (stat && stat->group == group) members.push_back(pid);
  }
  return members;
}

// Every member /proc lists looked at.
Continuable Scan(ProcessTable& table, Group& group) {
  std::vector<pid_t> members = Members(table, group.Id());
  // The program itself is a member, whatever /proc shows.
  if (std::find(members.begin(), members.end(), group.Self()) == members.end()) {
    members.push_back(group.Self());
  }
  Continuable verdict = Continuable::kNo;
  for (pid_t member : members) {
    const pid_t parent = group.ParentOf(member);
    const Group::Parent look = group.Look(parent);
    if (look.proves) return Continuable::kYes;
    // A parent not known, or a member /proc hides, whose own parent is not.
    const bool hidden_member =
        look.inside && std::find(members.begin(), members.end(), parent) == members.end();
    if (!look.known || hidden_member) verdict = Continuable::kUnknown;
  }
  return verdict;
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
  SystemTable table;
  return CanBeContinued(table);
}

Continuable CanBeContinued(ProcessTable& table) {
  Group group(table);
  if (AncestorsProve(table, group)) return Continuable::kYes;
  return Scan(table, group);
}

void StopGroup() {
  WithDefaultAction(SIGTSTP, [] { ::kill(0, SIGTSTP); });
}

void StopSelf(int signal) {
  WithDefaultAction(signal, [signal] { ::raise(signal); });
}

}  // namespace vorn::job_control
