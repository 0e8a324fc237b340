// Whether a stop could be continued, on a faked table of processes: the
// line of ancestors in the program's group tells without listing /proc
// wherever it can, and the scan of /proc decides the rest as before.
#include "console/tty/job_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

using vorn::ProcessStat;
using vorn::job_control::CanBeContinued;
using vorn::job_control::Continuable;

// Runs CanBeContinued over small process trees held in memory and checks both its verdict and how
// often it asked for the full listing. The vector given to FakeTable is the whole state: queries
// by pid search it, while Listed walks it and bumps a counter. A row therefore pins the answer
// together with the route taken to it. Each tree must hold a process with this pid, because Self
// names it and SelfParent looks it up.
constexpr pid_t kVorn = 100;

// The parent need not be in the table: a row may name pid 77 with no such entry, or 0, to pose a
// parent that cannot be looked up.
struct Process {
  pid_t pid;
  pid_t parent;
  pid_t group;
  pid_t session;
  // Clearing this affects Stat and Listed only. GroupOf and SessionOf still answer, which is how
  // the shell's job gets kYes with every process hidden.
  bool shown = true;  // /proc lists it and shows its stat
};

// The processes of one pid namespace, vorn among them; every process the
// system knows, whatever /proc shows. Counts the listings of /proc.
class FakeTable final : public vorn::job_control::ProcessTable {
 public:
  explicit FakeTable(std::vector<Process> processes) : processes_(std::move(processes)) {}

  int listings = 0;

  pid_t Self() override { return kVorn; }
  // Dereferenced without a null check, so a row that leaves out kVorn would crash here instead of
  // failing an expectation.
  pid_t SelfParent() override { return Find(kVorn)->parent; }
  pid_t GroupOf(pid_t pid) override {
    const Process* p = Find(pid);
    // The -1 for an absent pid matches what getpgid returns on failure; hidden processes still
    // give their real group.
    return p != nullptr ? p->group : -1;
  }
  pid_t SessionOf(pid_t pid) override {
    const Process* p = Find(pid);
    return p != nullptr ? p->session : -1;
  }
  std::optional<ProcessStat> Stat(pid_t pid) override {
    const Process* p = Find(pid);
    // Gone and hidden look the same to the caller. In the row where /proc hides 50, its group is
    // known but its parent, 10, is not.
    if (p == nullptr || !p->shown) return std::nullopt;
    return ProcessStat{'S', p->parent, p->group, p->session};
  }
  std::vector<pid_t> Listed() override {
    // Counted before anything is collected, so a listing that comes back empty still counts: the
    // hidden sh -c row expects 1.
    ++listings;
    std::vector<pid_t> pids;
    for (const Process& p : processes_) {
      if (p.shown) pids.push_back(p.pid);
    }
    return pids;
  }

 private:
  // The pointer goes into processes_, and stays valid because the vector is not changed after
  // construction.
  const Process* Find(pid_t pid) const {
    auto it = std::find_if(processes_.begin(), processes_.end(),
                           [pid](const Process& p) { return p.pid == pid; });
    return it != processes_.end() ? &*it : nullptr;
  }

  std::vector<Process> processes_;
};

// Process ids: {pid, parent, group, session}.
constexpr Process kInit{1, 0, 1, 1};
constexpr Process kShell{10, 1, 10, 10};  // an interactive shell, leading its session
constexpr Process kEmulator{20, 1, 20, 20};

TEST(JobControlTest, TheAncestorsInTheGroupTellFirstAndTheScanTheRest) {
  struct Case {
    const char* what;
    std::vector<Process> processes;
    Continuable want;
    int listings;  // 0: the ancestors told
  } cases[] = {
      {"the shell's job: its parent in another group of the session",
       {kInit, kShell, {kVorn, 10, kVorn, 10}},
       Continuable::kYes,
       0},
      {"no /proc at all: the shell's job",
       {{1, 0, 1, 1, false}, {10, 1, 10, 10, false}, {kVorn, 10, kVorn, 10, false}},
       Continuable::kYes,
       0},
      {"sh -c in vorn's group, under the shell",
       {kInit, kShell, {50, 10, 50, 10}, {kVorn, 50, 50, 10}},
       Continuable::kYes,
       0},
      {"make and sh -c in vorn's group, under the shell",
       {kInit, kShell, {40, 10, 40, 10}, {50, 40, 40, 10}, {kVorn, 50, 40, 10}},
       Continuable::kYes,
       0},
      {"started straight by a terminal emulator, tmux or sshd: orphaned",
       {kInit, kEmulator, {kVorn, 20, kVorn, kVorn}},
       Continuable::kNo,
       1},
      {"sh -c started by a terminal emulator: orphaned",
       {kInit, kEmulator, {50, 20, 50, 50}, {kVorn, 50, 50, 50}},
       Continuable::kNo,
       1},
      {"a parent gone to a session of its own, in another group",
       {kInit, kShell, {50, 10, 50, 50}, {kVorn, 50, kVorn, 10}},
       Continuable::kNo,
       1},
      {"vorn's parent gone (taken by init), a member in the group the shell's child",
       {kInit, kShell, {60, 10, 60, 10}, {kVorn, 1, 60, 10}},
       Continuable::kYes,
       1},
      {"vorn's parent gone (taken by init), no other member",
       {kInit, kShell, {kVorn, 1, kVorn, 10}},
       Continuable::kNo,
       1},
      {"a parent in vorn's group that /proc hides",
       {kInit, kShell, {50, 10, 50, 10, false}, {kVorn, 50, 50, 10}},
       Continuable::kUnknown,
       1},
      {"no /proc at all: sh -c in vorn's group",
       {{1, 0, 1, 1, false},
        {10, 1, 10, 10, false},
        {50, 10, 50, 10, false},
        {kVorn, 50, 50, 10, false}},
       Continuable::kUnknown,
       1},
      {"a parent outside the pid namespace (ppid 0)",
       {{kVorn, 0, kVorn, kVorn}},
       Continuable::kUnknown,
       1},
      {"a parent gone since it was named",
       {kInit, kShell, {kVorn, 77, kVorn, 10}},
       Continuable::kUnknown,
       1},
      {"ancestors that lead round in a circle",
       {kInit, kShell, {50, kVorn, 50, 10}, {kVorn, 50, 50, 10}},
       Continuable::kNo,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new table for each row starts the count at zero, so the listings of one row cannot leak
    // into the next.
    FakeTable table(c.processes);
    EXPECT_EQ(CanBeContinued(table), c.want);
    EXPECT_EQ(table.listings, c.listings);
  }
}

}  // namespace
