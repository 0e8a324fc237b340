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
#include <filesystem>
#include <string>
#include <vector>

#include "shell_session.h"

namespace vorn::testing {
namespace {

struct Parent {
  const char* what;
  const char* command;  // runs vorn on forty.txt as part of the shell's job
};

const Parent kParents[] = {
    {"vorn alone", "\"$VORN\" forty.txt"},
    {"sh -c", "sh -c '\"$VORN\" forty.txt; echo status $?'"},
    {"a make target", "make -s view"},
    // The command name in /proc/PID/stat may hold any byte, ')' included.
    {"a parent named 'a) b'", "'./a) b' -c '\"$VORN\" forty.txt; echo status $?'"},
};

TEST(ShellJobs, TheSuspendKeyStopsTheWholeJobWithTheScreenHandedBack) {
  for (const Parent& parent : kParents) {
    SCOPED_TRACE(parent.what);
    FortyLines dir;
    dir.Write("Makefile", "view:\n\t\"$$VORN\" forty.txt\n");
    std::filesystem::create_symlink("/bin/sh", dir.Path() / "a) b");
    ShellSession sh(dir);
    const pid_t vorn = sh.RunVorn(parent.command);
    ASSERT_GT(vorn, 0);
    ASSERT_TRUE(Shows(*sh, FortyPage(1)));

    sh->Send(kCtrlZ);
    ASSERT_TRUE(sh.WaitForPrompt());
    // The shell sees its child stop, which may come a moment before vorn's
    // own stop on a busy machine.
    EXPECT_TRUE(sh->PollUntil([&] { return ProcessState(vorn) == 'T'; }))
        << "state " << ProcessState(vorn);
    EXPECT_NE(sh->ScreenText().find("Stopped"), std::string::npos) << sh->ScreenText();
    EXPECT_TRUE(sh.HandedBack());

    sh->ClearOutputLog();
    sh.Type("fg");
    ASSERT_TRUE(Shows(*sh, FortyPage(1)));
    EXPECT_TRUE(sh->AltScreen());
    sh->Send(kPageDown);
    ASSERT_TRUE(Shows(*sh, FortyPage(18)));
    LeaveToTheShell(sh);
  }
}

class ShellJobsInTheViewer : public ViewerInAShell {
 protected:
  void SetUp() override { StartViewer(); }
};

// Continued in the background by bg, the job is running (not stopped) and
// asleep, waiting.
void Background(ShellSession& sh, pid_t vorn) {
  sh.Type("bg");
  ASSERT_TRUE(sh.WaitForPrompt());
  ASSERT_TRUE(sh->PollUntil([&] { return ProcessState(vorn) == 'S'; }))
      << "state " << ProcessState(vorn);
}

TEST_F(ShellJobsInTheViewer, BroughtBackByFgWithoutAContinueItTakesTheTerminalBack) {
  // bash sends no SIGCONT to a job that is already running when fg brings it
  // to the foreground. fg once the job, continued by bg, is asleep again;
  // on the same command line, so that the test depends on no key typed at
  // the shell meanwhile.
  sh()->Send(kCtrlZ);
  ASSERT_TRUE(sh().WaitForPrompt());
  sh()->ClearOutputLog();
  sh().Type(
      "bg; p=$(jobs -p %1); until [ \"$(cut -d' ' -f3 /proc/$p/stat)\" = S ]; do :; done; fg");
  ASSERT_TRUE(WaitForRepaint(*sh())) << "not drawn again whole";
  ASSERT_TRUE(Shows(*sh(), FortyPage(1)));
  ASSERT_TRUE(sh()->PollUntil([&] { return InRawMode(*sh()); }));
  sh()->Send(kPageDown);  // not echoed: the keys are vorn's again
  ASSERT_TRUE(Shows(*sh(), FortyPage(18)));
  LeaveToTheShell(sh());
}

TEST_F(ShellJobsInTheViewer, AnUncatchableStopHandsNothingBackAndTakesNothingTwice) {
  ::kill(vorn_, SIGSTOP);
  ASSERT_TRUE(sh().WaitForPrompt());
  Background(sh(), vorn_);
  sh()->ClearOutputLog();
  sh().Type("fg");
  ASSERT_TRUE(WaitForRepaint(*sh())) << "not drawn again whole";
  ASSERT_TRUE(Shows(*sh(), FortyPage(1)));
  // The terminal never left the alternate screen: it is not entered again,
  // so alternate scroll is not saved a second time.
  EXPECT_EQ(sh()->Output().find("1007s"), std::string::npos) << Escaped(sh()->Output());
  LeaveToTheShell(sh());
}

TEST_F(ShellJobsInTheViewer, TheSuspendKeyTypedTwiceBeforeTheStopStopsItOnce) {
  // vorn hands the screen back and waits for the terminal to have shown it
  // before it stops: the second key comes meanwhile.
  const long long before = BytesWritten(vorn_);
  sh()->SendWithoutReading(kCtrlZ);
  ASSERT_TRUE(PollWithoutReading([&] { return BytesWritten(vorn_) > before; }, 5s));
  sh()->SendWithoutReading(kCtrlZ);
  ASSERT_TRUE(sh().WaitForPrompt());
  EXPECT_EQ(ProcessState(vorn_), 'T');
  sh().Type("fg");
  ASSERT_TRUE(Shows(*sh(), FortyPage(1)));
  // Stopped again, it would not take this key.
  sh()->Send(kPageDown);
  ASSERT_TRUE(Shows(*sh(), FortyPage(18)));
  EXPECT_NE(ProcessState(vorn_), 'T');
  LeaveToTheShell(sh());
}

TEST_F(ShellJobsInTheViewer, ASecondStopAfterFgHandsTheScreenBackAgain) {
  sh()->Send(kCtrlZ);
  ASSERT_TRUE(sh().WaitForPrompt());
  sh().Type("fg");
  ASSERT_TRUE(Shows(*sh(), FortyPage(1)));
  ::kill(vorn_, SIGTSTP);  // as kill -TSTP from another terminal
  ASSERT_TRUE(sh().WaitForPrompt());
  EXPECT_EQ(ProcessState(vorn_), 'T');
  EXPECT_TRUE(sh().HandedBack());
  sh().Type("fg");
  ASSERT_TRUE(Shows(*sh(), FortyPage(1)));
  LeaveToTheShell(sh());
}

TEST_F(ShellJobsInTheViewer, ResizedWhileStoppedItDrawsForTheNewSizeOnFg) {
  sh()->Send(kCtrlZ);
  ASSERT_TRUE(sh().WaitForPrompt());
  // The shell, in the foreground, gets the SIGWINCH; the stopped job none.
  sh()->Resize(20, 60);
  sh().Type("fg");
  ASSERT_TRUE(Shows(*sh(), FortyPage(1)));  // with the notice
  sh()->Resize(25, 80);
  ASSERT_TRUE(Shows(*sh(), FortyPage(1)));
  LeaveToTheShell(sh());
}

// What is typed at the prompt before the stop, the rows it takes, and what
// is typed after fg to open forty.txt.
struct TypedAnswer {
  const char* what;
  std::string typed;
  std::vector<std::string> rows;  // the prompt's row first
  std::string rest;
};

const TypedAnswer kTypedAnswers[] = {
    {"a short answer", "for", {"Enter the file to view : for"}, "ty.txt\r"},
    // 25 + 60 characters: the terminal wraps it onto a second row.
    {"an answer that wrapped",
     std::string(60, 'w'),
     {"Enter the file to view : " + std::string(55, 'w'), std::string(5, 'w')},
     "\x01"  // Ctrl-A erases it all
     "forty.txt\r"},
};

TEST(ShellJobs, TheLineTypedAtThePromptIsWrittenAgainAfterFg) {
  for (const TypedAnswer& answer : kTypedAnswers) {
    for (bool uncatchable : {false, true}) {
      SCOPED_TRACE(std::string(answer.what) + (uncatchable ? ", SIGSTOP" : ", Ctrl-Z"));
      FortyLines dir;
      ShellSession sh(dir);
      const pid_t vorn = sh.RunVorn("\"$VORN\"");
      ASSERT_GT(vorn, 0);
      ASSERT_TRUE(sh->WaitForScreenText(kPrompt));
      sh->Send(answer.typed);
      ASSERT_TRUE(sh->WaitFor([&](const PtySession& p) {
        return p.RowText(p.Cursor().second) == answer.rows.back();
      })) << sh->ScreenText();
      if (uncatchable) {
        ::kill(vorn, SIGSTOP);
      } else {
        sh->Send(kCtrlZ);
      }
      ASSERT_TRUE(sh.WaitForPrompt());
      if (!uncatchable) {
        EXPECT_EQ(sh.Modes(), sh.ModesBefore());
      }
      sh.Type("fg");
      // Every row of it again, from the row where the shell's output left
      // the cursor (fg writes the job's command line and a line end), with
      // the cursor after it.
      const int rows = static_cast<int>(answer.rows.size());
      ASSERT_TRUE(sh->WaitFor([&](const PtySession& p) {
        auto [col, row] = p.Cursor();
        const int first = row - rows + 1;
        if (first < 2 || col != static_cast<int>(answer.rows.back().size()) + 1) return false;
        if (p.RowText(first - 1) != "\"$VORN\"") return false;
        for (int i = 0; i < rows; ++i) {
          if (p.RowText(first + i) != answer.rows[static_cast<std::size_t>(i)]) return false;
        }
        return true;
      })) << sh->ScreenText();
      sh->Send(answer.rest);
      ASSERT_TRUE(Shows(*sh, FortyPage(1)));
      LeaveToTheShell(sh);
    }
  }
}

struct SecondKey {
  const char* what;
  const char* key;
  int signal;        // the kernel's for it
  const char* echo;  // as the terminal echoes it in the user's modes
};

TEST(ShellJobs, ASecondSignalKeyCannotFlushTheHandBackOfATerminalThatIsBehind) {
  for (const SecondKey& second : {SecondKey{"Ctrl-Z again", kCtrlZ, SIGTSTP, "^Z"},
                                  SecondKey{"then Ctrl-C", kCtrlC, SIGINT, "^C"}}) {
    SCOPED_TRACE(second.what);
    TempDir dir;
    dir.Write("forty.txt", NumberedLines(40, std::string(60, '=') + " line "));
    ShellSession sh(dir);
    const pid_t vorn = sh.RunVorn("\"$VORN\" forty.txt");
    ASSERT_GT(vorn, 0);
    ASSERT_TRUE(Shows(*sh, ExpectedScreen(kForty), /*any_text=*/true));
    // The terminal falls behind: pages drawn that it does not read, as many
    // as vorn writes ahead of the terminal's answers (a frame or so: it
    // paces its frames by them). The first page is owed, however busy the
    // machine; a later one that does not come soon is vorn waiting.
    for (int i = 0; i < 200; ++i) {
      std::size_t before = sh->Unread();
      sh->SendWithoutReading(i % 2 == 0 ? kPageDown : "\x1b[5~");
      if (!PollWithoutReading([&] { return sh->Unread() != before; }, i == 0 ? 5s : 100ms)) break;
    }
    ASSERT_GT(sh->Unread(), 0u);
    // The shell is held until the kernel has acted on the second key, so
    // that the key comes once vorn has stopped and before the shell has the
    // terminal back, however busy the machine: the kernel signals vorn's
    // stopped job, drops what the terminal has not read yet, and echoes the
    // key, in a moment of its own after the key is typed.
    ASSERT_EQ(::kill(sh->Pid(), SIGSTOP), 0);
    sh->SendWithoutReading(kCtrlZ);
    // However long it takes to stop, it must not count on the terminal
    // reading meanwhile: a stop that came without reading...
    PollWithoutReading([&] { return ProcessState(vorn) == 'T'; }, 200ms);
    // ... or one that waited for the terminal to read.
    const bool stopped = sh->PollUntil([&] { return ProcessState(vorn) == 'T'; });
    sh->SendWithoutReading(second.key);
    const bool signalled =
        stopped && PollWithoutReading([&] { return SignalPending(vorn, second.signal); }, 5s);
    const bool echoed = signalled && sh->WaitForScreenText(second.echo);
    ::kill(sh->Pid(), SIGCONT);
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(signalled);
    ASSERT_TRUE(echoed) << sh->ScreenText();
    ASSERT_TRUE(sh.WaitForPromptBelow(second.echo));
    EXPECT_TRUE(sh.HandedBack());
    // Typed once vorn had handed the terminal over, the key was meant for
    // the shell: vorn, brought back, acts on neither.
    sh.Type("fg");
    ASSERT_TRUE(Shows(*sh, ExpectedScreen(kForty), /*any_text=*/true));
    LeaveToTheShell(sh);
  }
}

}  // namespace
}  // namespace vorn::testing
