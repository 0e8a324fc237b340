/*
 * Runs a program on a new pseudo-terminal and keeps a libvterm screen of what it writes there, so
 * that a test can type, wait, and look at cells, modes and exit status. No thread works behind the
 * caller: the session moves on only when a call pumps it, and PumpOnce is where the master and the
 * capture pipes are read. What it reads from the master goes to the log and through Feed into
 * libvterm, whose callbacks in VtermHooks update the session's state and queue answers to the
 * program's queries. FlushReplies writes those answers once they are due. Reap notices the child's
 * end, records its status and drains what is left, while the child itself stays a zombie until the
 * destructor.
 */
#include "pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace vorn::testing {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long Send may take to hand its bytes to the terminal.
constexpr milliseconds kSendTimeout{5000};
// After the child is gone: how long to keep reading what it left behind.
// The normal end is the pty reporting that no slave is open any more and the
// pipes reaching end of file; these only bound a grandchild that keeps them.
constexpr milliseconds kDrainQuiet{200};
constexpr milliseconds kDrainMax{2000};
// Poll slice when the kernel offers no pidfd to wait on the child.
constexpr milliseconds kNoPidfdSlice{10};
// Longest unterminated OSC held back from libvterm (see Feed).
constexpr std::size_t kMaxHeldOsc = 65536;

// Reads errno itself, so it has to come right after the call that failed. Start sets errno by hand
// to report the child's error through it.
[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::runtime_error("PtySession: " + what + ": " + std::strerror(errno));
}

// The -1 is what the rest of the session tests for: a descriptor closed this way is no longer
// polled, and closing it again does nothing.
void CloseFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Returns a close-on-exec duplicate of fd numbered 3 or above and closes fd,
// so that dup2 onto 0/1/2 in the child always makes a real copy.
int MoveAboveStdio(int fd) {
  // Already clear of 0, 1 and 2: handed back as it is, not duplicated.
  if (fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  // close may overwrite errno, and the throw below has to report the error of fcntl.
  int saved = errno;
  ::close(fd);
  errno = saved;
  if (moved < 0) ThrowErrno("fcntl(F_DUPFD_CLOEXEC)");
  return moved;
}

// The read loops go on until the kernel says EAGAIN. On a blocking descriptor they would hang once
// the data ran out.
void SetNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    ThrowErrno("fcntl(O_NONBLOCK)");
  }
}

// Turns a deadline into a poll timeout: 0 once it has passed, else the milliseconds left plus one,
// so 1.4 ms left gives 2. The cap of a minute keeps the value within an int; callers loop on their
// own deadline, so a longer wait is only cut into slices.
int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  // Round up so a wait never returns just short of its deadline and spins.
  return static_cast<int>(std::min<long long>(left.count() + 1, 60'000));
}

// Appends one code point as one to four bytes. U+20AC takes the three-byte branch: 0xE0 | 2, 0x80
// | 0x02, 0x80 | 0x2C, that is E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  auto put = [&out](unsigned v) { out.push_back(static_cast<char>(v)); };
  auto u = static_cast<unsigned>(cp);
  if (u < 0x80) {
    put(u);
  } else if (u < 0x800) {
    put(0xC0 | (u >> 6));
    put(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    put(0xE0 | (u >> 12));
    put(0x80 | ((u >> 6) & 0x3F));
    put(0x80 | (u & 0x3F));
  } else {
    put(0xF0 | (u >> 18));
    put(0x80 | ((u >> 12) & 0x3F));
    put(0x80 | ((u >> 6) & 0x3F));
    put(0x80 | (u & 0x3F));
  }
}

// The environment for the child: ours, without LINES/COLUMNS (they would
// override the pty's window size in many programs), plus the terminal
// defaults, plus the test's own additions.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);

  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  // Replaces a variable, or only removes it when the entry has no '='. Dropping the old entry
  // first keeps one entry per name, so the last one applied wins.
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
  // Last, so a test can override the defaults above, or unset one by giving its bare name.
  for (const std::string& entry : extra) apply(entry);
  return env;
}

// Looks the program up in the parent, because the child calls execve, which does not search PATH.
// The PATH used is the child's own, so one set in env_extra counts. A name with a slash is not
// checked here: if it is wrong, execve fails in the child and Start reports that.
std::string ResolveProgram(const std::string& name, const std::vector<std::string>& env) {
  if (name.find('/') != std::string::npos) return name;
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  for (const std::string& e : env) {
    if (e.starts_with("PATH=")) path = e.substr(5);
  }
  std::size_t start = 0;
  // The bound is inclusive so that a trailing colon still yields its empty entry: for "/bin:" (5
  // characters) the second round starts at 5 and tries the current directory.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    // An empty PATH entry means the current directory.
    std::string candidate =
        (end > start ? path.substr(start, end - start) : std::string(".")) + "/" + name;
    struct stat st {};
    // Directories pass the X_OK test too, hence the check for a regular file.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  throw std::runtime_error("PtySession: " + name + " not found in PATH");
}

// The modes a login shell leaves an interactive UTF-8 terminal in.
void SetCookedModes(struct termios& t) {
  // Each flag word is assigned whole, not changed bit by bit, so the starting modes do not depend
  // on what the kernel gave the new terminal.
  t.c_iflag = BRKINT | ICRNL | IXON | IMAXBEL | IUTF8;
  t.c_oflag = OPOST | ONLCR;
  // On Linux the speed bits live in c_cflag as well, so this assignment has to come before the two
  // speed calls at the end, or it would wipe them.
  t.c_cflag = CS8 | CREAD;
  t.c_lflag = ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
  // Slots not set below stay 0, which on Linux means that the control character is disabled.
  std::fill(std::begin(t.c_cc), std::end(t.c_cc), cc_t{0});
  t.c_cc[VINTR] = 0x03;     // ^C
  t.c_cc[VQUIT] = 0x1C;     // ^backslash
  t.c_cc[VERASE] = 0x7F;    // DEL
  t.c_cc[VKILL] = 0x15;     // ^U
  t.c_cc[VEOF] = 0x04;      // ^D
  t.c_cc[VSTART] = 0x11;    // ^Q
  t.c_cc[VSTOP] = 0x13;     // ^S
  t.c_cc[VSUSP] = 0x1A;     // ^Z
  t.c_cc[VREPRINT] = 0x12;  // ^R
  t.c_cc[VDISCARD] = 0x0F;  // ^O
  t.c_cc[VWERASE] = 0x17;   // ^W
  t.c_cc[VLNEXT] = 0x16;    // ^V
  // These two count once a program turns ICANON off: a read then waits for at least one byte, with
  // no timeout.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, B38400);
  ::cfsetospeed(&t, B38400);
}

