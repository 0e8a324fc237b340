// The real vorn loading files on a pseudo-terminal: the most lines the store
// holds and one more, and a read that fails after the open.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"

namespace vorn::testing {
namespace {

TEST(Loading, LoadsThe32767LineMaximum) {
  TempDir dir;
  dir.Write("max.txt", NumberedLines(32767));
  auto s = StartVorn({"max.txt"}, In(dir));
  ASSERT_TRUE(Shows(*s, ExpectedScreen("max.txt").Page(1, 18)));
  // All the way to the last line, number 32,767, and back up one.
  std::string keys;
  for (int i = 0; i < 1928; ++i) keys += kPageDown;
  s->Send(keys);
  ASSERT_TRUE(Shows(*s, ExpectedScreen("max.txt").Page(32750, 32767)));
  s->Send(kUp);
  ASSERT_TRUE(Shows(*s, ExpectedScreen("max.txt").Page(32749, 32766)));
  s->Send(kEsc);
  EXPECT_EQ(s->WaitExit(), 0);
  ExpectModesRestored(*s);
}

TEST(Loading, OneLineMoreIsError203) {
  TempDir dir;
  dir.Write("over.txt", NumberedLines(32768));
  auto s = StartVorn({"over.txt"}, PtyOptions{.cwd = dir.Path().string(), .capture_stdout = true});
  EXPECT_EQ(s->WaitExit(), 203);
  EXPECT_EQ(s->CapturedStdout(), "Runtime error 203 at 0002:0050.\r\n");
  EXPECT_EQ(s->ScreenText().find("VORN"), std::string::npos) << "no frame before a fatal error";
  ExpectModesRestored(*s);
}

TEST(Loading, AReadFailureAfterTheOpenIsReportedWithItsNumber) {
  // Reading a process's memory at address 0 opens fine and fails with EIO.
  auto s = StartVorn({"/proc/self/mem"}, PtyOptions{.capture_stdout = true});
  EXPECT_EQ(s->WaitExit(), 5);
  EXPECT_EQ(s->CapturedStdout(), "Runtime error 005 at 0002:0020.\r\n");
  ExpectModesRestored(*s);
}

}  // namespace
}  // namespace vorn::testing
