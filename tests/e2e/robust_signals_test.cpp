// The real vorn on a pseudo-terminal, sent signals from outside: requests to
// end, the terminal hanging up and crash signals each end the run at once
// with the status promised, writing no text and putting the terminal's modes
// back.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

#include "e2e_support.h"

namespace vorn::testing {
namespace {

TEST(RobustSignals, EndRequestsFromOutsideEnd255WithoutAWord) {
  FortyLines dir;
  for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    for (bool in_pager : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(signal)) +
                   (in_pager ? " in the pager" : " at the prompt"));
      auto s = StartAtPromptOrPager(dir, !in_pager);
      s->ClearOutputLog();
      s->Kill(signal);
      EXPECT_EQ(s->WaitExit(), 255);
      EXPECT_TRUE(NoText(s->Output()));
      if (in_pager) {
        EXPECT_NE(s->Output().find("\x1b[?7h"), std::string::npos) << "line wrap not back on";
        // The normal screen again, as the program found it.
        EXPECT_EQ(s->ScreenText().find_first_not_of(" \n"), std::string::npos) << s->ScreenText();
        EXPECT_EQ(s->Cursor(), std::make_pair(1, 1));
      } else {
        EXPECT_EQ(s->RowText(1), "Enter the file to view :");
        EXPECT_EQ(s->RowText(2), "");
      }
      ExpectModesRestored(*s);
      EXPECT_TRUE(TerminalHandedBack(*s));
    }
  }
}

TEST(RobustSignals, TheTerminalHangingUpEndsTheRunAtOnce) {
  FortyLines dir;
  for (bool in_pager : {false, true}) {
    SCOPED_TRACE(in_pager ? "in the pager" : "at the prompt");
    auto s = StartAtPromptOrPager(dir, !in_pager);
    // What a terminal going away does: its reads and writes fail from now
    // on and its session gets SIGHUP.
    int error = HangUpTerminalOf(s->Pid());
    ASSERT_NE(error, -1);
    if (error != 0) GTEST_SKIP() << "cannot hang up a terminal here: " << std::strerror(error);
    EXPECT_EQ(s->WaitExit(), 255);
    // Nothing more reached the screen. (The kernel puts a hung-up
    // terminal's modes back to its own defaults, so there are no modes of
    // the program's to compare.)
    if (in_pager) {
      EXPECT_TRUE(FortyPage(1).Differences(*s).empty());
    } else {
      EXPECT_EQ(s->ScreenText().find_first_not_of(" \n", 25), std::string::npos) << s->ScreenText();
    }
  }
}

TEST(RobustSignals, ASecondSignalWaitsUntilTheTerminalIsPutBack) {
  // An ending signal's handler takes in the answer the terminal still owes
  // before the user's modes come back; a second signal sent meanwhile, of
  // either kind of ending, must not end the run halfway: the first one's
  // end is the run's.
  struct Pair {
    int first, second;
    int status;
  } pairs[] = {{SIGTERM, SIGQUIT, 255}, {SIGTERM, SIGUSR1, 255}, {SIGUSR1, SIGTERM, 128 + SIGUSR1}};
  FortyLines dir;
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(std::string(strsignal(pair.first)) + ", then " + strsignal(pair.second));
    auto s = StartVorn({kForty}, In(dir));
    s->HoldAnswers();  // the answers to the questions at start are late
    ASSERT_TRUE(Shows(*s, FortyPage(1)));
    s->Kill(pair.first);
    ASSERT_TRUE(s->WaitFor([](const PtySession& p) { return !p.AltScreen(); }));
    s->Kill(pair.second);
    EXPECT_TRUE(s->PollUntil([&] { return SignalPending(s->Pid(), pair.second); }))
        << "the second signal was not held off";
    s->ReleaseAnswers();
    EXPECT_EQ(s->WaitExit(), pair.status);
    ExpectModesRestored(*s);
    EXPECT_TRUE(TerminalHandedBack(*s));
  }
}

TEST(RobustSignals, CrashSignalsStillHandTheTerminalBack) {
  FortyLines dir;  // also where a core file would go
  for (int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
    SCOPED_TRACE(strsignal(signal));
    auto s = StartVorn({kForty}, In(dir));
    ASSERT_TRUE(Shows(*s, FortyPage(1)));
    s->ClearOutputLog();
    s->Kill(signal);
    EXPECT_EQ(s->WaitExit(), 128 + signal);
    EXPECT_TRUE(NoText(s->Output()));
    EXPECT_TRUE(TerminalHandedBack(*s));
  }
}

}  // namespace
}  // namespace vorn::testing
