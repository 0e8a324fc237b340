// What goes out to the terminal, on a pipe that stands in for a terminal
// that reads nothing until the test lets it: a write cut short by a stop owes
// its rest, a frame cut inside a character owes that character's rest before
// any other byte, a discard forgives what was owed, and a frame waits no
// longer than its patience.
#include "console/tty/terminal_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <string>

#include "console/tty/output_cut.h"
#include "pipe_terminal.h"
#include "runtime/run_end.h"
#include "test_support.h"

namespace {

using vorn::Renderer;
using vorn::TerminalOutput;
using Outcome = TerminalOutput::RoomWait::Outcome;
using vorn::testing::PipeTerminal;
using vorn::testing::ScriptedWait;
using Rest = TerminalOutput::Rest;

struct OutputFixture : ::testing::Test, vorn::testing::OutputOnAPipe {};

TEST_F(OutputFixture, AQuestionCutShortByAStopGoesOutBeforeTheNextBytes) {
  terminal.Fill();
  wait.script = {Outcome::kStop, Outcome::kStop};
  EXPECT_EQ(output.Write("\x1b[6n", std::nullopt, /*stoppable=*/true, Rest::kOwed), 0u);
  EXPECT_TRUE(output.Owes());
  // Another asked while that one is still owed, and stopped again before
  // it: owed too, after it.
  EXPECT_EQ(output.Write("\x1b[5n", std::nullopt, /*stoppable=*/true, Rest::kOwed), 0u);
  output.Write("\x1b[?2026l\x1b[c", std::nullopt, /*stoppable=*/false, Rest::kOwed);
  EXPECT_FALSE(output.Owes());
  terminal.Read();
  EXPECT_EQ(terminal.Shown(), "\x1b[6n\x1b[5n\x1b[?2026l\x1b[c");
}

TEST_F(OutputFixture, AFrameCutInsideACharacterOwesItsRestBeforeAnyOtherByte) {
  // One page of the terminal ends in the middle of a three-byte glyph.
  std::string frame;
  while (frame.size() < 5000) frame += "\xe2\x95\x90";
  wait.script = {Outcome::kStop};
  output.WriteFrame(frame, 0, std::nullopt);
  EXPECT_TRUE(output.Owes());
  const std::string leave(vorn::leave::Sequence(vorn::leave::From::kAlternate));
  output.Write(leave, std::nullopt, /*stoppable=*/false, Rest::kDropped);
  terminal.Read();
  const std::string shown = terminal.Shown();
  ASSERT_GT(shown.size(), leave.size());
  const std::string glyphs = shown.substr(0, shown.size() - leave.size());
  EXPECT_EQ(glyphs.size() % 3, 0u) << "half a glyph before the leave sequence";
  EXPECT_EQ(glyphs, frame.substr(0, glyphs.size()));
  EXPECT_EQ(shown.substr(glyphs.size()), leave);
  EXPECT_LT(glyphs.size(), frame.size()) << "the rest of the frame is dropped";
}

TEST_F(OutputFixture, ADiscardForgivesWhatWasOwed) {
  terminal.Fill();
  wait.script = {Outcome::kStop};
  output.Write("\x1b[6n", std::nullopt, /*stoppable=*/true, Rest::kOwed);
  ASSERT_TRUE(output.Owes());
  output.Discard();
  EXPECT_FALSE(output.Owes());
  output.Write("\x1b[0m", std::nullopt, /*stoppable=*/false, Rest::kOwed);
  terminal.Read();
  EXPECT_EQ(terminal.Shown(), "\x1b[0m");
}

TEST_F(OutputFixture, AFrameWaitsNoLongerThanItsPatience) {
  terminal.Fill();
  wait.script = {Outcome::kTimedOut};
  output.WriteFrame("\x1b[Hframe", 0, std::chrono::milliseconds(10));
  EXPECT_EQ(wait.waits, 1);
  EXPECT_FALSE(output.Owes()) << "nothing of it went out, so nothing of it is owed";
  terminal.Read();
  EXPECT_EQ(terminal.Shown().find("frame"), std::string::npos);
}

TEST_F(OutputFixture, AFailedWriteEndsTheRunWithItsError) {
  vorn_test::ExitTrap trap;
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  terminal.CloseReader();
  try {
    output.Write("x", std::nullopt, /*stoppable=*/false, Rest::kOwed);
    ADD_FAILURE() << "the write did not end the run";
  } catch (const vorn::RunEnded& end) {
    EXPECT_EQ(end.status, EPIPE);
  }
  ::sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
