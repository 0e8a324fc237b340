/*
 * Matches the terminal's answers to the questions sent to it, using one queue in asking order.
 * Asked appends to it; Receive and GiveUpExpired remove from its front, and wanted answers move to
 * a second queue that NextAnswer empties. Answer times feed Patience, and kinds left unanswered
 * steer ProofKind.
 */
#include "console/tty/terminal_questions.h"

#include <algorithm>

namespace vorn {

void TerminalQuestions::Asked(Purpose purpose, AnswerKind kind, Clock::time_point now,
                              Clock::duration patience, std::uint64_t mark) {
  outstanding_.push_back(Question{purpose, kind, now, now + patience, mark});
}

void TerminalQuestions::Receive(const TerminalAnswer& answer, Clock::time_point now) {
  auto mine = std::find_if(outstanding_.begin(), outstanding_.end(),
                           [&](const Question& q) { return q.kind == answer.kind; });
  // After a silent verdict the queue is empty, so a late answer stops here and silence stands
  // unless something was asked since.
  if (mine == outstanding_.end()) return;
  answered_any_ = true;
  silent_ = false;
  slowest_ = std::max(slowest_, now - mine->asked);
  // The terminal answers in order: what it passed over it does not answer.
  for (auto skipped = outstanding_.begin(); skipped != mine; ++skipped) {
    passed_over_[Index(skipped->kind)] = true;
  }
  if (mine->wanted) answers_.push_back(Answer{mine->purpose, answer.position, mine->mark});
  // Removes the passed-over questions too: with attributes then position outstanding, a position
  // answer clears both. This comes last because erasing invalidates `mine`.
  outstanding_.erase(outstanding_.begin(), mine + 1);
}

TerminalQuestions::Clock::duration TerminalQuestions::Patience(Clock::duration bound,
                                                               Clock::duration longest) const {
  // With a bound of 1 s and a longest of 10 s, a slowest answer of 2 s gives 3 s, and one of 8 s
  // gives 10 s, not 12. A bound above `longest` still wins.
  return std::max(bound, std::min(slowest_ + slowest_ / 2, longest));
}

std::optional<TerminalQuestions::Answer> TerminalQuestions::NextAnswer() {
  if (answers_.empty()) return std::nullopt;
  Answer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void TerminalQuestions::Forget(Purpose purpose) {
  for (Question& q : outstanding_) {
    // The question keeps its place, since removing it would let its answer be matched to a later
    // question of the same kind.
    if (q.purpose == purpose) q.wanted = false;
  }
  std::erase_if(answers_, [&](const Answer& a) { return a.purpose == purpose; });
}

void TerminalQuestions::WaitAtLeastUntil(Clock::time_point deadline) {
  for (Question& q : outstanding_) q.deadline = std::max(q.deadline, deadline);
}

void TerminalQuestions::GiveUpExpired(Clock::time_point now) {
  // Answers come in order, so a question is given up only with every one
  // before it: the first still in time keeps those after it.
  bool gave_up = false;
  // Deadlines need not rise along the queue: with 5 then 3 at time 4, neither is given up.
  while (!outstanding_.empty() && outstanding_.front().deadline <= now) {
    outstanding_.pop_front();
    gave_up = true;
  }
  if (gave_up && !answered_any_) {
    // It has answered nothing in all that time: it will not answer what
    // came after either, and is asked nothing more.
    silent_ = true;
    outstanding_.clear();
  }
}

bool TerminalQuestions::Outstanding(Purpose purpose) const {
  return std::any_of(outstanding_.begin(), outstanding_.end(),
                     [&](const Question& q) { return q.purpose == purpose; });
}

int TerminalQuestions::Awaiting(AnswerKind kind) const {
  return static_cast<int>(std::count_if(outstanding_.begin(), outstanding_.end(),
                                        [&](const Question& q) { return q.kind == kind; }));
}

std::optional<TerminalQuestions::Clock::time_point> TerminalQuestions::SettleDeadline() const {
  if (outstanding_.empty()) return std::nullopt;
  // For deadlines 3, 9, 6 this gives 9, where NextDeadline gives 3.
  auto last = std::max_element(
      outstanding_.begin(), outstanding_.end(),
      [](const Question& a, const Question& b) { return a.deadline < b.deadline; });
  return last->deadline;
}

std::optional<TerminalQuestions::Clock::time_point> TerminalQuestions::NextDeadline() const {
  if (outstanding_.empty()) return std::nullopt;
  return outstanding_.front().deadline;
}

std::optional<AnswerKind> TerminalQuestions::ProofKind() const {
  if (silent_) return std::nullopt;
  // Attributes are preferred; position serves once attributes have been passed over, a mark that
  // is never cleared.
  if (!passed_over_[Index(AnswerKind::kAttributes)]) return AnswerKind::kAttributes;
  if (!passed_over_[Index(AnswerKind::kPosition)]) return AnswerKind::kPosition;
  return std::nullopt;
}

}  // namespace vorn
