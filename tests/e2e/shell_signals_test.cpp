// The real vorn as a job of a real interactive bash, started with signals
// ignored as nohup and a shell's background jobs start a program: they stay
// ignored, and with SIGINT ignored Ctrl-C is still the break or the key.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "shell_session.h"

namespace vorn::testing {
namespace {

// A signal ignored when vorn starts stays ignored, sent by another process:
// those that end a run, the faults vorn does not raise itself, and any
// other. SIGPIPE is ignored whatever the parent did: a closed output shows
// up as a failed write, not a death.
struct IgnoredAtStart {
  const char* what;
  const char* trapped;  // as trap takes them
  std::vector<int> sent;
};

const IgnoredAtStart kIgnoredAtStart[] = {
    {"the ends of a run, and SIGPIPE",
     "HUP INT QUIT TERM",
     {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}},
    {"faults", "TRAP SYS ABRT", {SIGTRAP, SIGSYS, SIGABRT}},
    {"another that would end it", "USR1", {SIGUSR1}},
};

TEST(ShellSignals, ASignalIgnoredAtTheStartStaysIgnored) {
  for (const IgnoredAtStart& ignored : kIgnoredAtStart) {
    SCOPED_TRACE(ignored.what);
    FortyLines dir;
    ShellSession sh(dir);
    const pid_t vorn = sh.RunVorn(std::string("(trap '' ") + ignored.trapped +
                                  "; exec \"$VORN\" forty.txt); echo status $?");
    ASSERT_GT(vorn, 0);
    ASSERT_TRUE(Shows(*sh, FortyPage(1)));
    for (int signal : ignored.sent) ::kill(vorn, signal);
    // Any of them acted on would have ended the run before this key is read.
    sh->Send(kPageDown);
    ASSERT_TRUE(Shows(*sh, FortyPage(18)));
    sh->Send(kEsc);
    ASSERT_TRUE(sh.WaitForPrompt());
    EXPECT_NE(sh->ScreenText().find("status 0"), std::string::npos) << sh->ScreenText();
    EXPECT_TRUE(sh.HandedBack());
  }
}

// With SIGINT ignored when vorn starts, a SIGINT sent stays ignored, and the
// Ctrl-C typed is still the break at the prompt and still a key that leaves
// like Esc in the viewer.
struct IgnoredInterrupt {
  const char* what;
  const char* command;
  bool in_viewer;
  std::string after;  // what the screen holds after the Ctrl-C, then the status
};

const IgnoredInterrupt kIgnoredInterrupts[] = {
    {"at the prompt", "(trap '' INT; exec \"$VORN\"); echo status $?", false,
     "view : ab^C\nstatus 255"},
    {"in the viewer", "(trap '' INT; exec \"$VORN\" forty.txt); echo status $?", true,
     "VORN VIEWER\n" + std::string(kCreditLine) + "\nstatus 0"},
};

TEST(ShellSignals, WithSigintIgnoredCtrlCIsStillTheBreakOrTheKey) {
  for (const IgnoredInterrupt& c : kIgnoredInterrupts) {
    SCOPED_TRACE(c.what);
    FortyLines dir;
    ShellSession sh(dir);
    const pid_t vorn = sh.RunVorn(c.command);
    ASSERT_GT(vorn, 0);
    if (c.in_viewer) {
      ASSERT_TRUE(Shows(*sh, FortyPage(1)));
    } else {
      ASSERT_TRUE(sh->WaitForScreenText(kPrompt));
    }
    ::kill(vorn, SIGINT);  // sent, it stays ignored
    if (c.in_viewer) {
      sh->Send(kPageDown);
      ASSERT_TRUE(Shows(*sh, FortyPage(18)));
    } else {
      sh->Send("ab");
      ASSERT_TRUE(sh->WaitForScreenText("view : ab"));
    }
    sh->Send(kCtrlC);  // typed
    ASSERT_TRUE(sh.WaitForPrompt());
    EXPECT_NE(sh->ScreenText().find(c.after), std::string::npos) << sh->ScreenText();
    EXPECT_TRUE(sh.HandedBack());
  }
}

}  // namespace
}  // namespace vorn::testing
