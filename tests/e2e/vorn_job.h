// vorn started as a job of the job-control parent (job_parent.cpp), which
// stands for a shell: without a parent of that kind nothing started on the
// pty could stop.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/tty/process_stat.h"
#include "pty_harness.h"
#include "vorn_session.h"

namespace vorn::testing {

// The helper that plays a shell with job control (job_parent.cpp): without
// a parent of that kind nothing started on the pty could stop.
inline const char* JobParentBinary() { return VORN_JOB_PARENT; }

// How the job-control parent behaves (see job_parent.cpp).
struct JobOptions {
  bool shell = false;          // the parent takes the foreground back on a stop
  bool ignore_hangup = false;  // the parent (the session leader) ignores SIGHUP
  std::vector<std::string> env_extra{};
  TerminalProfile terminal{};  // how the terminal answers (PtyOptions)
};

// vorn started as a job of the job-control parent, which is the session's
// own process.
class VornJob {
 public:
  VornJob(const TempDir& dir, std::vector<std::string> arguments, const JobOptions& options = {}) {
    pid_file_ = (dir.Path() / "job.pid").string();
    std::vector<std::string> command{JobParentBinary()};
    if (options.shell) command.push_back("--shell");
    if (options.ignore_hangup) command.push_back("--ignore-hangup");
    command.insert(command.end(), {pid_file_, VornBinary()});
    arguments.insert(arguments.begin(), command.begin(), command.end());
    session_ = PtySession::Start(arguments, PtyOptions{.env_extra = options.env_extra,
                                                       .cwd = dir.Path().string(),
                                                       .terminal = options.terminal});
    session_->PollUntil([&] {
      std::ifstream in(pid_file_);
      return static_cast<bool>(in >> pid_);
    });
  }
  ~VornJob() {
    // A job left stopped by a failed test. Its parent reaps it only when it
    // ends, so while the pid has that parent it is still the job's.
    if (pid_ <= 0) return;
    std::optional<ProcessStat> stat = ReadProcessStat(pid_);
    if (stat && stat->parent == session_->Pid()) ::kill(pid_, SIGKILL);
  }
  VornJob(const VornJob&) = delete;
  VornJob& operator=(const VornJob&) = delete;

  PtySession& operator*() { return *session_; }
  PtySession* operator->() { return session_.get(); }
  pid_t Pid() const { return pid_; }
  void Kill(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
  }
  // As the shell's fg: the job in the foreground again, and continued.
  void Foreground() const { ::kill(session_->Pid(), SIGUSR1); }

 private:
  std::string pid_file_;
  std::unique_ptr<PtySession> session_;
  pid_t pid_ = -1;
};

}  // namespace vorn::testing
