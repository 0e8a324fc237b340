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

TEST(Prompt, EnterAloneOpensReadme) {
  TempDir dir;
  dir.Write("readme", NumberedLines(3));
  auto s = StartVorn({}, In(dir));
  ASSERT_TRUE(s->WaitForText(1, kPrompt));
  s->Send("\r");
  ASSERT_TRUE(s->WaitForText(3, "[   readme   ]")) << s->ScreenText();
  EXPECT_TRUE(Shows(*s, ExpectedScreen("readme").Page(1, 3)));
  s->Send(kEsc);
  EXPECT_EQ(s->WaitExit(), 0);
  ExpectExitScreen(*s);
  ExpectModesRestored(*s);
}

TEST(Prompt, EditingKeysReachTheName) {
  TempDir dir;
  dir.Write("ab", NumberedLines(2));
  auto s = StartVorn({}, In(dir));
  ASSERT_TRUE(s->WaitForText(1, kPrompt));
  // Type "axc", erase two, restore one with Ctrl-D ("ax"), erase it with
  // Backspace and type "b".
  s->Send(
      "axc\x7f\x7f\x04\x7f"
      "b\r");
  ASSERT_TRUE(s->WaitForText(3, "[     ab     ]")) << s->ScreenText();
  s->Send(kEsc);
  EXPECT_EQ(s->WaitExit(), 0);
}

TEST(Prompt, CtrlCWritesCaretCAndEnds255) {
  auto s = StartVorn({});
  ASSERT_TRUE(s->WaitForText(1, kPrompt));
  s->Send("abc");
  ASSERT_TRUE(s->WaitForText(1, "view : abc"));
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
