// Starting the built vorn in the pty harness, and the checks every
// end-to-end test makes when it is over.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../scratch_dir.h"
#include "app/program.h"
#include "pty_harness.h"

namespace vorn::testing {

// The vorn built with the tests; VORN_TEST_BINARY names another (an older
// build, to see a test fail without the change it checks).
inline const char* VornBinary() {
  const char* other = std::getenv("VORN_TEST_BINARY");
  return other != nullptr && *other != '\0' ? other : VORN_BINARY;
}

// `text` as one word of a shell command line, whatever bytes it holds.
inline std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The command that runs the shell commands `before`, then vorn in its place
// with `arguments` ("" for none), shell words as typed.
inline std::vector<std::string> AfterShell(const std::string& before,
                                           const std::string& arguments = "") {
  std::string vorn = ShellQuoted(VornBinary());
  if (!arguments.empty()) vorn += " " + arguments;
  return {"/bin/sh", "-c", before + (before.empty() ? "" : "; ") + "exec " + vorn};
}

// vorn with `arguments`, given as names relative to `options.cwd`: vorn keeps
// 40 bytes of a name, and a path under $TMPDIR may be longer.
inline std::unique_ptr<PtySession> StartVorn(std::vector<std::string> arguments,
                                             const PtyOptions& options = {}) {
  if (!arguments.empty() && arguments[0].size() > 40 &&
      arguments[0].find('/') != std::string::npos) {
    ADD_FAILURE() << "vorn keeps 40 bytes of a name; this path has " << arguments[0].size() << ": "
                  << arguments[0];
  }
  arguments.insert(arguments.begin(), VornBinary());
  return PtySession::Start(std::move(arguments), options);
}

// The terminal's modes are exactly as before the run.
inline void ExpectModesRestored(const PtySession& session) {
  EXPECT_TRUE(ModesEqual(session.InitialModes(), session.CurrentModes()))
      << ModesDiff(session.InitialModes(), session.CurrentModes());
}

// After leaving the pager: the title and the credit line on rows 1 and 2 in
// the terminal's own colours, everything else blank, the cursor on row 3.
inline void ExpectExitScreen(const TerminalSession& s) {
  EXPECT_EQ(s.RowText(1), "VORN VIEWER");
  EXPECT_EQ(s.RowText(2), kCreditLine);
  for (int row = 3; row <= s.Rows(); ++row) EXPECT_EQ(s.RowText(row), "") << "row " << row;
  EXPECT_EQ(s.Cursor(), std::make_pair(1, 3));
  for (int col = 1; col <= 11; ++col) {
    EXPECT_TRUE(s.Cell(col, 1).fg_default && s.Cell(col, 1).bg_default) << col;
  }
}

// The small-terminal notice at widths where it must be shortened to keep
// "Esc leaves" in sight (a terminal of 25 rows).
struct NarrowNotice {
  int cols;
  const char* text;
};
inline constexpr NarrowNotice kNarrowNotices[] = {
    {20, "80x25 - Esc leaves"},
    {40, "vorn needs 80 x 25 - Esc leaves"},
    {57, "vorn needs 80 x 25 (now 57 x 25) - Esc leaves"},
};

// A scratch directory for a test's files, removed afterwards. vorn is run
// there and given the files' names alone.
using TempDir = vorn_test::ScratchDir;

// n lines "line 1" ... "line n", each ended by CR LF.
inline std::string NumberedLines(int n, const std::string& prefix = "line ") {
  std::string text;
  for (int i = 1; i <= n; ++i) text += prefix + std::to_string(i) + "\r\n";
  return text;
}

}  // namespace vorn::testing
