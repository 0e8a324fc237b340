// End-to-end test harness: runs a real executable on a pseudo-terminal and
// reads its screen back through libvterm. This is the session that puts the
// parts together: the process (pty_process.h), the screen (vterm_screen.h),
// the terminal's answers (terminal_answers.h), the line between them
// (pty_link.h) and the modes (pty_modes.h).
//
// Everything is single-threaded. The child's output is only read while a
// harness call is running (Pump, the Wait* family, WaitExit, Send), so a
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

#include "byte_text.h"
#include "pty_link.h"
#include "pty_modes.h"
#include "pty_options.h"
#include "pty_process.h"
#include "terminal_answers.h"
#include "terminal_session.h"
#include "vterm_screen.h"

namespace vorn::testing {

class PtySession final : public TerminalSession {
 public:
  // Starts argv[0] (looked up in PATH only when it has no slash) on a fresh
  // pty in the modes a shell leaves a terminal in (ICANON ECHO ISIG, OPOST
  // ONLCR, ICRNL IXON IUTF8, ^C ^\ ^? ^U ^D ^Z). Throws std::runtime_error
  // when the pty cannot be set up or the program cannot be executed.
  static std::unique_ptr<PtySession> Start(std::vector<std::string> argv,
                                           const PtyOptions& opts = {});

  // Kills (SIGKILL) the child if it still runs and whatever is left of its
  // process group, reaps the child and closes every descriptor.
  ~PtySession() override = default;

  // Types what the terminal's input takes of `bytes` at once, past the
  // line and without reading any output; returns how many bytes went in.
  std::size_t SendWithoutReading(std::string_view bytes) const;
  // Types bytes into the terminal, reading output meanwhile so a child that
  // echoes cannot stall the write. They come after whatever is on its way
  // to the program already (an answer's rest, over a link), and a link's
  // delay after now. Throws std::runtime_error when the bytes cannot be
  // delivered within 5 s or the terminal is gone.
  void Send(std::string_view bytes) override;
  // Sends one byte at a time and pumps output for `gap` after each.
  void SendSlowly(std::string_view bytes, milliseconds gap);

  // Pumps output until `pred` holds (checked first, then after every chunk
  // of output) or `timeout` passes. Returns whether `pred` held. A screen
  // that only existed in the middle of one chunk is never seen, so wait for
  // states that last. Gives up before the timeout once nothing can change
  // any more (child gone, pty and pipes drained, the line empty).
  bool WaitFor(const std::function<bool(const PtySession&)>& pred, milliseconds timeout = 5s);
  bool WaitUntil(const std::function<bool()>& done, milliseconds timeout = 5s) override;
  // Pumps output in short slices until `done` holds or `timeout` passes: for
  // states that no output announces (a process's state, the terminal's
  // modes or its input). Gives up once the child has ended.
  bool PollUntil(const std::function<bool()>& done, milliseconds timeout = 5s);
  // Takes in output until it pauses for a moment (a second at most).
  void Settle() override;
  // Waits for a stretch of `quiet` with no output on the pty.
  bool WaitForQuiet(milliseconds quiet, milliseconds timeout = 5s);
  // Reads and interprets output for `duration` (returns early only once
  // nothing more can arrive). Pump(0ms) takes what is already there.
  void Pump(milliseconds duration);
  // From now on every pump reads at most `bytes` of the program's output
  // (0: all there is), as a terminal that falls behind would.
  void SetReadLimit(std::size_t bytes) { read_limit_ = bytes; }
  // How many bytes of the program's output wait to be read, as the kernel
  // counts them (its line buffer holds about 4 KiB; more waits behind it).
  std::size_t Unread() const;
  // How many bytes typed (or answered) wait in the terminal's input for the
  // program to read them.
  std::size_t InputUnread() const { return process_->InputUnread(); }
  // How many bytes typed or answered are still on the line to the program,
  // and how many of the program's output on the line to the terminal.
  std::size_t InputOnTheLine() const { return upstream_.Bytes(); }
  std::size_t OutputOnTheLine() const { return downstream_.Bytes(); }

