// End-to-end test harness: runs a real executable on a pseudo-terminal and
// reads its screen back through libvterm.
//
// Everything is single-threaded. The child's output is only read while a
// harness call is running (Pump, the WaitFor* family, WaitExit, Send), so a
// test sees a screen that changes only when it asks for it. Every wait has a
// timeout; none of them can hang a test.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace vorn::testing {

using namespace std::chrono_literals;

// One character cell of the emulated screen.
struct ScreenCell {
  std::string text = " ";  // UTF-8 of the cell (with any combining marks);
                           // " " for an empty cell, "" for the right half
                           // of a double-width character
  char32_t ch = U' ';      // first code point; U' ' when empty, 0 for the
                           // right half of a double-width character
  int width = 1;           // 1, 2 for a double-width character, 0 for its
                           // right half
  bool fg_default = true;  // the terminal's default foreground
  bool bg_default = true;  // the terminal's default background
  int fg = -1;             // palette index 0-255; -1 default; -2 direct RGB
  int bg = -1;             // same as fg
  bool bold = false;
  bool blink = false;
  bool reverse = false;  // also flipped while the whole screen is in
                         // reverse video (DECSCNM, CSI ? 5 h)
  bool underline = false;
};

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
  // false: the terminal never answers a query (cursor position, ...).
  bool answer_queries = true;
  // How it answers, as over a slow link or a proxy: each answer this long
  // after the question was read; split after its first byte (the ESC), the
  // rest `answer_split` later; cut off after `answer_cut` bytes, the rest
  // never sent (0: whole). Answers always go out in the order asked.
  std::chrono::milliseconds answer_delay{0};
  std::chrono::milliseconds answer_split{0};
  std::size_t answer_cut = 0;
};

class PtySession {
 public:
  // Starts argv[0] (looked up in PATH only when it has no slash) on a fresh
  // pty in the modes a shell leaves a terminal in (ICANON ECHO ISIG, OPOST
  // ONLCR, ICRNL IXON IUTF8, ^C ^\ ^? ^U ^D ^Z). Throws std::runtime_error
  // when the pty cannot be set up or the program cannot be executed.
  static std::unique_ptr<PtySession> Start(std::vector<std::string> argv,
                                           const PtyOptions& opts = {});

  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  // Kills (SIGKILL) the child if it still runs and whatever is left of its
  // process group, reaps the child and closes every descriptor.
  ~PtySession();

  // Types what the terminal's input takes of `bytes` at once, without
  // reading any output; returns how many bytes went in.
  std::size_t SendWithoutReading(std::string_view bytes) const;
  // Types bytes into the terminal, reading output meanwhile so a child that
  // echoes cannot stall the write. Behind an answer on its way in pieces,
  // they come after its rest, as on a link. Throws std::runtime_error when
  // the bytes cannot be delivered within 5 s or the terminal is gone.
  void Send(std::string_view bytes);
  // Sends one byte at a time and pumps output for `gap` after each.
  void SendSlowly(std::string_view bytes, std::chrono::milliseconds gap);