// What the child sends up the report pipe when a step before the program's start fails. It is far
// smaller than a pipe's atomic write size, so it arrives whole or not at all.
struct ChildError {
  int stage;
  int err;
};
// The steps of ChildExec in the order it takes them.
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
  // Copies errno before anything can change it. _exit rather than exit, so that the exit handlers
  // and stdio buffers copied from the test process do not run a second time.
  auto fail = [report_fd](int stage) {
    ChildError e{stage, errno};
    ssize_t ignored = ::write(report_fd, &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  };
  // Makes the child leader of a new session and of a process group whose id is its own pid. The
  // destructor counts on that when it kills the group -pid_. A session starts with no controlling
  // terminal, which the next step needs.
  if (::setsid() < 0) fail(kSetsid);
  if (ctty && ::ioctl(slave_fd, TIOCSCTTY, 0) < 0) fail(kCtty);
  // The sources are numbered 3 or above (see MoveAboveStdio), so no dup2 overwrites one still to
  // be copied. The copies lose close-on-exec; the originals keep it and vanish at execve.
  if (::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) {
    fail(kDup);
  }
  // Before execve, so a program given by a relative path with a slash is found from cwd, not from
  // the test's own directory.
  if (cwd != nullptr && ::chdir(cwd) < 0) fail(kChdir);
  // Ignored signals and the blocked mask survive exec; give the program the
  // defaults a shell would.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // The result is not checked: SIGKILL and SIGSTOP cannot be changed, and the call simply fails
  // for them.
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(path, argv, envp);
  // execve returns only when it failed.
  fail(kExec);
  ::_exit(127);
}

// Maps a libvterm color to one number: -1 for the terminal's default, the palette index for an
// indexed color, -2 for a direct RGB color, whose components are not kept.
int ColorIndex(const VTermColor& c, bool is_default) {
  if (is_default) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;
}

struct FlagName {
  tcflag_t bit;
  const char* name;
};

// Adds one line for a flag word that differs, and nothing for an equal one. A '-' marks a flag
// that was expected and is missing, a '+' one that is set unexpectedly: with ICANON and ECHO gone
// the line reads "c_lflag: -ICANON -ECHO".
void DiffFlags(std::string& out, const char* field, tcflag_t expected, tcflag_t actual,
               std::initializer_list<FlagName> names) {
  if (expected == actual) return;
  std::string line = std::string(field) + ":";
  tcflag_t named = 0;
  for (const FlagName& f : names) {
    named |= f.bit;
    if ((expected & f.bit) && !(actual & f.bit)) line += std::string(" -") + f.name;
    if (!(expected & f.bit) && (actual & f.bit)) line += std::string(" +") + f.name;
  }
  // Bits that no name covers, such as the character size in c_cflag, are still reported, in octal,
  // so no difference goes unseen.
  if ((expected & ~named) != (actual & ~named)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " other bits 0%o -> 0%o",
                  static_cast<unsigned>(expected & ~named), static_cast<unsigned>(actual & ~named));
    line += buf;
  }
  out += line + "\n";
}

struct CcName {
  int index;
  const char* name;
};
// The control characters that ModesEqual and ModesDiff both go by; sharing the table keeps the
// verdict and its explanation in step. A slot not listed here is not compared.
constexpr CcName kCheckedCc[] = {
    {VINTR, "VINTR"},   {VQUIT, "VQUIT"},       {VERASE, "VERASE"},     {VKILL, "VKILL"},
    {VEOF, "VEOF"},     {VEOL, "VEOL"},         {VSTART, "VSTART"},     {VSTOP, "VSTOP"},
    {VSUSP, "VSUSP"},   {VMIN, "VMIN"},         {VTIME, "VTIME"},       {VWERASE, "VWERASE"},
    {VLNEXT, "VLNEXT"}, {VREPRINT, "VREPRINT"}, {VDISCARD, "VDISCARD"},
};

}  // namespace

// libvterm calls back into the session through these.
struct VtermHooks {
  // Keeps the last value of the properties the tests ask about and accepts the rest unused. A
  // nonzero return tells libvterm that the change was handled.
  static int SetTermProp(VTermProp prop, VTermValue* val, void* user) {
    auto* s = static_cast<PtySession*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        s->cursor_visible_ = val->boolean != 0;
        break;
      case VTERM_PROP_ALTSCREEN:
        s->alt_screen_ = val->boolean != 0;
        break;
      case VTERM_PROP_TITLE:
        // A title reaches this in one piece only because Feed holds back an unfinished one.
        s->title_ = val->string != nullptr ? val->string : "";
        break;
      default:
        break;
    }
    return 1;
  }
  // A row scrolled off the top of the normal screen, into the history.
  static int PushLine(int cols, const VTermScreenCell* cells, void* user) {
    std::string text;
    for (int col = 0; col < cols; ++col) {
      // The right half of a double-width character: its text was added with the left half.
      if (cells[col].chars[0] == static_cast<std::uint32_t>(-1)) continue;
      // A cell nothing was written to counts as a blank, so the columns after it keep their place.
      if (cells[col].chars[0] == 0) {
        text += ' ';
        continue;
      }
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cells[col].chars[i] != 0; ++i) {
        AppendUtf8(text, static_cast<char32_t>(cells[col].chars[i]));
      }
    }
    // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text
    // is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    static_cast<PtySession*>(user)->scrollback_.push_back(std::move(text));
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<PtySession*>(user)->bells_;
    return 1;
  }
  // Answers to the program's queries (cursor position, device attributes):
  // queued here, written to the master once the current chunk is parsed.
  static void Output(const char* s, std::size_t len, void* user) {
    auto* session = static_cast<PtySession*>(user);
    // With answers turned off the query is still parsed, but the answer is dropped here and the
    // program waits in vain.
    if (session->answer_queries_) session->QueueReply(std::string_view(s, len));
  }
  static const VTermScreenCallbacks* Callbacks() {
    // libvterm keeps the pointer, not a copy, so the table has to outlive the sessions using it;
    // hence a static.
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks c{};
      c.settermprop = &SetTermProp;
      c.bell = &Bell;
      c.sb_pushline = &PushLine;
      return c;
    }();
    return &callbacks;
  }
};

