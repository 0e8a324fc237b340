// The user's terminal behind the console: the controlling terminal, whatever
// standard input and output are, in raw mode; the screen shown through the
// renderer, one write per update where the terminal takes it; keys and the
// terminal's answers read through the key decoder; stops, continues, resizes
// and the terminal taken away or given back handled between the program's
// own steps.
#pragma once

#include <chrono>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/terminal.h"
#include "console/tty/key_decoder.h"
#include "console/tty/renderer.h"

namespace vorn {

class TtyTerminal final : public Terminal {
 public:
  // Opens /dev/tty and takes it into raw mode, and asks the terminal where
  // its cursor is (and, when the locale names no character set, whether it
  // takes UTF-8), without waiting for the answer. Null, with a reason, when
  // the process has no terminal.
  static std::unique_ptr<TtyTerminal> Open(std::string& reason);
  ~TtyTerminal() override;

  void Update(const ScreenState& screen, const ScreenEvents& events) override;
  bool KeyWaiting() override;
  KeyEvent ReadKey(const ScreenState& screen) override;
  void DropWaitingKeys() override;
  bool TakeBreak() override;
  void SetBreakCheck(bool on) override;
  int StartColumn() override;

  // For long work between key reads (loading a file): acts on stops and
  // continues, keeps the keys typed, and ends the run as a hang-up does when
  // the terminal is gone.
  void PollWhileBusy();

  // The run is ending with a fatal error: what it shows from now on goes out
  // only as far as the terminal takes it without a long wait.
  void SetEnding() { ending_ = true; }

  // Hands the terminal back (colours, wrap, modes) at the end of the run.
  void Finish();
  // The same as the run ends any other way: from the moment the terminal's
  // modes were changed, whether or not Open has returned.
  static void HandBackAtTheEnd();

 private:
  using Clock = std::chrono::steady_clock;

  // What each cursor position report answers, in the order asked.
  enum class Question { kStart, kBeforeTest, kAfterTest, kPlace, kDrain };

  explicit TtyTerminal(int fd);
  // Writes a question and awaits its answers, one a report, in order.
  void Ask(std::string_view bytes, std::initializer_list<Question> questions);
  void Expect(std::initializer_list<Question> questions);
  bool Answered(Question question) const;
  // Reads input until `question` is answered or `deadline` passes. A
  // terminal that has never answered is waited for once at most.
  bool WaitForAnswer(Question question, Clock::time_point deadline);
  void TakeReports();
  void DecideCharset();

  // Writes all of `bytes`, waiting for room; ends the run on a failure.
  // With a deadline, returns how much went out by then.
  std::size_t WriteWithin(std::string_view bytes, std::optional<Clock::time_point> deadline);
  // One render's output, the renderer told how much of it went out.
  void WriteFrame(std::string_view bytes);

  bool InputWaiting();
  void ReadAvailable();
  // Acts on the flags the signal handlers set and on the suspend key; true
  // when the screen must be drawn again whole.
  bool HandleSignals();
  void StopFor(int signal, bool whole_group);
  void HandBackForStop();
  // In the foreground and not holding the terminal: takes it (raw modes) and
  // has the screen drawn again. False elsewhere.
  bool TakeBack();
  void ReadSize();
  // The signal handlers' leave sequence, where it changes.
  void UpdateLeaveSequence(std::string_view leave);

  int fd_;
  Renderer renderer_;
  KeyDecoder decoder_;
  std::string out_;
  std::deque<Question> questions_;
  Clock::time_point asked_at_{};  // the questions of the start
  bool holding_ = true;           // in the foreground, raw modes set
  bool answers_ = false;          // the terminal has answered a question
  bool gave_up_ = false;          // it never answered in time: not waited for again
  bool charset_known_ = true;
  std::optional<CursorReport> start_, before_test_, after_test_;
  bool inline_written_ = false;
  bool owned_ = false;  // the last update drew the screen whole, not inline
  bool break_check_ = true;
  bool pending_break_ = false;
  bool ending_ = false;
  bool suspend_typed_ = false;
  std::size_t keys_before_suspend_ = 0;
  int suspend_key_ = -1;
  std::string_view leave_;
  Clock::time_point last_hang_up_check_{};
};

}  // namespace vorn
