// The one wait: a signal handler that ran just before the wait still ends
// it, it ends for input, for room and at its deadline, and a wait that fails
// says so with its error rather than as a signal the caller would wait
// again for.
#include "console/tty/terminal_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/resource.h>
#include <chrono>

#include <cerrno>
#include <csignal>

namespace {

namespace wait = vorn::terminal_wait;
using std::chrono::milliseconds;

struct Pipe {
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    read_end = ends[0];
    write_end = ends[1];
  }
  ~Pipe() {
    ::close(read_end);
    ::close(write_end);
  }
  int read_end, write_end;
};

volatile std::sig_atomic_t g_handled = 0;
void OnUsr2(int) {
  g_handled = 1;
  wait::Wake();
}

TEST(TerminalWaitTest, AHandlerThatRanBeforeTheWaitEndsIt) {
  ASSERT_TRUE(wait::Open());
  struct sigaction action {
  }, previous{};
  action.sa_handler = OnUsr2;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGUSR2, &action, &previous);
  // The flag was looked at, found clear; the signal comes before the wait.
  ::raise(SIGUSR2);
  ASSERT_EQ(g_handled, 1);
  Pipe idle;
  wait::Ready ready = wait::Wait({.fd = idle.read_end, .input = true});  // no deadline
  EXPECT_TRUE(ready.signal);
  EXPECT_FALSE(ready.input);
  // Woken once: the next wait sleeps until its deadline.
  ready = wait::Wait(
      {.fd = idle.read_end, .input = true, .deadline = wait::Clock::now() + milliseconds(20)});
  EXPECT_TRUE(ready.timed_out);
  EXPECT_FALSE(ready.signal);
  ::sigaction(SIGUSR2, &previous, nullptr);
}

TEST(TerminalWaitTest, ItEndsForInputRoomOrTheOtherDescriptor) {
  ASSERT_TRUE(wait::Open());
  Pipe terminal, file;
  // Room to write: the pipe is empty.
  EXPECT_TRUE(wait::Wait({.fd = terminal.write_end, .room = true}).room);
  ASSERT_EQ(::write(terminal.write_end, "k", 1), 1);
  EXPECT_TRUE(wait::Wait({.fd = terminal.read_end, .input = true}).input);
  // Not watched for input, the terminal's bytes do not end it.
  ASSERT_EQ(::write(file.write_end, "f", 1), 1);
  wait::Ready ready = wait::Wait({.fd = terminal.read_end, .other = file.read_end});
  EXPECT_TRUE(ready.other);
  EXPECT_FALSE(ready.input);
}

// What the child checks, as its exit status: 0 when all held.
int FailingWait() {
  Pipe terminal;
  if (!wait::Open()) return 3;
  const rlimit one{1, 1};
  if (::setrlimit(RLIMIT_NOFILE, &one) != 0) return 4;
  const wait::Ready ready = wait::Wait({.fd = terminal.read_end, .input = true});
  if (ready.error != EINVAL || ready.signal || ready.timed_out) return 5;
  if (wait::Look(terminal.read_end).error != 0) return 6;
  return 0;
}

TEST(TerminalWaitTest, AWaitThatFailsGivesItsError) {
  // poll(2) refuses more descriptors than the process may open: with room
  // for one, the wait's two (the terminal and the handlers' pipe) fail as a
  // failing system would, while a look at the terminal alone still works.
  EXPECT_EXIT(std::_Exit(FailingWait()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