// Builds the emulator, the terminal and its modes, then the pipes, and forks last. Bad arguments
// throw std::invalid_argument, a failed call std::runtime_error. A failure in the child before the
// program runs is thrown here too, so a session that is returned has its program started.
std::unique_ptr<PtySession> PtySession::Start(std::vector<std::string> argv,
                                              const PtyOptions& opts) {
  if (argv.empty()) throw std::invalid_argument("PtySession: empty argv");
  // The kernel's window size has 16-bit fields, hence the upper limit.
  if (opts.rows < 1 || opts.cols < 1 || opts.rows > 0xFFFF || opts.cols > 0xFFFF) {
    throw std::invalid_argument("PtySession: bad screen size");
  }

  // Everything the child needs is built before fork.
  std::vector<std::string> env = ChildEnvironment(opts.env_extra);
  std::string path = ResolveProgram(argv[0], env);
  std::vector<char*> argv_ptrs;
  argv_ptrs.reserve(argv.size() + 1);
  // These point into the strings of argv and env, so neither vector may change until the fork. The
  // null at the end is what execve stops at.
  for (std::string& a : argv) argv_ptrs.push_back(a.data());
  argv_ptrs.push_back(nullptr);
  std::vector<char*> env_ptrs;
  env_ptrs.reserve(env.size() + 1);
  for (std::string& e : env) env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);

  // From here on an exception runs the session's destructor, which frees the emulator and the
  // descriptors stored in the session so far.
  std::unique_ptr<PtySession> s(new PtySession());

  s->vt_ = vterm_new(opts.rows, opts.cols);
  if (s->vt_ == nullptr) throw std::runtime_error("PtySession: vterm_new failed");
  vterm_set_utf8(s->vt_, opts.utf8 ? 1 : 0);
  s->answer_queries_ = opts.answer_queries;
  s->answer_delay_ = opts.answer_delay;
  s->answer_split_ = opts.answer_split;
  s->answer_cut_ = opts.answer_cut;
  // libvterm keeps this raw pointer to the session, so the session must stay at its address, as it
  // does on the heap.
  vterm_output_set_callback(s->vt_, &VtermHooks::Output, s.get());
  s->screen_ = vterm_obtain_screen(s->vt_);
  vterm_screen_set_callbacks(s->screen_, VtermHooks::Callbacks(), s.get());
  // Without this libvterm's screen layer has no second buffer, and a program's switch to the
  // alternate screen would draw over the normal one.
  vterm_screen_enable_altscreen(s->screen_, 1);
  vterm_screen_reset(s->screen_, 1);

  // O_NOCTTY keeps the terminal from becoming the test process's own controlling terminal.
  // O_CLOEXEC keeps the master out of programs the test starts, which would otherwise hold it
  // open.
  s->master_fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s->master_fd_ < 0) ThrowErrno("posix_openpt");
  if (::grantpt(s->master_fd_) < 0) ThrowErrno("grantpt");
  if (::unlockpt(s->master_fd_) < 0) ThrowErrno("unlockpt");
  char slave_name[128];
  if (::ptsname_r(s->master_fd_, slave_name, sizeof slave_name) != 0) {
    ThrowErrno("ptsname_r");
  }
  SetNonBlocking(s->master_fd_);

  int fd = ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(std::string("open ") + slave_name);
  // The session keeps its own slave descriptor open. Otherwise the master would report EIO
  // whenever no process had the slave open, and PumpOnce would take that for the end.
  // DrainAfterExit lets go of it.
  s->slave_fd_ = MoveAboveStdio(fd);

  struct termios modes {};
  if (::tcgetattr(s->slave_fd_, &modes) < 0) ThrowErrno("tcgetattr");
  SetCookedModes(modes);
  if (::tcsetattr(s->slave_fd_, TCSANOW, &modes) < 0) ThrowErrno("tcsetattr");
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(opts.rows);
  ws.ws_col = static_cast<unsigned short>(opts.cols);
  if (::ioctl(s->slave_fd_, TIOCSWINSZ, &ws) < 0) ThrowErrno("TIOCSWINSZ");
  // Read back rather than copied from modes, so later comparisons set what the kernel reports
  // against what it reported at the start. All of this comes before the fork, so the program finds
  // modes and size in place from its first instruction.
  if (::tcgetattr(s->slave_fd_, &s->initial_modes_) < 0) ThrowErrno("tcgetattr");

  // Descriptors the child gets as 0/1/2 when they are not the pty; the
  // parent's ends are closed at the end of Start in every case.
  int devnull = -1;
  // -1 means not in use: the choice of the child's 0, 1 and 2 below goes by it, and CloseFd skips
  // it.
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int report[2] = {-1, -1};
  // The parent must not keep these: a write end left open here would keep a capture pipe from ever
  // reaching end of file, and the read of the report pipe would wait forever.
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
      // The read end belongs to the session from here on, and the destructor closes it. Only the
      // write end is left to close_child_ends.
      keep = p[0];
      p[1] = MoveAboveStdio(p[1]);
      // Only the parent's end: the program's stdout or stderr stays blocking, as programs expect.
      SetNonBlocking(keep);
    };
    if (opts.capture_stdout) make_pipe(out_pipe, s->stdout_fd_);
    if (opts.capture_stderr) make_pipe(err_pipe, s->stderr_fd_);
    if (::pipe2(report, O_CLOEXEC) < 0) ThrowErrno("pipe2");
    // Kept clear of 0, 1 and 2, or the child's dup2 calls would overwrite the pipe it reports on.
    report[1] = MoveAboveStdio(report[1]);

    int in_fd = devnull >= 0 ? devnull : s->slave_fd_;
    int out_fd = out_pipe[1] >= 0 ? out_pipe[1] : s->slave_fd_;
    int err_fd = err_pipe[1] >= 0 ? err_pipe[1] : s->slave_fd_;
    const char* cwd = opts.cwd.empty() ? nullptr : opts.cwd.c_str();

    pid_t pid = ::fork();
    if (pid < 0) ThrowErrno("fork");
    if (pid == 0) {
      ::close(report[0]);
      ChildExec(report[1], s->slave_fd_, opts.new_session_with_ctty, in_fd, out_fd, err_fd, cwd,
                path.c_str(), argv_ptrs.data(), env_ptrs.data());
    }
    s->pid_ = pid;
    // Before the read below, which sees end of file only once the parent's write end is closed
    // too.
    close_child_ends();

    ChildError e{};
    ssize_t n;
    do {
      // Waits until the child either reports a failure or starts the program. The pipe is
      // close-on-exec, so a successful execve closes its last write end and the read returns 0.
      n = ::read(report[0], &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    CloseFd(report[0]);
    // The child never became the program and is about to exit with 127. It is reaped here and pid_
    // cleared, so the destructor neither signals nor waits for a pid that may already belong to
    // another process.
    if (n == static_cast<ssize_t>(sizeof e)) {
      ::waitpid(s->pid_, nullptr, 0);
      s->pid_ = -1;
      errno = e.err;
      ThrowErrno(std::string(StageName(e.stage)) + " " + path);
    }
  } catch (...) {
    // These descriptors are locals, which the session's destructor does not know about.
    close_child_ends();
    CloseFd(report[0]);
    throw;
  }

#ifdef SYS_pidfd_open
  // On a kernel without pidfds this is -1, and PumpOnce polls in short slices instead.
  s->pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, s->pid_, 0));
