#include "pty_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "pty_modes.h"

extern char** environ;

namespace vorn::testing {
namespace {

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::runtime_error("PtySession: " + what + ": " + std::strerror(errno));
}

// Returns a close-on-exec duplicate of fd numbered 3 or above and closes fd,
// so that dup2 onto 0/1/2 in the child always makes a real copy.
int MoveAboveStdio(int fd) {
  if (fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  ::close(fd);
  errno = saved;
  if (moved < 0) ThrowErrno("fcntl(F_DUPFD_CLOEXEC)");
  return moved;
}

void SetNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    ThrowErrno("fcntl(O_NONBLOCK)");
  }
}

void CheckSize(int rows, int cols) {
  if (rows < 1 || cols < 1 || rows > 0xFFFF || cols > 0xFFFF) {
    throw std::invalid_argument("PtySession: bad screen size");
  }
}

void SetWindowSize(int fd, int rows, int cols) {
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (::ioctl(fd, TIOCSWINSZ, &ws) < 0) ThrowErrno("TIOCSWINSZ");
}

// The environment for the child: ours, without LINES/COLUMNS (they would
// override the pty's window size in many programs), plus the terminal
// defaults, plus the test's own additions.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);

  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  auto apply = [&](const std::string& entry) {
    std::string name = name_of(entry);
    std::erase_if(env, [&](const std::string& e) { return name_of(e) == name; });
    if (entry.find('=') != std::string::npos) env.push_back(entry);
  };
  apply("LINES");
  apply("COLUMNS");
  apply("TERM=xterm-256color");
  apply("LANG=C.UTF-8");
  apply("LC_ALL=C.UTF-8");
  for (const std::string& entry : extra) apply(entry);
  return env;
}

