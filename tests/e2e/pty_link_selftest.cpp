// The pty harness's link checked against standard tools (sh, printf, head,
// od, seq): the program's output reaches the screen a delay after it is
// read, keys and answers reach the program a delay after they are made,
// each way in order, and the terminal reads no faster than the link's rate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "selftest_programs.h"

namespace vorn::testing {
namespace {

TEST(PtyLink, TheProgramsOutputReachesTheScreenTheDelayAfterItIsRead) {
  auto s = Sh("printf x; exec sleep 30", PtyOptions{.terminal = profiles::OverALink(3s)});
  ASSERT_TRUE(s->WaitFor([](const PtySession& p) { return p.Output() == "x"; }));
  EXPECT_EQ(s->RowText(1), "") << "read, and still on the line";
  EXPECT_TRUE(s->WaitForText(1, "x", 10s)) << s->ScreenText();
}

TEST(PtyLink, WhatIsTypedReachesTheProgramTheDelayAfterIt) {
  auto s = Sh("stty raw -echo; printf R; head -c 1 | od -An -tx1; exec sleep 30",
              PtyOptions{.terminal = profiles::OverALink(1s)});
  ASSERT_TRUE(s->WaitForText(1, "R", 10s)) << s->ScreenText();
  s->Send("k");
  EXPECT_EQ(s->InputOnTheLine(), 1u) << "typed, and still on the line";
  EXPECT_TRUE(s->WaitForText(1, "6b", 10s)) << s->ScreenText();
  EXPECT_EQ(s->InputOnTheLine(), 0u);
}

TEST(PtyLink, EachWayKeepsItsOrder) {
  // The question reaches the terminal a delay after it is written; what is
  // typed once its answer is made comes after the answer, in the order typed.
  auto s = Sh("stty raw -echo; printf '\\033[6n'; head -c 8 | od -An -tx1; exec sleep 30",
              PtyOptions{.terminal = profiles::OverALink(300ms)});
  ASSERT_TRUE(
      s->WaitFor([](const PtySession& p) { return p.Answers(Question::kCursor).made == 1; }, 10s));
  s->Send("a");
  s->Send("b");
  EXPECT_TRUE(s->WaitForText(1, "1b 5b 31 3b 31 52 61 62", 10s)) << s->ScreenText();
}

TEST(PtyLink, TheTerminalReadsNoFasterThanTheRate) {
  // 2,000 bytes a second: each read takes what 20 ms allow at most, 40
  // bytes, however long the reader was idle before; the rest waits in the
  // kernel.
  auto s = Sh("head -c 4000 /dev/zero | tr '\\000' x; printf END; exec sleep 30",
              PtyOptions{.terminal = profiles::OverALink(0ms, 2000)});
  ASSERT_TRUE(s->WaitFor([](const PtySession& p) { return p.OutputSize() > 0; }));
  for (int read = 0; read < 20; ++read) {
    const std::size_t before = s->OutputSize();
    s->Pump(0ms);
    EXPECT_LE(s->OutputSize() - before, 40u);
    if (read == 10) ::usleep(200'000);  // idle: nothing more is saved up
  }
  EXPECT_GT(s->Unread(), 0u);
  EXPECT_TRUE(s->WaitForScreenText("END", 30s)) << s->OutputSize();
}

TEST(PtyLink, WaitExitShowsAllThatWasOnTheLine) {
  auto s = Sh("seq 1 300; printf end", PtyOptions{.terminal = profiles::OverALink(500ms, 4800)});
  ASSERT_EQ(s->WaitExit(10s), 0);
  EXPECT_EQ(s->RowText(24), "300");
  EXPECT_EQ(s->RowText(25), "end");
}

}  // namespace
}  // namespace vorn::testing
