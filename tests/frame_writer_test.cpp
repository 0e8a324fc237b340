// A frame written with the questions that time and prove it: each owed from
// before the write; the probe only where nothing is unproved; a question the
// write was cut off before owed no more and not waited for, so that a stop
// does not wait for a proof that never went out.
#include "console/tty/frame_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "pipe_terminal.h"

namespace {

using vorn::AnswerKind;
using vorn::FramePacer;
using vorn::FrameWriter;
using vorn::Renderer;
using vorn::TerminalOutput;
using vorn::TerminalQuestions;
using vorn::testing::PipeTerminal;
using vorn::testing::ScriptedWait;
using Outcome = TerminalOutput::RoomWait::Outcome;
using std::chrono::milliseconds;

// A frame writer to a pipe terminal.
struct WriterOnAPipe : vorn::testing::OutputOnAPipe {
  TerminalQuestions questions;
  FramePacer pacer;
  FrameWriter writer{output, questions, pacer};

  // A frame of `bytes` of render output, as the renderer would give it.
  void WriteFrame(std::size_t bytes, std::optional<AnswerKind> proof) {
    std::string frame;
    const std::size_t start = writer.Begin(frame, proof);
    frame += std::string(bytes, 'x');
    writer.Write(frame, start, milliseconds(2500), std::nullopt);
  }
};

struct FrameWriterFixture : ::testing::Test, WriterOnAPipe {};

TEST_F(FrameWriterFixture, AProbeBeforeAndAProofAfterEachOwedFromBeforeTheWrite) {
  // A frame longer than the terminal takes at once: the wait mid-write finds
  // both questions owed.
  int owed_mid_write = -1;
  wait.during = [&] { owed_mid_write = questions.Awaiting(AnswerKind::kAttributes); };
  WriteFrame(6000, AnswerKind::kAttributes);
  EXPECT_EQ(owed_mid_write, 2);
  terminal.Read();
  EXPECT_EQ(terminal.Shown(), "\x1b[c" + std::string(6000, 'x') + "\x1b[c");
  EXPECT_EQ(questions.Awaiting(AnswerKind::kAttributes), 2);
  EXPECT_FALSE(pacer.MayGo(output.Written())) << "the frame waits for its proof";
  // The next frame, with its proof unanswered, has no probe: its answer
  // would come only after the proof's.
  questions.Receive({AnswerKind::kAttributes, {}}, TerminalQuestions::Clock::now());
  WriteFrame(10, AnswerKind::kAttributes);
  terminal.Read();
  EXPECT_EQ(terminal.Shown(),
            "\x1b[c" + std::string(6000, 'x') + "\x1b[c" + std::string(10, 'x') + "\x1b[c");
}

TEST_F(FrameWriterFixture, AQuestionTheFrameWasCutOffBeforeIsNotOwed) {
  struct Case {
    const char* what;
    bool room_for_some;  // the terminal takes what it can hold before the stop
    int owed;
  } cases[] = {
      {"cut before anything went out", false, 0},
      {"cut after the probe, before the proof", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriterOnAPipe stopped;
    stopped.wait.script = {Outcome::kStop};
    if (!c.room_for_some) stopped.terminal.Fill();
    stopped.WriteFrame(6000, AnswerKind::kPosition);
    EXPECT_EQ(stopped.questions.Awaiting(AnswerKind::kPosition), c.owed);
    // A stop now waits for what went out, and only that.
    EXPECT_EQ(stopped.questions.AnyOutstanding(), c.owed > 0);
  }
}

TEST_F(FrameWriterFixture, AProofMarksItsFrameBehindWhatEarlierWritesStillOwe) {
  // A question cut off by a stop is owed to the terminal before anything
  // else: the next frame's bytes come after it, and so does its proof.
  wait.script = {Outcome::kStop};
  terminal.Fill();
  output.Write("\x1b[6n", std::nullopt, /*stoppable=*/true, TerminalOutput::Rest::kOwed);
  ASSERT_GT(output.OwedBytes(), 0u);
  terminal.Read();
  WriteFrame(100, AnswerKind::kAttributes);
  ASSERT_EQ(output.OwedBytes(), 0u);
  const auto now = TerminalQuestions::Clock::now();
  questions.Receive({AnswerKind::kAttributes, {}}, now);  // the probe's
  questions.Receive({AnswerKind::kAttributes, {}}, now);  // the proof's
  std::optional<TerminalQuestions::Answer> proof;
  while (auto answer = questions.NextAnswer()) proof = answer;
  ASSERT_TRUE(proof.has_value());
  EXPECT_EQ(proof->mark, output.Written()) << "the proof is the last byte written";
}

TEST_F(FrameWriterFixture, AFrameNotProvedAsksNothing) {
  WriteFrame(100, std::nullopt);
  terminal.Read();
  EXPECT_EQ(terminal.Shown(), std::string(100, 'x'));
  EXPECT_FALSE(questions.AnyOutstanding());
  EXPECT_TRUE(pacer.MayGo(output.Written()));
}

}  // namespace
