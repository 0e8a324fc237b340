// The real vorn on a pseudo-terminal, its keys arriving a byte at a time or
// left unfinished: each sequence is one key in the pager and types nothing at
// the prompt, a lone Esc is Esc within its short wait, and an unfinished
// sequence is dropped.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "e2e_support.h"

namespace vorn::testing {
namespace {

// Every mode the program means to set on the terminal, read while it runs:
// keys unchanged and at once (no flow control, no CR mapping, no line
// editing, no echo, no literal-next), output unchanged, signal keys on for
// the break alone: Ctrl-C at the prompt (but not when SIGINT was ignored at
// the start, when the program reads it as a byte), none in the viewer, and
// neither Ctrl-\ nor the suspend key, which the program reads itself.
TEST(RobustInput, TheTerminalIsInTheProgramsModesWhileItRuns) {
  struct Flag {
    const char* name;
    bool set;
    bool want;
  };
  struct Phase {
    const char* what;
    bool sigint_ignored;
    bool in_viewer;
  } phases[] = {
      {"at the prompt", false, false},
      {"in the viewer", false, true},
      {"at the prompt, SIGINT ignored", true, false},
  };
  FortyLines dir;
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.what);
    auto s = PtySession::Start(AfterShell(phase.sigint_ignored ? "trap '' INT" : ""), In(dir));
    ASSERT_TRUE(s->WaitForText(1, kPrompt));
    if (phase.in_viewer) {
      s->Send("forty.txt\r");
      ASSERT_TRUE(Shows(*s, FortyPage(1)));
    }
    const struct termios m = s->CurrentModes();
    const Flag flags[] = {
        {"IXON", (m.c_iflag & IXON) != 0, false},
        {"IXOFF", (m.c_iflag & IXOFF) != 0, false},
        {"ICRNL", (m.c_iflag & ICRNL) != 0, false},
        {"INLCR", (m.c_iflag & INLCR) != 0, false},
        {"IGNCR", (m.c_iflag & IGNCR) != 0, false},
        {"ISTRIP", (m.c_iflag & ISTRIP) != 0, false},
        {"BRKINT", (m.c_iflag & BRKINT) != 0, false},
        {"OPOST", (m.c_oflag & OPOST) != 0, false},
        {"ICANON", (m.c_lflag & ICANON) != 0, false},
        {"ECHO", (m.c_lflag & ECHO) != 0, false},
        {"ECHONL", (m.c_lflag & ECHONL) != 0, false},
        {"IEXTEN", (m.c_lflag & IEXTEN) != 0, false},
        {"NOFLSH", (m.c_lflag & NOFLSH) != 0, false},
        {"ISIG", (m.c_lflag & ISIG) != 0, true},
        {"CS8", (m.c_cflag & CSIZE) == CS8, true},
        {"VINTR is Ctrl-C", m.c_cc[VINTR] == 3, !phase.in_viewer && !phase.sigint_ignored},
        {"VINTR off", m.c_cc[VINTR] == _POSIX_VDISABLE, phase.in_viewer || phase.sigint_ignored},
        {"VQUIT off", m.c_cc[VQUIT] == _POSIX_VDISABLE, true},
        {"VSUSP off", m.c_cc[VSUSP] == _POSIX_VDISABLE, true},
        {"VMIN 1", m.c_cc[VMIN] == 1, true},
        {"VTIME 0", m.c_cc[VTIME] == 0, true},
    };
    for (const Flag& flag : flags) EXPECT_EQ(flag.set, flag.want) << flag.name;
    s->Send(phase.in_viewer ? kEsc : kCtrlC);
    EXPECT_EQ(s->WaitExit(), phase.in_viewer ? 0 : 255);
    EXPECT_TRUE(TerminalHandedBack(*s));
  }
}

TEST(RobustInput, SequencesArrivingByteByByteAreOneKeyEachInThePager) {
  NumberedFile dir("hundred.txt", 100);
  auto s = StartVorn({dir.Name()}, In(dir));
  ASSERT_TRUE(Shows(*s, PageOf(dir, 1)));
  struct Step {
    const char* keys;
    milliseconds gap;
    int first;
  } steps[] = {
      {kPageDown, 10ms, 18},
      {kDown, 20ms, 19},
      {"\x1bOB", 30ms, 20},
      {"\x1b[5~", 30ms, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(Escaped(step.keys));
    s->SendSlowly(step.keys, step.gap);
    ASSERT_TRUE(Shows(*s, PageOf(dir, step.first)));
    EXPECT_FALSE(s->ExitStatus().has_value());
  }
  s->Send(kEsc);
  EXPECT_EQ(s->WaitExit(), 0);
  ExpectModesRestored(*s);
}

TEST(RobustInput, SequencesArrivingByteByByteTypeNothingAtThePrompt) {
  TempDir dir;
  auto s = StartAtPrompt(dir, "ab");
  // Taken apart, the Esc would erase "ab" and the rest would be typed.
  for (const char* keys : {kPageDown, kDown, "\x1bOB", "\x1b[3~"}) {
    s->SendSlowly(keys, 25ms);
    s->WaitForQuiet(100ms);
    EXPECT_EQ(s->RowText(1), "Enter the file to view : ab") << Escaped(keys);
  }
  s->Send("\r");
  EXPECT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->RowText(2), " file ab not found");
  ExpectModesRestored(*s);
}

TEST(RobustInput, LoneEscLeavesThePagerWithinItsShortWait) {
  FortyLines dir;
  auto s = StartVorn({kForty}, In(dir));
  ASSERT_TRUE(Shows(*s, FortyPage(1)));
  // No key follows it: it is taken by itself, not once the next key comes.
  LeaveToTheExitScreen(*s);
}

TEST(RobustInput, UnfinishedSequenceIsDroppedAndTypesNothing) {
  TempDir dir;
  auto s = StartAtPrompt(dir, "ab");
  s->Send("\x1b[1;");
  // Well past the wait for the rest of a sequence.
  s->Pump(1000ms);
  EXPECT_EQ(s->RowText(1), "Enter the file to view : ab");
  s->Send("\r");
  EXPECT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->RowText(1), "Enter the file to view : ab");
  EXPECT_EQ(s->RowText(2), " file ab not found");
  ExpectModesRestored(*s);
}

}  // namespace
}  // namespace vorn::testing
