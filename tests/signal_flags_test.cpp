// The flags the signal handlers set, each taken once, and the wait woken for
// each; a signal ignored when the program started stays ignored. In a child
// process of its own, whose handlers are vorn's.
#include "console/tty/signal_flags.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "console/tty/terminal_wait.h"

namespace {

namespace signal_flags = vorn::signal_flags;
namespace wait = vorn::terminal_wait;

// Exits with the number of the first check that failed, 0 when none did.
#define CHECK_OR_EXIT(n, condition) \
  if (!(condition)) std::_Exit(n)

TEST(SignalFlagsTest, EachFlagIsTakenOnceAndWakesTheWait) {
  EXPECT_EXIT(
      {
        CHECK_OR_EXIT(1, wait::Open());
        signal_flags::Install();
        ::raise(SIGWINCH);
        CHECK_OR_EXIT(2, wait::Wait({.deadline = wait::Clock::now()}).signal);
        CHECK_OR_EXIT(3, signal_flags::TakeResize());
        CHECK_OR_EXIT(4, !signal_flags::TakeResize());
        // A stop signal is noted, with its number, not acted on.
        ::raise(SIGTTOU);
        CHECK_OR_EXIT(5, signal_flags::StopPending());
        CHECK_OR_EXIT(6, signal_flags::TakeStop() == SIGTTOU);
        CHECK_OR_EXIT(7, signal_flags::TakeStop() == 0);
        ::raise(SIGCONT);
        CHECK_OR_EXIT(8, signal_flags::TakeContinue());
        CHECK_OR_EXIT(9, !signal_flags::TakeContinue());
        // A SIGINT sent with kill(2) is a request to end: 255, at once.
        ::raise(SIGINT);
        std::_Exit(10);
      },
      ::testing::ExitedWithCode(255), "");
}

TEST(SignalFlagsTest, ASignalIgnoredAtTheStartStaysIgnored) {
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        ::signal(SIGUSR1, SIG_IGN);
        CHECK_OR_EXIT(1, wait::Open());
        signal_flags::Install();
        ::raise(SIGHUP);
        ::raise(SIGUSR1);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
