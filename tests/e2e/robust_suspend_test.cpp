// The real vorn on a pseudo-terminal, suspended and continued: by Ctrl-Z and
// the stop signals under a job-control parent, by an uncatchable stop, and
// with no job control around at all. Stopped, the terminal is handed back;
// continued, it is taken again and the screen drawn whole.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace vorn::testing {
namespace {

// After a stop and a continue: the keys page on, and Esc leaves to the exit
// screen with the terminal as it was.
void ExpectPagesOnAndLeaves(PtySession& s) {
  s.Send(kPageDown);
  ASSERT_TRUE(Shows(s, FortyPage(18)));
  LeaveToTheExitScreen(s);
}

struct StopCase {
  const char* what;
  bool at_prompt;
  const char* typed;  // the key that stops it, or
  int signal;         // the signal sent to it
};

const StopCase kStopCases[] = {
    {"Ctrl-Z in the pager", false, kCtrlZ, 0},
    {"SIGTSTP in the pager", false, nullptr, SIGTSTP},
    {"SIGTTIN in the pager", false, nullptr, SIGTTIN},
    {"SIGTTOU in the pager", false, nullptr, SIGTTOU},
    {"Ctrl-Z at the prompt", true, kCtrlZ, 0},
    {"SIGTSTP at the prompt", true, nullptr, SIGTSTP},
};

TEST(RobustSuspend, StopsWithTheTerminalHandedBackAndComesBackWhole) {
  for (const StopCase& c : kStopCases) {
    SCOPED_TRACE(c.what);
    FortyLines dir;
    VornJob s(dir, c.at_prompt ? std::vector<std::string>{} : std::vector<std::string>{kForty});
    ASSERT_GT(s.Pid(), 0);
    if (c.at_prompt) {
      ASSERT_TRUE(s->WaitForText(1, kPrompt));
      s->Send("forty");
      ASSERT_TRUE(s->WaitForText(1, "view : forty"));
    } else {
      ASSERT_TRUE(Shows(*s, FortyPage(1)));
    }

    s->ClearOutputLog();
    if (c.typed != nullptr) {
      s->Send(c.typed);
    } else {
      s.Kill(c.signal);
    }
    ASSERT_TRUE(s->PollUntil([&] { return ProcessState(s.Pid()) == 'T'; }))
        << "state " << ProcessState(s.Pid());
    ExpectModesRestored(*s);
    EXPECT_FALSE(s->ExitStatus().has_value());
    s->Pump(0ms);
    EXPECT_TRUE(NoText(s->Output()));
    if (!c.at_prompt) {
      EXPECT_NE(s->Output().find("\x1b[?7h"), std::string::npos) << "line wrap not back on";
    }
    EXPECT_TRUE(TerminalHandedBack(*s));  // the normal screen among the rest

    s->ClearOutputLog();
    s.Kill(SIGCONT);
    ASSERT_TRUE(s->PollUntil([&] { return ProcessState(s.Pid()) != 'T' && InRawMode(*s); }));
    if (c.at_prompt) {
      // The line typed so far is written again on a line of its own, and
      // typing goes on there.
      ASSERT_TRUE(s->WaitForText(2, "Enter the file to view : forty"));
      s->Send(".txt");
      ASSERT_TRUE(s->WaitForText(2, "view : forty.txt"));
      s->Send("\r");
      ASSERT_TRUE(Shows(*s, FortyPage(1)));
    } else {
      ASSERT_TRUE(WaitForRepaint(*s)) << "not drawn again whole";
      ASSERT_TRUE(Shows(*s, FortyPage(1)));
      EXPECT_TRUE(s->AltScreen());
    }
    ExpectPagesOnAndLeaves(*s);
    EXPECT_TRUE(WellFormedRun(*s, OutputMode::kInline));
  }
}

TEST(RobustSuspend, ContinuedAfterAnUncatchableStopTakesTheTerminalBackWhole) {
  FortyLines dir;
  VornJob s(dir, {kForty});
  ASSERT_GT(s.Pid(), 0);
  ASSERT_TRUE(Shows(*s, FortyPage(1)));
  s.Kill(SIGSTOP);
  ASSERT_TRUE(s->PollUntil([&] { return ProcessState(s.Pid()) == 'T'; }));
  // As a shell does while its job is stopped: its own modes back.
  SetModesOf(s.Pid(), s->InitialModes());
  s->ClearOutputLog();
  s.Kill(SIGCONT);
  ASSERT_TRUE(s->PollUntil([&] { return InRawMode(*s); }));
  ASSERT_TRUE(WaitForRepaint(*s)) << "not drawn again whole";
  ASSERT_TRUE(Shows(*s, FortyPage(1)));
  ExpectPagesOnAndLeaves(*s);
}

// Where vorn comes back to the foreground, and how Ctrl-C ends the run there.
struct RaisedBreak {
  const char* where;
  bool at_prompt;
  int status;
};

TEST(RobustSuspend, ACtrlCRaisedBeforeItHasItsModesBackIsCtrlCWhereItCameBack) {
  for (const RaisedBreak& back :
       {RaisedBreak{"in the viewer", false, 0}, RaisedBreak{"at the prompt", true, 255}}) {
    SCOPED_TRACE(back.where);
    FortyLines dir;
    VornJob s(dir, back.at_prompt ? std::vector<std::string>{} : std::vector<std::string>{kForty});
    ASSERT_GT(s.Pid(), 0);
    if (back.at_prompt) {
      ASSERT_TRUE(s->WaitForScreenText(kPrompt));
    } else {
      ASSERT_TRUE(Shows(*s, FortyPage(1)));
    }
    // Stopped where it hands nothing back, the terminal given the user's
    // modes meanwhile, and Ctrl-C typed: the kernel raises it for vorn, which
    // comes back to it before it has set its own modes again (as after fg of
    // a job that runs, until vorn's next look at the foreground).
    s.Kill(SIGSTOP);
    ASSERT_TRUE(s->PollUntil([&] { return ProcessState(s.Pid()) == 'T'; }));
    SetModesOf(s.Pid(), s->InitialModes());
    s->Send(kCtrlC);
    ASSERT_TRUE(s->PollUntil([&] { return SignalPending(s.Pid(), SIGINT); }));
    s.Kill(SIGCONT);
    // In the viewer, where the break check is off, the break is only the
    // key Ctrl-C, which leaves like Esc; at the prompt it is the break.
    EXPECT_EQ(s->WaitExit(), back.status);
    if (!back.at_prompt) ExpectExitScreen(*s);
    EXPECT_TRUE(TerminalHandedBack(*s));
  }
}

TEST(RobustSuspend, WithNoJobControlAroundCtrlZNeitherStopsNorEndsTheRun) {
  // Started straight on the pty, the program's group is orphaned: nobody
  // could continue it, so Ctrl-Z does nothing at all, at the prompt and in
  // the pager: nothing is written and the terminal keeps the program's modes.
  FortyLines dir;
  for (bool at_prompt : {true, false}) {
    SCOPED_TRACE(at_prompt ? "at the prompt" : "in the pager");
    auto s = StartAtPromptOrPager(dir, at_prompt);
    const struct termios raw = s->CurrentModes();
    s->ClearOutputLog();
    s->Send(kCtrlZ);
    s->Pump(300ms);
    EXPECT_EQ(s->Output(), "");
    EXPECT_NE(ProcessState(s->Pid()), 'T');
    EXPECT_TRUE(ModesEqual(raw, s->CurrentModes())) << ModesDiff(raw, s->CurrentModes());
    if (at_prompt) {
      s->Send("forty.txt\r");
      ASSERT_TRUE(Shows(*s, FortyPage(1)));
    }
    ExpectPagesOnAndLeaves(*s);
  }
}

}  // namespace
}  // namespace vorn::testing
