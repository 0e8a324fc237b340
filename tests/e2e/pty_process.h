// The program a pty session runs: forked onto a fresh pseudo-terminal in the
// modes a shell leaves it in, in a session of its own, with the environment,
// the working directory and the standard streams a test asks for; its exit
// seen (and its zombie kept, so its pid stays its own), and at the end it
// and whatever is left of its process group killed and reaped.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pty_options.h"

namespace vorn::testing {

class PtyProcess {
 public:
  // Starts argv[0] (looked up in PATH only when it has no slash). Throws
  // std::runtime_error when the pty cannot be set up or the program cannot
  // be executed, std::invalid_argument for an empty argv or a bad size.
  PtyProcess(std::vector<std::string> argv, const PtyOptions& opts);
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;
  // Kills (SIGKILL) the child if it still runs and whatever is left of its
  // process group, reaps the child and closes every descriptor.
  ~PtyProcess();

  pid_t Pid() const { return pid_; }
  int Master() const { return master_fd_; }  // non-blocking
  // The pipes of a captured stdout and stderr (-1 when not, or closed).
  int& StdoutPipe() { return stdout_fd_; }
  int& StderrPipe() { return stderr_fd_; }
  // Readable once the child has ended; -1 where the kernel has no pidfds.
  int ExitFd() const { return pidfd_; }

  bool Running() const { return pid_ > 0 && !exit_status_; }
  std::optional<int> ExitStatus() const { return exit_status_; }
  // Looks whether the child has ended (without waiting): its status is then
  // kept, and the session's own hold on the pty let go (see LetGoOfSlave).
  // True when it has just been seen to end.
  bool Reap();
  // Until the child has ended the session keeps the pty's terminal end
  // open, so that it never reports a hang-up while a program reopens
  // /dev/tty. Once no one else has it open either, the master hands over
  // what is still buffered and then reports EIO.
  void LetGoOfSlave();
  // How many bytes typed into the terminal wait for the program to read
  // them; 0 once the child has ended.
  std::size_t InputUnread() const;

  void Kill(int sig) const;  // to the child process itself
  // The pty's window size (the kernel sends SIGWINCH to the foreground
  // process group).
  void Resize(int rows, int cols) const;

  // The pty's modes as set up right before the exec.
  struct termios InitialModes() const {
    return initial_modes_;
  }
  // The pty's modes now; also valid after the child has exited.
  struct termios CurrentModes() const;

 private:
  pid_t pid_ = -1;
  int master_fd_ = -1;
  int slave_fd_ = -1;
  int pidfd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::optional<int> exit_status_;
  struct termios initial_modes_ {};
};

// Closes `fd` when it is open and marks it closed (-1).
void CloseFd(int& fd);

}  // namespace vorn::testing
