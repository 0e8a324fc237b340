// The real vorn as a job of a real interactive bash on a pseudo-terminal:
// stopped with the suspend key under a parent in its own job, sent to the
// background and brought back as bash does it, stopped where nothing could
// be handed back, and stopped while the terminal is behind. After each, the
// shell has its own modes (stty -g) and every mode vorn sets on the screen is
// back as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "shell_session.h"

namespace vorn::testing {
namespace {

// From the first page, Esc: the exit screen, then the shell's prompt with
// its own modes and the screen's.
void LeaveToTheShell(ShellSession& sh, const std::string& modes) {
  sh->Send(kEsc);
  ASSERT_TRUE(sh.WaitForPrompt());
  EXPECT_EQ(sh->RowText(1), "VORN VIEWER");
  EXPECT_TRUE(ScreenHandedBack(*sh));
  EXPECT_EQ(sh.Modes(), modes);
}

struct Parent {
  const char* what;
  const char* command;  // runs vorn on forty.txt as part of the shell's job
};

const Parent kParents[] = {
    {"vorn alone", "\"$VORN\" forty.txt"},
    {"sh -c", "sh -c '\"$VORN\" forty.txt; echo status $?'"},
    {"a make target", "make -s view"},
};

TEST(ShellJobs, TheSuspendKeyStopsTheWholeJobWithTheScreenHandedBack) {
  for (const Parent& parent : kParents) {
    SCOPED_TRACE(parent.what);
    TempDir dir;
    dir.Write("forty.txt", NumberedLines(40));
    dir.Write("Makefile", "view:\n\t\"$$VORN\" forty.txt\n");
    ShellSession sh(dir);
    ASSERT_TRUE(sh.WaitForPrompt());
    const std::string modes = sh.Modes();
    sh.Type(parent.command);
    pid_t vorn = sh.WaitForVorn();
    ASSERT_GT(vorn, 0);
    ASSERT_TRUE(Shows(*sh, ExpectedScreen("forty.txt").Page(1, 18)));

    sh->Send(kCtrlZ);
    ASSERT_TRUE(sh.WaitForPrompt());
    EXPECT_EQ(ProcessState(vorn), 'T');
    EXPECT_NE(sh->ScreenText().find("Stopped"), std::string::npos) << sh->ScreenText();
    EXPECT_TRUE(ScreenHandedBack(*sh));
    EXPECT_EQ(sh.Modes(), modes);

    sh->ClearOutputLog();
    sh.Type("fg");
    ASSERT_TRUE(Shows(*sh, ExpectedScreen("forty.txt").Page(1, 18)));
    EXPECT_TRUE(sh->AltScreen());
    sh->Send(kPageDown);
    ASSERT_TRUE(Shows(*sh, ExpectedScreen("forty.txt").Page(18, 35)));
    LeaveToTheShell(sh, modes);
  }
}

// vorn on forty.txt as the shell's job, on its first page; the shell's
// modes as they were before.
class ShellViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("forty.txt", NumberedLines(40));
    ASSERT_TRUE(sh_.WaitForPrompt());
    modes_ = sh_.Modes();
    sh_.Type("\"$VORN\" forty.txt");
    vorn_ = sh_.WaitForVorn();
    ASSERT_GT(vorn_, 0);
    ASSERT_TRUE(Shows(*sh_, ExpectedScreen("forty.txt").Page(1, 18)));
  }

  TempDir dir_;
  ShellSession sh_{dir_};
  std::string modes_;
  pid_t vorn_ = -1;
};

// Continued in the background by bg, the job is running (not stopped) and
// asleep, waiting.
void Background(ShellSession& sh, pid_t vorn) {
  sh.Type("bg");
  ASSERT_TRUE(sh.WaitForPrompt());
  ASSERT_TRUE(PollUntil(*sh, [&] { return ProcessState(vorn) == 'S'; }))
      << "state " << ProcessState(vorn);
}

TEST_F(ShellViewerTest, BroughtBackByFgWithoutAContinueItTakesTheTerminalBack) {
  // bash sends no SIGCONT to a job that is already running when fg brings it
  // to the foreground. fg once the job, continued by bg, is asleep again;
  // on the same command line, so that the test depends on no key typed at
  // the shell meanwhile.
  sh_->Send(kCtrlZ);
  ASSERT_TRUE(sh_.WaitForPrompt());
  sh_->ClearOutputLog();
  sh_.Type("bg; p=$(jobs -p %1); until [ \"$(cut -d' ' -f3 /proc/$p/stat)\" = S ]; do :; done; fg");
  ASSERT_TRUE(WaitForRepaint(*sh_)) << "not drawn again whole";
  ASSERT_TRUE(Shows(*sh_, ExpectedScreen("forty.txt").Page(1, 18)));
  ASSERT_TRUE(PollUntil(*sh_, [&] { return InRawMode(*sh_); }));
  sh_->Send(kPageDown);  // not echoed: the keys are vorn's again
  ASSERT_TRUE(Shows(*sh_, ExpectedScreen("forty.txt").Page(18, 35)));
  LeaveToTheShell(sh_, modes_);
}

