/*
 * Keeps the questions put to the terminal in a queue, oldest first, and matches each incoming
 * answer to the oldest question of its kind. A question leaves the wait by being answered,
 * withdrawn or given up; answers and give-ups go into a second queue, which the caller empties
 * through NextAnswer. Flags kept for each kind record whether it was ever answered and whether it
 * failed, and from these the kind of the next question is chosen. Changes to what is owed are
 * passed on to the listener.
 */
#include "console/tty/terminal_questions.h"

#include <algorithm>

namespace vorn {

const char* TerminalQuestions::Name(Purpose purpose) {
  switch (purpose) {
    case Purpose::kLearn:
      return "learning";
    case Purpose::kStart:
      return "start";
    case Purpose::kBeforeTest:
      return "before-test";
    case Purpose::kAfterTest:
      return "after-test";
    case Purpose::kPlace:
      return "place";
    case Purpose::kProbe:
      return "probe";
    case Purpose::kShown:
      return "proof";
  }
  return "?";
}

std::uint64_t TerminalQuestions::Asked(Purpose purpose, AnswerKind kind, Clock::time_point now,
                                       Clock::duration patience, std::uint64_t mark) {
  // Ids count from 1, so 0 names no question. Publish runs before the return, so the listener
  // already counts the question when the caller gets its id.
  questions_.push_back(Question{purpose, kind, now, now + patience, mark, ++asked_});
  Publish();
  return asked_;
}

void TerminalQuestions::Withdraw(std::uint64_t question) {
  std::erase_if(questions_, [&](const Question& q) { return q.id == question; });
  Publish();
}

// Only marks the question and queues its outcome. Erasing and publishing are left to the callers,
// which are still walking the queue. One already given up queues no second outcome.
void TerminalQuestions::GiveUp(Question& question, bool blame) {
  if (blame) unrelied_[IndexOf(question.kind)] = true;
  if (question.owed) {
    answers_.push_back(Answer{question.purpose,
                              {},
                              question.mark,
                              question.asked,
                              question.wanted,
                              /*given_up=*/true});
  }
  question.owed = false;
}

void TerminalQuestions::DropGivenUpBeyondBound() {
  // Where no key looks like its answer, a question given up is kept for a
  // late answer; a key could look like the others', so they go at once.
  std::erase_if(questions_,
                [](const Question& q) { return !q.owed && answer_kinds::Of(q.kind).key_alike; });
  auto kept = static_cast<std::size_t>(std::count_if(questions_.begin(), questions_.end(),
                                                     [](const Question& q) { return !q.owed; }));
  // Oldest first: with ten kept, the two nearest the front go.
  for (auto q = questions_.begin(); kept > kKeptGivenUp && q != questions_.end();) {
    if (!q->owed) {
      q = questions_.erase(q);
      --kept;
    } else {
      ++q;
    }
  }
}

void TerminalQuestions::Receive(const TerminalAnswer& answer, Clock::time_point now) {
  auto mine = std::find_if(questions_.begin(), questions_.end(),
                           [&](const Question& q) { return q.kind == answer.kind; });
  // An unmatched report returns before the flags below, so it does not count as the terminal
  // having answered.
  if (mine == questions_.end()) return;
  answered_any_ = true;
  silent_ = false;
  seen_[IndexOf(answer.kind)] = true;
  slowest_ = std::max(slowest_, now - mine->asked);
  // The terminal answers in order: what it passed over it does not answer.
  for (auto skipped = questions_.begin(); skipped != mine; ++skipped) {
    // GiveUp erases nothing, so `mine` stays valid, and the outcomes of the skipped questions are
    // queued ahead of this answer.
    if (skipped->owed) GiveUp(*skipped, /*blame=*/true);
  }
  // For a late answer the give-up was already handed over, so it only updates the flags and the
  // slowest time.
  if (mine->owed) {
    answers_.push_back(
        Answer{mine->purpose, answer.position, mine->mark, mine->asked, mine->wanted, false});
  }
  questions_.erase(mine);
  DropGivenUpBeyondBound();
  Publish();
}

TerminalQuestions::Clock::duration TerminalQuestions::Patience(Clock::duration bound,
                                                               Clock::duration longest) const {
  // With a bound of 1 s and a longest of 5 s, a slowest answer of 2 s gives 3 s, and one of 4 s
  // gives 5 s, not 6. Before the first answer the result is the bound, which also wins where it
  // exceeds `longest`.
  return std::max(bound, std::min(slowest_ + slowest_ / 2, longest));
}

std::optional<TerminalQuestions::Answer> TerminalQuestions::NextAnswer() {
  if (answers_.empty()) return std::nullopt;
  Answer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void TerminalQuestions::Forget(Purpose purpose) {
  for (Question& q : questions_) {
    if (q.purpose == purpose) q.wanted = false;
  }
  // The answer may have arrived already and still be waiting to be taken, so both queues are
  // marked.
  for (Answer& a : answers_) {
    if (a.purpose == purpose) a.wanted = false;
  }
}

void TerminalQuestions::WaitAtLeastUntil(Clock::time_point deadline) {
  for (Question& q : questions_) {
    if (q.owed) q.deadline = std::max(q.deadline, deadline);
  }
}

void TerminalQuestions::GiveUpAll() {
  for (Question& q : questions_) GiveUp(q, /*blame=*/false);
  // Questions kept for late answers go too, so an answer that still comes matches nothing and is
  // ignored.
  questions_.clear();
  Publish();
}

void TerminalQuestions::GiveUpExpired(Clock::time_point now) {
  // Answers come in order, so a question is given up only with every one
  // before it: the first still in time keeps those after it.
  bool gave_up = false;
  for (auto q = questions_.begin(); q != questions_.end(); ++q) {
    if (!q->owed) continue;
    // With deadlines at 5 s and then 2 s, nothing is given up at 3 s; both go at 5 s.
    if (q->deadline > now) break;
    GiveUp(*q, /*blame=*/true);
    gave_up = true;
  }
  if (gave_up && !answered_any_) {
    // It has answered nothing in all that time: it will not answer what
    // came after either, and is asked nothing more.
    silent_ = true;
    for (Question& q : questions_) GiveUp(q, /*blame=*/true);
    questions_.clear();
  }
  if (gave_up) {
    DropGivenUpBeyondBound();
    Publish();
  }
}

bool TerminalQuestions::Outstanding(Purpose purpose) const {
  return std::any_of(questions_.begin(), questions_.end(),
                     [&](const Question& q) { return q.owed && q.purpose == purpose; });
}

bool TerminalQuestions::AnyOutstanding() const {
  return std::any_of(questions_.begin(), questions_.end(),
                     [](const Question& q) { return q.owed; });
}

int TerminalQuestions::Awaiting(AnswerKind kind) const { return Owed()[IndexOf(kind)]; }

AnswerCounts TerminalQuestions::Owed() const {
  AnswerCounts owed{};
  for (const Question& q : questions_) {
    if (q.owed) ++owed[IndexOf(q.kind)];
  }
  return owed;
}

std::optional<TerminalQuestions::Clock::time_point> TerminalQuestions::SettleDeadline() const {
  std::optional<Clock::time_point> last;
  for (const Question& q : questions_) {
    // Deadlines need not rise along the queue, since each question has its own patience, so the
    // latest is searched for.
    if (q.owed && (!last || q.deadline > *last)) last = q.deadline;
  }
  return last;
}

// Takes the first owed question, not the earliest deadline: GiveUpExpired stops at that one, so
// waking sooner for a later question would achieve nothing.
std::optional<TerminalQuestions::Clock::time_point> TerminalQuestions::NextDeadline() const {
  for (const Question& q : questions_) {
    if (q.owed) return q.deadline;
  }
  return std::nullopt;
}

bool TerminalQuestions::Relied(AnswerKind kind) const {
  // Nothing clears `unrelied_`, so one blamed give-up rules the kind out for good, even if it is
  // answered later.
  return seen_[IndexOf(kind)] && !unrelied_[IndexOf(kind)];
}

std::optional<AnswerKind> TerminalQuestions::PaceKind() const {
  if (silent_) return std::nullopt;
  for (AnswerKind kind : {AnswerKind::kAttributes, AnswerKind::kPosition}) {
    if (Relied(kind)) return kind;
  }
  return std::nullopt;
}

std::optional<AnswerKind> TerminalQuestions::StopProofKind() const {
  if (silent_) return std::nullopt;
  if (auto kind = PaceKind()) return kind;
  // Here every kind that was answered has also failed, so no proof is asked for.
  if (answered_any_) return std::nullopt;
  for (AnswerKind kind : {AnswerKind::kPosition, AnswerKind::kAttributes}) {
    if (!unrelied_[IndexOf(kind)]) return kind;
  }
  return std::nullopt;
}

void TerminalQuestions::Publish() const {
  if (listener_ != nullptr) listener_->Owed(Owed());
}

}  // namespace vorn
