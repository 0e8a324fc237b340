// The real vorn's viewer on a pseudo-terminal: the frame in its glyphs and
// colours, paging a file line by line and page by page, a burst of keys
// drawn once, Ctrl-C leaving like Esc, and an empty file.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "e2e_support.h"
#include "every_terminal.h"

namespace vorn::testing {
namespace {

// The frame both terminals show.
class ViewerInEveryTerminal : public InEveryTerminal {};

TEST_P(ViewerInEveryTerminal, TheFrameGlyphsAndColoursAsDrawn) {
  TempDir dir;
  // Bytes of the PC character set (code page 437), not UTF-8: c9 cd bb are the box pieces, b0 b1
  // b2 the three shades and 82 is the accented e. The expected text below holds the same ten
  // characters in Unicode.
  dir.Write("readme", "\xc9\xcd\xbb\xb0\xb1\xb2 caf\x82\r\n");
  auto s = StartVorn({"readme"}, In(dir));
  // Every cell's glyph and colours, the file's bytes as their glyphs.
  ASSERT_TRUE(Shows(
      *s, ExpectedScreen("readme").Text(1, "\u2554\u2550\u2557\u2591\u2592\u2593 caf\u00e9")));
  EXPECT_EQ(s->RowText(2), std::string(34, ' ') + "VORN VIEWER");
  // Corner in column 1, 31 bars in columns 2-32, the 14-character label in 33-46, 32 bars in 47-78
  // and the other corner in 79. A name of another length would shift these bounds.
  std::string top = "\u2554";
  for (int i = 2; i <= 32; ++i) top += "\u2550";
  top += "[   readme   ]";
  for (int i = 47; i <= 78; ++i) top += "\u2550";
  EXPECT_EQ(s->RowText(3), top + "\u2557");
  // The help label is 39 columns wide, 21-59, with 19 bars on either side.
  std::string help = "\u255a";
  for (int i = 2; i <= 20; ++i) help += "\u2550";
  help += "[ <Esc> - Exit  \u2191\u2193 PgUp PgDn - Scroll ]";
  for (int i = 60; i <= 78; ++i) help += "\u2550";
  EXPECT_EQ(s->RowText(23), help + "\u255d");
  // Gathers the position of each blinking cell, so one failure names them all.
  std::string blinking;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      if (s->Cell(col, row).blink)
        blinking += " (" + std::to_string(col) + "," + std::to_string(row) + ")";
    }
  }
  EXPECT_EQ(blinking, "") << "cells that blink";
  s->Send(kEsc);
  EXPECT_EQ(s->WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(, ViewerInEveryTerminal, kEveryTerminal, TerminalName);

TEST(Viewer, PagesA100LineFileRowByRow) {
  NumberedFile dir("hundred.txt", 100);
  auto s = StartVorn({dir.Name()}, In(dir));
  ASSERT_TRUE(Shows(*s, PageOf(dir, 1)));
  struct Step {
    const char* keys;
    int first;  // the page's first line then
  } steps[] = {
      {kPageDown, 18}, {kPageDown, 35}, {kPageUp, 18}, {kDown, 19}, {kDown, 20},
      {kUp, 19},       {kPageUp, 2},    {kPageUp, 1},  {kUp, 1},
  };
  for (const Step& step : steps) {
    // Counted before the key is sent, so a bell that rings at once is not missed.
    int bells = s->BellCount();
    s->Send(step.keys);
    ASSERT_TRUE(Shows(*s, PageOf(dir, step.first)));
    if (step.first == 1 && std::string(step.keys) == kUp) {
      EXPECT_TRUE(s->WaitFor([&](const PtySession& p) { return p.BellCount() > bells; }));
    }
  }
  LeaveToTheExitScreen(*s);
}

// Keys typed faster than the screen is drawn are all handled, and the screen
// is drawn once at the end: it must end exactly as after the same keys one
// at a time.
TEST(Viewer, ABurstOfKeysEndsOnTheScreenThatSingleKeysGive) {
  TempDir dir;
  dir.Write("long.txt", NumberedLines(300));
  std::string burst;
  for (int i = 0; i < 40; ++i) burst += kDown;
  for (int i = 0; i < 3; ++i) burst += kPageDown;
  for (int i = 0; i < 5; ++i) burst += kUp;
  burst += kPageUp;
  const int first = 1 + 40 + 3 * 17 - 5 - 17, last = first + 17;

  auto one_by_one = StartVorn({"long.txt"}, In(dir));
  ASSERT_TRUE(Shows(*one_by_one, ExpectedScreen("long.txt").Page(1, 18)));
  std::size_t single_bytes = one_by_one->OutputSize();
  for (std::size_t i = 0; i < burst.size();) {
    // Cuts the burst into keys at each ESC byte; searching from i + 1 skips the one that starts
    // the current key.
    std::size_t end = burst.find('\x1b', i + 1);
    if (end == std::string::npos) end = burst.size();
    std::size_t before = one_by_one->OutputSize();
    one_by_one->Send(burst.substr(i, end - i));
    // Both conditions are needed: the cursor already rests at (2, 22) from the draw before, and
    // new output alone may be half a draw.
    ASSERT_TRUE(one_by_one->WaitFor([&](const PtySession& p) {
      return p.OutputSize() > before && p.Cursor() == std::make_pair(2, 22);
    })) << "key "
        << i;
    // Late bytes of this draw would otherwise count as the answer to the next key.
    ASSERT_TRUE(one_by_one->WaitForQuiet(20ms));
    i = end;
  }
  ASSERT_TRUE(Shows(*one_by_one, ExpectedScreen("long.txt").Page(first, last)));
  single_bytes = one_by_one->OutputSize() - single_bytes;

  auto at_once = StartVorn({"long.txt"}, In(dir));
  ASSERT_TRUE(Shows(*at_once, ExpectedScreen("long.txt").Page(1, 18)));
  std::size_t burst_bytes = at_once->OutputSize();
  at_once->Send(burst);
  ASSERT_TRUE(Shows(*at_once, ExpectedScreen("long.txt").Page(first, last)));
  ASSERT_TRUE(at_once->WaitForQuiet(100ms));
  burst_bytes = at_once->OutputSize() - burst_bytes;

  EXPECT_EQ(at_once->ScreenText(), one_by_one->ScreenText());
  EXPECT_EQ(at_once->Cursor(), one_by_one->Cursor());
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      ScreenCell a = at_once->Cell(col, row), b = one_by_one->Cell(col, row);
      ASSERT_TRUE(a.fg == b.fg && a.bg == b.bg && a.text == b.text) << col << "," << row;
    }
  }
  // The burst holds 49 keys. With draws of equal size, up to 12 would pass (12 * 4 < 49), which
  // leaves room for a burst read in several pieces.
  EXPECT_LT(burst_bytes * 4, single_bytes) << "the burst was not drawn once";
  at_once->Send("\x1b");
  one_by_one->Send("\x1b");
  EXPECT_EQ(at_once->WaitExit(), 0);
  EXPECT_EQ(one_by_one->WaitExit(), 0);
}

TEST(Viewer, CtrlCLeavesToTheExitScreenWithStatus0) {
  TempDir dir;
  dir.Write("two.txt", NumberedLines(2));
  auto s = StartVorn({"two.txt"}, In(dir));
  ASSERT_TRUE(Shows(*s, ExpectedScreen("two.txt").Page(1, 2)));
  s->Send(kCtrlC);
  EXPECT_EQ(s->WaitExit(), 0);
  ExpectExitScreen(*s);
  ExpectModesRestored(*s);
}

TEST(Viewer, EmptyFileShowsTheFrameAndOnlyBells) {
  TempDir dir;
  dir.Write("empty", "");
  auto s = StartVorn({"empty"}, In(dir));
  ASSERT_TRUE(Shows(*s, ExpectedScreen("empty")));
  s->Send(kDown);
  // Waiting for the bell first proves the key was handled; the screen check after it would
  // otherwise match the old frame.
  ASSERT_TRUE(s->WaitFor([](const PtySession& p) { return p.BellCount() >= 1; }));
  EXPECT_TRUE(Shows(*s, ExpectedScreen("empty")));
  s->Send(kEsc);
  EXPECT_EQ(s->WaitExit(), 0);
}

}  // namespace
}  // namespace vorn::testing
