// The real vorn loading files on a pseudo-terminal: the most lines the store
// holds and one more, a read that fails after the open, and a large file
// whose block of its own the system refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e_support.h"
#include "lines/file_source.h"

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

// A file of 8 MiB or more is read in blocks of 256 KiB, mapped for the load.
// Where the system refuses that memory, it is read in the usual blocks, as
// any other file is, and views as it would have: the same first screen, and
// the same last one, which shows its last line.
TEST(Loading, ALargeFileWhoseBlockIsRefusedLoadsInTheUsualBlocks) {
  TempDir dir;
  // 8.5 MB in 1,000 lines, far from the most lines the store holds; each
  // shows as its first 80 characters.
  std::string text;
  for (int n = 1; n <= 1000; ++n) {
    std::string line = "line " + std::to_string(n) + " ";
    line.resize(8498, static_cast<char>('a' + n % 26));
    text += line + "\r\n";
  }
  ASSERT_GE(static_cast<long long>(text.size()), FileSource::kLargeFileBytes);
  dir.Write("large.txt", text);
  std::string pages[2][2];  // [refused][first, last]
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "the block refused" : "the block mapped");
    PtyOptions options = In(dir, {.capture_stdout = true});
    if (refused) options.env_extra = MapFaultPreload(dir, FileSource::kLargeBlockBytes, "refused");
    auto s = StartVorn({"large.txt"}, options);
    ASSERT_TRUE(Shows(*s, ExpectedScreen("large.txt"), /*any_text=*/true)) << s->CapturedStdout();
    ASSERT_TRUE(s->WaitForScreenText("line 18 "));
    pages[refused][0] = s->ScreenText();
    s->Send([] {
      std::string keys;
      for (int i = 0; i < 70; ++i) keys += kPageDown;
      return keys;
    }());
    ASSERT_TRUE(s->WaitForScreenText("line 1000 ")) << s->ScreenText();
    s->Settle();
    pages[refused][1] = s->ScreenText();
    s->Send(kEsc);
    EXPECT_EQ(s->WaitExit(), 0);
    EXPECT_EQ(s->CapturedStdout(), "");
    ExpectExitScreen(*s);
    EXPECT_EQ(std::filesystem::exists(dir.Path() / "refused"), refused)
        << "the mapping of the block was not what the fault refused";
  }
  EXPECT_EQ(pages[1][0], pages[0][0]);
  EXPECT_EQ(pages[1][1], pages[0][1]);
}

}  // namespace
}  // namespace vorn::testing