  // Screen read-back (see TerminalSession).
  ScreenCell Cell(int col, int row) const override { return screen_.Cell(col, row); }
  int Rows() const override { return screen_.Rows(); }
  int Cols() const override { return screen_.Cols(); }
  std::pair<int, int> Cursor() const override { return screen_.Cursor(); }
  bool AltScreen() const override { return screen_.AltScreen(); }
  bool CursorVisible() const { return screen_.CursorVisible(); }
  // The colours the terminal writes in now are its own defaults, with no
  // blink, reverse, bold or underline.
  bool PenIsDefault() const { return screen_.PenIsDefault(); }
  std::string Title() const { return screen_.Title(); }  // last OSC 0/2 title, "" if none
  // The rows the normal screen scrolled off its top, oldest first, each
  // without its trailing blanks.
  const std::vector<std::string>& Scrollback() const { return screen_.Scrollback(); }
  int BellCount() const { return screen_.Bells(); }

  // Every byte the program wrote to the pty (since the last clear), as the
  // terminal's end read it.
  const std::string& Output() const { return output_; }
  std::size_t OutputSize() const { return output_.size(); }
  void ClearOutputLog() { output_.clear(); }
  // How many questions of a kind the program has written so far (not
  // reset by ClearOutputLog): CSI 6 n, CSI c and CSI 0 c, CSI 5 n.
  int Asked(Question kind) const { return asked_[static_cast<std::size_t>(kind)]; }

  // From now on the terminal's answers wait until released (a terminal as
  // late as a test needs), or go out as the profile says again.
  void HoldAnswers() { answers_.Hold(); }
  void ReleaseAnswers();
  // Answers the terminal has made but that have not reached the program yet
  // (held, not due, or on the line).
  std::size_t AnswersWaiting() const { return answers_.Waiting() + upstream_.Answers(); }
  // Answers that have reached the program so far, of every kind.
  int AnswersSent() const;
  // Of one kind: made by the terminal, sent, and withheld by its profile.
  TerminalAnswers::Counts Answers(Question kind) const { return answers_.Of(kind); }

  // Sets the pty's window size (the kernel sends SIGWINCH to the
  // foreground process group) and resizes the emulated screen.
  void Resize(int rows, int cols);

  void Kill(int sig) { process_->Kill(sig); }  // to the child process itself
  // Exit status, or 128+signal when a signal ended the child; nullopt on
  // timeout. Output keeps being pumped meanwhile, and once the child is gone
  // what it left in the pty and the pipes is read, and what is on the line
  // delivered. The exited child is kept as a zombie (so its pid stays ours)
  // until the session is destroyed.
  std::optional<int> WaitExit(milliseconds timeout = 5s) override;
  std::optional<int> ExitStatus() const override { return process_->ExitStatus(); }
  // Waits for the child's exit without reading anything it writes, as a
  // terminal that stopped reading would; the output is read afterwards.
  std::optional<int> WaitExitWithoutReading(milliseconds timeout);
  pid_t Pid() const { return process_->Pid(); }

  std::string CapturedStdout() const { return stdout_; }  // with PtyOptions::capture_stdout
  std::string CapturedStderr() const { return stderr_; }  // with PtyOptions::capture_stderr

  // The pty's modes as set up right before the exec.
  struct termios InitialModes() const {
    return process_->InitialModes();
  }
  // The pty's modes now; also valid after the child has exited.
  struct termios CurrentModes() const {
    return process_->CurrentModes();
  }

 private:
  using Clock = std::chrono::steady_clock;

  explicit PtySession(const PtyOptions& opts);

  // Waits up to `timeout` for input on the pty or the pipes, for the
  // child's exit or for what falls due on the line, and processes what came;
  // with `want_write` it also returns as soon as the master can take input.
  // Returns the pty bytes read.
  std::size_t PumpOnce(milliseconds timeout, bool want_write);
  std::size_t ReadPty();
  void CountQuestions(std::string_view bytes);
  // What is due: the program's output to the screen, the terminal's answers
  // onto the line, and the line's bytes into the pty.
  void Deliver();
  void Reap();
  void DrainAfterExit();
  // Whether more can come: from the program, its pipes, or the line.
  bool CanChange() const;

  VtermScreen screen_;
  TerminalAnswers answers_;
  DelayLine downstream_;  // the program's output on its way to the screen
  DelayLine upstream_;    // answers and keys on their way to the program
  ReadRate rate_;
  std::unique_ptr<PtyProcess> process_;  // last: the child starts once the rest is ready

  bool master_eof_ = false;
  std::string output_;
  std::string question_tail_;  // the end of the last read, for a question cut in two
  int asked_[kQuestionKinds] = {};
  std::string stdout_;
  std::string stderr_;
  std::size_t read_limit_ = 0;
};

}  // namespace vorn::testing