#endif
  return s;
}

PtySession::~PtySession() {
  // Not positive when Start failed before or in the child: there is nothing to kill or reap then.
  if (pid_ > 0) {
    // The zombie (or the live child) keeps its pid, and so its process
    // group id, from being reused until it is reaped: killing the group
    // first cannot hit an unrelated process.
    if (!exit_status_) ::kill(pid_, SIGKILL);
    ::kill(-pid_, SIGKILL);
    // Reaps the zombie that Reap left in place, or the child just killed.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  CloseFd(pidfd_);
  CloseFd(stdout_fd_);
  CloseFd(stderr_fd_);
  CloseFd(slave_fd_);
  CloseFd(master_fd_);
  if (vt_ != nullptr) vterm_free(vt_);
}

// One step of the session: waits up to timeout for something to happen, takes in what arrived,
// sends the answers that are due and checks whether the child ended. Returns the bytes read from
// the terminal alone; output on the capture pipes is not counted. want_write also wakes the wait
// when the terminal can take input.
std::size_t PtySession::PumpOnce(milliseconds timeout, bool want_write) {
  bool child_running = pid_ > 0 && !exit_status_;
  int wait_ms = static_cast<int>(std::min<long long>(timeout.count(), 60'000));
  if (wait_ms < 0) wait_ms = 0;
  // Without a pidfd the child's exit does not wake the poll, so the wait is cut to 10 ms and the
  // caller's loop comes back to look.
  if (child_running && pidfd_ < 0) {
    wait_ms = std::min(wait_ms, static_cast<int>(kNoPidfdSlice.count()));
  }
  // An answer that falls due wakes the wait.
  if (!answers_held_ && !replies_.empty() && !ReplyDue()) {
    // Rounded up, so that the poll does not end just before the answer is due. Only the front
    // matters, as due times never decrease along the queue.
    auto until = std::chrono::ceil<milliseconds>(replies_.front().due - Clock::now()).count();
    wait_ms = std::min(wait_ms, static_cast<int>(std::max<long long>(until, 0)));
  }

  pollfd fds[4];
  nfds_t nfds = 0;
  int master_i = -1, out_i = -1, err_i = -1;
  if (!master_eof_) {
    short events = POLLIN;
    // Asked for only when there is something to write: the master is writable nearly all the time,
    // and the poll would return at once on every turn.
    if (want_write || ReplyDue()) events = static_cast<short>(events | POLLOUT);
    master_i = static_cast<int>(nfds);
    fds[nfds++] = {master_fd_, events, 0};
  }
  if (stdout_fd_ >= 0) {
    out_i = static_cast<int>(nfds);
    fds[nfds++] = {stdout_fd_, POLLIN, 0};
  }
  if (stderr_fd_ >= 0) {
    err_i = static_cast<int>(nfds);
    fds[nfds++] = {stderr_fd_, POLLIN, 0};
  }
  // Only there to wake the poll when the child exits; Reap below looks.
  if (child_running && pidfd_ >= 0) fds[nfds++] = {pidfd_, POLLIN, 0};
  // With the child running but no pidfd there may be no descriptor at all; the poll below is then
  // a plain sleep.
  if (nfds == 0 && !child_running) return 0;  // nothing can arrive any more

  int ready = ::poll(fds, nfds, wait_ms);
  // After a signal ready is -1: the reads are skipped, but the answers and the child's exit are
  // still looked after.
  if (ready < 0 && errno != EINTR) ThrowErrno("poll");

  std::size_t got = 0;
  if (ready > 0 && master_i >= 0 && fds[master_i].revents != 0) {
    char buf[65536];
    const std::size_t most = read_limit_ > 0 ? std::min(read_limit_, sizeof buf) : sizeof buf;
    for (;;) {
      ssize_t n = ::read(master_fd_, buf, most);
      if (n > 0) {
        auto len = static_cast<std::size_t>(n);
        // The log takes the raw bytes at once, also those that Feed holds back from the screen.
        output_.append(buf, len);
        Feed(std::string_view(buf, len));
        got += len;
        // With a read limit each step makes a single read of at most that size, so a test can let
        // the program's output through a little at a time.
        if (read_limit_ > 0) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // EIO: no process has the slave open any more (only possible once
      // this session has let go of its own slave descriptor).
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) master_eof_ = true;
      break;
    }
  }
  auto read_pipe = [&](int i, int& fd, std::string& sink) {
    if (ready <= 0 || i < 0 || fds[i].revents == 0) return;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        sink.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // End of file or a real error: the descriptor becomes -1, which the waiting calls take to
      // mean that nothing more comes from this pipe.
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) CloseFd(fd);
      break;
    }
  };
  read_pipe(out_i, stdout_fd_, stdout_);
  read_pipe(err_i, stderr_fd_, stderr_);
  // After the read, so a query that came in this step can be answered in it.
  FlushReplies();
  // Last, because Reap drains through PumpOnce again. By then exit_status_ is set, so the inner
  // calls do not come back here.
  if (child_running) Reap();
  return got;
}

// libvterm 0.1.4 silently drops an OSC string (a window title) whose body
// arrives in two vterm_input_write calls, so an OSC still open at the end of
// a chunk is held back until its terminator has been read.
void PtySession::Feed(std::string_view bytes) {
  // Declared out here because bytes may point into it until the end of the function.
  std::string joined;
  if (!held_osc_.empty()) {
    joined = std::move(held_osc_) + std::string(bytes);
    held_osc_.clear();
    bytes = joined;
  }
  // Only the last OSC can still be open. A chunk "ab", ESC, "]0;ti" sends "ab" on and holds the
  // rest; when "tle" and BEL follow, the title goes to libvterm in one call.
  std::size_t open = bytes.rfind("\033]");
  if (open != std::string_view::npos) {
    // An OSC ends at BEL, at ESC plus one more byte (ST, or ESC starting a
    // new sequence, which aborts the string), or at CAN/SUB.
    bool ended = false;
    for (std::size_t i = open + 2; i < bytes.size() && !ended; ++i) {
      char c = bytes[i];
      // An ESC as the last byte does not count as an end yet: the byte that completes it is still
      // to come.
      ended = c == '\a' || c == '\x18' || c == '\x1a' || (c == '\033' && i + 1 < bytes.size());
    }
    // A longer string is passed on unfinished, so a program that never ends its OSC cannot hold
    // back the screen without bound.
    if (!ended && bytes.size() - open <= kMaxHeldOsc) {
      held_osc_ = std::string(bytes.substr(open));
      bytes = bytes.substr(0, open);
    }
  }
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

// Queues one answer of the emulator as the options ask: cut to answer_cut_ bytes if that is set,
// due after answer_delay_, and in two pieces if answer_split_ is set. With a delay of 0 and a
// split of 50 ms, a 4-byte answer becomes 1 byte due now and 3 bytes due 50 ms later.
void PtySession::QueueReply(std::string_view answer) {
  std::string bytes(answer);
  // The bytes cut off are never sent: the program gets an answer that breaks off.
  if (answer_cut_ > 0 && bytes.size() > answer_cut_) bytes.resize(answer_cut_);
  // In order: an answer is never due before the one asked before it.
  auto due = Clock::now() + answer_delay_;
  if (!replies_.empty()) due = std::max(due, replies_.back().due);
  if (answer_split_ > milliseconds(0) && bytes.size() > 1) {
    replies_.push_back(Reply{bytes.substr(0, 1), due, false, true});
    replies_.push_back(Reply{bytes.substr(1), due + answer_split_, true, true});
  } else {
    replies_.push_back(Reply{std::move(bytes), due, true, true});
  }
}

// Looking at the front is enough, because the queue is kept in order of due time.
bool PtySession::ReplyDue() const {
  return !answers_held_ && !replies_.empty() && replies_.front().due <= Clock::now();
}

void PtySession::ReleaseAnswers() {
  answers_held_ = false;
  // Held, they are due now, the pieces of a split one still apart.
  auto now = Clock::now();
  auto previous = now;
  for (Reply& reply : replies_) {
    if (reply.due < now) reply.due = now;
    // Keeps due times from decreasing along the queue, which ReplyDue and PumpOnce rely on.
    reply.due = std::max(reply.due, previous);
    previous = reply.due;
  }
  FlushReplies();
}

void PtySession::FlushReplies() {
  while (ReplyDue() && !master_eof_) {
    Reply& reply = replies_.front();
    ssize_t n = ::write(master_fd_, reply.bytes.data(), reply.bytes.size());
    // The terminal may take only part of it; the rest stays at the front for the next turn.
    if (n > 0) {
      reply.bytes.erase(0, static_cast<std::size_t>(n));
      // True from the first byte of an answer until its last piece is out. Send looks at this so
      // as not to type into the middle of one.
      answer_in_flight_ = !reply.last_piece || !reply.bytes.empty();
      if (reply.bytes.empty()) {
        // Counts whole answers: not the first piece of a split one, and not keys that Send put in
        // the queue.
        if (reply.last_piece && reply.answer) ++answers_sent_;
        replies_.erase(replies_.begin());
      }
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // EAGAIN means that the terminal's input is full: the queue is kept and a later pump tries
      // again.
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) replies_.clear();
      break;
    }
  }
}

// Looks whether the child has ended, without waiting. The first time it has, records the status
// and reads what the child left behind; later calls do nothing.
void PtySession::Reap() {
  if (pid_ <= 0 || exit_status_) return;
  // Zeroed, because waitid with WNOHANG also returns 0 when no child has ended; si_pid still being
  // 0 is what tells the two apart.
  siginfo_t info{};
  // WNOWAIT leaves the zombie in place until the destructor; see there.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0 ||
      info.si_pid == 0) {
    return;
  }
  // As a shell reports it: the exit code, or 128 plus the signal, so SIGTERM (15) gives 143.
  exit_status_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  CloseFd(pidfd_);
  DrainAfterExit();
}

