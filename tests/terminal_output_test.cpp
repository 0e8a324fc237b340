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
#include "runtime/run_end.h"
#include "test_support.h"

namespace {

using vorn::Renderer;
using vorn::TerminalOutput;
using Outcome = TerminalOutput::RoomWait::Outcome;
using Rest = TerminalOutput::Rest;

// A terminal that takes one page of output and shows what it took.
class PipeTerminal {
 public:
  PipeTerminal() {
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    read_end_ = ends[0];
    write_end_ = ends[1];
    ::fcntl(write_end_, F_SETPIPE_SZ, 4096);
  }
  ~PipeTerminal() {
    if (read_end_ >= 0) ::close(read_end_);
    if (write_end_ >= 0) ::close(write_end_);
  }
  int Fd() const { return write_end_; }
  // The terminal stops reading once it holds this much.
  void Fill() const {
    const std::string filler(4096, 'f');
    while (::write(write_end_, filler.data(), filler.size()) > 0) {
    }
    for (char c = 'f'; ::write(write_end_, &c, 1) > 0;) {
    }
  }
  // The terminal reads all it holds.
  void Read() {
    char bytes[8192];
    for (ssize_t n; (n = ::read(read_end_, bytes, sizeof bytes)) > 0;) {
      shown_.append(bytes, static_cast<std::size_t>(n));
    }
  }
  // What it took, past the filler.
  std::string Shown() const {
    std::size_t past = shown_.find_first_not_of('f');
    return past == std::string::npos ? "" : shown_.substr(past);
  }
  void CloseReader() {
    ::close(read_end_);
    read_end_ = -1;
  }

 private:
  int read_end_ = -1;
  int write_end_ = -1;
  std::string shown_;
};

// The wait for room, as scripted: each outcome in turn; past the script, the
// terminal reads what it holds and there is room.
class ScriptedWait final : public TerminalOutput::RoomWait {
 public:
  explicit ScriptedWait(PipeTerminal& terminal) : terminal_(terminal) {}
  std::deque<Outcome> script;
  int waits = 0;

  Outcome WaitForRoom(std::optional<TerminalOutput::Clock::time_point>, bool) override {
    ++waits;
    if (!script.empty()) {
      Outcome outcome = script.front();
      script.pop_front();
      return outcome;
    }
    terminal_.Read();
    return Outcome::kRoom;
  }

 private:
  PipeTerminal& terminal_;
};

struct OutputFixture : ::testing::Test {
  PipeTerminal terminal;
  ScriptedWait wait{terminal};
  Renderer renderer;
  TerminalOutput output{terminal.Fd(), renderer, wait};
};

TEST_F(OutputFixture, AQuestionCutShortByAStopGoesOutBeforeTheNextBytes) {
  terminal.Fill();
  wait.script = {Outcome::kStop};
  EXPECT_EQ(output.Write("\x1b[6n", std::nullopt, /*stoppable=*/true, Rest::kOwed), 0u);
  EXPECT_TRUE(output.Owes());
  output.Write("\x1b[?2026l\x1b[c", std::nullopt, /*stoppable=*/false, Rest::kOwed);
  EXPECT_FALSE(output.Owes());
  terminal.Read();
  EXPECT_EQ(terminal.Shown(), "\x1b[6n\x1b[?2026l\x1b[c");
}

TEST_F(OutputFixture, AFrameCutInsideACharacterOwesItsRestBeforeAnyOtherByte) {
  // One page of the terminal ends in the middle of a three-byte glyph.
  std::string frame;
  while (frame.size() < 5000) frame += "\xe2\x95\x90";
  wait.script = {Outcome::kStop};
  output.WriteFrame(frame, std::nullopt);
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
  output.WriteFrame("\x1b[Hframe", std::chrono::milliseconds(10));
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
