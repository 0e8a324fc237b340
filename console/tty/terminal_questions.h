// The questions the program asks the terminal, and their answers: which are
// owed, which answer is whose (a terminal answers in the order it was asked),
// the bound after which one is given up, which kinds the terminal answers
// at all, and whether it answers anything. An answer must never be left to
// whoever reads the terminal next: every hand-back first waits until nothing
// is owed (SettleDeadline), those who must know what is owed (the key
// decoder, the end by signal) are told of every change, and a terminal that
// has never answered is waited for once and then asked nothing more.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "console/tty/answer_kinds.h"

namespace vorn {

class TerminalQuestions {
 public:
  using Clock = std::chrono::steady_clock;

  // What a question is for: its answer goes back to that use.
  enum class Purpose {
    kLearn,       // none: asked at the start to learn whether the kind is answered
    kStart,       // where the cursor is as the program starts
    kBeforeTest,  // the character set test: before the test character
    kAfterTest,   // and after it
    kPlace,       // where the shell left the cursor, taking the terminal back
    kProbe,       // none: the answer times the link, before a frame
    kShown,       // none: the answer proves the terminal has shown what came before
  };

  static const char* Name(Purpose purpose);

  // Told how many answers of each kind are owed, on every change.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void Owed(const AnswerCounts& owed) = 0;
  };
  explicit TerminalQuestions(Listener* listener = nullptr) : listener_(listener) {}

  // A question goes out at `now` (it is owed from before its write, so that
  // a signal that ends the run at once still finds it owed); its answer is
  // waited for until now + patience at most. `mark` comes back with the
  // answer (how much output the terminal has shown by then).
  // Returns what names it for Withdraw.
  std::uint64_t Asked(Purpose purpose, AnswerKind kind, Clock::time_point now,
                      Clock::duration patience, std::uint64_t mark = 0);
  // The question did not go out after all (the output it ended was cut off
  // before it).
  void Withdraw(std::uint64_t question);

  // An answer came at `now`. It belongs to the oldest question of its kind,
  // also one whose wait was given up (a late answer is never credited to a
  // newer question, and counts toward how late the terminal answers).
  // Questions of another kind asked before it and still owed were passed
  // over by the terminal, which answers in order: it does not answer that
  // kind. An answer that belongs to no question is ignored.
  void Receive(const TerminalAnswer& answer, Clock::time_point now);

  // How long a question asked now is to be waited for: `bound`, or, for a
  // terminal seen to answer later than that (a link seconds behind), its
  // slowest answer so far and half as long again, `longest` at most.
  Clock::duration Patience(Clock::duration bound, Clock::duration longest) const;

  // What came of the questions, in order: an answer for its use, or a
  // question given up (its answer will not be waited for any more).
  struct Answer {
    Purpose purpose;
    CursorReport position;  // for position questions
    std::uint64_t mark;     // as asked
    Clock::time_point asked;
    bool wanted = true;     // its use still wants it (see Forget)
    bool given_up = false;  // no answer: given up at its bound, or passed over
  };
  std::optional<Answer> NextAnswer();

  // Its use no longer wants the answer to `purpose` (it went on without):
  // the answer is still taken when it comes, so that nobody else reads it,
  // but handed over as not wanted.
  void Forget(Purpose purpose);

  // Every owed question is waited for until `deadline` at least (a stop
  // waits longer than an end).
  void WaitAtLeastUntil(Clock::time_point deadline);

  // Every question is given up: what was written may never reach the
  // terminal (its output was dropped), through no fault of the terminal's.
  void GiveUpAll();

  // Owed questions past their bound at `now` are given up, and their kind is
  // not relied on again. A terminal that has never answered counts as
  // silent from then on.
  void GiveUpExpired(Clock::time_point now);

  bool Outstanding(Purpose purpose) const;
  bool AnyOutstanding() const;
  // How many answers of that kind are owed: only then is a cursor position
  // report an answer and not the key it could also be.
  int Awaiting(AnswerKind kind) const;
  bool Awaits(AnswerKind kind) const { return Awaiting(kind) > 0; }
  AnswerCounts Owed() const;
  // The bound of the last owed question: once it has passed, nothing asked
  // so far can still be waited for.
  std::optional<Clock::time_point> SettleDeadline() const;
  // The bound of the first owed question (when the next give-up falls).
  std::optional<Clock::time_point> NextDeadline() const;

  // The terminal has answered nothing, and a question has been given up:
  // nothing more is asked.
  bool Silent() const { return silent_; }
  // Whether it has ever answered, anything or that kind.
  bool HasAnswered() const { return answered_any_; }
  bool HasAnswered(AnswerKind kind) const { return seen_[IndexOf(kind)]; }
  // Whether the kind is relied on: answered, and never given up or passed over.
  bool Relied(AnswerKind kind) const;
  // The kind frames are proved in: one the terminal is relied on to answer,
  // device attributes first (no key looks like their answer); none, and the
  // frames go out unpaced.
  std::optional<AnswerKind> PaceKind() const;
  // The kind the proof of a stop's hand-back is asked in: the pace kind;
  // where nothing has been answered yet (the start's answers still on their
  // way), one not known to go unanswered, the cursor's first (every terminal
  // seen answers it); none for a silent terminal.
  std::optional<AnswerKind> StopProofKind() const;

 private:
  struct Question {
    Purpose purpose;
    AnswerKind kind;
    Clock::time_point asked;
    Clock::time_point deadline;
    std::uint64_t mark;
    std::uint64_t id;
    bool wanted = true;
    // Still waited for. A question given up stays, not owed, only where no
    // key looks like its answer (a late answer is then surely its own).
    bool owed = true;
  };
  // Given-up questions kept for their late answers, at most.
  static constexpr std::size_t kKeptGivenUp = 8;

  // The question no longer waited for: its kind not relied on (`blame`),
  // its use told, and it is dropped or kept for a late answer.
  void GiveUp(Question& question, bool blame);
  void DropGivenUpBeyondBound();
  void Publish() const;

  Listener* listener_;
  std::uint64_t asked_ = 0;  // questions asked so far
  std::deque<Question> questions_;
  std::deque<Answer> answers_;
  bool answered_any_ = false;
  Clock::duration slowest_{0};  // the longest an answer took
  bool silent_ = false;
  bool seen_[kAnswerKinds] = {false, false};
  // A kind given up or passed over: not relied on again.
  bool unrelied_[kAnswerKinds] = {false, false};
};

}  // namespace vorn