void PtySession::DrainAfterExit() {
  // Let go of our slave descriptor: once no one else has it open either,
  // the master hands over what is still buffered and then reports EIO.
  CloseFd(slave_fd_);
  auto start = Clock::now();
  auto last_data = start;
  // Ends when all three sources are finished, or by the two limits when a process that outlived
  // the child keeps one open.
  while (!master_eof_ || stdout_fd_ >= 0 || stderr_fd_ >= 0) {
    auto now = Clock::now();
    if (now - start >= kDrainMax || now - last_data >= kDrainQuiet) break;
    // PumpOnce counts only terminal output, so growth on the pipes has to be measured here.
    std::size_t out_before = stdout_.size() + stderr_.size();
    std::size_t got = PumpOnce(kDrainQuiet, false);
    if (got > 0 || stdout_.size() + stderr_.size() != out_before) {
      last_data = Clock::now();
    }
  }
}

// Types bytes on the terminal and returns once the kernel has taken them all, reading output
// meanwhile if the input is full. Throws if that takes longer than kSendTimeout.
void PtySession::Send(std::string_view bytes) {
  // An answer on its way in pieces comes whole before what is typed after
  // it: the keys wait behind its rest, as on a link.
  if (answer_in_flight_) {
    // Due with the last piece queued, so no sooner than the answer ahead of it. The call returns
    // at once, and the keys go out in a later pump. The final false keeps them out of the count of
    // answers.
    replies_.push_back(Reply{std::string(bytes), replies_.back().due, true, false});
    return;
  }
  auto deadline = Clock::now() + kSendTimeout;
  while (!bytes.empty()) {
    ssize_t n = ::write(master_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ThrowErrno("Send");
    if (Clock::now() >= deadline) {
      throw std::runtime_error("PtySession: Send timed out with " + std::to_string(bytes.size()) +
                               " bytes undelivered");
    }
    // The terminal's input is full: read output (the child may be blocked
    // writing its echo) until the master is writable again.
    PumpOnce(milliseconds(RemainingMs(deadline)), true);
  }
}

// Types one byte at a time and pumps for gap after each, so that the program can see, say, an
// escape sequence arrive in pieces.
void PtySession::SendSlowly(std::string_view bytes, milliseconds gap) {
  for (char c : bytes) {
    Send(std::string_view(&c, 1));
    Pump(gap);
  }
}

// Pumps until pred holds. Returns false at the deadline, or earlier once nothing can change any
// more, so a test whose program died does not sit out the whole timeout.
bool PtySession::WaitFor(const std::function<bool(const PtySession&)>& pred, milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  // Takes in what is already waiting, so that the first look is at the current screen even with a
  // timeout of 0.
  PumpOnce(milliseconds(0), false);
  for (;;) {
    // Tested before the deadline, so output that came with the last pump still counts.
    if (pred(*this)) return true;
    if (Clock::now() >= deadline) return false;
    bool can_change =
        !master_eof_ || stdout_fd_ >= 0 || stderr_fd_ >= 0 || (pid_ > 0 && !exit_status_);
    if (!can_change) return false;
    PumpOnce(milliseconds(RemainingMs(deadline)), false);
  }
}

bool PtySession::WaitForText(int row, std::string_view text, milliseconds timeout) {
  // Throws for a bad row before any waiting is done.
  CheckPos(1, row);
  return WaitFor(
      [&](const PtySession& s) { return s.RowText(row).find(text) != std::string::npos; }, timeout);
}

// Rows are joined by newlines with their trailing blanks cut (see ScreenText), so text that runs
// over two rows matches only with the newline in it.
bool PtySession::WaitForScreenText(std::string_view text, milliseconds timeout) {
  return WaitFor(
      [&](const PtySession& s) { return s.ScreenText().find(text) != std::string::npos; }, timeout);
}

// True once the terminal has had no output for quiet, false if output kept coming until timeout.
// Output on the capture pipes does not restart the clock.
bool PtySession::WaitForQuiet(milliseconds quiet, milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  auto last_data = Clock::now();
  for (;;) {
    auto now = Clock::now();
    if (now - last_data >= quiet) return true;
    if (now >= deadline) return false;
    // Sleeps to whichever comes first: the end of the quiet spell or the deadline.
    auto until = std::min(deadline, last_data + quiet);
    if (PumpOnce(milliseconds(RemainingMs(until)), false) > 0) {
      last_data = Clock::now();
    }
  }
}

void PtySession::Pump(milliseconds duration) {
  auto deadline = Clock::now() + duration;
  // The step comes before the test, so a duration of 0 still reads once what is there.
  do {
    PumpOnce(milliseconds(RemainingMs(deadline)), false);
    bool can_change =
        !master_eof_ || stdout_fd_ >= 0 || stderr_fd_ >= 0 || (pid_ > 0 && !exit_status_);
    if (!can_change) return;
  } while (Clock::now() < deadline);
}

// Columns and rows count from 1 in this interface. Anything off the screen throws instead of
// reaching libvterm.
void PtySession::CheckPos(int col, int row) const {
  if (row < 1 || row > Rows() || col < 1 || col > Cols()) {
    throw std::out_of_range("PtySession: cell (" + std::to_string(col) + "," + std::to_string(row) +
                            ") is off the " + std::to_string(Cols()) + "x" +
                            std::to_string(Rows()) + " screen");
  }
}

ScreenCell PtySession::Cell(int col, int row) const {
  CheckPos(col, row);
  VTermScreenCell vc{};
  VTermPos pos{};
  // libvterm counts from 0.
  pos.row = row - 1;
  pos.col = col - 1;
  vterm_screen_get_cell(screen_, pos, &vc);

  ScreenCell c;
  // The right half of a double-width character: empty and of width 0, so that RowText, which joins
  // the cells, gets the character once.
  if (vc.chars[0] == static_cast<std::uint32_t>(-1)) {
    c.text.clear();
    c.ch = 0;
    c.width = 0;
  } else if (vc.chars[0] != 0) {
    c.text.clear();
    c.ch = static_cast<char32_t>(vc.chars[0]);
    // A cell can hold a base character and the combining marks on it; text gets them all, ch only
    // the first.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i] != 0; ++i) {
      AppendUtf8(c.text, static_cast<char32_t>(vc.chars[i]));
    }
    c.width = static_cast<unsigned char>(vc.width);  // 0 to 2, held in a char
  } else {
    c.width = static_cast<unsigned char>(vc.width);  // 0 to 2, held in a char
  }
  c.fg_default = VTERM_COLOR_IS_DEFAULT_FG(&vc.fg);
  c.bg_default = VTERM_COLOR_IS_DEFAULT_BG(&vc.bg);
  c.fg = ColorIndex(vc.fg, c.fg_default);
  c.bg = ColorIndex(vc.bg, c.bg_default);
  c.bold = vc.attrs.bold != 0;
  c.blink = vc.attrs.blink != 0;
  c.reverse = vc.attrs.reverse != 0;
  c.underline = vc.attrs.underline != 0;
  return c;
}

