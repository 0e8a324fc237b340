// The pty harness's process checked against standard tools (sh, sleep,
// pwd, stty, cat): its start, environment, directory, controlling terminal,
// standard streams, window size, signals and exit.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>

#include "selftest_programs.h"

namespace vorn::testing {
namespace {

struct ExitCase {
  const char* name;
  friend void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }
  std::string script;
  int status;
};

class ExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitTest, ReportsStatus) {
  auto s = Sh(GetParam().script);
  EXPECT_EQ(s->WaitExit(), GetParam().status);
  EXPECT_EQ(s->ExitStatus(), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(PtyProcess, ExitTest,
                         ::testing::Values(ExitCase{"Zero", "exit 0", 0},
                                           ExitCase{"Three", "exit 3", 3},
                                           ExitCase{"Max", "exit 255", 255},
                                           ExitCase{"Terminated", "kill -TERM $$", 128 + SIGTERM},
                                           ExitCase{"Killed", "kill -KILL $$", 128 + SIGKILL},
                                           ExitCase{"Aborted", "kill -ABRT $$", 128 + SIGABRT}),
                         [](const ::testing::TestParamInfo<ExitCase>& p) { return p.param.name; });

TEST(PtyProcess, WaitExitTimesOutThenKillEndsTheChild) {
  auto s = PtySession::Start({"/bin/sleep", "30"});
  EXPECT_EQ(s->WaitExit(100ms), std::nullopt);
  s->Kill(SIGTERM);
  EXPECT_EQ(s->WaitExit(), 128 + SIGTERM);
}

TEST(PtyProcess, FindsProgramsInPath) {
  auto s = PtySession::Start({"sh", "-c", "exit 7"});
  EXPECT_EQ(s->WaitExit(), 7);
}

TEST(PtyProcess, StartFailuresThrow) {
  EXPECT_THROW(PtySession::Start({"/nonexistent/vorn"}), std::runtime_error);
  EXPECT_THROW(PtySession::Start({"no-such-program-anywhere"}), std::runtime_error);
  EXPECT_THROW(PtySession::Start({"/bin/true"}, PtyOptions{.cwd = "/nonexistent"}),
               std::runtime_error);
  EXPECT_THROW(PtySession::Start({}), std::invalid_argument);
  EXPECT_THROW(PtySession::Start({"/bin/true"}, PtyOptions{.rows = 0}), std::invalid_argument);
}

TEST(PtyProcess, EnvironmentDefaultsAndOverrides) {
  ::setenv("LINES", "99", 1);
  ::setenv("VORN_HARNESS_GONE", "still here", 1);
  PtyOptions opts;
  opts.env_extra = {"FOO=bar", "LC_ALL=C", "VORN_HARNESS_GONE"};
  auto s =
      Sh("printf '%s|%s|%s|%s|%s|%s' \"$TERM\" \"$LANG\" \"$LC_ALL\" \"$FOO\" "
         "\"${LINES-unset}\" \"${VORN_HARNESS_GONE-unset}\"",
         opts);
  ::unsetenv("LINES");
  ::unsetenv("VORN_HARNESS_GONE");
  ASSERT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->RowText(1), "xterm-256color|C.UTF-8|C|bar|unset|unset");
}

TEST(PtyProcess, WorkingDirectory) {
  auto s = PtySession::Start({"/bin/pwd"}, PtyOptions{.cwd = "/tmp"});
  ASSERT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->RowText(1), "/tmp");
}

TEST(PtyProcess, ControllingTerminal) {
  const std::string script =
      "if (echo x >/dev/tty) 2>/dev/null; then echo has-tty; else echo no-tty; fi";
  auto with = Sh(script);
  ASSERT_EQ(with->WaitExit(), 0);
  EXPECT_EQ(with->RowText(2), "has-tty") << with->ScreenText();

  auto without = Sh(script, PtyOptions{.new_session_with_ctty = false});
  ASSERT_EQ(without->WaitExit(), 0);
  EXPECT_EQ(without->RowText(1), "no-tty") << without->ScreenText();
}

