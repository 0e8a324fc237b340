// A second real terminal for the end-to-end tests: runs a program inside a
// private tmux server and reads its screen back with `capture-pane -e`.
//
// Each session has a server of its own (its own socket in a fresh temporary
// directory, no configuration file read), with one window of a fixed size.
// The pane stays after its program ends, so the last screen and the exit
// status can still be read. Every call into tmux and every wait has a
// timeout; the destructor always kills the server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal_session.h"

namespace vorn::testing {

using namespace std::chrono_literals;

using TmuxScreen = std::vector<std::vector<ScreenCell>>;  // [row][col], 0-based

struct TmuxOptions {
  int cols = 80;
  int rows = 25;
  std::string cwd{};  // empty: the test's own working directory
  // "NAME=value" for the program's environment, on top of LANG=C.UTF-8 and
  // LC_ALL=C.UTF-8; a bare "NAME" removes it. TERM is what tmux sets inside
  // its panes.
  std::vector<std::string> env_extra{};
  // Where to look for tmux, as in PATH; empty: the PATH of the test.
  std::string search_path{};
};

class TmuxSession final : public TerminalSession {
 public:
  // Starts a server and runs argv in its only pane (argv[0] looked up in
  // the pane's PATH when it has no slash; no argument may be a lone ";",
  // which tmux takes as the end of a command). A small shell runs it and,
  // once it ends, waits until tmux has drawn all of its output before the
  // pane ends with its status. Throws std::runtime_error when tmux is not
  // found, the server does not start or the pane is not the size asked for.
  static std::unique_ptr<TmuxSession> Start(std::vector<std::string> argv,
                                            const TmuxOptions& opts = {});

  // kill-server, then SIGKILL for the server and the pane's program if they
  // are still there a second later; removes the temporary directory.
  ~TmuxSession() override;

  // Keys by tmux's names ("PgDn", "Escape", "Enter", "Up", "C-c").
  void SendKeys(const std::vector<std::string>& keys);
  // These bytes, as they are, no key names looked up.
  void Send(std::string_view bytes) override;

  // Takes a new snapshot of the screen; the read-back below shows the last
  // one taken (here, by the wait family or by WaitExit).
  void Capture();
  // Captures until `done` holds on the snapshot or `timeout` passes; gives
  // up early once the program has ended and the screen cannot change.
  bool WaitUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = 5s) override;
  bool WaitFor(const std::function<bool(const TmuxSession&)>& pred,
               std::chrono::milliseconds timeout = 5s);
  void Settle() override { Capture(); }

  // Read-back of the snapshot; coordinates 1-based, column first. Cell
  // throws std::out_of_range outside the screen.
  ScreenCell Cell(int col, int row) const override;
  const std::string& RawCapture() const;  // capture-pane's bytes
  int Rows() const override { return rows_; }
  int Cols() const override { return cols_; }

  // Asked of tmux at the time of the call.
  std::string Format(const std::string& format) const;  // display -p
  bool AltScreen() const override;
  std::pair<int, int> Cursor() const override;  // (col, row), 1-based
  std::pair<int, int> PaneSize() const;         // (cols, rows)
  // Exit status, or 128+signal when a signal ended the program; nullopt
  // while it runs.
  std::optional<int> ExitStatus() const override;
  // Waits for the program's end, then captures its last screen. nullopt on
  // timeout.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = 5s) override;

  pid_t ServerPid() const { return server_pid_; }
  pid_t PanePid() const { return pane_pid_; }  // the shell around the program
  const std::filesystem::path& Dir() const { return dir_; }

  // The cells of a `capture-pane -p -e` text: one line a row, SGR state
  // carried from row to row. Throws std::runtime_error for a row wider than
  // `cols` or more than `rows` rows.
  static TmuxScreen ParseCapture(std::string_view capture, int cols, int rows);
  // The first executable "tmux" in the directories of `search_path`
  // (colon-separated, like PATH); "" when there is none.
  static std::string FindTmux(std::string_view search_path);

 private:
  TmuxSession() = default;

  struct Result {
    int status = -1;
    std::string out;
    std::string err;
  };
  // Runs the tmux client on this session's socket; throws
  // std::runtime_error when it does not end within `timeout`.
  Result Tmux(const std::vector<std::string>& args, std::chrono::milliseconds timeout = 5s) const;
  // Same, and throws when the client fails.
  std::string TmuxOk(const std::vector<std::string>& args) const;

  std::string tmux_;
  std::filesystem::path dir_;
  std::string socket_;
  std::vector<std::string> env_;  // the client's, and so the server's
  std::string pane_;              // "%0"
  pid_t server_pid_ = -1;
  pid_t pane_pid_ = -1;
  int cols_ = 80;
  int rows_ = 25;
  bool dead_ = false;  // as of the last snapshot
  std::string raw_;
  TmuxScreen screen_;
};

}  // namespace vorn::testing