  // Pumps output until `pred` holds (checked first, then after every chunk
  // of output) or `timeout` passes. Returns whether `pred` held. A screen
  // that only existed in the middle of one chunk is never seen, so wait for
  // states that last. Gives up before the timeout once nothing can change
  // any more (child gone, pty and pipes drained).
  bool WaitFor(const std::function<bool(const PtySession&)>& pred,
               std::chrono::milliseconds timeout = 5s);
  // Waits until `text` appears anywhere on screen row `row` (1-based).
  bool WaitForText(int row, std::string_view text, std::chrono::milliseconds timeout = 5s);
  // Waits until `text` appears anywhere on the screen.
  bool WaitForScreenText(std::string_view text, std::chrono::milliseconds timeout = 5s);
  // Waits for a stretch of `quiet` with no output on the pty.
  bool WaitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout = 5s);
  // Reads and interprets output for `duration` (returns early only once
  // nothing more can arrive). Pump(0ms) takes what is already there.
  void Pump(std::chrono::milliseconds duration);
  // From now on every pump reads at most `bytes` of the program's output
  // (0: all there is), as a terminal that falls behind would.
  void SetReadLimit(std::size_t bytes) { read_limit_ = bytes; }
  // How many bytes of the program's output wait to be read, as the kernel
  // counts them (its line buffer holds about 4 KiB; more waits behind it).
  std::size_t Unread() const;

  // Screen read-back; coordinates are 1-based, column first. Cell and
  // RowText throw std::out_of_range outside the screen.
  ScreenCell Cell(int col, int row) const;
  std::string RowText(int row) const;  // trailing blanks trimmed
  std::string ScreenText() const;      // rows joined by '\n'
  // The rows the normal screen scrolled off its top, oldest first, each
  // without its trailing blanks.
  const std::vector<std::string>& Scrollback() const;
  int Rows() const;
  int Cols() const;
  std::pair<int, int> Cursor() const;  // (col, row)
  bool CursorVisible() const;
  bool AltScreen() const;  // the alternate screen is shown
  // The colours the terminal writes in now are its own defaults, with no
  // blink, reverse, bold or underline.
  bool PenIsDefault() const;
  std::string Title() const;  // last OSC 0/2 title, "" if none

  // Every byte the program wrote to the pty (since the last clear).
  const std::string& Output() const;
  std::size_t OutputSize() const;
  void ClearOutputLog();
  int BellCount() const;

  // From now on the terminal's answers wait until released (a terminal as
  // late as a test needs), or go out as PtyOptions says again.
  void HoldAnswers() { answers_held_ = true; }
  void ReleaseAnswers();
  // Answers the terminal has made but not sent yet (held, or not due).
  std::size_t AnswersWaiting() const { return replies_.size(); }
  // Answers sent whole so far.
  int AnswersSent() const { return answers_sent_; }

  // Sets the pty's window size (the kernel sends SIGWINCH to the
  // foreground process group) and resizes the emulated screen.
  void Resize(int rows, int cols);

  void Kill(int sig);  // to the child process itself
  // Exit status, or 128+signal when a signal ended the child; nullopt on
  // timeout. Output keeps being pumped meanwhile, and once the child is gone
  // what it left in the pty and the pipes is read too. The exited child is
  // kept as a zombie (so its pid stays ours) until the session is destroyed.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = 5s);
  std::optional<int> ExitStatus() const;  // without waiting
  // Waits for the child's exit without reading anything it writes, as a
  // terminal that stopped reading would; the output is read afterwards.
  std::optional<int> WaitExitWithoutReading(std::chrono::milliseconds timeout);
  pid_t Pid() const;

  std::string CapturedStdout() const;  // with PtyOptions::capture_stdout
  std::string CapturedStderr() const;  // with PtyOptions::capture_stderr

  // The pty's modes as set up right before the exec.
  struct termios InitialModes() const;
  // The pty's modes now; also valid after the child has exited.
  struct termios CurrentModes() const;
  // Compares the four flag words (speed included) and the control
  // characters a program may change: VINTR VQUIT VERASE VKILL VEOF VEOL
  // VSTART VSTOP VSUSP VMIN VTIME VWERASE VLNEXT VREPRINT VDISCARD.
  static bool ModesEqual(const struct termios& a, const struct termios& b);
  // Human-readable list of what differs, "" when ModesEqual.
  static std::string ModesDiff(const struct termios& expected, const struct termios& actual);

 private:
  friend struct VtermHooks;

  PtySession() = default;

  // Waits up to `timeout` for input on the pty or the pipes (or for the
  // child's exit) and processes what came; with `want_write` it also returns
  // as soon as the master can take input. Returns the pty bytes read.
  std::size_t PumpOnce(std::chrono::milliseconds timeout, bool want_write);
  void Feed(std::string_view bytes);
  void QueueReply(std::string_view answer);
  bool ReplyDue() const;
  void FlushReplies();
  void Reap();
  void DrainAfterExit();
  void CheckPos(int col, int row) const;

  pid_t pid_ = -1;
  int master_fd_ = -1;
  int slave_fd_ = -1;  // held until the child exits, so the pty never
                       // reports a hang-up while a program reopens /dev/tty
  int pidfd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  bool master_eof_ = false;
  std::optional<int> exit_status_;

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;

  std::string output_;
  std::string held_osc_;  // an unterminated OSC, see Feed
  // Terminal answers not yet written to the master, each due at a time.
  struct Reply {
    std::string bytes;
    std::chrono::steady_clock::time_point due;
    bool last_piece = true;  // the end of an answer
    bool answer = true;      // false: keys typed behind an answer in pieces
  };
  std::vector<Reply> replies_;
  bool answer_in_flight_ = false;  // part of an answer has gone, its rest not
  bool answers_held_ = false;
  int answers_sent_ = 0;
  std::chrono::milliseconds answer_delay_{0};
  std::chrono::milliseconds answer_split_{0};
  std::size_t answer_cut_ = 0;
  std::string stdout_;
  std::string stderr_;
  std::string title_;
  std::vector<std::string> scrollback_;
  std::size_t read_limit_ = 0;
  bool cursor_visible_ = true;
  bool alt_screen_ = false;
  bool answer_queries_ = true;
  int bells_ = 0;
  struct termios initial_modes_ {};
};

// Sixteen bytes a line: offset, hex, and the printable ASCII.
std::string HexDump(std::string_view bytes);
// One line, C-style escapes for control and non-ASCII bytes ("\e[1;1H").
std::string Escaped(std::string_view bytes);

}  // namespace vorn::testing
