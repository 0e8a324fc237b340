// The emulated terminal's replies to the questions it reads, as its profile
// makes them: which kinds it answers and in which form, how late, in how
// many pieces and how much of each; held back, all of them, while a test
// says so; and counted, of each kind, as made, sent and withheld.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal_profile.h"

namespace vorn::testing {

class TerminalAnswers {
 public:
  using Clock = std::chrono::steady_clock;

  struct Counts {
    int made = 0;      // by the emulator, for a question it read
    int sent = 0;      // reached the program, whole or as far as it is cut
    int withheld = 0;  // never to be sent, as the profile says
  };
  // Part of an answer leaving the terminal: its bytes, when it leaves, and
  // the kind of the answer it ends (none: more of it follows).
  struct Piece {
    std::string bytes;
    Clock::time_point leaves;
    std::optional<Question> ends;
  };

  explicit TerminalAnswers(TerminalProfile profile) : profile_(std::move(profile)) {}

  // The emulator has answered a question it just read; its cursor stands at
  // `cursor` (col, row).
  void Made(std::string_view answer, std::pair<int, int> cursor, Clock::time_point now);
  // While held, no answer leaves; released, those due already leave at once.
  void Hold() { held_ = true; }
  void Release(Clock::time_point now);
  // The answers due by `now`, in the order they leave, each in its pieces.
  std::vector<Piece> TakeDue(Clock::time_point now);
  // When the next answer is due; none while held.
  std::optional<Clock::time_point> NextDue() const;
  // Made, not withheld, and not yet left (held, or not due).
  std::size_t Waiting() const { return pending_.size(); }
  // The answer that a piece ends has reached the program.
  void Sent(Question kind) { ++counts_[Index(kind)].sent; }
  Counts Of(Question kind) const { return counts_[Index(kind)]; }

  // The kind of question an answer of the emulator's is for, by its shape.
  static Question KindOf(std::string_view answer);

 private:
  struct Pending {
    std::string bytes;
    Question kind;
    Clock::time_point due;
  };
  static std::size_t Index(Question kind) { return static_cast<std::size_t>(kind); }
  // The answer as the profile gives it.
  std::string Form(std::string_view answer, Question kind, std::pair<int, int> cursor) const;

  TerminalProfile profile_;
  std::vector<Pending> pending_;  // in the order made
  bool held_ = false;
  std::array<Counts, kQuestionKinds> counts_{};
  std::array<Clock::time_point, kQuestionKinds> last_due_{};  // order kept within a kind
};

}  // namespace vorn::testing
