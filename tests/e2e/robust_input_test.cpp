// The real vorn on a pseudo-terminal, its keys arriving a byte at a time or
// left unfinished: each sequence is one key in the pager and types nothing at
// the prompt, a lone Esc is Esc within its short wait, and an unfinished
// sequence is dropped.
#include <gtest/gtest.h>

#include <string>

#include "robust_support.h"

namespace vorn::testing {
namespace {

TEST(RobustInput, SequencesArrivingByteByByteAreOneKeyEachInThePager) {
  TempDir dir;
  dir.Write("hundred.txt", NumberedLines(100));
  auto s = StartVorn({"hundred.txt"}, PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(Shows(*s, ExpectedScreen("hundred.txt").Page(1, 18)));
  struct Step {
    const char* keys;
    milliseconds gap;
    int first;
  } steps[] = {
      {kPageDown, 10ms, 18},
      {kDown, 20ms, 19},
      {"\x1bOB", 30ms, 20},
      {"\x1b[5~", 30ms, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(Escaped(step.keys));
    s->SendSlowly(step.keys, step.gap);
    ASSERT_TRUE(Shows(*s, ExpectedScreen("hundred.txt").Page(step.first, step.first + 17)));
    EXPECT_FALSE(s->ExitStatus().has_value());
  }
  s->Send(kEsc);
  EXPECT_EQ(s->WaitExit(), 0);
  ExpectModesRestored(*s);
}

TEST(RobustInput, SequencesArrivingByteByByteTypeNothingAtThePrompt) {
  TempDir dir;
  auto s = StartVorn({}, PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(s->WaitForText(1, kPrompt));
  s->Send("ab");
  ASSERT_TRUE(s->WaitForText(1, "view : ab"));
  // Taken apart, the Esc would erase "ab" and the rest would be typed.
  for (const char* keys : {kPageDown, kDown, "\x1bOB", "\x1b[3~"}) {
    s->SendSlowly(keys, 25ms);
    s->WaitForQuiet(100ms);
    EXPECT_EQ(s->RowText(1), "Enter the file to view : ab") << Escaped(keys);
  }
  s->Send("\r");
  EXPECT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->RowText(2), " file ab not found");
  ExpectModesRestored(*s);
}

TEST(RobustInput, LoneEscLeavesThePagerWithinItsShortWait) {
  TempDir dir;
  dir.Write("forty.txt", NumberedLines(40));
  auto s = StartVorn({"forty.txt"}, PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
  auto sent = Clock::now();
  s->Send(kEsc);
  EXPECT_EQ(s->WaitExit(2s), 0);
  EXPECT_LT(ElapsedMs(sent), 300);
  ExpectExitScreen(*s);
  ExpectModesRestored(*s);
}

TEST(RobustInput, UnfinishedSequenceIsDroppedAndTypesNothing) {
  TempDir dir;
  auto s = StartVorn({}, PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(s->WaitForText(1, kPrompt));
  s->Send("ab");
  ASSERT_TRUE(s->WaitForText(1, "view : ab"));
  s->Send("\x1b[1;");
  // Well past the wait for the rest of a sequence.
  s->Pump(1000ms);
  EXPECT_EQ(s->RowText(1), "Enter the file to view : ab");
  s->Send("\r");
  EXPECT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->RowText(1), "Enter the file to view : ab");
  EXPECT_EQ(s->RowText(2), " file ab not found");
  ExpectModesRestored(*s);
}

}  // namespace
}  // namespace vorn::testing