std::string PtySession::RowText(int row) const {
  CheckPos(1, row);
  std::string text;
  for (int col = 1; col <= Cols(); ++col) text += Cell(col, row).text;
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

const std::vector<std::string>& PtySession::Scrollback() const { return scrollback_; }

// How much the program has written that the session has not read yet, asked of the kernel without
// reading it. A failed query counts as 0.
std::size_t PtySession::Unread() const {
  int n = 0;
  if (master_fd_ < 0 || ::ioctl(master_fd_, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
}

std::string PtySession::ScreenText() const {
  std::string text;
  for (int row = 1; row <= Rows(); ++row) {
    if (row > 1) text += '\n';
    text += RowText(row);
  }
  return text;
}

int PtySession::Rows() const {
  int rows = 0, cols = 0;
  vterm_get_size(vt_, &rows, &cols);
  return rows;
}

int PtySession::Cols() const {
  int rows = 0, cols = 0;
  vterm_get_size(vt_, &rows, &cols);
  return cols;
}

std::pair<int, int> PtySession::Cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  // libvterm has row and column from 0; this gives column first and both from 1, so row 0, column
  // 4 becomes {5, 1}.
  return {pos.col + 1, pos.row + 1};
}

bool PtySession::AltScreen() const { return alt_screen_; }

// Looks at the attributes the next character written would get, not at those of cells on the
// screen, so it shows whether a program left a color or style switched on. Only colors, bold,
// blink, reverse and underline are checked.
bool PtySession::PenIsDefault() const {
  VTermState* state = vterm_obtain_state(vt_);
  VTermValue value{};
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
  if (!VTERM_COLOR_IS_DEFAULT_FG(&value.color)) return false;
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
  if (!VTERM_COLOR_IS_DEFAULT_BG(&value.color)) return false;
  for (VTermAttr attr : {VTERM_ATTR_BOLD, VTERM_ATTR_BLINK, VTERM_ATTR_REVERSE}) {
    vterm_state_get_penattr(state, attr, &value);
    if (value.boolean) return false;
  }
  // Apart from the loop above because libvterm keeps underline as a number, the kind of line, not
  // as a boolean.
  vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &value);
  return value.number == 0;
}

bool PtySession::CursorVisible() const { return cursor_visible_; }
std::string PtySession::Title() const { return title_; }
const std::string& PtySession::Output() const { return output_; }
std::size_t PtySession::OutputSize() const { return output_.size(); }
// Empties only the log of raw bytes; the screen, the history and the bell count stay.
void PtySession::ClearOutputLog() { output_.clear(); }
int PtySession::BellCount() const { return bells_; }

void PtySession::Resize(int rows, int cols) {
  if (rows < 1 || cols < 1 || rows > 0xFFFF || cols > 0xFFFF) {
    throw std::invalid_argument("PtySession: bad screen size");
  }
  // The emulator first: the ioctl makes the kernel send SIGWINCH, and what the program draws in
  // response has to meet a screen that already has the new size.
  vterm_set_size(vt_, rows, cols);
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (::ioctl(master_fd_, TIOCSWINSZ, &ws) < 0) ThrowErrno("TIOCSWINSZ");
}

void PtySession::Kill(int sig) {
  // Signals the child alone, not its group, and does nothing once its end has been recorded.
  if (pid_ > 0 && !exit_status_) ::kill(pid_, sig);
}

// Unlike Send, never pumps: for tests in which the terminal must stay stalled. Returns how many
// bytes the terminal took, which is fewer than given when its input fills up.
std::size_t PtySession::SendWithoutReading(std::string_view bytes) const {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::write(master_fd_, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the terminal's input is full
    }
  }
  return sent;
}

