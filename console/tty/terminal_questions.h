// The questions the program asks the terminal, and their answers: which are
// outstanding, which answer is whose (a terminal answers in the order it was
// asked), the bound after which one is given up, and whether the terminal
// answers at all. An answer must never be left to whoever reads the terminal
// next: every hand-back first waits until nothing is outstanding
// (SettleDeadline), and a terminal that has never answered is waited for once
// and then asked nothing more.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "console/tty/key_decoder.h"

namespace vorn {

class TerminalQuestions {
 public:
  using Clock = std::chrono::steady_clock;

  // What a question is for: its answer goes back to that use.
  enum class Purpose {
    kStart,       // where the cursor is as the program starts
    kBeforeTest,  // the character set test: before the test character
    kAfterTest,   // and after it
    kPlace,       // where the shell left the cursor, taking the terminal back
    kShown,       // none: the answer proves the terminal has shown what came before
  };

  // The question's bytes: where the cursor is (answered by a cursor
  // position report), or the device's attributes (an answer no key looks
  // like, for questions whose answer only proves what was shown).
  static constexpr std::string_view kWhereIsTheCursor = "\x1b[6n";
  static constexpr std::string_view kWhatAreYou = "\x1b[c";
  static std::string_view Bytes(AnswerKind kind) {
    return kind == AnswerKind::kPosition ? kWhereIsTheCursor : kWhatAreYou;
  }

  // A question went out at `now`; its answer is waited for until
  // now + patience at most. `mark` comes back with the answer (for a proof:
  // how much output the terminal has shown by then).
  void Asked(Purpose purpose, AnswerKind kind, Clock::time_point now, Clock::duration patience,
             std::uint64_t mark = 0);

  // An answer came at `now`. It belongs to the oldest outstanding question
  // of its kind; older questions of another kind were passed over by the
  // terminal and will not be answered (it does not answer that kind). An
  // answer that belongs to no question is ignored.
  void Receive(const TerminalAnswer& answer, Clock::time_point now);

  // How long a question asked now is to be waited for: `bound`, or, for a
  // terminal seen to answer later than that (a link seconds behind), its
  // slowest answer so far and half as long again, `longest` at most.
  Clock::duration Patience(Clock::duration bound, Clock::duration longest) const;

  // The answers taken for their uses, in the order they came.
  struct Answer {
    Purpose purpose;
    CursorReport position;  // for position questions
    std::uint64_t mark;     // as asked
  };
  std::optional<Answer> NextAnswer();

  // Its use no longer wants the answer to `purpose` (it went on without):
  // the answer is still taken when it comes, so that nobody else reads it,
  // but never handed over.
  void Forget(Purpose purpose);

  // Every outstanding question is waited for until `deadline` at least (a
  // stop waits longer than an end).
  void WaitAtLeastUntil(Clock::time_point deadline);

  // Every outstanding question is given up: what was written may never
  // reach the terminal (its output was dropped).
  void GiveUpAll() { outstanding_.clear(); }

  // Questions past their bound at `now` are given up. A terminal that has
  // never answered counts as silent from then on.
  void GiveUpExpired(Clock::time_point now);

  bool Outstanding(Purpose purpose) const;
  bool AnyOutstanding() const { return !outstanding_.empty(); }
  // How many answers of that kind are awaited: only then is a cursor
  // position report an answer and not the key it could also be.
  int Awaiting(AnswerKind kind) const;
  bool Awaits(AnswerKind kind) const { return Awaiting(kind) > 0; }
  // The bound of the last outstanding question: once it has passed, nothing
  // asked so far can still be waited for.
  std::optional<Clock::time_point> SettleDeadline() const;
  // The bound of the first outstanding question (when the next give-up falls).
  std::optional<Clock::time_point> NextDeadline() const;

  // The terminal has answered nothing, and a question has been given up:
  // nothing more is asked.
  bool Silent() const { return silent_; }
  // Whether it has ever answered.
  bool HasAnswered() const { return answered_any_; }
  // The kind a question whose answer only proves what was shown is asked
  // in; none for a silent terminal.
  std::optional<AnswerKind> ProofKind() const;

 private:
  struct Question {
    Purpose purpose;
    AnswerKind kind;
    Clock::time_point asked;
    Clock::time_point deadline;
    std::uint64_t mark;
    bool wanted = true;
  };
  static constexpr std::size_t kKinds = 2;
  static std::size_t Index(AnswerKind kind) { return kind == AnswerKind::kPosition ? 0 : 1; }

  std::deque<Question> outstanding_;
  std::deque<Answer> answers_;
  bool answered_any_ = false;
  Clock::duration slowest_{0};  // the longest an answer took
  bool silent_ = false;
  // A kind the terminal has passed over: it is not asked in again.
  bool passed_over_[kKinds] = {false, false};
};

}  // namespace vorn
