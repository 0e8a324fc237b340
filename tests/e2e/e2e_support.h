// What the end-to-end tests of vorn share, one header for all of it: vorn
// started in a pty (vorn_session.h), the keys (keys.h), the screens it
// should show (expected_screen.h), the checks of what a run wrote and left
// (hand_back_checks.h), the process's state (process_watch.h), what a test
// does to the terminal from outside (terminal_from_outside.h), the faults
// preloaded (fault_preloads.h), vorn as a job (vorn_job.h) and the hostile
// file (hostile_file.h); and the starts and ends many tests share. In every
// test the screen must be right, the exit status as promised and the
// terminal's modes exactly as they were.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "expected_screen.h"
#include "fault_preloads.h"
#include "hand_back_checks.h"
#include "hostile_file.h"
#include "keys.h"
#include "process_watch.h"
#include "terminal_from_outside.h"
#include "vorn_job.h"
#include "vorn_session.h"

namespace vorn::testing {

// The page of `file` whose first line is `first`.
inline ExpectedScreen PageOf(const NumberedFile& file, int first) {
  return ExpectedScreen(file.Name()).Page(first, std::min(first + 17, file.Lines()));
}

// The page of forty.txt whose first line is `first`.
inline ExpectedScreen FortyPage(int first) {
  return ExpectedScreen(kForty).Page(first, std::min(first + 17, 40));
}

// vorn started in `dir` at its prompt, with `typed` typed and shown.
inline std::unique_ptr<PtySession> StartAtPrompt(const TempDir& dir, const std::string& typed) {
  auto s = StartVorn({}, In(dir));
  EXPECT_TRUE(s->WaitForText(1, kPrompt)) << s->ScreenText();
  s->Send(typed);
  EXPECT_TRUE(s->WaitForText(1, std::string(kPrompt) + " " + typed)) << s->ScreenText();
  return s;
}

// vorn started in `dir`: at its prompt (shown), or on forty.txt's first page.
inline std::unique_ptr<PtySession> StartAtPromptOrPager(const TempDir& dir, bool at_prompt) {
  auto s =
      StartVorn(at_prompt ? std::vector<std::string>{} : std::vector<std::string>{kForty}, In(dir));
  // The whole first page, to its last row: a test that clears the output
  // log next must not find the rest of the frame in it.
  if (at_prompt) {
    EXPECT_TRUE(s->WaitForText(1, kPrompt)) << s->ScreenText();
  } else {
    EXPECT_TRUE(Shows(*s, FortyPage(1)));
  }
  return s;
}

// Esc on the viewer's screen: the exit screen, status 0, the terminal as the
// run found it.
inline void LeaveToTheExitScreen(PtySession& s) {
  s.Send("\x1b");
  EXPECT_EQ(s.WaitExit(), 0);
  ExpectExitScreen(s);
  EXPECT_TRUE(TerminalHandedBack(s));
}

}  // namespace vorn::testing