// Waits for the child to end while the terminal reads nothing, so a program stuck in a write to it
// shows up as a timeout (nullopt). Looks every 2 ms instead of polling, since a pump would read.
std::optional<int> PtySession::WaitExitWithoutReading(milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (pid_ <= 0 || exit_status_) return exit_status_;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid != 0) {
      // Reading is harmless now: the child has already ended.
      Reap();  // also reads what the child left
      return exit_status_;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    ::usleep(2000);
  }
}

// Keeps reading while it waits, so a child blocked on a full terminal can get on and exit. Returns
// nullopt if the child is still running at the deadline; it is not killed.
std::optional<int> PtySession::WaitExit(milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  Reap();
  while (!exit_status_ && pid_ > 0) {
    if (Clock::now() >= deadline) break;
    PumpOnce(milliseconds(RemainingMs(deadline)), false);
  }
  return exit_status_;
}

std::optional<int> PtySession::ExitStatus() const { return exit_status_; }
pid_t PtySession::Pid() const { return pid_; }
std::string PtySession::CapturedStdout() const { return stdout_; }
std::string PtySession::CapturedStderr() const { return stderr_; }
struct termios PtySession::InitialModes() const {
  return initial_modes_;
}

struct termios PtySession::CurrentModes() const {
  struct termios t {};
  // On Linux the master answers with the slave's modes, whether or not the
  // slave is still open.
  if (::tcgetattr(master_fd_, &t) < 0) ThrowErrno("tcgetattr");
  return t;
}

