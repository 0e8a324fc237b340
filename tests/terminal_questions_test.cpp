// The owner of the questions asked of the terminal: answers matched to their
// questions in order, answers whose use went on without them taken in but
// not handed over, bounds, and a terminal that never answers.
#include "console/tty/terminal_questions.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using vorn::AnswerKind;
using vorn::CursorReport;
using vorn::TerminalAnswer;
using vorn::TerminalQuestions;
using Purpose = TerminalQuestions::Purpose;
using Clock = TerminalQuestions::Clock;
using std::chrono::milliseconds;

const Clock::time_point kStart{};
const TerminalAnswer kAttributes{AnswerKind::kAttributes, {}};

TerminalAnswer Position(int row, int column) {
  return TerminalAnswer{AnswerKind::kPosition, CursorReport{row, column}};
}

std::vector<Purpose> Purposes(TerminalQuestions& questions) {
  std::vector<Purpose> purposes;
  while (auto answer = questions.NextAnswer()) purposes.push_back(answer->purpose);
  return purposes;
}

TEST(TerminalQuestionsTest, AnswersGoToTheirQuestionsInTheOrderAsked) {
  TerminalQuestions questions;
  questions.Asked(Purpose::kStart, AnswerKind::kPosition, kStart, milliseconds(100));
  questions.Asked(Purpose::kBeforeTest, AnswerKind::kPosition, kStart, milliseconds(100));
  questions.Asked(Purpose::kShown, AnswerKind::kAttributes, kStart, milliseconds(100));
  EXPECT_EQ(questions.Awaiting(AnswerKind::kPosition), 2);
  questions.Receive(Position(3, 7));
  questions.Receive(Position(4, 1));
  EXPECT_TRUE(questions.Outstanding(Purpose::kShown));
  questions.Receive(kAttributes);
  EXPECT_FALSE(questions.AnyOutstanding());
  auto first = questions.NextAnswer();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->purpose, Purpose::kStart);
  EXPECT_EQ(first->position, (CursorReport{3, 7}));
  EXPECT_EQ(Purposes(questions), (std::vector<Purpose>{Purpose::kBeforeTest, Purpose::kShown}));
  // An answer nothing asked for is nobody's.
  questions.Receive(Position(9, 9));
  EXPECT_FALSE(questions.NextAnswer().has_value());
}

TEST(TerminalQuestionsTest, AKindTheTerminalPassesOverIsNotAskedInAgain) {
  // The proof of what was shown is asked as device attributes while the
  // terminal answers them; one that answers only positions gets those.
  TerminalQuestions questions;
  EXPECT_EQ(questions.ProofKind(), AnswerKind::kAttributes);
  questions.Asked(Purpose::kShown, AnswerKind::kAttributes, kStart, milliseconds(100));
  questions.Asked(Purpose::kPlace, AnswerKind::kPosition, kStart, milliseconds(100));
  questions.Receive(Position(2, 2));
  EXPECT_FALSE(questions.AnyOutstanding()) << "the terminal answers in order";
  EXPECT_EQ(Purposes(questions), std::vector<Purpose>{Purpose::kPlace});
  EXPECT_EQ(questions.ProofKind(), AnswerKind::kPosition);
}

TEST(TerminalQuestionsTest, AnAnswerWhoseUseWentOnWithoutItIsTakenInButNotHandedOver) {
  TerminalQuestions questions;
  questions.Asked(Purpose::kStart, AnswerKind::kPosition, kStart, milliseconds(100));
  questions.Forget(Purpose::kStart);
  // Still awaited: when it comes, nobody else may read it.
  EXPECT_TRUE(questions.Outstanding(Purpose::kStart));
  EXPECT_TRUE(questions.Awaits(AnswerKind::kPosition));
  questions.Receive(Position(1, 30));
  EXPECT_FALSE(questions.AnyOutstanding());
  EXPECT_FALSE(questions.NextAnswer().has_value());
  EXPECT_TRUE(questions.HasAnswered());
}

TEST(TerminalQuestionsTest, QuestionsAreGivenUpAtTheirBoundsInOrder) {
  TerminalQuestions questions;
  questions.Asked(Purpose::kStart, AnswerKind::kPosition, kStart, milliseconds(100));
  questions.Receive(Position(1, 1));  // it answers
  questions.Asked(Purpose::kPlace, AnswerKind::kPosition, kStart, milliseconds(200));
  questions.Asked(Purpose::kShown, AnswerKind::kAttributes, kStart, milliseconds(500));
  EXPECT_EQ(questions.NextDeadline(), kStart + milliseconds(200));
  EXPECT_EQ(questions.SettleDeadline(), kStart + milliseconds(500));
  questions.GiveUpExpired(kStart + milliseconds(199));
  EXPECT_TRUE(questions.Outstanding(Purpose::kPlace));
  questions.GiveUpExpired(kStart + milliseconds(200));
  EXPECT_FALSE(questions.Outstanding(Purpose::kPlace));
  EXPECT_TRUE(questions.Outstanding(Purpose::kShown));
  // A stop waits for everything longer.
  questions.WaitAtLeastUntil(kStart + milliseconds(900));
  questions.GiveUpExpired(kStart + milliseconds(600));
  EXPECT_TRUE(questions.Outstanding(Purpose::kShown));
  questions.GiveUpExpired(kStart + milliseconds(900));
  EXPECT_FALSE(questions.AnyOutstanding());
  EXPECT_FALSE(questions.SettleDeadline().has_value());
  // It has answered before: it is asked again.
  EXPECT_FALSE(questions.Silent());
  EXPECT_EQ(questions.ProofKind(), AnswerKind::kAttributes);
}

TEST(TerminalQuestionsTest, ATerminalThatNeverAnswersIsSilentAfterItsFirstBound) {
  TerminalQuestions questions;
  questions.Asked(Purpose::kStart, AnswerKind::kPosition, kStart, milliseconds(100));
  questions.Asked(Purpose::kShown, AnswerKind::kAttributes, kStart + milliseconds(50),
                  milliseconds(1000));
  questions.GiveUpExpired(kStart + milliseconds(100));
  // Nothing answered in all that time: what came after is not waited for
  // either, and nothing more is asked.
  EXPECT_TRUE(questions.Silent());
  EXPECT_FALSE(questions.AnyOutstanding());
  EXPECT_FALSE(questions.ProofKind().has_value());
  EXPECT_FALSE(questions.Awaits(AnswerKind::kPosition));
  // Its late answer, should one still come, is nobody's.
  questions.Receive(Position(1, 2));
  EXPECT_FALSE(questions.NextAnswer().has_value());
}

}  // namespace