std::string ResolveProgram(const std::string& name, const std::vector<std::string>& env) {
  if (name.find('/') != std::string::npos) return name;
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  for (const std::string& e : env) {
    if (e.starts_with("PATH=")) path = e.substr(5);
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    // An empty PATH entry means the current directory.
    std::string candidate =
        (end > start ? path.substr(start, end - start) : std::string(".")) + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  throw std::runtime_error("PtySession: " + name + " not found in PATH");
}

struct ChildError {
  int stage;
  int err;
};
enum Stage : int { kSetsid = 1, kCtty, kDup, kChdir, kExec };

const char* StageName(int stage) {
  switch (stage) {
    case kSetsid:
      return "setsid";
    case kCtty:
      return "ioctl(TIOCSCTTY)";
    case kDup:
      return "dup2";
    case kChdir:
      return "chdir";
    default:
      return "execve";
  }
}

// Runs in the forked child: async-signal-safe calls only.
[[noreturn]] void ChildExec(int report_fd, int slave_fd, bool ctty, int in_fd, int out_fd,
                            int err_fd, const char* cwd, const char* path, char* const* argv,
                            char* const* envp) {
  auto fail = [report_fd](int stage) {
    ChildError e{stage, errno};
    ssize_t ignored = ::write(report_fd, &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  };
  if (::setsid() < 0) fail(kSetsid);
  if (ctty && ::ioctl(slave_fd, TIOCSCTTY, 0) < 0) fail(kCtty);
  if (::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) {
    fail(kDup);
  }
  if (cwd != nullptr && ::chdir(cwd) < 0) fail(kChdir);
  // Ignored signals and the blocked mask survive exec; give the program the
  // defaults a shell would.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(path, argv, envp);
  fail(kExec);
  ::_exit(127);
}

}  // namespace

void CloseFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

PtyProcess::PtyProcess(std::vector<std::string> argv, const PtyOptions& opts) {
  if (argv.empty()) throw std::invalid_argument("PtySession: empty argv");
  CheckSize(opts.rows, opts.cols);

  // Everything the child needs is built before fork.
  std::vector<std::string> env = ChildEnvironment(opts.env_extra);
  std::string path = ResolveProgram(argv[0], env);
  std::vector<char*> argv_ptrs;
  argv_ptrs.reserve(argv.size() + 1);
  for (std::string& a : argv) argv_ptrs.push_back(a.data());
  argv_ptrs.push_back(nullptr);
  std::vector<char*> env_ptrs;
  env_ptrs.reserve(env.size() + 1);
  for (std::string& e : env) env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);

  // A constructor that throws runs no destructor: what is open so far is
  // closed on the way out.
  struct Undo {
    PtyProcess& p;
    bool done = false;
    ~Undo() {
      if (done) return;
      CloseFd(p.stdout_fd_);
      CloseFd(p.stderr_fd_);
      CloseFd(p.slave_fd_);
      CloseFd(p.master_fd_);
    }
  } undo{*this};

  master_fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_fd_ < 0) ThrowErrno("posix_openpt");
  if (::grantpt(master_fd_) < 0) ThrowErrno("grantpt");
  if (::unlockpt(master_fd_) < 0) ThrowErrno("unlockpt");
  char slave_name[128];
  if (::ptsname_r(master_fd_, slave_name, sizeof slave_name) != 0) ThrowErrno("ptsname_r");
  SetNonBlocking(master_fd_);

  int fd = ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(std::string("open ") + slave_name);
  slave_fd_ = MoveAboveStdio(fd);

  struct termios modes {};
  if (::tcgetattr(slave_fd_, &modes) < 0) ThrowErrno("tcgetattr");
  SetShellModes(modes);
  if (::tcsetattr(slave_fd_, TCSANOW, &modes) < 0) ThrowErrno("tcsetattr");
  SetWindowSize(slave_fd_, opts.rows, opts.cols);
  if (::tcgetattr(slave_fd_, &initial_modes_) < 0) ThrowErrno("tcgetattr");

  // Descriptors the child gets as 0/1/2 when they are not the pty; the
  // parent's ends of them are closed once it has forked, in every case.
  int devnull = -1;
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int report[2] = {-1, -1};
  auto close_child_ends = [&] {
    CloseFd(devnull);
    CloseFd(out_pipe[1]);
    CloseFd(err_pipe[1]);
    CloseFd(report[1]);
  };
  try {
    if (opts.stdin_from_devnull) {
      devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (devnull < 0) ThrowErrno("open /dev/null");
      devnull = MoveAboveStdio(devnull);
    }
    auto make_pipe = [&](int(&p)[2], int& keep) {
      if (::pipe2(p, O_CLOEXEC) < 0) ThrowErrno("pipe2");
      keep = p[0];
      p[1] = MoveAboveStdio(p[1]);
      SetNonBlocking(keep);
    };
    if (opts.capture_stdout) make_pipe(out_pipe, stdout_fd_);
    if (opts.capture_stderr) make_pipe(err_pipe, stderr_fd_);
    if (::pipe2(report, O_CLOEXEC) < 0) ThrowErrno("pipe2");
    report[1] = MoveAboveStdio(report[1]);

    int in_fd = devnull >= 0 ? devnull : slave_fd_;
    int out_fd = out_pipe[1] >= 0 ? out_pipe[1] : slave_fd_;
    int err_fd = err_pipe[1] >= 0 ? err_pipe[1] : slave_fd_;
    const char* cwd = opts.cwd.empty() ? nullptr : opts.cwd.c_str();

    pid_t pid = ::fork();
    if (pid < 0) ThrowErrno("fork");
    if (pid == 0) {
      ::close(report[0]);
      ChildExec(report[1], slave_fd_, opts.new_session_with_ctty, in_fd, out_fd, err_fd, cwd,
                path.c_str(), argv_ptrs.data(), env_ptrs.data());
    }
    pid_ = pid;
    close_child_ends();

    ChildError e{};
    ssize_t n;
    do {
      n = ::read(report[0], &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    CloseFd(report[0]);
    if (n == static_cast<ssize_t>(sizeof e)) {
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      errno = e.err;
      ThrowErrno(std::string(StageName(e.stage)) + " " + path);
    }
  } catch (...) {
    close_child_ends();
    CloseFd(report[0]);
    throw;
  }

#ifdef SYS_pidfd_open
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
#endif
  undo.done = true;
}

PtyProcess::~PtyProcess() {
  if (pid_ > 0) {
    // The zombie (or the live child) keeps its pid, and so its process
    // group id, from being reused until it is reaped: killing the group
    // first cannot hit an unrelated process.
    if (!exit_status_) ::kill(pid_, SIGKILL);
    ::kill(-pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  CloseFd(pidfd_);
  CloseFd(stdout_fd_);
  CloseFd(stderr_fd_);
  CloseFd(slave_fd_);
  CloseFd(master_fd_);
}

bool PtyProcess::Reap() {
  if (!Running()) return false;
  siginfo_t info{};
  // WNOWAIT leaves the zombie in place until the destructor; see there.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0 ||
      info.si_pid == 0) {
    return false;
  }
  exit_status_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  CloseFd(pidfd_);
  LetGoOfSlave();
  return true;
}

void PtyProcess::LetGoOfSlave() { CloseFd(slave_fd_); }

std::size_t PtyProcess::InputUnread() const {
  int n = 0;
  if (slave_fd_ < 0 || ::ioctl(slave_fd_, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
}

void PtyProcess::Kill(int sig) const {
  if (Running()) ::kill(pid_, sig);
}

void PtyProcess::Resize(int rows, int cols) const {
  CheckSize(rows, cols);
  SetWindowSize(master_fd_, rows, cols);
}

struct termios PtyProcess::CurrentModes() const {
  struct termios t {};
  // On Linux the master answers with the slave's modes, whether or not the
  // slave is still open.
  if (::tcgetattr(master_fd_, &t) < 0) ThrowErrno("tcgetattr");
  return t;
}

}  // namespace vorn::testing