TEST_F(ShellViewerTest, AnUncatchableStopHandsNothingBackAndTakesNothingTwice) {
  ::kill(vorn_, SIGSTOP);
  ASSERT_TRUE(sh_.WaitForPrompt());
  Background(sh_, vorn_);
  sh_->ClearOutputLog();
  sh_.Type("fg");
  ASSERT_TRUE(WaitForRepaint(*sh_)) << "not drawn again whole";
  ASSERT_TRUE(Shows(*sh_, ExpectedScreen("forty.txt").Page(1, 18)));
  // The terminal never left the alternate screen: it is not entered again,
  // so alternate scroll is not saved a second time.
  EXPECT_EQ(sh_->Output().find("1007s"), std::string::npos) << Escaped(sh_->Output());
  LeaveToTheShell(sh_, modes_);
}

TEST(ShellJobs, TheLineTypedAtThePromptIsWrittenAgainAfterFg) {
  for (bool uncatchable : {false, true}) {
    SCOPED_TRACE(uncatchable ? "SIGSTOP" : "Ctrl-Z");
    TempDir dir;
    dir.Write("forty.txt", NumberedLines(40));
    ShellSession sh(dir);
    ASSERT_TRUE(sh.WaitForPrompt());
    const std::string modes = sh.Modes();
    sh.Type("\"$VORN\"");
    pid_t vorn = sh.WaitForVorn();
    ASSERT_GT(vorn, 0);
    ASSERT_TRUE(sh->WaitForScreenText(kPrompt));
    sh->Send("for");
    ASSERT_TRUE(sh->WaitForScreenText("view : for"));
    if (uncatchable) {
      ::kill(vorn, SIGSTOP);
    } else {
      sh->Send(kCtrlZ);
    }
    ASSERT_TRUE(sh.WaitForPrompt());
    if (!uncatchable) {
      EXPECT_EQ(sh.Modes(), modes);
    }
    sh.Type("fg");
    // On a line of its own, below what the shell wrote, with the cursor after it.
    ASSERT_TRUE(sh->WaitFor([](const PtySession& p) {
      auto [col, row] = p.Cursor();
      return p.RowText(row) == "Enter the file to view : for" && col == 29;
    })) << sh->ScreenText();
    sh->Send("ty.txt\r");
    ASSERT_TRUE(Shows(*sh, ExpectedScreen("forty.txt").Page(1, 18)));
    LeaveToTheShell(sh, modes);
  }
}

struct SecondKey {
  const char* what;
  const char* key;
  const char* echo;  // echoed by the terminal or the shell's line editor,
                     // and answered by the shell with a prompt of its own,
                     // where the key reaches the shell; nullptr: neither
};

TEST(ShellJobs, ASecondSignalKeyCannotFlushTheHandBackOfATerminalThatIsBehind) {
  for (const SecondKey& second :
       {SecondKey{"Ctrl-Z again", kCtrlZ, nullptr}, SecondKey{"then Ctrl-C", kCtrlC, "^C"}}) {
    SCOPED_TRACE(second.what);
    TempDir dir;
    dir.Write("forty.txt", NumberedLines(40, std::string(60, '=') + " line "));
    ShellSession sh(dir);
    ASSERT_TRUE(sh.WaitForPrompt());
    const std::string modes = sh.Modes();
    sh.Type("\"$VORN\" forty.txt");
    pid_t vorn = sh.WaitForVorn();
    ASSERT_GT(vorn, 0);
    ASSERT_TRUE(Shows(*sh, ExpectedScreen("forty.txt"), /*any_text=*/true));
    // The terminal falls behind: pages drawn that it does not read, until
    // the kernel holds a full buffer of them for it.
    for (int i = 0; i < 200 && sh->Unread() < 4000; ++i) {
      std::size_t before = sh->Unread();
      sh->SendWithoutReading(i % 2 == 0 ? kPageDown : "\x1b[5~");
      for (int wait = 0; wait < 100 && sh->Unread() == before; ++wait) ::usleep(1000);
    }
    ASSERT_GE(sh->Unread(), 4000u);
    sh->SendWithoutReading(kCtrlZ);
    // However long it takes to stop, it must not count on the terminal
    // reading meanwhile: a stop that came without reading...
    for (int wait = 0; wait < 200 && ProcessState(vorn) != 'T'; ++wait) ::usleep(1000);
    // ... or one that waited for the terminal to read.
    ASSERT_TRUE(PollUntil(*sh, [&] { return ProcessState(vorn) == 'T'; }));
    sh->SendWithoutReading(second.key);
    // Whether the key reaches the shell or vorn's stopped job depends on
    // how far the shell has come in taking the terminal back.
    ASSERT_TRUE(second.echo != nullptr ? sh.WaitForPromptBelow(second.echo) : sh.WaitForPrompt());
    EXPECT_TRUE(ScreenHandedBack(*sh));
    EXPECT_EQ(sh.Modes(), modes);
    sh.Type("fg");
    ASSERT_TRUE(Shows(*sh, ExpectedScreen("forty.txt"), /*any_text=*/true));
    LeaveToTheShell(sh, modes);
  }
}

