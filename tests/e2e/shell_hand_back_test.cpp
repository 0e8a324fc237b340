// The real vorn as a job of a real interactive bash, where the terminal
// fails it: a failed write of the exit screen, and a hang-up while vorn
// waits for a FIFO's writer. The shell has its terminal back as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "shell_session.h"

namespace vorn::testing {
namespace {

TEST(ShellHandBack, AFailedWriteOfTheExitScreenStillLeavesTheAlternateScreen) {
  FortyLines dir;
  ShellSession sh(dir);
  // The write that would leave the alternate screen fails, once.
  ASSERT_GT(sh.RunVorn(TerminalFaultPreloadWords(dir) +
                       "VORN_FAIL_WRITE_OF=$'\\e[?1049l' \"$VORN\" forty.txt; echo status $?"),
            0);
  ASSERT_TRUE(Shows(*sh, FortyPage(1)));
  sh->Send(kEsc);
  ASSERT_TRUE(sh.WaitForPrompt());
  EXPECT_NE(sh->ScreenText().find("Runtime error 005 at 0004:0020.\nstatus 5"), std::string::npos)
      << sh->ScreenText();
  EXPECT_TRUE(sh.HandedBack());
}

TEST(ShellHandBack, AHangUpEndsTheWaitForAFifosWriter) {
  // The shell ignores SIGHUP, and so does vorn, which it starts: the
  // terminal's hang-up reaches vorn by no signal, while it waits for a FIFO
  // that never gets a writer.
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.Path() / "lonely").c_str(), 0600), 0);
  ShellSession sh(dir);
  const pid_t vorn = sh.RunVorn("trap '' HUP; \"$VORN\" lonely");
  ASSERT_GT(vorn, 0);
  ASSERT_TRUE(sh->PollUntil([&] { return ProcessState(vorn) == 'S'; }));
  int error = HangUpTerminalOf(vorn);
  ASSERT_NE(error, -1);
  if (error != 0) GTEST_SKIP() << "cannot hang up a terminal here: " << std::strerror(error);
  EXPECT_TRUE(sh->PollUntil([&] { return ProcessState(vorn) == '?' || ProcessState(vorn) == 'Z'; }))
      << "state " << ProcessState(vorn);
}

}  // namespace
}  // namespace vorn::testing
