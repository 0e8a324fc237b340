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
  questions.Receive(Position(3, 7), kStart);
  questions.Receive(Position(4, 1), kStart);
  EXPECT_TRUE(questions.Outstanding(Purpose::kShown));
  questions.Receive(kAttributes, kStart);
  EXPECT_FALSE(questions.AnyOutstanding());
  auto first = questions.NextAnswer();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->purpose, Purpose::kStart);
  EXPECT_EQ(first->position, (CursorReport{3, 7}));
  EXPECT_EQ(Purposes(questions), (std::vector<Purpose>{Purpose::kBeforeTest, Purpose::kShown}));
  // An answer nothing asked for is nobody's.
  questions.Receive(Position(9, 9), kStart);
  EXPECT_FALSE(questions.NextAnswer().has_value());
}

TEST(TerminalQuestionsTest, AKindTheTerminalPassesOverIsNotAskedInAgain) {
  // The proof of what was shown is asked as device attributes while the
  // terminal answers them; one that answers only positions gets those.
  TerminalQuestions questions;
  EXPECT_EQ(questions.ProofKind(), AnswerKind::kAttributes);
  questions.Asked(Purpose::kShown, AnswerKind::kAttributes, kStart, milliseconds(100));
  questions.Asked(Purpose::kPlace, AnswerKind::kPosition, kStart, milliseconds(100));
  questions.Receive(Position(2, 2), kStart);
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
  questions.Receive(Position(1, 30), kStart);
  EXPECT_FALSE(questions.AnyOutstanding());
  EXPECT_FALSE(questions.NextAnswer().has_value());
  EXPECT_TRUE(questions.HasAnswered());
}

TEST(TerminalQuestionsTest, QuestionsAreGivenUpAtTheirBoundsInOrder) {
  TerminalQuestions questions;
  questions.Asked(Purpose::kStart, AnswerKind::kPosition, kStart, milliseconds(100));
  questions.Receive(Position(1, 1), kStart);  // it answers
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

TEST(TerminalQuestionsTest, ATerminalSeenToAnswerLateGetsLongerForItsAnswers) {
  // Its slowest answer and half as long again, between the bound and the
  // longest wait; an answer nobody asked for says nothing of the link.
  const milliseconds kBound(2500), kLongest(5500);
  struct Case {
    milliseconds took;
    milliseconds patience;
  };
  for (const Case& c :
       {Case{milliseconds(1), kBound}, Case{milliseconds(1600), kBound},
        Case{milliseconds(2000), milliseconds(3000)}, Case{milliseconds(3000), milliseconds(4500)},
        Case{milliseconds(4000), kLongest}}) {
    SCOPED_TRACE(c.took.count());
    TerminalQuestions questions;
    EXPECT_EQ(questions.Patience(kBound, kLongest), kBound);
    questions.Asked(Purpose::kShown, AnswerKind::kAttributes, kStart, kBound);
    questions.Receive(kAttributes, kStart + c.took);
    questions.Receive(kAttributes, kStart + milliseconds(9000));
    EXPECT_EQ(questions.Patience(kBound, kLongest), c.patience);
  }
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
  questions.Receive(Position(1, 2), kStart);
  EXPECT_FALSE(questions.NextAnswer().has_value());
}

}  // namespace
