// The owner of the questions asked of the terminal: answers matched to their
// questions in order, late ones to their own question even once it was given
// up, the kinds a terminal passes over or leaves unanswered no longer relied
// on, uses that went on without their answer, bounds, those who must know
// what is owed told of every change, and a terminal that never answers.
#include "console/tty/terminal_questions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using vorn::AnswerCounts;
using vorn::AnswerKind;
using vorn::CursorReport;
using vorn::TerminalAnswer;
using vorn::TerminalQuestions;
using Purpose = TerminalQuestions::Purpose;
using Clock = TerminalQuestions::Clock;
using std::chrono::milliseconds;

const Clock::time_point kStart{};
const TerminalAnswer kAttributes{AnswerKind::kAttributes, {}};
constexpr auto kDa = AnswerKind::kAttributes;
constexpr auto kCpr = AnswerKind::kPosition;

TerminalAnswer Position(int row, int column) {
  return TerminalAnswer{AnswerKind::kPosition, CursorReport{row, column}};
}

// What came of the questions, in order: "purpose" for an answer, "purpose?"
// for one given up, "purpose-" for one not wanted.
std::vector<std::string> Outcomes(TerminalQuestions& questions) {
  std::vector<std::string> outcomes;
  while (auto answer = questions.NextAnswer()) {
    outcomes.push_back(std::string(TerminalQuestions::Name(answer->purpose)) +
                       (answer->given_up ? "?"
                        : answer->wanted ? ""
                                         : "-"));
  }
  return outcomes;
}

// The start's questions: device attributes, then the cursor's place.
void AskAtStart(TerminalQuestions& questions) {
  questions.Asked(Purpose::kLearn, kDa, kStart, milliseconds(2500), 3);
  questions.Asked(Purpose::kStart, kCpr, kStart, milliseconds(2500), 7);
}

// The same, both answered at once.
void AnsweredBothAtStart(TerminalQuestions& questions) {
  AskAtStart(questions);
  questions.Receive(kAttributes, kStart + milliseconds(1));
  questions.Receive(Position(1, 1), kStart + milliseconds(1));
}

TEST(TerminalQuestionsTest, AnswersGoToTheirQuestionsInTheOrderAsked) {
  TerminalQuestions questions;
  questions.Asked(Purpose::kStart, kCpr, kStart, milliseconds(100));
  questions.Asked(Purpose::kBeforeTest, kCpr, kStart, milliseconds(100));
  questions.Asked(Purpose::kShown, kDa, kStart, milliseconds(100), 42);
  EXPECT_EQ(questions.Awaiting(kCpr), 2);
  questions.Receive(Position(3, 7), kStart);
  questions.Receive(Position(4, 1), kStart);
  EXPECT_TRUE(questions.Outstanding(Purpose::kShown));
  questions.Receive(kAttributes, kStart + milliseconds(5));
  EXPECT_FALSE(questions.AnyOutstanding());
  auto first = questions.NextAnswer();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->purpose, Purpose::kStart);
  EXPECT_EQ(first->position, (CursorReport{3, 7}));
  EXPECT_EQ(questions.NextAnswer()->purpose, Purpose::kBeforeTest);
  auto proof = questions.NextAnswer();
  ASSERT_TRUE(proof.has_value());
  EXPECT_EQ(proof->mark, 42u);
  EXPECT_EQ(proof->asked, kStart);
  // An answer nothing asked for is nobody's.
  questions.Receive(Position(9, 9), kStart);
  EXPECT_FALSE(questions.NextAnswer().has_value());
}

