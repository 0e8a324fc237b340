// How vorn paces its frames by the terminal: a frame ends with a question
// whose answer proves the terminal has shown it, and what is unproved stays
// within what the link carries in a round trip, at least a frame; the
// states a held key goes through meanwhile merge into the next frame. A
// terminal that never answers gets every frame as before.
#include <gtest/gtest.h>

#include <string>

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

// vorn on a thin link whose terminal has stopped answering, with page 18
// shown and the last page, which waits for that one's proof, held back.
std::unique_ptr<PtySession> HoldingBackTheLastPage(const FortyLines& dir) {
  auto s = StartVorn({kForty}, In(dir, {.terminal = profiles::OverALink(0ms, 2400)}));
  EXPECT_TRUE(Shows(*s, FortyPage(1)));
  EXPECT_TRUE(s->WaitFor([](const PtySession& p) { return p.AnswersWaiting() == 0; }));
  s->HoldAnswers();
  s->Send(kPageDown);
  EXPECT_TRUE(Shows(*s, FortyPage(18)));
  EXPECT_TRUE(TypeAndWaitForIt(*s, s->Pid(), kPageDown));
  return s;
}

struct HeldKey {
  const char* what;
  const char* key;
  int lines;    // the key moves the page by
  int repeats;  // more than a window of its frames
};

TEST(Pacing, ATerminalThatStopsAnsweringGetsAWindowAtMost) {
  // The window is measured from the answers that came: on a local terminal
  // a little over twice what it was seen to show in a round trip, the first
  // page the most of it. From then on nothing more goes out, however long
  // the key is held, and the page it leads to comes once the terminal
  // catches up.
  const HeldKey keys[] = {{"PgDn", kPageDown, 17, 40}, {"Down", kDown, 1, 200}};
  for (const HeldKey& held : keys) {
    SCOPED_TRACE(held.what);
    TempDir dir;
    auto s = OnTheFirstPage(dir);
    // Its start and its first page answered.
    ASSERT_TRUE(s->WaitFor([](const PtySession& p) { return p.AnswersWaiting() == 0; }));
    const long long shown = BytesWritten(s->Pid());
    // The terminal falls behind by as much as it likes: it answers nothing
    // from now on until let go.
    s->HoldAnswers();
    s->ClearOutputLog();
    // Held down: each key comes once vorn has taken the one before.
    for (int i = 0; i < held.repeats; ++i) ASSERT_TRUE(TypeAndWaitForIt(*s, s->Pid(), held.key));
    EXPECT_LE(BytesWritten(s->Pid()) - shown, 3 * shown) << Escaped(s->Output());
    const int top = 1 + held.repeats * held.lines;
    const ExpectedScreen last = ExpectedScreen("long.txt").Page(top, top + 17);
    s->Pump(0ms);
    EXPECT_FALSE(last.Differences(*s).empty()) << "drawn ahead of the terminal's answers";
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
  // Asked once, at the start, whether it answers; nothing more.
  EXPECT_EQ(s->Asked(Question::kAttributes), 1) << "asked a terminal that never answers";
  EXPECT_EQ(s->Asked(Question::kCursor), 1) << "asked a terminal that never answers";
  LeaveToTheExitScreen(*s);
}

TEST(Pacing, TheBellOfAStateHeldBackRingsWithTheFrameThatShowsIt) {
  // A thin link: the next page waits for the proof of the one before, and
  // PgDn on the last page, while it waits, only rings: its bell comes with
  // that next frame, once the terminal has caught up.
  FortyLines dir;
  auto s = HoldingBackTheLastPage(dir);
  if (::testing::Test::HasFailure()) return;
  ASSERT_TRUE(TypeAndWaitForIt(*s, s->Pid(), kPageDown));  // the bell: held back with it
  const int bells = s->BellCount();
  s->ReleaseAnswers();
  ASSERT_TRUE(Shows(*s, FortyPage(23)));
  EXPECT_TRUE(s->WaitFor([&](const PtySession& p) { return p.BellCount() > bells; }))
      << "the bell of the state held back was not rung";
  LeaveToTheExitScreen(*s);
}

TEST(Pacing, EscWhileAFrameIsHeldBackLeavesWithoutDrawingIt) {
  // A thin link whose terminal stops answering: the last page waits for the
  // proof of the one before. Esc, held as the possible start of that
  // answer, is the key once the proof is given up; the page that waited,
  // free to go from then on, is never drawn.
  FortyLines dir;
  auto s = HoldingBackTheLastPage(dir);
  if (::testing::Test::HasFailure()) return;
  s->ClearOutputLog();
  s->Send(kEsc);
  EXPECT_EQ(s->WaitExit(), 0);
  ExpectExitScreen(*s);
  EXPECT_EQ(s->Output().find("line 40"), std::string::npos)
      << "the page held back was drawn after Esc: " << Escaped(s->Output());
}

TEST(Pacing, AfterAStopTheTerminalCouldNotReadThePageIsDrawnAgain) {
  // A thin link, a page's proof on its way, and the terminal stops reading
  // with its buffers full: the stop cannot wait for it and gives up on every
  // answer owed. Continued in the foreground once the terminal reads again,
  // vorn draws the page at once: it waits for no proof it gave up on.
  FortyLines dir;
  VornJob s(dir, {kForty}, JobOptions{.shell = true, .terminal = profiles::OverALink(0ms, 2400)});
  ASSERT_GT(s.Pid(), 0);
  ASSERT_TRUE(Shows(*s, FortyPage(1)));
  ASSERT_TRUE(s->WaitFor([](const PtySession& p) { return p.AnswersWaiting() == 0; }));
  s->HoldAnswers();
  s->Send(kPageDown);
  ASSERT_TRUE(Shows(*s, FortyPage(18)));
  ASSERT_GT(FillTerminalOf(*s), 0);
  s->SendWithoutReading(kCtrlZ);
  ASSERT_TRUE(PollWithoutReading([&] { return ProcessState(s.Pid()) == 'T'; }, 20s))
      << "state " << ProcessState(s.Pid());
  s->ClearOutputLog();
  ASSERT_TRUE(s->PollUntil([&] { return !s->AltScreen(); })) << "the screen was not handed back";
  s.Foreground();
  ASSERT_TRUE(s->PollUntil([&] { return ProcessState(s.Pid()) != 'T' && InRawMode(*s); }));
  ASSERT_TRUE(WaitForRepaint(*s)) << "not drawn again, with no answer to come";
  ASSERT_TRUE(Shows(*s, FortyPage(18)));
  LeaveToTheExitScreen(*s);
}

}  // namespace
}  // namespace vorn::testing