TEST(PtyProcess, DestructorKillsAndReapsTheProcessGroup) {
  // The grandchild ignores the hang-up the kernel sends when the session
  // leader dies, so only a kill of the whole group ends it.
  auto s = Sh("trap '' HUP; sleep 30 & echo $!; wait");
  ASSERT_TRUE(s->WaitFor([](const PtySession& t) { return !t.RowText(1).empty(); }));
  pid_t child = s->Pid();
  pid_t grandchild = static_cast<pid_t>(std::stoi(s->RowText(1)));
  // Taken while it sleeps, so that no other process can have its pid; it
  // reads as ready once the grandchild has ended, reaped or not (it is not
  // ours to reap).
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, grandchild, 0));
  ASSERT_GE(ended, 0) << std::strerror(errno);
  s.reset();
  errno = 0;
  EXPECT_EQ(::kill(child, 0), -1);  // reaped, not a zombie
  EXPECT_EQ(errno, ESRCH);
  struct pollfd grandchild_end = {.fd = ended, .events = POLLIN, .revents = 0};
  EXPECT_EQ(::poll(&grandchild_end, 1, 10'000), 1) << "the grandchild outlived its group's kill";
  ::close(ended);
}

TEST(PtyProcess, StdoutPipeAndDevNullStdin) {
  PtyOptions opts;
  opts.capture_stdout = true;
  opts.stdin_from_devnull = true;
  // cat ends at once only if stdin is /dev/null rather than the terminal.
  auto s = Sh("echo to-pipe; echo to-screen >/dev/tty; cat; echo after-cat >/dev/tty", opts);
  ASSERT_EQ(s->WaitExit(), 0) << s->ScreenText();
  EXPECT_EQ(s->CapturedStdout(), "to-pipe\n");
  EXPECT_EQ(s->RowText(1), "to-screen");
  EXPECT_EQ(s->RowText(2), "after-cat");
  EXPECT_EQ(s->Output().find("to-pipe"), std::string::npos);
}

TEST(PtyProcess, StderrPipe) {
  PtyOptions opts;
  opts.capture_stderr = true;
  auto s = Sh("echo out; echo err >&2", opts);
  ASSERT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->CapturedStderr(), "err\n");
  EXPECT_EQ(s->RowText(1), "out");
  EXPECT_EQ(s->CapturedStdout(), "");
}

TEST(PtyProcess, LargeCapturedOutputDoesNotStall) {
  PtyOptions opts;
  opts.capture_stdout = true;
  auto s = Sh("head -c 300000 /dev/zero | tr '\\000' x", opts);
  ASSERT_EQ(s->WaitExit(10'000ms), 0);
  EXPECT_EQ(s->CapturedStdout(), std::string(300000, 'x'));
}

TEST(PtyProcess, AllStreamsRedirectedStillReachesTheTerminal) {
  // No descriptor of the child is the terminal: the screen is only reachable
  // by opening /dev/tty, possibly more than once.
  PtyOptions opts;
  opts.capture_stdout = true;
  opts.capture_stderr = true;
  opts.stdin_from_devnull = true;
  auto s = Sh("echo one >/dev/tty; sleep 0.2; echo two >/dev/tty", opts);
  ASSERT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->RowText(1), "one");
  EXPECT_EQ(s->RowText(2), "two");
}

TEST(PtyProcess, StartsAtTheRequestedSize) {
  auto s = PtySession::Start({"/bin/stty", "size"}, PtyOptions{.rows = 10, .cols = 40});
  ASSERT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->RowText(1), "10 40");
  EXPECT_EQ(s->Rows(), 10);
  EXPECT_EQ(s->Cols(), 40);
}

TEST(PtyProcess, ResizeSignalsTheProgramAndResizesTheScreen) {
  auto s = Sh("trap 'stty size' WINCH; echo ready; while :; do sleep 0.05; done");
  ASSERT_TRUE(s->WaitForText(1, "ready"));
  s->Resize(30, 100);
  EXPECT_EQ(s->Rows(), 30);
  EXPECT_EQ(s->Cols(), 100);
  EXPECT_TRUE(s->WaitForText(2, "30 100")) << s->ScreenText();
  EXPECT_NO_THROW(s->Cell(100, 30));

  s->Resize(12, 50);
  EXPECT_TRUE(s->WaitForText(3, "12 50")) << s->ScreenText();
  EXPECT_THROW(s->Cell(51, 1), std::out_of_range);
}

TEST(PtyProcess, CtrlCInterruptsTheForegroundProgram) {
  auto s = PtySession::Start({"/bin/sleep", "30"});
  s->Send("\x03");
  EXPECT_EQ(s->WaitExit(), 128 + SIGINT);
}

TEST(PtyProcess, CtrlCWorksEvenWhenTheTestRunnerIgnoresSigint) {
  // A runner started in the background by a script ignores SIGINT, and an
  // ignored signal stays ignored across exec unless the harness resets it.
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ignore, &saved);
  auto s = PtySession::Start({"/bin/sleep", "30"});
  ::sigaction(SIGINT, &saved, nullptr);
  s->Send("\x03");
  EXPECT_EQ(s->WaitExit(), 128 + SIGINT);
}

}  // namespace
}  // namespace vorn::testing
