// The user's terminal behind the console, put together from its parts: the
// controlling terminal (whatever standard input and output are) in raw mode;
// the screen shown through the renderer and the output, frames paced by the
// frame pacer; keys and answers read through the input scan, the key decoder
// and the question owner; the break in the break key; the terminal's changes
// of hands in the foreground and the hand-back; every sleep in the one wait.
// It holds no policy of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "console/terminal.h"
#include "console/tty/break_key.h"
#include "console/tty/foreground.h"
#include "console/tty/frame_pacer.h"
#include "console/tty/frame_writer.h"
#include "console/tty/hand_back.h"
#include "console/tty/key_decoder.h"
#include "console/tty/renderer.h"
#include "console/tty/signal_end.h"
#include "console/tty/terminal_output.h"
#include "console/tty/terminal_questions.h"
#include "console/tty/terminal_wait.h"

namespace vorn {

class TtyTerminal final : public Terminal,
                          private TerminalOutput::RoomWait,
                          private TerminalQuestions::Listener,
                          private Foreground::Steps,
                          private HandBack::Waits {
 public:
  // Opens /dev/tty and takes it into raw mode, and asks the terminal which
  // questions it answers and where its cursor is (and, when the locale
  // names no character set, whether it takes UTF-8), without waiting for
  // the answers. Null, with a reason, when the process has no terminal.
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

  // Writes questions, each owed from before the write.
  void Ask(std::string_view bytes, std::initializer_list<std::pair<Purpose, AnswerKind>> questions);
  // How long an answer asked for now is waited for: longer for a terminal
  // seen to answer late.
  std::chrono::milliseconds AnswerPatience() const;
  void Apply(const TerminalQuestions::Answer& answer, Clock::time_point now);
  // Applies every answer the questions have come to, given up ones too,
  // then follows the kind frames are proved in.
  void TakeAnswers(Clock::time_point now);
  // The kind frames are proved in, as the question owner now says.
  void FollowPaceKind();
  // Waits until `purpose` is answered or `deadline` passes.
  void WaitForAnswer(Purpose purpose, Clock::time_point deadline);
  void DecideCharset();
  void ReadSize();

  // One turn of the one wait: sleeps until the terminal has input (while
  // the program holds it), takes output (with `room`), `other` has input, a
  // handler has run, the next question's bound or `deadline` has come; then
  // takes in the input and gives up the questions past their bound.
  terminal_wait::Ready Turn(bool room, int other, std::optional<Clock::time_point> deadline);
  void ReadInput();
  void FeedKeys(std::span<const std::uint8_t> bytes, Clock::time_point now);
  // What the kernel raised of the interrupt key, taken in (fed in as the key
  // Ctrl-C while the break check is off).
  void TakeRaisedBreak();
  // Acts on what the handlers and the suspend key asked for; true when the
  // screen must be drawn again whole.
  bool ActOnEvents();
  // A failure of the terminal's wait or read: the run ends as a hang-up
  // does, or with the error; while the terminal is handed back, the
  // hand-back ends instead.
  void Lost(int error);

  // TerminalOutput::RoomWait
  Outcome WaitForRoom(std::optional<Clock::time_point> deadline, bool stoppable) override;
  // TerminalQuestions::Listener
  void Owed(const AnswerCounts& owed) override;
  // Foreground::Steps
  void PutScreenBackForStop(std::optional<std::size_t> keep_keys) override;
  void Reclaimed() override;
  // HandBack::Waits
  void AwaitEveryAnswer() override;

  int fd_;
  int suspend_key_;
  signal_end::Record record_;
  Renderer renderer_;
  KeyDecoder decoder_;
  TerminalQuestions questions_;
  FramePacer pacer_;
  TerminalOutput output_;
  FrameWriter frame_writer_;
  BreakKey break_key_;
  std::unique_ptr<Foreground::System> system_;
  Foreground foreground_;
  HandBack hand_back_;
  std::string frame_;  // one update's bytes

  std::optional<AnswerKind> pace_kind_;
  std::optional<CursorReport> start_, before_test_, after_test_;
  bool charset_known_ = true;
  bool written_inline_ = false;  // the screen is still written as a stream
  bool ending_ = false;
  Clock::time_point last_hang_up_check_{};
};

}  // namespace vorn
