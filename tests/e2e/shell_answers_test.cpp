// The terminal's answers to vorn's questions, under a real interactive bash:
// a terminal that answers late (held until the test lets them go, or after
// a delay), in pieces, cut off, or never. Whichever way vorn ends or stops,
// every answer is vorn's: the shell's next line is exactly what the user
// types, and no answer is taken for a key.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>

#include "console/tty/answer_kinds.h"
#include "runtime/patience.h"
#include "shell_session.h"

namespace vorn::testing {
namespace {

// Whether vorn (`pid`) still runs: it has not let the terminal go yet.
bool StillRuns(pid_t pid) {
  char state = ProcessState(pid);
  return state != '?' && state != 'Z' && state != 'X';
}

struct QuickEnd {
  const char* name;
  const char* command;  // typed at the prompt; vorn runs in a scratch folder
  const char* shown;    // on the screen once vorn has ended its run
  const char* key;      // typed once the first page shows; null for none
  // How late the answer is: held until vorn has ended its run (0), or this
  // long on its way.
  milliseconds delay;
};

// The shell runs a little longer after vorn, in its own modes, as a user's
// command line does: an answer vorn left would be read there.
const QuickEnd kQuickEnds[] = {
    {"Error203", "\"$VORN\" big.txt; sleep 0.3", "Runtime error 203", nullptr, 0ms},
    {"ReadError", "\"$VORN\" /proc/self/mem; sleep 0.3", "Runtime error 005", nullptr, 0ms},
    {"NotFound", "\"$VORN\" missing.txt; sleep 0.3", "missing.txt not found", nullptr, 0ms},
    {"EscWithinTheRoundTrip", "\"$VORN\" forty.txt; sleep 1", "VORN VIEWER", kEsc, 600ms},
};

class QuickEndTest : public ::testing::TestWithParam<QuickEnd> {};

// 32,768 lines (error 203), a read error, a name not found, Esc on the
// first page: each ends vorn before the terminal's answer has come.
TEST_P(QuickEndTest, TakesInTheAnswerBeforeTheShellReads) {
  const QuickEnd& end = GetParam();
  FortyLines dir;
  dir.Write("big.txt", std::string(32768, '\r'));
  ShellSession sh(dir, PtyOptions{.terminal = profiles::Late(end.delay)});
  ASSERT_TRUE(sh.WaitForPrompt());
  // The answer to the question vorn asks at its start comes only once vorn
  // has ended its run, as over a slow link.
  if (end.delay == 0ms) sh->HoldAnswers();
  sh.Type(end.command);
  pid_t vorn = sh.WaitForVorn();
  ASSERT_GT(vorn, 0);
  if (end.key != nullptr) {
    const ExpectedScreen first = FortyPage(1);
    ASSERT_TRUE(sh->WaitFor([&](const PtySession& p) { return first.Differences(p).empty(); }));
    sh->Send(end.key);
  }
  ASSERT_TRUE(sh->WaitForScreenText(end.shown)) << sh->ScreenText();
  if (end.delay == 0ms) {
    EXPECT_TRUE(StillRuns(vorn)) << "let the terminal go with an answer outstanding";
    sh->ReleaseAnswers();
  }
  ASSERT_TRUE(sh.WaitForPrompt());
  EXPECT_TRUE(NextLineAsTyped(sh));
}

std::string QuickEndName(const ::testing::TestParamInfo<QuickEnd>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(ShellAnswers, QuickEndTest, ::testing::ValuesIn(kQuickEnds), QuickEndName);

TEST(ShellAnswers, AnAnswerUpToTwoSecondsLateIsVornsOnEveryEnd) {
  // A named file that is not found ends vorn at once; its answer is 1.8 s
  // on its way (the prompt and reports wait only 300 ms for the column).
  for (const char* command : {"\"$VORN\" missing.txt", "\"$VORN\""}) {
    SCOPED_TRACE(command);
    TempDir dir;
    ShellSession sh(dir, PtyOptions{.terminal = profiles::Late(1800ms)});
    ASSERT_TRUE(sh.WaitForPrompt());
    sh.Type(command);
    if (std::string(command) == "\"$VORN\"") {
      ASSERT_TRUE(sh->WaitForScreenText(kPrompt));
      sh->Send("missing.txt\r");
    }
    ASSERT_TRUE(sh->WaitForScreenText("missing.txt not found")) << sh->ScreenText();
    ASSERT_TRUE(sh.WaitForPrompt());
    EXPECT_EQ(sh->AnswersWaiting(), 0u) << "vorn ended before its answer came";
    EXPECT_TRUE(NextLineAsTyped(sh));
  }
}

struct SignalEnd {
  int signal;
  milliseconds delay;  // how long the terminal's answers are on their way
};

TEST(ShellAnswers, AnEndBySignalTakesInTheAnswerOfItsLastPage) {
  // Every page ends with a question whose answer proves it shown. Ended by
  // a signal the moment a page is drawn, vorn takes that answer in before
  // the terminal's own modes come back, for a terminal that answers at
  // once as for one a second away: otherwise the shell would read it.
  const SignalEnd kEnds[] = {
      {SIGTERM, 20ms}, {SIGHUP, 20ms}, {SIGINT, 20ms}, {SIGQUIT, 20ms}, {SIGTERM, 1000ms}};
  for (const SignalEnd& end : kEnds) {
    SCOPED_TRACE(std::string(strsignal(end.signal)) + ", answers " +
                 std::to_string(end.delay.count()) + " ms late");
    FortyLines dir;
    ShellSession sh(dir, PtyOptions{.terminal = profiles::Late(end.delay)});
    const pid_t vorn = sh.RunVorn("\"$VORN\" forty.txt; sleep 0.3");
    ASSERT_GT(vorn, 0);
    ASSERT_TRUE(Shows(*sh, FortyPage(1)));
    sh->Send(kPageDown);
    const ExpectedScreen next = FortyPage(18);
    ASSERT_TRUE(sh->WaitFor([&](const PtySession& p) { return next.Differences(p).empty(); }));
    ::kill(vorn, end.signal);
    ASSERT_TRUE(sh.WaitForPrompt());
    EXPECT_TRUE(NextLineAsTyped(sh));
  }
}

TEST(ShellAnswers, ASignalTheMomentAPageIsWrittenStillFindsItsQuestionOwed) {
  // The SIGTERM comes as the write of the second page returns, before vorn
  // has gone on to note the question at its end. (Only the cells that
  // change are written: line 35 stands out whole.)
  TempDir dir;
  std::string text = NumberedLines(40);
  text.replace(text.find("line 35"), 7, "thirty-five");
  dir.Write("forty.txt", text);
  ShellSession sh(dir, PtyOptions{.terminal = profiles::Late(20ms)});
  ASSERT_TRUE(sh.WaitForPrompt());
  sh.Type(TerminalFaultPreloadWords(dir) +
          "VORN_TERM_AFTER_WRITE_OF=thirty-five \"$VORN\" forty.txt; echo status $?");
  ASSERT_TRUE(Shows(*sh, FortyPage(1)));
  sh->Send(kPageDown);
  ASSERT_TRUE(sh->WaitForScreenText("status 255")) << sh->ScreenText();
  ASSERT_TRUE(sh.WaitForPrompt());
  EXPECT_TRUE(NextLineAsTyped(sh));
}

// The viewer in a shell whose terminal answers as `options` says.
class ShellAnswersInTheViewer : public ViewerInAShell {
 protected:
  void Start(const PtyOptions& options = {}) { StartViewer(options); }

  // fg brings vorn back whole, its keys its own, and Esc leaves to a shell
  // that reads what is typed next as typed.
  void BackAndLeave() {
    sh().Type("fg");
    ASSERT_TRUE(Shows(*sh(), FortyPage(1)));
    sh()->Send(kPageDown);
    ASSERT_TRUE(Shows(*sh(), FortyPage(18)));
    sh()->Send(kEsc);
    ASSERT_TRUE(sh().WaitForPrompt());
    EXPECT_TRUE(sh().HandedBack());
    EXPECT_TRUE(NextLineAsTyped(sh()));
  }
};

// How a stop comes while the terminal holds its answers, and what comes
// while vorn waits for the proof that its hand-back is on the screen.
struct StopWait {
  const char* name;
  friend void PrintTo(const StopWait& c, std::ostream* os) { *os << c.name; }
  bool by_key;                 // the suspend key; otherwise a SIGTSTP from outside
  std::string typed;           // typed while it waits
  bool stop_signal_meanwhile;  // a SIGTSTP while it waits, which is the same stop
};

class StopWaitTest : public ShellAnswersInTheViewer,
                     public ::testing::WithParamInterface<StopWait> {};

TEST_P(StopWaitTest, TheStopWaitsForTheProofAndDropsWhatComesMeanwhile) {
  const StopWait& stop = GetParam();
  Start();
  sh()->HoldAnswers();
  if (stop.by_key) {
    sh()->Send(kCtrlZ);
  } else {
    ::kill(vorn_, SIGTSTP);
  }
  // The screen is handed back, and vorn waits for the proof that it shows.
  ASSERT_TRUE(sh()->WaitFor([](const PtySession& p) { return !p.AltScreen(); }));
  EXPECT_NE(ProcessState(vorn_), 'T');
  if (!stop.typed.empty()) {
    // Keys typed meanwhile are vorn's to drop: no signal for the kernel,
    // which would flush what the terminal has not shown, no break, and no
    // key for the viewer once fg brings it back (it shows its first page
    // still, and takes keys).
    const long long read = BytesRead(vorn_);
    sh()->Send(stop.typed);
    ASSERT_TRUE(sh()->PollUntil(
        [&] { return BytesRead(vorn_) >= read + static_cast<long long>(stop.typed.size()); }));
    EXPECT_NE(ProcessState(vorn_), 'T');
  }
  if (stop.stop_signal_meanwhile) ::kill(vorn_, SIGTSTP);
  sh()->ReleaseAnswers();
  ASSERT_TRUE(sh()->PollUntil([&] { return ProcessState(vorn_) == 'T'; }));
  ASSERT_TRUE(sh().WaitForPrompt());
  EXPECT_TRUE(sh().HandedBack());
  BackAndLeave();
}

INSTANTIATE_TEST_SUITE_P(ShellAnswers, StopWaitTest,
                         ::testing::Values(StopWait{"TheSuspendKeyThenKeys", true,
                                                    std::string(kCtrlZ) + kCtrlC + kPageDown,
                                                    false},
                                           StopWait{"TheSuspendKeyThenAStopSignal", true, "", true},
                                           StopWait{"AStopSignalThenCtrlC", false, kCtrlC, false}),
                         [](const ::testing::TestParamInfo<StopWait>& p) { return p.param.name; });

TEST_F(ShellAnswersInTheViewer, AStopWaitsForATerminalFourSecondsBehind) {
  // Every answer 4 s on its way: vorn stops once it is in, not before.
  Start(PtyOptions{.terminal = profiles::Late(4000ms)});
  sh()->Send(kCtrlZ);
  ASSERT_TRUE(sh()->PollUntil([&] { return ProcessState(vorn_) == 'T'; }, 10s));
  ASSERT_TRUE(sh().WaitForPrompt());
  EXPECT_EQ(sh()->AnswersWaiting(), 0u) << "stopped before the answer came";
  BackAndLeave();
}

TEST(ShellAnswers, CtrlCDuringTheStopsWaitAtThePromptIsVornsToDrop) {
  // At the prompt Ctrl-C is the break, which the kernel would raise (and
  // flush what the terminal had not shown yet, the question among it) if it
  // were typed while vorn waits for the proof of its hand-back.
  FortyLines dir;
  ShellSession sh(dir);
  const pid_t vorn = sh.RunVorn("\"$VORN\"");
  ASSERT_GT(vorn, 0);
  ASSERT_TRUE(sh->WaitForScreenText(kPrompt));
  sh->Send("for");
  ASSERT_TRUE(sh->WaitForScreenText("view : for"));
  sh->HoldAnswers();
  sh->ClearOutputLog();
  sh->Send(kCtrlZ);
  ASSERT_TRUE(sh->WaitFor([](const PtySession& p) {
    return p.Output().find(answer_kinds::kAttributesQuestion) != std::string::npos;
  }));
  sh->Send(kCtrlC);
  sh->ReleaseAnswers();
  ASSERT_TRUE(sh->PollUntil([&] { return ProcessState(vorn) == 'T'; }));
  ASSERT_TRUE(sh.WaitForPrompt());
  sh.Type("fg");
  ASSERT_TRUE(sh->WaitFor([](const PtySession& p) {
    auto [col, row] = p.Cursor();
    return p.RowText(row) == "Enter the file to view : for" && col == 29;
  })) << sh->ScreenText();
  sh->Send("ty.txt\r");
  ASSERT_TRUE(Shows(*sh, FortyPage(1)));
  sh->Send(kEsc);
  ASSERT_TRUE(sh.WaitForPrompt());
  EXPECT_TRUE(NextLineAsTyped(sh));
}

TEST(ShellAnswers, AnAnswerSplitAfterItsEscIsNoKey) {
  // The ESC comes alone, the rest 600 ms later: far more than a lone Esc
  // waits for the rest of a key, or the prompt for the cursor's column.
  for (bool at_prompt : {false, true}) {
    SCOPED_TRACE(at_prompt ? "at the prompt" : "in the viewer");
    FortyLines dir;
    ShellSession sh(dir, PtyOptions{.terminal = profiles::Split(1, 600ms)});
    ASSERT_TRUE(sh.WaitForPrompt());
    sh.Type(at_prompt ? "\"$VORN\"" : "\"$VORN\" forty.txt");
    // The start's two answers.
    if (at_prompt) {
      ASSERT_TRUE(sh->WaitForScreenText(kPrompt));
      ASSERT_TRUE(sh->WaitFor([](const PtySession& p) { return p.AnswersSent() == 2; }));
      sh->Send("forty.txt\r");
    } else {
      ASSERT_TRUE(sh->WaitFor([](const PtySession& p) { return p.AnswersSent() == 2; }));
    }
    ASSERT_TRUE(Shows(*sh, FortyPage(1)));
    sh->Send(kPageDown);
    ASSERT_TRUE(Shows(*sh, FortyPage(18)));
    sh->Send(kEsc);
    ASSERT_TRUE(sh.WaitForPrompt());
    EXPECT_TRUE(NextLineAsTyped(sh));
  }
}

TEST(ShellAnswers, AKeyTypedAfterACutOffAnswerIsAKey) {
  // The answer stops short of its final byte, and never comes whole.
  TempDir dir;
  dir.Write("small.txt", NumberedLines(5));
  ShellSession sh(dir, PtyOptions{.terminal = profiles::Cut(5)});
  ASSERT_TRUE(sh.WaitForPrompt());
  sh.Type("\"$VORN\"");
  ASSERT_TRUE(sh->WaitForScreenText(kPrompt));
  ASSERT_TRUE(sh->WaitFor([](const PtySession& p) { return p.AnswersSent() == 2; }));
  sh->Send("small.txt\r");
  ASSERT_TRUE(Shows(*sh, ExpectedScreen("small.txt").Page(1, 5))) << sh->ScreenText();
  sh->Send(kEsc);
  ASSERT_TRUE(sh.WaitForPrompt());
  EXPECT_TRUE(NextLineAsTyped(sh));
}

TEST(ShellAnswers, AKeyLikeAnAnswerIsAKeyOnceTheAnswerIsGivenUp) {
  // A terminal that never answers, and Shift-F3 as several terminals send
  // it (a cursor position report's shape), typed once vorn has given up its
  // question: a key, which does nothing. Taken for the answer, it would say
  // the cursor stood on row 1, and the exit screen would scroll none of the
  // shell's rows into the history.
  FortyLines dir;
  ShellSession sh(dir, PtyOptions{.terminal = profiles::Neither()});
  ASSERT_TRUE(sh.WaitForPrompt());
  sh.Type("seq 1 30");
  ASSERT_TRUE(sh.WaitForPrompt());
  sh.Type("\"$VORN\" forty.txt");
  ASSERT_TRUE(Shows(*sh, FortyPage(1)));
  // The user is slower than vorn's patience with the terminal.
  sh->Pump(patience::kAnswer + 500ms);
  sh->Send("\x1b[1;2R");
  sh->Send(kEsc);
  ASSERT_TRUE(sh.WaitForPrompt());
  EXPECT_EQ(sh->RowText(1), "VORN VIEWER");
  bool thirty = false;
  for (const std::string& row : sh->Scrollback()) thirty = thirty || row == "30";
  EXPECT_TRUE(thirty) << "the shell's rows did not go to the history";
}

// Runs `command` as the shell's job in a mount namespace of its own where
// /proc shows nothing or only a pid namespace's processes; null where this
// machine lets no test make one.
struct HiddenProc {
  const char* what;
  const char* command;
};

const HiddenProc kHiddenProcs[] = {
    {"no /proc, under sh -c",
     "unshare -m sh -c 'mount -t tmpfs none /proc && sh -c \"\\\"$VORN\\\" forty.txt; true\"'"},
    {"a pid namespace", "unshare -m -p -f --mount-proc sh -c '\"$VORN\" forty.txt; true'"},
};

TEST(ShellAnswers, TheSuspendKeyStopsTheJobWhereProcCannotSeeTheParent) {
  if (::geteuid() != 0 || ::system("unshare -m -p -f --mount-proc true 2>/dev/null") != 0) {
    GTEST_SKIP() << "making a mount and a pid namespace needs root here";
  }
  for (const HiddenProc& hidden : kHiddenProcs) {
    SCOPED_TRACE(hidden.what);
#ifdef VORN_SANITIZED
    // The sanitizers' runtime reads /proc itself, and writes on the screen
    // when it cannot.
    if (std::string(hidden.what).starts_with("no /proc")) continue;
#endif
    FortyLines dir;
    ShellSession sh(dir);
    const pid_t vorn = sh.RunVorn(hidden.command);
    ASSERT_GT(vorn, 0);
    ASSERT_TRUE(Shows(*sh, FortyPage(1)));
    sh->Send(kCtrlZ);
    ASSERT_TRUE(sh->PollUntil([&] { return ProcessState(vorn) == 'T'; }));
    ASSERT_TRUE(sh.WaitForPrompt());
    EXPECT_NE(sh->ScreenText().find("Stopped"), std::string::npos) << sh->ScreenText();
    EXPECT_TRUE(ScreenHandedBack(*sh));
    sh.Type("fg");
    ASSERT_TRUE(Shows(*sh, FortyPage(1)));
    sh->Send(kEsc);
    ASSERT_TRUE(sh.WaitForPrompt());
  }
}

}  // namespace
}  // namespace vorn::testing
