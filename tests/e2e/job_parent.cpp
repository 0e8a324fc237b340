// The job-control parent of the suspend tests: runs a command as a shell with
// job control does, in the foreground as a process group of its own.
#include <errno.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

// vorn_job_parent PIDFILE PROGRAM [ARGS...]
//
// Only a job whose parent stays around can stop: the kernel discards stop
// signals to an orphaned process group, which is what a program started
// straight on the pty is in. So this stays the job's parent, writes the
// job's pid to PIDFILE (whole, by renaming it into place), and ends with the
// job's status once the job ends: its exit status, or 128 plus the signal
// that ended it.
int main(int argc, char** argv) {
  if (argc < 3) return 126;
  const char* pid_file = argv[1];
  pid_t job = ::fork();
  if (job < 0) return 126;
  if (job == 0) {
    ::setpgid(0, 0);
    // A group that is not yet in the foreground may take the terminal only
    // with SIGTTOU ignored.
    ::signal(SIGTTOU, SIG_IGN);
    ::tcsetpgrp(STDIN_FILENO, ::getpid());
    ::signal(SIGTTOU, SIG_DFL);
    ::execv(argv[2], argv + 2);
    ::_exit(127);
  }
  ::setpgid(job, job);
  std::string temporary = std::string(pid_file) + ".new";
  std::ofstream(temporary) << job;
  std::rename(temporary.c_str(), pid_file);
  int status = 0;
  while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
