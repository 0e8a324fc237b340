// The real vorn in a second terminal, tmux, its screen read back with
// capture-pane: the frame's glyphs and colours, a page down, and the
// alternate screen entered for the pager and left for the exit screen.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "e2e_support.h"
#include "tmux_session.h"

namespace vorn::testing {
namespace {

// The 25 rows of 80 glyphs vorn draws for forty.txt with line `first` at
// the top of the text area.
std::array<std::u32string, 25> ExpectedScreen(int first) {
  const vorn::CellGrid frame = vorn_test::ExpectedFrame("forty.txt");
  std::array<std::u32string, 25> rows;
  for (int row = 1; row <= 25; ++row) {
    const int line = first + row - 4;
    const std::string text =
        row >= 4 && row <= 21 && line <= 40 ? "line " + std::to_string(line) : "";
    for (int col = 1; col <= 80; ++col) {
      const auto at = static_cast<std::size_t>(col - 2);
      const char32_t ch = col >= 2 && at < text.size()
                              ? static_cast<char32_t>(text[at])
                              : kBoxFrame.Of(frame[vorn::CellIndex(col, row)].glyph);
      rows[static_cast<std::size_t>(row - 1)] += ch;
    }
  }
  return rows;
}

bool ShowsScreen(const TerminalSession& s, const std::array<std::u32string, 25>& rows) {
  for (int row = 1; row <= 25; ++row) {
    if (Glyphs(s.RowCells(row)) != rows[static_cast<std::size_t>(row - 1)]) return false;
  }
  return true;
}

void ExpectScreen(const TerminalSession& s, const std::array<std::u32string, 25>& rows) {
  for (int row = 1; row <= 25; ++row) {
    EXPECT_TRUE(Glyphs(s.RowCells(row)) == rows[static_cast<std::size_t>(row - 1)])
        << "row " << row << ": " << s.RowCells(row);
  }
}

// vorn on forty.txt in tmux, its first page on screen.
class TmuxViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("forty.txt", NumberedLines(40));
    s_ = TmuxSession::Start({VornBinary(), "forty.txt"}, TmuxOptions{.cwd = dir_.Path().string()});
    ASSERT_TRUE(s_->WaitFor([](const TmuxSession& s) { return ShowsScreen(s, ExpectedScreen(1)); }))
        << s_->ScreenText();
  }

  TempDir dir_;
  std::unique_ptr<TmuxSession> s_;
};

TEST_F(TmuxViewer, FrameGlyphsAndColours) {
  ExpectScreen(*s_, ExpectedScreen(1));

  // Every cell's background, and the colour of every glyph; a blank's
  // foreground does not show, so it is not checked.
  struct Band {
    int first_row, last_row, fg, bg;
    const char* what;
  } bands[] = {
      {1, 1, -1, 4, "blank band above: blue"},
      {2, 2, 9, 4, "title: light red on blue"},
      {3, 23, 14, 0, "frame and text area: light cyan on black"},
      {24, 25, -1, 4, "blank band below: blue"},
  };
  for (const Band& b : bands) {
    std::string wrong;
    for (int row = b.first_row; row <= b.last_row; ++row) {
      for (int col = 1; col <= 80; ++col) {
        const ScreenCell cell = s_->Cell(col, row);
        bool glyph = cell.text != " ";
        if (cell.bg != b.bg || (glyph && cell.fg != b.fg) || cell.blink) {
          wrong += " (" + std::to_string(col) + "," + std::to_string(row) + ": '" + cell.text +
                   "' fg " + std::to_string(cell.fg) + " bg " + std::to_string(cell.bg) +
                   (cell.blink ? " blink" : "") + ")";
        }
      }
    }
    EXPECT_EQ(wrong, "") << b.what;
  }
}

TEST_F(TmuxViewer, PgDnShowsLines18To35) {
  s_->SendKeys({"PgDn"});
  EXPECT_TRUE(s_->WaitFor([](const TmuxSession& s) { return ShowsScreen(s, ExpectedScreen(18)); }))
      << s_->ScreenText();
  ExpectScreen(*s_, ExpectedScreen(18));
}

