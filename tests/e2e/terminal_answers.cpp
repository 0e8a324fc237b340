/*
 * Turns each reply of the emulator into timed bytes for the program. Made sorts a reply by kind,
 * withholds or rewrites it as the profile says, and queues it with a due time. TakeDue later
 * removes what is due and cuts it into pieces. While answers are held the queue still grows, but
 * NextDue and TakeDue give nothing until Release.
 */
#include "terminal_answers.h"

#include <algorithm>

namespace vorn::testing {

Question TerminalAnswers::KindOf(std::string_view answer) {
  if (answer.size() < 3 || answer[0] != '\x1b' || answer[1] != '[') return Question::kOther;
  switch (answer.back()) {
    case 'R':
      return Question::kCursor;
    case 'c':
      return Question::kAttributes;
    case 'n':
      return Question::kStatus;
    default:
      return Question::kOther;
  }
}

std::string TerminalAnswers::Form(std::string_view answer, Question kind,
                                  std::pair<int, int> cursor) const {
  if (kind == Question::kAttributes) {
    switch (profile_.attributes_form) {
      case AttributesForm::kPrivate:
        break;
      case AttributesForm::kSecondary:
        return "\x1b[>0;95;0c";
      case AttributesForm::kPlain:
        return "\x1b[1;2c";
    }
  }
  // The cursor comes as column, row but a position report gives the row first: (5, 3) becomes ESC
  // [ 3 ; 5 R. The answer still counts as a status one, since Made took its kind before this.
  if (kind == Question::kStatus && profile_.status_as_position) {
    return "\x1b[" + std::to_string(cursor.second) + ";" + std::to_string(cursor.first) + "R";
  }
  return std::string(answer);
}

void TerminalAnswers::Made(std::string_view answer, std::pair<int, int> cursor,
                           Clock::time_point now) {
  const Question kind = KindOf(answer);
  const AnswerManner& manner = profile_.Of(kind);
  Counts& counts = counts_[Index(kind)];
  // Read before the count goes up, so the first answer of a kind goes out, the second is withheld,
  // the third goes out.
  const bool skipped = manner.every_other && counts.made % 2 == 1;
  ++counts.made;
  if (!manner.answers || skipped) {
    ++counts.withheld;
    return;
  }
  std::string bytes = Form(answer, kind, cursor);
  if (manner.cut_at > 0 && bytes.size() > manner.cut_at) bytes.resize(manner.cut_at);
  // Never before the one of its kind asked before it.
  Clock::time_point& last = last_due_[Index(kind)];
  last = std::max(now + manner.delay, last);
  pending_.push_back(Pending{std::move(bytes), kind, last});
}

void TerminalAnswers::Release(Clock::time_point now) {
  held_ = false;
  // Overdue answers move up to now, so no piece is stamped with a time in the past; later ones
  // keep their due time.
  for (Pending& answer : pending_) answer.due = std::max(answer.due, now);
}

std::optional<TerminalAnswers::Clock::time_point> TerminalAnswers::NextDue() const {
  if (held_ || pending_.empty()) return std::nullopt;
  auto first = std::min_element(pending_.begin(), pending_.end(),
                                [](const Pending& a, const Pending& b) { return a.due < b.due; });
  return first->due;
}

std::vector<TerminalAnswers::Piece> TerminalAnswers::TakeDue(Clock::time_point now) {
  std::vector<Piece> pieces;
  if (held_) return pieces;
  // By when they are due; those due together in the order made.
  std::stable_sort(pending_.begin(), pending_.end(),
                   [](const Pending& a, const Pending& b) { return a.due < b.due; });
  auto due_end = std::find_if(pending_.begin(), pending_.end(),
                              [&](const Pending& answer) { return answer.due > now; });
  for (auto answer = pending_.begin(); answer != due_end; ++answer) {
    const AnswerManner& manner = profile_.Of(answer->kind);
    // Only the last piece names the kind, so the answer is counted once. Split at 3, ESC [ 1 2 ; 5
    // R leaves as ESC [ 1, then 2 ; 5 R one gap later, which may be after `now`.
    if (manner.split_gap > std::chrono::milliseconds(0) && answer->bytes.size() > manner.split_at) {
      pieces.push_back(Piece{answer->bytes.substr(0, manner.split_at), answer->due, std::nullopt});
      pieces.push_back(Piece{answer->bytes.substr(manner.split_at), answer->due + manner.split_gap,
                             answer->kind});
    } else {
      pieces.push_back(Piece{std::move(answer->bytes), answer->due, answer->kind});
    }
  }
  pending_.erase(pending_.begin(), due_end);
  return pieces;
}

}  // namespace vorn::testing