TEST(TerminalQuestionsTest, FramesAreProvedInAKindTheTerminalIsSeenToAnswer) {
  // The start asks for both kinds; what the terminal does with them decides
  // what frames are proved by, and a stop.
  struct Case {
    const char* terminal;
    bool answers_attributes;
    bool answers_position;
    std::optional<AnswerKind> pace;
    std::vector<std::string> outcomes;
  } cases[] = {
      {"answers both", true, true, kDa, {"learning", "start"}},
      {"answers only the cursor (it passes the attributes over)",
       false,
       true,
       kCpr,
       {"learning?", "start"}},
      {"answers only the attributes", true, false, kDa, {"learning"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    TerminalQuestions questions;
    EXPECT_EQ(questions.PaceKind(), std::nullopt) << "nothing is known before an answer";
    EXPECT_EQ(questions.StopProofKind(), kCpr) << "what every terminal seen answers";
    AskAtStart(questions);
    if (c.answers_attributes) questions.Receive(kAttributes, kStart + milliseconds(1));
    if (c.answers_position) questions.Receive(Position(1, 1), kStart + milliseconds(2));
    EXPECT_EQ(questions.PaceKind(), c.pace);
    EXPECT_EQ(questions.StopProofKind(), c.pace);
    EXPECT_EQ(Outcomes(questions), c.outcomes);
  }
}

TEST(TerminalQuestionsTest, AKindGivenUpOnceIsNotReliedOnAgain) {
  TerminalQuestions questions;
  AnsweredBothAtStart(questions);
  ASSERT_EQ(questions.PaceKind(), kDa);
  // A proof the terminal leaves unanswered past its bound.
  questions.Asked(Purpose::kShown, kDa, kStart + milliseconds(10), milliseconds(100), 500);
  questions.GiveUpExpired(kStart + milliseconds(109));
  EXPECT_EQ(questions.PaceKind(), kDa);
  questions.GiveUpExpired(kStart + milliseconds(110));
  EXPECT_EQ(questions.PaceKind(), kCpr);
  EXPECT_FALSE(questions.Silent());
  auto given_up = questions.NextAnswer();
  while (given_up && given_up->purpose != Purpose::kShown) given_up = questions.NextAnswer();
  ASSERT_TRUE(given_up.has_value());
  EXPECT_TRUE(given_up->given_up);
  EXPECT_EQ(given_up->mark, 500u);
  // Answered again, it is still not relied on.
  questions.Asked(Purpose::kShown, kDa, kStart + milliseconds(200), milliseconds(100));
  questions.Receive(kAttributes, kStart + milliseconds(201));
  EXPECT_EQ(questions.PaceKind(), kCpr);
}

TEST(TerminalQuestionsTest, AKindPassedOverOnceIsNotReliedOnAgain) {
  // A terminal that has answered the attributes, then answers a cursor
  // question asked after a proof in attributes: it passed the proof over.
  TerminalQuestions questions;
  AnsweredBothAtStart(questions);
  ASSERT_EQ(questions.PaceKind(), kDa);
  questions.Asked(Purpose::kShown, kDa, kStart + milliseconds(10), milliseconds(2500), 500);
  questions.Asked(Purpose::kPlace, kCpr, kStart + milliseconds(11), milliseconds(2500));
  questions.Receive(Position(2, 1), kStart + milliseconds(20));
  EXPECT_EQ(questions.PaceKind(), kCpr);
  EXPECT_EQ(questions.StopProofKind(), kCpr);
}

TEST(TerminalQuestionsTest, ALateAnswerIsItsOwnQuestionsEvenGivenUpAndNeverANewerOnes) {
  // Device attributes, which no key looks like: the late answer to a proof
  // given up is that proof's, and says how late the terminal is.
  TerminalQuestions questions;
  questions.Asked(Purpose::kShown, kDa, kStart, milliseconds(100), 10);
  questions.Receive(kAttributes, kStart + milliseconds(1));  // it answers
  questions.Asked(Purpose::kShown, kDa, kStart + milliseconds(10), milliseconds(100), 20);
  questions.GiveUpExpired(kStart + milliseconds(110));
  EXPECT_FALSE(questions.AnyOutstanding());
  questions.Asked(Purpose::kShown, kDa, kStart + milliseconds(150), milliseconds(100), 30);
  Outcomes(questions);
  questions.Receive(kAttributes, kStart + milliseconds(3010));
  EXPECT_TRUE(questions.Outstanding(Purpose::kShown)) << "credited to the newer question";
  EXPECT_TRUE(Outcomes(questions).empty()) << "the given-up one was handed over already";
  EXPECT_EQ(questions.Patience(milliseconds(2500), milliseconds(5500)), milliseconds(4500));
  questions.Receive(kAttributes, kStart + milliseconds(3020));
  EXPECT_EQ(questions.NextAnswer()->mark, 30u);
}

TEST(TerminalQuestionsTest, APositionGivenUpIsForgottenSoThatAKeyLikeItIsAKey) {
  // Shift-F3 looks like a cursor position report: once the question is
  // given up, the same bytes are the key's, and the next answer the next
  // question's.
  TerminalQuestions questions;
  questions.Asked(Purpose::kStart, kCpr, kStart, milliseconds(100));
  questions.Receive(Position(1, 1), kStart);
  questions.Asked(Purpose::kPlace, kCpr, kStart, milliseconds(100));
  questions.GiveUpExpired(kStart + milliseconds(100));
  EXPECT_FALSE(questions.Awaits(kCpr));
  questions.Asked(Purpose::kPlace, kCpr, kStart + milliseconds(200), milliseconds(100));
  Outcomes(questions);
  questions.Receive(Position(5, 1), kStart + milliseconds(201));
  EXPECT_EQ(Outcomes(questions), std::vector<std::string>{"place"});
}

TEST(TerminalQuestionsTest, AnAnswerWhoseUseWentOnWithoutItIsTakenInButNotWanted) {
  TerminalQuestions questions;
  questions.Asked(Purpose::kStart, kCpr, kStart, milliseconds(100));
  questions.Forget(Purpose::kStart);
  // Still awaited: when it comes, nobody else may read it.
  EXPECT_TRUE(questions.Outstanding(Purpose::kStart));
  EXPECT_TRUE(questions.Awaits(kCpr));
  questions.Receive(Position(1, 30), kStart);
  EXPECT_FALSE(questions.AnyOutstanding());
  EXPECT_EQ(Outcomes(questions), std::vector<std::string>{"start-"});
  EXPECT_TRUE(questions.HasAnswered());
}

TEST(TerminalQuestionsTest, QuestionsAreGivenUpAtTheirBoundsInOrder) {
  TerminalQuestions questions;
  questions.Asked(Purpose::kStart, kCpr, kStart, milliseconds(100));
  questions.Receive(Position(1, 1), kStart);  // it answers
  questions.Asked(Purpose::kPlace, kCpr, kStart, milliseconds(200));
  questions.Asked(Purpose::kShown, kDa, kStart, milliseconds(500));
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
  EXPECT_FALSE(questions.Silent()) << "it has answered before";
  // One asked later with a shorter bound waits with the one before it:
  // its answer can only come after that one's.
  questions.Asked(Purpose::kPlace, kCpr, kStart + milliseconds(1000), milliseconds(500));
  questions.Asked(Purpose::kShown, kDa, kStart + milliseconds(1000), milliseconds(100));
  questions.GiveUpExpired(kStart + milliseconds(1100));
  EXPECT_TRUE(questions.Outstanding(Purpose::kShown));
  questions.GiveUpExpired(kStart + milliseconds(1500));
  EXPECT_FALSE(questions.AnyOutstanding());
}

TEST(TerminalQuestionsTest, AQuestionCutOffBeforeItWentOutIsNotOwed) {
  TerminalQuestions questions;
  questions.Asked(Purpose::kShown, kDa, kStart, milliseconds(100), 10);
  const auto cut = questions.Asked(Purpose::kShown, kDa, kStart, milliseconds(100), 20);
  questions.Withdraw(cut);
  EXPECT_EQ(questions.Awaiting(kDa), 1);
  questions.Receive(kAttributes, kStart);
  EXPECT_FALSE(questions.AnyOutstanding());
  EXPECT_EQ(questions.NextAnswer()->mark, 10u);
}

TEST(TerminalQuestionsTest, TheListenerIsToldOfEveryChangeInWhatIsOwed) {
  struct Listener final : TerminalQuestions::Listener {
    std::vector<AnswerCounts> told;
    void Owed(const AnswerCounts& owed) override { told.push_back(owed); }
  } listener;
  TerminalQuestions questions(&listener);
  const auto a = questions.Asked(Purpose::kLearn, kDa, kStart, milliseconds(100));
  questions.Asked(Purpose::kStart, kCpr, kStart, milliseconds(100));
  questions.Asked(Purpose::kShown, kDa, kStart, milliseconds(500));
  questions.Withdraw(a);
  questions.Receive(Position(1, 1), kStart);
  questions.GiveUpExpired(kStart + milliseconds(500));
  ASSERT_FALSE(listener.told.empty());
  std::vector<AnswerCounts> want{{1, 0}, {1, 1}, {2, 1}, {1, 1}, {1, 0}, {0, 0}};
  EXPECT_EQ(listener.told, want);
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
    questions.Asked(Purpose::kShown, kDa, kStart, kBound);
    questions.Receive(kAttributes, kStart + c.took);
    questions.Receive(kAttributes, kStart + milliseconds(9000));
    EXPECT_EQ(questions.Patience(kBound, kLongest), c.patience);
  }
}

TEST(TerminalQuestionsTest, ATerminalThatNeverAnswersIsSilentAfterItsFirstBound) {
  TerminalQuestions questions;
  AskAtStart(questions);
  questions.Asked(Purpose::kShown, kDa, kStart + milliseconds(50), milliseconds(4000));
  questions.GiveUpExpired(kStart + milliseconds(2500));
  // Nothing answered in all that time: what came after is not waited for
  // either, and nothing more is asked.
  EXPECT_TRUE(questions.Silent());
  EXPECT_FALSE(questions.AnyOutstanding());
  EXPECT_EQ(questions.PaceKind(), std::nullopt);
  EXPECT_EQ(questions.StopProofKind(), std::nullopt);
  EXPECT_FALSE(questions.Awaits(kCpr));
  EXPECT_EQ(Outcomes(questions), (std::vector<std::string>{"learning?", "start?", "proof?"}));
  // Its late answer, should one still come, is nobody's.
  questions.Receive(Position(1, 2), kStart);
  EXPECT_FALSE(questions.NextAnswer().has_value());
}

}  // namespace
