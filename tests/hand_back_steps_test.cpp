// Handing the terminal back, step by step, on a pipe that stands in for the
// terminal: for a stop, the leave sequence and its proof written and every
// answer owed waited for while the keys typed are the shell's; a terminal
// that reads nothing has what it holds dropped and gets the leave sequence
// alone, waited for by nobody; a hang-up meanwhile ends the hand-back for
// good; at the end, the answers owed are taken in before the terminal is let
// go, and only where the program holds it.
#include "console/tty/hand_back.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipe_terminal.h"

namespace {

using vorn::AnswerKind;
using vorn::HandBack;
using vorn::Renderer;
using vorn::TerminalOutput;
using vorn::TerminalQuestions;
using vorn::testing::PipeTerminal;
using vorn::testing::ScriptedWait;
using Outcome = TerminalOutput::RoomWait::Outcome;
using Phase = HandBack::Phase;
using Purpose = TerminalQuestions::Purpose;

// The caller's wait for the answers owed: records the phase it ran in and
// what was owed, and plays what the terminal does meanwhile.
struct FakeWaits final : HandBack::Waits {
  HandBack* hand_back = nullptr;
  TerminalQuestions* questions = nullptr;
  std::vector<Phase> phases;
  std::vector<int> owed;
  bool answer = true;    // the terminal answers what is owed
  bool hang_up = false;  // it hangs up instead
  void AwaitEveryAnswer() override {
    phases.push_back(hand_back->phase());
    owed.push_back(questions->Awaiting(AnswerKind::kAttributes) +
                   questions->Awaiting(AnswerKind::kPosition));
    if (hang_up) hand_back->HungUp();
    while (answer && questions->AnyOutstanding()) {
      const auto kind = questions->Awaits(AnswerKind::kAttributes) ? AnswerKind::kAttributes
                                                                   : AnswerKind::kPosition;
      questions->Receive({kind, {1, 1}}, TerminalQuestions::Clock::now());
    }
  }
};

struct HandBackFixture : ::testing::Test, vorn::testing::OutputOnAPipe {
  TerminalQuestions questions;
  FakeWaits waits;
  HandBack hand_back{renderer, output, questions, waits};
  HandBackFixture() {
    waits.hand_back = &hand_back;
    waits.questions = &questions;
  }
};

TEST_F(HandBackFixture, AStopWritesTheLeaveSequenceAndItsProofAndWaitsForEveryAnswer) {
  // An answer owed from before, and the proof after the leave sequence.
  questions.Asked(Purpose::kShown, AnswerKind::kAttributes, TerminalQuestions::Clock::now(),
                  std::chrono::milliseconds(100));
  hand_back.ForStop(AnswerKind::kAttributes);
  terminal.Read();
  EXPECT_EQ(terminal.Shown(), std::string(renderer.LeaveSequence()) + "\x1b[c");
  EXPECT_EQ(waits.phases, std::vector<Phase>{Phase::kForStop});
  EXPECT_EQ(waits.owed, std::vector<int>{2});
  EXPECT_EQ(hand_back.phase(), Phase::kNone);
  EXPECT_FALSE(questions.AnyOutstanding());
}

TEST_F(HandBackFixture, AStopWithoutAProofKindAsksNothing) {
  hand_back.ForStop(std::nullopt);
  terminal.Read();
  EXPECT_EQ(terminal.Shown(), std::string(renderer.LeaveSequence()));
  EXPECT_EQ(waits.owed, std::vector<int>{0});
}

TEST_F(HandBackFixture, ATerminalThatReadsNothingGetsTheLeaveSequenceAloneAndNoWait) {
  terminal.Fill();
  wait.script = {Outcome::kTimedOut, Outcome::kTimedOut, Outcome::kTimedOut, Outcome::kTimedOut};
  hand_back.ForStop(AnswerKind::kPosition);
  EXPECT_TRUE(waits.phases.empty()) << "waited for a terminal that reads nothing";
  EXPECT_FALSE(questions.AnyOutstanding()) << "the proof went with what was dropped";
  EXPECT_FALSE(output.Owes()) << "what it was owed went too";
  EXPECT_EQ(hand_back.phase(), Phase::kNone);
}

TEST_F(HandBackFixture, AHangUpDuringTheHandBackEndsItForGood) {
  waits.answer = false;
  waits.hang_up = true;
  hand_back.ForStop(AnswerKind::kAttributes);
  EXPECT_TRUE(hand_back.Gone());
  EXPECT_FALSE(hand_back.HandingBack());
  // Nothing more is waited for at the end.
  hand_back.LetGo(/*holding_in_foreground=*/true);
  EXPECT_EQ(waits.phases.size(), 1u);
  // And a hang-up outside any hand-back is the caller's to act on.
  HandBack fresh{renderer, output, questions, waits};
  EXPECT_FALSE(fresh.HungUp());
}

TEST_F(HandBackFixture, AtTheEndTheAnswersOwedAreTakenInWhereTheProgramHoldsTheTerminal) {
  const auto now = TerminalQuestions::Clock::now();
  questions.Asked(Purpose::kStart, AnswerKind::kPosition, now, std::chrono::milliseconds(100));
  hand_back.LetGo(/*holding_in_foreground=*/false);
  EXPECT_TRUE(waits.phases.empty()) << "the terminal is the shell's";
  hand_back.LetGo(/*holding_in_foreground=*/true);
  EXPECT_EQ(waits.phases, std::vector<Phase>{Phase::kAtEnd});
  EXPECT_EQ(hand_back.phase(), Phase::kNone);
  // Nothing owed: no wait.
  hand_back.LetGo(true);
  EXPECT_EQ(waits.phases.size(), 1u);
}

}  // namespace
