// The user's terminal behind the console, put together: the controlling
// terminal (whatever standard input and output are) in raw mode, the screen
// shown through the renderer and the output, keys and answers read through
// the key decoder and the question owner, and the terminal's changes of
// hands through the foreground, every sleep in the one wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "console/terminal.h"
#include "console/tty/foreground.h"
#include "console/tty/key_decoder.h"
#include "console/tty/renderer.h"
#include "console/tty/terminal_output.h"
#include "console/tty/terminal_questions.h"
#include "console/tty/terminal_wait.h"

namespace vorn {

class TtyTerminal final : public Terminal,
                          private TerminalOutput::RoomWait,
                          private Foreground::Steps {
 public:
  // Opens /dev/tty and takes it into raw mode, and asks the terminal where
  // its cursor is (and, when the locale names no character set, whether it
  // takes UTF-8), without waiting for the answer. Null, with a reason, when
  // the process has no terminal.
  static std::unique_ptr<TtyTerminal> Open(std::string& reason);
  TtyTerminal(const TtyTerminal&) = delete;
  TtyTerminal& operator=(const TtyTerminal&) = delete;
  // Never runs in the program, which ends through EndRun: the hand-back is
  // PutScreenBackAtTheEnd's and LetGoAtTheEnd's.
  ~TtyTerminal() override = default;

  void Update(const ScreenState& screen, const ScreenEvents& events) override;
  bool KeyWaiting() override;
  KeyEvent ReadKey(const ScreenState& screen) override;
  void DropWaitingKeys() override;
  bool TakeBreak() override;
  void SetBreakCheck(bool on) override;
  int StartColumn() override;

  // Between the reads of a long load: acts on stops and continues, keeps the
  // keys typed, and ends the run as a hang-up does when the terminal is gone.
  void BetweenReads();
  // A read of the file would wait: sleeps until `fd` has input, a break is
  // typed (the caller then checks), or something is to be acted on.
  void WaitForInput(int fd);

  // The run is ending with a fatal error: what it shows from now on goes out
  // only as far as the terminal takes it without a long wait.
  void SetEnding() { ending_ = true; }

  // The run ends, in two steps, with the fatal report, if any, between
  // them: first the screen put back (the leave sequence); then the terminal
  // let go: what it still owes taken in, and its user's modes. The second
  // also before Open has returned, or without a terminal at all.
  static void PutScreenBackAtTheEnd(TtyTerminal* terminal);
  static void LetGoAtTheEnd(TtyTerminal* terminal);

 private:
  using Clock = std::chrono::steady_clock;
  using Purpose = TerminalQuestions::Purpose;

  explicit TtyTerminal(int fd);

  // Writes a question and records what it asks.
  void Ask(std::string_view bytes, std::initializer_list<std::pair<Purpose, AnswerKind>> questions);
  void Apply(const TerminalQuestions::Answer& answer);
  // The decoder and the ending handlers told which answers are awaited,
  // after the questions change.
  void TellDecoderWhatIsAwaited();
  // The ending handlers told of the answers owed, and of `more` whose
  // questions are about to be written: a signal that ends the run right
  // after the write still finds them owed. TellDecoderWhatIsAwaited puts
  // the count right after.
  void OweAnswersAhead(int more);
  // How long an answer asked for now is waited for: longer for a terminal
  // seen to answer late.
  std::chrono::milliseconds AnswerPatience() const;
  // Waits until `purpose` is answered or `deadline` passes.
  void WaitForAnswer(Purpose purpose, Clock::time_point deadline);
  // Takes in every answer the terminal owes, until nothing is outstanding
  // or the bounds have passed: the keys typed meanwhile are read and
  // dropped, no key a signal for the kernel.
  void SettleAnswers();
  // Reads until nothing is outstanding or the last bound has passed.
  void AwaitEveryAnswer();
  void DecideCharset();
  void ReadSize();
  // Whether the terminal has not yet shown all it was sent: the next frame
  // waits for it.
  bool Behind() const;

  // One turn of the one wait: sleeps until the terminal has input (while
  // the program holds it), takes output (with `room`), `other` has input, a
  // handler has run, the next question's bound or `deadline` has come; then
  // takes in the input (keys kept, answers taken, the suspend key noted) and
  // gives up the questions past their bound.
  terminal_wait::Ready Turn(bool room, int other, std::optional<Clock::time_point> deadline);
  bool InputWaiting();
  void ReadInput();
  void FeedKeys(std::span<const std::uint8_t> bytes);
  // The interrupt key's break the kernel raised, taken: kept as the break
  // while the break check is on, or fed in as the key it is while off.
  void TakeRaisedBreak();
  // Acts on what the handlers and the suspend key asked for; true when the
  // screen must be drawn again whole.
  bool ActOnEvents();

  // TerminalOutput::RoomWait
  Outcome WaitForRoom(std::optional<Clock::time_point> deadline, bool stoppable) override;
  // Foreground::Steps
  void PutScreenBackForStop(bool suspend_key) override;
  void Reclaimed() override;

  void PutScreenBack();
  void LetGo();

  int fd_;
  Renderer renderer_;
  KeyDecoder decoder_;
  TerminalQuestions questions_;
  TerminalOutput output_;
  std::unique_ptr<Foreground::System> system_;
  Foreground foreground_;
  std::string frame_;  // one update's bytes

  std::optional<CursorReport> start_, before_test_, after_test_;
  bool charset_known_ = true;
  bool written_inline_ = false;  // the screen is still written as a stream
  bool break_check_ = true;
  bool pending_break_ = false;
  bool ending_ = false;
  // Waiting for the terminal's answers before it is let go: the suspend key
  // and Ctrl-C typed meanwhile are read and dropped.
  bool settling_ = false;
  bool gone_ = false;  // the terminal hung up while it was being let go
  std::size_t keys_before_suspend_ = 0;
  bool suspend_seen_ = false;
  int suspend_key_ = -1;
  // A key sequence begun: how much of it was held, since when, and whether
  // it was held as the start of an answer.
  std::size_t pending_bytes_ = 0;
  Clock::time_point pending_since_{};
  bool pending_as_answer_ = false;
  Clock::time_point last_hang_up_check_{};
  // Pacing: how much output the terminal's answers have proved shown, and a
  // frame waiting for the terminal to catch up, with its bells.
  std::uint64_t confirmed_ = 0;
  bool deferred_ = false;
  int deferred_bells_ = 0;
};

}  // namespace vorn
