// One test run in both terminals the end-to-end tests have: the pty
// harness's own (libvterm) and tmux. A parameterised fixture over the two,
// whose test names end in the terminal's name, and vorn started in either
// with what both take of PtyOptions: the size, the directory and the
// environment. To use it, derive a fixture of the file's own:
//
//   class ViewerInEveryTerminal : public InEveryTerminal {};
//   TEST_P(ViewerInEveryTerminal, PagesDown) { auto s = StartVorn({kForty}, In(dir)); ... }
//   INSTANTIATE_TEST_SUITE_P(, ViewerInEveryTerminal, kEveryTerminal, TerminalName);
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tmux_session.h"
#include "vorn_session.h"

namespace vorn::testing {

enum class TerminalKind { kLibvterm, kTmux };

inline const auto kEveryTerminal = ::testing::Values(TerminalKind::kLibvterm, TerminalKind::kTmux);

inline std::string TerminalName(const ::testing::TestParamInfo<TerminalKind>& info) {
  return info.param == TerminalKind::kTmux ? "Tmux" : "Libvterm";
}

inline void PrintTo(TerminalKind kind, std::ostream* os) {
  *os << (kind == TerminalKind::kTmux ? "tmux" : "libvterm");
}

// argv in a terminal of `kind`; of `options`, tmux takes the size, the
// directory and the environment.
inline std::unique_ptr<TerminalSession> StartIn(TerminalKind kind, std::vector<std::string> argv,
                                                const PtyOptions& options = {}) {
  if (kind == TerminalKind::kLibvterm) return PtySession::Start(std::move(argv), options);
  return TmuxSession::Start(std::move(argv), TmuxOptions{.cols = options.cols,
                                                         .rows = options.rows,
                                                         .cwd = options.cwd,
                                                         .env_extra = options.env_extra});
}

class InEveryTerminal : public ::testing::TestWithParam<TerminalKind> {
 protected:
  std::unique_ptr<TerminalSession> Start(std::vector<std::string> argv,
                                         const PtyOptions& options = {}) const {
    return StartIn(GetParam(), std::move(argv), options);
  }
  // vorn with `arguments`, as StartVorn gives them.
  std::unique_ptr<TerminalSession> StartVorn(std::vector<std::string> arguments,
                                             const PtyOptions& options = {}) const {
    return Start(VornCommand(std::move(arguments)), options);
  }
};

}  // namespace vorn::testing