// Compares the four flag words and the control characters in kCheckedCc; the remaining fields of
// termios are not looked at.
bool PtySession::ModesEqual(const struct termios& a, const struct termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
      a.c_lflag != b.c_lflag) {
    return false;
  }
  for (const CcName& cc : kCheckedCc) {
    if (a.c_cc[cc.index] != b.c_cc[cc.index]) return false;
  }
  return true;
}

// Says in words what ModesEqual found: a line for each flag word and control character that
// differs, expected value first, and an empty string when the two are equal.
std::string PtySession::ModesDiff(const struct termios& expected, const struct termios& actual) {
  std::string out;
  DiffFlags(out, "c_iflag", expected.c_iflag, actual.c_iflag,
            {{IGNBRK, "IGNBRK"},
             {BRKINT, "BRKINT"},
             {IGNPAR, "IGNPAR"},
             {PARMRK, "PARMRK"},
             {INPCK, "INPCK"},
             {ISTRIP, "ISTRIP"},
             {INLCR, "INLCR"},
             {IGNCR, "IGNCR"},
             {ICRNL, "ICRNL"},
             {IXON, "IXON"},
             {IXANY, "IXANY"},
             {IXOFF, "IXOFF"},
             {IMAXBEL, "IMAXBEL"},
             {IUTF8, "IUTF8"}});
  DiffFlags(out, "c_oflag", expected.c_oflag, actual.c_oflag,
            {{OPOST, "OPOST"},
             {ONLCR, "ONLCR"},
             {OCRNL, "OCRNL"},
             {ONOCR, "ONOCR"},
             {ONLRET, "ONLRET"},
             {OFILL, "OFILL"}});
  DiffFlags(out, "c_cflag", expected.c_cflag, actual.c_cflag,
            {{CSTOPB, "CSTOPB"},
             {CREAD, "CREAD"},
             {PARENB, "PARENB"},
             {PARODD, "PARODD"},
             {HUPCL, "HUPCL"},
             {CLOCAL, "CLOCAL"}});
  DiffFlags(out, "c_lflag", expected.c_lflag, actual.c_lflag,
            {{ISIG, "ISIG"},
             {ICANON, "ICANON"},
             {ECHO, "ECHO"},
             {ECHOE, "ECHOE"},
             {ECHOK, "ECHOK"},
             {ECHONL, "ECHONL"},
             {NOFLSH, "NOFLSH"},
             {TOSTOP, "TOSTOP"},
             {ECHOCTL, "ECHOCTL"},
             {ECHOPRT, "ECHOPRT"},
             {ECHOKE, "ECHOKE"},
             {FLUSHO, "FLUSHO"},
             {PENDIN, "PENDIN"},
             {IEXTEN, "IEXTEN"}});
  for (const CcName& cc : kCheckedCc) {
    if (expected.c_cc[cc.index] != actual.c_cc[cc.index]) {
      char buf[80];
      std::snprintf(buf, sizeof buf, "c_cc[%s]: %u -> %u\n", cc.name,
                    static_cast<unsigned>(expected.c_cc[cc.index]),
                    static_cast<unsigned>(actual.c_cc[cc.index]));
      out += buf;
    }
  }
  return out;
}

// Sixteen bytes to a line: the offset in hex, the bytes, then the same bytes as text, with a dot
// for those outside printable ASCII.
std::string HexDump(std::string_view bytes) {
  std::string out;
  char buf[32];
  for (std::size_t off = 0; off < bytes.size(); off += 16) {
    std::snprintf(buf, sizeof buf, "%08zx ", off);
    out += buf;
    std::string ascii;
    for (std::size_t i = off; i < off + 16; ++i) {
      if (i < bytes.size()) {
        auto b = static_cast<unsigned char>(bytes[i]);
        std::snprintf(buf, sizeof buf, " %02x", b);
        out += buf;
        ascii += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
      } else {
        // As wide as one " xx", so the text column of a short last line stays aligned.
        out += "   ";
      }
    }
    out += "  |" + ascii + "|\n";
  }
  return out;
}

// Makes terminal output readable in a failure message, on one line and in plain ASCII. A backslash
// is doubled, so it cannot be taken for an escape made here.
std::string Escaped(std::string_view bytes) {
  std::string out;
  char buf[8];
  for (char ch : bytes) {
    // Where char is signed, bytes from 0x80 up would be negative: the range test would be wrong
    // and %02x would print the sign bits as well.
    auto b = static_cast<unsigned char>(ch);
    switch (b) {
      case 0x1B:
        out += "\\e";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        // UTF-8 text comes out byte by byte too: U+00E9 shows as \xc3\xa9.
        if (b < 0x20 || b >= 0x7F) {
          std::snprintf(buf, sizeof buf, "\\x%02x", b);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

}  // namespace vorn::testing
