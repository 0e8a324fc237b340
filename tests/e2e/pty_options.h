// What a test asks of the pty harness's session: the terminal's size and
// character set, the program's environment, directory and standard streams,
// and the terminal's profile (how it answers, over what line).
#pragma once

#include <string>
#include <vector>

#include "terminal_profile.h"

namespace vorn::testing {

struct PtyOptions {
  int rows = 25;
  int cols = 80;
  // "NAME=value" adds or overrides a variable; a bare "NAME" removes it.
  // Applied after the defaults TERM=xterm-256color, LANG=C.UTF-8 and
  // LC_ALL=C.UTF-8 (LINES and COLUMNS are removed from the inherited set).
  std::vector<std::string> env_extra{};
  std::string cwd{};  // empty: the test's own working directory
  // true: the child leads a new session whose controlling terminal is the
  // pty. false: it still leads a new session, but one with no controlling
  // terminal at all, so opening /dev/tty fails with ENXIO.
  bool new_session_with_ctty = true;
  bool stdin_from_devnull = false;  // stdin is /dev/null instead of the pty
  bool capture_stdout = false;      // stdout goes to a pipe: CapturedStdout()
  bool capture_stderr = false;      // stderr goes to a pipe: CapturedStderr()
  // false: the emulated terminal is 8-bit, not UTF-8 (every byte is one
  // character, and 0x80-0x9F are C1 controls).
  bool utf8 = true;
  // How the terminal answers, and the line between it and the pty.
  TerminalProfile terminal{};
};

}  // namespace vorn::testing
