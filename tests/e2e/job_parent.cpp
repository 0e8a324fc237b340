// The job-control parent of the end-to-end tests: runs a command as a shell
// with job control does, in the foreground as a process group of its own.
#include <errno.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

// vorn_job_parent [--shell] [--ignore-hangup] PIDFILE PROGRAM [ARGS...]
//
// Only a job whose parent stays around can stop: the kernel discards stop
// signals to an orphaned process group, which is what a program started
// straight on the pty is in. So this stays the job's parent, writes the
// job's pid to PIDFILE (whole, by renaming it into place), and ends with the
// job's status once the job ends: its exit status, or 128 plus the signal
// that ended it.
//
// --shell: as a shell does, takes the terminal's foreground back when the
// job stops; SIGUSR1 then gives it back to the job and continues it (fg).
// A SIGCONT sent to the job alone continues it in the background (bg).
// --ignore-hangup: ignores SIGHUP, as a session leader may, so a hang-up of
// the terminal reaches the job by no signal.
namespace {

volatile sig_atomic_t g_foreground_wanted = 0;

void OnUser1(int) { g_foreground_wanted = 1; }

}  // namespace

int main(int argc, char** argv) {
  bool shell = false;
  bool ignore_hangup = false;
  int first = 1;
  for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
    if (std::strcmp(argv[first], "--shell") == 0) shell = true;
    if (std::strcmp(argv[first], "--ignore-hangup") == 0) ignore_hangup = true;
  }
  if (argc - first < 2) return 126;
  const char* pid_file = argv[first];
  pid_t job = ::fork();
  if (job < 0) return 126;
  if (job == 0) {
    ::setpgid(0, 0);
    // A group that is not yet in the foreground may take the terminal only
    // with SIGTTOU ignored.
    ::signal(SIGTTOU, SIG_IGN);
    ::tcsetpgrp(STDIN_FILENO, ::getpid());
    ::signal(SIGTTOU, SIG_DFL);
    ::execv(argv[first + 1], argv + first + 1);
    ::_exit(127);
  }
  ::setpgid(job, job);
  if (ignore_hangup) ::signal(SIGHUP, SIG_IGN);
  if (shell) {
    ::signal(SIGTTOU, SIG_IGN);  // to take the foreground back
    struct sigaction action {};
    action.sa_handler = OnUser1;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, nullptr);  // no SA_RESTART: the wait wakes
  }
  std::string temporary = std::string(pid_file) + ".new";
  std::ofstream(temporary) << job;
  std::rename(temporary.c_str(), pid_file);
  for (;;) {
    int status = 0;
    pid_t got = ::waitpid(job, &status, shell ? WUNTRACED : 0);
    if (got < 0 && errno == EINTR) {
      if (g_foreground_wanted) {
        g_foreground_wanted = 0;
        ::tcsetpgrp(STDIN_FILENO, job);
        ::kill(-job, SIGCONT);
      }
      continue;
    }
    if (got < 0) return 126;
    if (WIFSTOPPED(status)) {
      ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
      continue;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
}