TEST(ShellHandBack, AFailedWriteOfTheExitScreenStillLeavesTheAlternateScreen) {
  TempDir dir;
  dir.Write("forty.txt", NumberedLines(40));
  ShellSession sh(dir);
  ASSERT_TRUE(sh.WaitForPrompt());
  const std::string modes = sh.Modes();
  // The write that would leave the alternate screen fails, once.
  std::string preload;
  for (const std::string& variable : TerminalFaultPreload(dir)) preload += variable + " ";
  sh.Type(preload + "VORN_FAIL_WRITE_OF=$'\\e[?1049l' \"$VORN\" forty.txt; echo status $?");
  ASSERT_TRUE(Shows(*sh, ExpectedScreen("forty.txt").Page(1, 18)));
  sh->Send(kEsc);
  ASSERT_TRUE(sh.WaitForPrompt());
  EXPECT_NE(sh->ScreenText().find("Runtime error 005 at 0004:0020.\nstatus 5"), std::string::npos)
      << sh->ScreenText();
  EXPECT_TRUE(ScreenHandedBack(*sh));
  EXPECT_EQ(sh.Modes(), modes);
}

TEST(ShellHandBack, AHangUpEndsTheWaitForAFifosWriter) {
  // The shell ignores SIGHUP, and so does vorn, which it starts: the
  // terminal's hang-up reaches vorn by no signal, while it waits for a FIFO
  // that never gets a writer.
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.Path() / "lonely").c_str(), 0600), 0);
  ShellSession sh(dir);
  ASSERT_TRUE(sh.WaitForPrompt());
  sh.Type("trap '' HUP; \"$VORN\" lonely");
  pid_t vorn = sh.WaitForVorn();
  ASSERT_GT(vorn, 0);
  ASSERT_TRUE(PollUntil(*sh, [&] { return ProcessState(vorn) == 'S'; }));
  auto hung_up = Clock::now();
  int error = HangUpTerminalOf(vorn);
  ASSERT_NE(error, -1);
  if (error != 0) GTEST_SKIP() << "cannot hang up a terminal here: " << std::strerror(error);
  EXPECT_TRUE(
      PollUntil(*sh, [&] { return ProcessState(vorn) == '?' || ProcessState(vorn) == 'Z'; }))
      << "state " << ProcessState(vorn);
  EXPECT_LT(ElapsedMs(hung_up), 1000);
}

TEST(ShellSignals, ASignalTheShellIgnoredStaysIgnoredAndSigpipeIsIgnored) {
  // As nohup and a shell's background jobs start a program. SIGPIPE is
  // ignored whatever the parent did: a closed output shows up as a failed
  // write, not a death.
  TempDir dir;
  dir.Write("forty.txt", NumberedLines(40));
  ShellSession sh(dir);
  ASSERT_TRUE(sh.WaitForPrompt());
  const std::string modes = sh.Modes();
  sh.Type("(trap '' HUP INT QUIT TERM; exec \"$VORN\" forty.txt); echo status $?");
  pid_t vorn = sh.WaitForVorn();
  ASSERT_GT(vorn, 0);
  ASSERT_TRUE(Shows(*sh, ExpectedScreen("forty.txt").Page(1, 18)));
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) ::kill(vorn, signal);
  // Any of them acted on would have ended the run before this key is read.
  sh->Send(kPageDown);
  ASSERT_TRUE(Shows(*sh, ExpectedScreen("forty.txt").Page(18, 35)));
  sh->Send(kEsc);
  ASSERT_TRUE(sh.WaitForPrompt());
  EXPECT_NE(sh->ScreenText().find("status 0"), std::string::npos) << sh->ScreenText();
  EXPECT_TRUE(ScreenHandedBack(*sh));
  EXPECT_EQ(sh.Modes(), modes);
}

TEST(ShellSignals, WithSigintIgnoredCtrlCStillBreaksAtThePrompt) {
  TempDir dir;
  ShellSession sh(dir);
  ASSERT_TRUE(sh.WaitForPrompt());
  const std::string modes = sh.Modes();
  sh.Type("(trap '' INT; exec \"$VORN\"); echo status $?");
  pid_t vorn = sh.WaitForVorn();
  ASSERT_GT(vorn, 0);
  ASSERT_TRUE(sh->WaitForScreenText(kPrompt));
  ::kill(vorn, SIGINT);  // sent, it stays ignored
  sh->Send("ab");
  ASSERT_TRUE(sh->WaitForScreenText("view : ab"));
  sh->Send(kCtrlC);  // typed, it is the break
  ASSERT_TRUE(sh.WaitForPrompt());
  EXPECT_NE(sh->ScreenText().find("view : ab^C\nstatus 255"), std::string::npos)
      << sh->ScreenText();
  EXPECT_EQ(sh.Modes(), modes);
}

}  // namespace
}  // namespace vorn::testing