TEST_F(TmuxViewer, AlternateScreenWhileViewingAndTheExitScreenAfter) {
  EXPECT_TRUE(s_->AltScreen()) << "the pager draws on the alternate screen";
  s_->SendKeys({"Escape"});
  EXPECT_EQ(s_->WaitExit(), 0) << s_->ScreenText();
  EXPECT_FALSE(s_->AltScreen()) << "the exit screen is on the normal screen";

  EXPECT_EQ(s_->RowText(1), "VORN VIEWER");
  EXPECT_EQ(s_->RowText(2), kCreditLine);
  for (int row = 3; row <= 25; ++row) EXPECT_EQ(s_->RowText(row), "") << "row " << row;
  std::string coloured;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const ScreenCell cell = s_->Cell(col, row);
      if (cell.fg != -1 || cell.bg != -1) {
        coloured += " (" + std::to_string(col) + "," + std::to_string(row) + ")";
      }
    }
  }
  EXPECT_EQ(coloured, "") << "cells not in the terminal's default colours";
  EXPECT_EQ(s_->Cursor(), std::make_pair(1, 3));
}

// The prompt after a shell's unfinished line, in tmux: it starts where
// the cursor is, wraps where tmux wraps, and Backspace erases what shows.
TEST(TmuxTerminal, ThePromptFollowsWhereTheCursorIs) {
  TempDir dir;
  auto s = TmuxSession::Start(AfterShell("printf abc"), TmuxOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(s->WaitForText(1, "abcEnter the file to view :")) << s->ScreenText();
  s->Send(std::string(60, 'x'));
  ASSERT_TRUE(s->WaitForText(2, std::string(8, 'x'))) << s->ScreenText();
  EXPECT_EQ(s->RowText(1), "abcEnter the file to view : " + std::string(52, 'x'));
  for (int i = 0; i < 10; ++i) s->SendKeys({"BSpace"});
  ASSERT_TRUE(s->WaitFor([](const TmuxSession& t) { return t.RowText(2).empty(); }))
      << s->ScreenText();
  s->SendKeys({"Enter"});
  EXPECT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->RowText(3), " file " + std::string(40, 'x') + " not found");
}

// The questions vorn asks at the start leave the row around the cursor as it
// was, also where the locale names no character set and vorn asks tmux
// whether it takes UTF-8.
TEST(TmuxTerminal, TheQuestionsLeaveTheRowAroundTheCursorAsItWas) {
  for (bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "no character set named" : "UTF-8");
    TempDir dir;
    TmuxOptions options{.cwd = dir.Path().string()};
    if (silent) options.env_extra = {"LC_ALL=", "LC_CTYPE=", "LANG="};
    auto s = TmuxSession::Start(AfterShell("printf '%070d\\r\\033[30C' 0", "missing"), options);
    EXPECT_EQ(s->WaitExit(), 0);
    EXPECT_EQ(s->RowText(1),
              std::string(30, '0') + " file missing not found " + std::string(16, '0'));
    EXPECT_FALSE(s->AltScreen());
  }
}

TEST(TmuxTerminal, TheSmallTerminalNoticeKeepsEscLeavesInSight) {
  FortyLines dir;
  for (auto [cols, notice] : kNarrowNotices) {
    SCOPED_TRACE(cols);
    auto s = TmuxSession::Start({VornBinary(), "forty.txt"},
                                TmuxOptions{.cols = cols, .cwd = dir.Path().string()});
    ASSERT_TRUE(s->WaitForText(25, notice)) << s->ScreenText();
    EXPECT_EQ(s->RowText(25), notice);
    EXPECT_TRUE(s->Cell(1, 25).reverse);
    s->SendKeys({"Escape"});
    EXPECT_EQ(s->WaitExit(), 0);
  }
}

}  // namespace
}  // namespace vorn::testing
