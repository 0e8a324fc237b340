// The real vorn on a pseudo-terminal, and the events its one wait acts on:
// a storm of resizes while the terminal reads nothing (none of them may be
// missed, however it lands against the wait), and the terminal hanging up
// with no signal to say so (one event, one status, wherever vorn is).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "shell_session.h"

namespace vorn::testing {
namespace {

TEST(TerminalEvents, AResizeStormWhileTheTerminalReadsNothingEndsDrawnForTheLastSize) {
  // The last resize of a storm may land at any moment against the program's
  // wait for the terminal: just before it, too. Rounds enough to land there.
  TempDir dir;
  dir.Write("hundred.txt",
            NumberedLines(100, "a line long enough to fill a screen quickly, number "));
  for (int round = 1; round <= 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A terminal that never answers, which vorn does not pace: it can fall
    // as far behind as the kernel lets it.
    auto s = StartVorn({"hundred.txt"},
                       PtyOptions{.cwd = dir.Path().string(), .terminal = profiles::Neither()});
    ASSERT_TRUE(Shows(*s, ExpectedScreen("hundred.txt"), /*any_text=*/true));
    ASSERT_TRUE(StallTerminal(*s, s->Pid()));
    // Resized again and again while the terminal takes a little now and
    // then, so that vorn is mostly waiting to write a repaint when one lands.
    s->SetReadLimit(512);
    for (int size = 0; size < 40; ++size) {
      s->Resize(22 + size % 3, 213 - size);
      s->Pump(0ms);
    }
    s->Resize(25, 80);
    // The terminal catches up: what it shows in the end is for 80 x 25.
    s->SetReadLimit(0);
    ASSERT_TRUE(Shows(*s, ExpectedScreen("hundred.txt"), /*any_text=*/true))
        << "drawn for an old size";
    s->Send(kEsc);
    EXPECT_EQ(s->WaitExit(), 0);
  }
}

TEST(TerminalEvents, AHangUpWithSighupIgnoredEndsWith255Anywhere) {
  // The same event ends the run the same way whether vorn is at its prompt,
  // in the viewer or in a load that never ends: as the hang-up signal would
  // have, without a word. Also where the read that finds it fails with EIO,
  // as a pseudo-terminal's does while its hang-up is under way: that is the
  // hang-up too, not a failed read of the terminal (error 005).
  struct Where {
    const char* what;
    const char* arguments;
  } wheres[] = {{"at the prompt", ""}, {"in the viewer", "forty.txt"}, {"loading", "/dev/zero"}};
  FortyLines dir;
  std::vector<std::string> end_as_eio = TerminalFaultPreload(dir);
  end_as_eio.push_back("VORN_END_AS_EIO=1");
  for (const bool eio : {false, true}) {
    for (const Where& where : wheres) {
      SCOPED_TRACE(std::string(where.what) + (eio ? ", its end read as EIO" : ""));
      auto s =
          PtySession::Start(AfterShell("trap '' HUP", where.arguments),
                            PtyOptions{.env_extra = eio ? end_as_eio : std::vector<std::string>{},
                                       .cwd = dir.Path().string()});
      if (std::string(where.arguments).empty()) {
        ASSERT_TRUE(s->WaitForScreenText(kPrompt));
      } else if (std::string(where.arguments) == "forty.txt") {
        ASSERT_TRUE(Shows(*s, FortyPage(1)));
      } else {
        // vorn itself (the shell execs it), on the terminal, reading for ever.
        ASSERT_TRUE(s->PollUntil(
            [&] { return FindInSession(s->Pid(), VornBinary()) == s->Pid() && InRawMode(*s); }));
      }
      int error = HangUpTerminalOf(s->Pid());
      ASSERT_NE(error, -1);
      if (error != 0) GTEST_SKIP() << "cannot hang up a terminal here: " << std::strerror(error);
      EXPECT_EQ(s->WaitExit(), 255);
    }
  }
}

TEST(TerminalEvents, AWaitThatFailsEndsTheRunAsAFailedReadDoes) {
  // Every poll(2) failing from some moment on (ENOMEM, as on a system out of
  // memory): vorn waiting for a key ends with the error's report and number,
  // the terminal put back, where it would spin on the failure for ever.
  FortyLines dir;
  std::vector<std::string> env = TerminalFaultPreload(dir);
  env.push_back("VORN_POLL_FAILS_AFTER_WRITE_OF=line 19");
  auto s = StartVorn({kForty}, In(dir, {.env_extra = env, .capture_stdout = true}));
  ASSERT_TRUE(Shows(*s, FortyPage(1)));
  s->Send(kDown);
  EXPECT_EQ(s->WaitExit(), 12);
  EXPECT_EQ(s->CapturedStdout(), "Runtime error 012 at 0004:0010.\r\n");
  EXPECT_TRUE(TerminalHandedBack(*s));
}

}  // namespace
}  // namespace vorn::testing
