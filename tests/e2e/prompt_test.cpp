// The real vorn at its prompt on a pseudo-terminal: written inline where
// the cursor was, the editing keys, Enter alone, and Ctrl-C, the break,
// with the keys typed ahead of it dropped.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"

namespace vorn::testing {
namespace {

TEST(Prompt, AppearsInlineWhereTheCursorWasAndKeepsWhatWasThere) {
  TempDir dir;
  auto s = PtySession::Start(AfterShell("printf 'earlier output\\r\\n'"), In(dir));
  ASSERT_TRUE(s->WaitForText(2, "Enter the file to view :")) << s->ScreenText();
  EXPECT_EQ(s->RowText(1), "earlier output");
  EXPECT_EQ(s->Cursor(), std::make_pair(26, 2));
  EXPECT_TRUE(s->Cell(1, 2).fg_default && s->Cell(1, 2).bg_default);
  s->Send("nope.txt\r");
  ASSERT_TRUE(s->WaitForText(3, " file nope.txt not found")) << s->ScreenText();
  EXPECT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->RowText(1), "earlier output");
  EXPECT_EQ(s->RowText(2), "Enter the file to view : nope.txt");
  EXPECT_EQ(s->Cursor(), std::make_pair(1, 4));
  ExpectModesRestored(*s);
}

// What is typed at the prompt is the name of the file opened.
TEST(Prompt, TheAnswerNamesTheFileOpened) {
  struct Case {
    const char* what;
    const char* file;
    std::string typed;
  } cases[] = {
      {"Enter alone opens readme", "readme", "\r"},
      // "axc", two erased, one brought back with Ctrl-D ("ax"), that one
      // erased with Backspace, and "b".
      {"the editing keys reach the name", "ab",
       "axc\x7f\x7f\x04\x7f"
       "b\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NumberedFile dir(c.file, 3);
    auto s = StartAtPromptOrPager(dir, /*at_prompt=*/true);
    s->Send(c.typed);
    EXPECT_TRUE(Shows(*s, PageOf(dir, 1)));
    LeaveToTheExitScreen(*s);
  }
}

TEST(Prompt, CtrlCWritesCaretCAndEnds255) {
  TempDir dir;
  auto s = StartAtPrompt(dir, "abc");
  s->Send(kCtrlC);
  EXPECT_EQ(s->WaitExit(), 255);
  EXPECT_EQ(s->RowText(1), "Enter the file to view : abc^C");
  EXPECT_EQ(s->Cursor(), std::make_pair(1, 2));
  ExpectModesRestored(*s);
}

TEST(Prompt, CtrlCDropsTheKeysTypedAhead) {
  auto s = StartVorn({});
  ASSERT_TRUE(s->WaitForText(1, kPrompt));
  s->Send("typed ahead\x03");
  EXPECT_EQ(s->WaitExit(), 255);
  EXPECT_EQ(s->RowText(1).find("typed"), std::string::npos) << s->RowText(1);
  EXPECT_NE(s->RowText(1).find("^C"), std::string::npos) << s->RowText(1);
}

}  // namespace
}  // namespace vorn::testing
