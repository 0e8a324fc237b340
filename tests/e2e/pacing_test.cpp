// How vorn paces its frames by the terminal: a frame ends with a question
// whose answer proves the terminal has shown it, and no new frame starts
// while any of what was sent is unproved; the states a held key goes
// through meanwhile merge into the next frame. A terminal that never
// answers gets every frame as before.
#include <gtest/gtest.h>

#include <string>

#include "console/tty/terminal_questions.h"
#include "e2e_support.h"

namespace vorn::testing {
namespace {

// vorn on the first page of a long file, the terminal known to answer.
std::unique_ptr<PtySession> OnTheFirstPage(const TempDir& dir, const PtyOptions& options = {}) {
  dir.Write("long.txt", NumberedLines(3000));
  PtyOptions with_dir = options;
  with_dir.cwd = dir.Path().string();
  auto s = StartVorn({"long.txt"}, with_dir);
  EXPECT_TRUE(Shows(*s, ExpectedScreen("long.txt").Page(1, 18)));
  return s;
}

// Types `key`, and waits until vorn has read it and sleeps: what it would
// write for it, it has written.
::testing::AssertionResult TypeAndWaitForIt(PtySession& s, pid_t pid, std::string_view key) {
  const long long read = BytesRead(pid);
  s.Send(key);
  const auto wanted = read + static_cast<long long>(key.size());
  if (s.PollUntil([&] { return BytesRead(pid) >= wanted && ProcessState(pid) == 'S'; })) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "vorn read " << BytesRead(pid) - read << " bytes of " << key.size();
}

struct HeldKey {
  const char* what;
  const char* key;
  int lines;                // the key moves the page by
  long long frame_at_most;  // bytes in one frame, proof included
};

// How much of `out` came before its last frame: each frame ends with the
// question whose answer proves it shown.
std::size_t BeforeTheLastFrame(std::string_view out) {
  std::string_view proof = TerminalQuestions::kWhatAreYou;
  std::size_t last = out.rfind(proof);
  if (last == std::string_view::npos) return 0;
  std::size_t before = out.substr(0, last).rfind(proof);
  return before == std::string_view::npos ? 0 : before + proof.size();
}

TEST(Pacing, NoMoreThanOneFrameIsWrittenAheadOfTheTerminalsAnswers) {
  // A frame changes the page at most: some 2 KB of the 4 KB it could be.
  const HeldKey keys[] = {{"PgDn", kPageDown, 17, 4096}, {"Down", kDown, 1, 4096}};
  for (const HeldKey& held : keys) {
    SCOPED_TRACE(held.what);
    TempDir dir;
    auto s = OnTheFirstPage(dir);
    ASSERT_TRUE(s->WaitFor([](const PtySession& p) { return p.AnswersSent() >= 1; }));
    // The terminal falls behind by as much as it likes: it answers nothing
    // from now on until let go.
    s->HoldAnswers();
    s->ClearOutputLog();
    const long long written_before = BytesWritten(s->Pid());
    // Held down: each key comes once vorn has taken the one before.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(TypeAndWaitForIt(*s, s->Pid(), held.key));
    // All vorn wrote from then on, read by the terminal or not: one frame.
    EXPECT_LE(BytesWritten(s->Pid()) - written_before, held.frame_at_most) << Escaped(s->Output());
    s->Pump(0ms);
    EXPECT_EQ(BeforeTheLastFrame(s->Output()), 0u) << Escaped(s->Output());
    const int top = 1 + 40 * held.lines;
    const ExpectedScreen last = ExpectedScreen("long.txt").Page(top, top + 17);
    EXPECT_FALSE(last.Differences(*s).empty()) << "drawn ahead of the terminal's answers";
    // Caught up, the terminal gets the page the 40 keys lead to.
    s->ReleaseAnswers();
    ASSERT_TRUE(Shows(*s, last));
    LeaveToTheExitScreen(*s);
  }
}

TEST(Pacing, ATerminalThatNeverAnswersGetsEveryFrame) {
  TempDir dir;
  auto s = OnTheFirstPage(dir, PtyOptions{.terminal = profiles::Neither()});
  for (int page = 1; page <= 5; ++page) {
    s->Send(kPageDown);
    const int top = 1 + 17 * page;
    ASSERT_TRUE(Shows(*s, ExpectedScreen("long.txt").Page(top, top + 17)));
  }
  EXPECT_EQ(s->Output().find(TerminalQuestions::kWhatAreYou), std::string::npos)
      << "asked a terminal that never answers";
  LeaveToTheExitScreen(*s);
}

}  // namespace
}  // namespace vorn::testing
