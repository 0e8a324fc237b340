// The pty harness's session checked against standard tools (cat, sh, dd,
// od): what it types reaches the program, and every wait ends as it says.
#include <gtest/gtest.h>

#include <string>

#include "selftest_programs.h"

namespace vorn::testing {
namespace {

TEST(PtySession, CookedCatEchoesAndRepeatsALine) {
  auto s = PtySession::Start({"/bin/cat"});
  s->Send("hello\r");
  ASSERT_TRUE(s->WaitForText(2, "hello")) << s->ScreenText();
  EXPECT_EQ(s->RowText(1), "hello");  // the echo
  EXPECT_EQ(s->Cursor(), std::make_pair(1, 3));
  s->Send("\x04");  // ^D: end of file
  EXPECT_EQ(s->WaitExit(), 0);
}

TEST(PtySession, LargeInputWhileTheProgramEchoesDoesNotStall) {
  auto s = PtySession::Start({"/bin/cat"});
  std::string line(99, 'x');
  std::string input;
  for (int i = 0; i < 1000; ++i) input += line + "\r";
  s->Send(input);
  s->Send("\x04");
  ASSERT_EQ(s->WaitExit(10'000ms), 0);
  // cat's copy of every line is there. (Its echo is too, mostly: when the
  // output side is full the kernel may drop echoed characters.)
  std::size_t copies = 0;
  for (std::size_t at = 0; (at = s->Output().find(line + "\r\n", at)) != std::string::npos;
       at += line.size()) {
    ++copies;
  }
  EXPECT_GE(copies, 1000u);
  EXPECT_LE(s->OutputSize(), 2u * 1000u * 101u);
  EXPECT_TRUE(s->Output().ends_with(line + "\r\n"))
      << Escaped(s->Output().substr(s->OutputSize() - 300));
}

TEST(PtySession, SendSlowlyDeliversOneByteAtATime) {
  // dd returns after three reads, which only takes three bytes when they
  // arrive one by one; sent together, "abc" would be a single read.
  auto s = Sh("stty raw -echo; printf R; dd bs=64 count=3 2>/dev/null | od -An -c");
  ASSERT_TRUE(s->WaitForText(1, "R"));
  s->SendSlowly("abc", 50ms);
  EXPECT_TRUE(s->WaitForScreenText("a   b   c")) << s->ScreenText();
  EXPECT_EQ(s->WaitExit(), 0);
}

TEST(PtySession, WaitForTimesOutCleanly) {
  auto s = PtySession::Start({"/bin/sleep", "30"});
  EXPECT_FALSE(s->WaitFor([](const PtySession&) { return false; }, 200ms));
  EXPECT_FALSE(s->WaitForText(1, "never", 100ms));
  EXPECT_FALSE(s->WaitForScreenText("never", 100ms));
  EXPECT_THROW(s->WaitForText(0, "x", 100ms), std::out_of_range);
}

TEST(PtySession, WaitForGivesUpEarlyOnceNothingCanChange) {
  auto s = PtySession::Start({"/bin/true"});
  ASSERT_EQ(s->WaitExit(), 0);
  // One look, however long the wait could be.
  int looks = 0;
  EXPECT_FALSE(s->WaitFor(
      [&](const PtySession&) {
        ++looks;
        return false;
      },
      30s));
  EXPECT_EQ(looks, 1);
}

TEST(PtySession, WaitForQuietWaitsForTheOutputToStop) {
  // A writer that never pauses by itself (no timer, no process started
  // between its writes): a second's quiet never comes.
  auto busy = Sh("while :; do echo x; done");
  EXPECT_FALSE(busy->WaitForQuiet(1s, 3s));
  EXPECT_GT(busy->OutputSize(), 0u);

  auto idle = Sh("printf hi; exec sleep 30");
  ASSERT_TRUE(idle->WaitForText(1, "hi"));
  EXPECT_TRUE(idle->WaitForQuiet(100ms, 30s));
  EXPECT_EQ(idle->RowText(1), "hi");
}

TEST(PtySession, InputUnreadCountsWhatTheProgramHasNotRead) {
  auto s = Sh("stty raw -echo; printf R; exec sleep 30");
  ASSERT_TRUE(s->WaitForText(1, "R"));
  EXPECT_EQ(s->InputUnread(), 0u);
  s->Send("abc");
  // The kernel moves what is typed on to the program's side in a moment of
  // its own.
  EXPECT_TRUE(s->PollUntil([&] { return s->InputUnread() == 3; })) << s->InputUnread();
}

}  // namespace
}  // namespace vorn::testing
