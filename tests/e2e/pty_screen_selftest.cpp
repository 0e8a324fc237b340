// The pty harness's screen checked against standard tools (printf, sh):
// cells, text, the terminal's state and the output log read back as the
// program wrote them.
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "selftest_programs.h"

namespace vorn::testing {
namespace {

// Starts a child on a pseudo-terminal with Printed, which takes bytes, or Sh, which takes a
// script, then compares the session's emulated screen with literal values. The tests that use Sh
// wait for exit or for a text before they read, since the screen holds only what has arrived by
// then. Cells are addressed as (column, row) from 1, the reverse of the row-first order in cursor
// escape sequences. Cases for cells, titles and split writes are tables whose entries each start a
// session of their own.
struct CellCase {
  const char* name;
  friend void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }
  std::string bytes;
  int col, row;
  std::string text;
  int fg, bg;  // -1 default, -2 RGB, else the palette index
  // A case that leaves these out still checks them: the attributes must then be off.
  bool bold = false, blink = false, reverse = false, underline = false;
};

class CellTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(CellTest, ReadsBackWhatWasWritten) {
  const CellCase& c = GetParam();
  auto s = Printed(c.bytes);
  ScreenCell cell = s->Cell(c.col, c.row);
  SCOPED_TRACE(Escaped(c.bytes));
  EXPECT_EQ(cell.text, c.text);
  EXPECT_EQ(cell.fg, c.fg);
  EXPECT_EQ(cell.bg, c.bg);
  // The default flag is separate from the colour value, so an RGB colour (-2) must read as not
  // default.
  EXPECT_EQ(cell.fg_default, c.fg == -1);
  EXPECT_EQ(cell.bg_default, c.bg == -1);
  EXPECT_EQ(cell.bold, c.bold);
  EXPECT_EQ(cell.blink, c.blink);
  EXPECT_EQ(cell.reverse, c.reverse);
  EXPECT_EQ(cell.underline, c.underline);
}

// SGR 30-37 and 40-47 give indices 0-7, 90-97 and 100-107 give 8-15: 96 is 8 + 6 = 14, and 104 is
// 8 + 4 = 12. Bold must not brighten the index, so 1;34 stays 4 and does not become 12.
INSTANTIATE_TEST_SUITE_P(
    PtyScreen, CellTest,
    ::testing::Values(
        CellCase{"BrightCyanOnBlack", "\033[1;1H\033[96;40mX\033[0m", 1, 1, "X", 14, 0},
        CellCase{"ResetGivesDefaults", "\033[96;40mX\033[0mY", 2, 1, "Y", -1, -1},
        CellCase{"Sgr39And49GiveDefaults", "\033[31;41m\033[39;49mD", 1, 1, "D", -1, -1},
        CellCase{"BasicColours", "\033[31;47mR", 1, 1, "R", 1, 7},
        CellCase{"BrightBackground", "\033[104mB", 1, 1, "B", -1, 12},
        CellCase{"Palette256", "\033[38;5;200;48;5;17mZ", 1, 1, "Z", 200, 17},
        CellCase{"DirectRgb", "\033[38;2;1;2;3;48;2;4;5;6mQ", 1, 1, "Q", -2, -2},
        CellCase{"Positioned", "\033[5;10HZ", 10, 5, "Z", -1, -1},
        CellCase{"AllAttributes", "\033[1;5;7;4mA", 1, 1, "A", -1, -1, true, true, true, true},
        CellCase{"AttributesOff", "\033[1;5;7;4m\033[22;25;27;24mA", 1, 1, "A", -1, -1},
        CellCase{"BoldKeepsItsColourIndex", "\033[1;34mb", 1, 1, "b", 4, -1, true},
        // Erasing paints the blanks with the current background, which is
        // how a full-screen program fills its window.
        CellCase{"EraseTakesBackground", "\033[44m\033[2J", 80, 25, " ", -1, 4},
        CellCase{"UntouchedCellIsBlank", "x", 40, 12, " ", -1, -1}),
    [](const ::testing::TestParamInfo<CellCase>& p) { return p.param.name; });

TEST(PtyScreen, SgrColourNumbersMapToPaletteIndices) {
  std::string bytes;
  // Each colour number gets one character, so column i + 1 of the row ends up with palette index
  // i: column 11 is written by 92 and must read 10.
  for (int i = 0; i < 8; ++i) bytes += "\033[" + std::to_string(30 + i) + "mf";
  for (int i = 0; i < 8; ++i) bytes += "\033[" + std::to_string(90 + i) + "mF";
  // Without the reset, the last foreground (97) would carry over to row 2 and its fg_default
  // checks would fail.
  bytes += "\033[0m\r\n";
  for (int i = 0; i < 8; ++i) bytes += "\033[" + std::to_string(40 + i) + "mb";
  for (int i = 0; i < 8; ++i) bytes += "\033[" + std::to_string(100 + i) + "mB";
  auto s = Printed(bytes);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(s->Cell(i + 1, 1).fg, i) << "column " << i + 1;
    EXPECT_TRUE(s->Cell(i + 1, 1).bg_default) << "column " << i + 1;
    EXPECT_EQ(s->Cell(i + 1, 2).bg, i) << "column " << i + 1;
    EXPECT_TRUE(s->Cell(i + 1, 2).fg_default) << "column " << i + 1;
  }
}

TEST(PtyScreen, OffScreenCoordinatesThrow) {
  // Rows and columns differ, so a mix-up of the two shows: (20, 10) is the last valid cell, while
  // column 20 taken as a row would be out of range.
  auto s = Printed("", PtyOptions{.rows = 10, .cols = 20});
  EXPECT_NO_THROW(s->Cell(20, 10));
  EXPECT_THROW(s->Cell(0, 1), std::out_of_range);
  EXPECT_THROW(s->Cell(1, 0), std::out_of_range);
  EXPECT_THROW(s->Cell(21, 1), std::out_of_range);
  EXPECT_THROW(s->Cell(1, 11), std::out_of_range);
  EXPECT_THROW(s->RowText(11), std::out_of_range);
}

TEST(PtyScreen, BoxDrawingComesBackAsCodePoints) {
  // The same rows are kept in two encodings and must be changed together. UTF-32 has one element
  // per cell, so index c is column c + 1; in UTF-8 a box character takes three bytes, and an index
  // would not be a column.
  const std::vector<std::u32string> rows = {
      U"┌─┬┐╔═╦╗", U"│ │ ║ ║", U"├─┼┤╠═╬╣", U"└─┴┘╚═╩╝", U"░▒▓█▀▄■·",
  };
  const std::vector<std::string> utf8 = {
      "┌─┬┐╔═╦╗", "│ │ ║ ║", "├─┼┤╠═╬╣", "└─┴┘╚═╩╝", "░▒▓█▀▄■·",
  };
  std::string bytes;
  for (const std::string& r : utf8) bytes += r + "\n";
  auto s = Printed(bytes);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    int row = static_cast<int>(r) + 1;
    EXPECT_EQ(s->RowText(row), utf8[r]);
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      int col = static_cast<int>(c) + 1;
      EXPECT_EQ(static_cast<unsigned>(s->Cell(col, row).ch), static_cast<unsigned>(rows[r][c]))
          << "cell (" << col << "," << row << ")";
    }
  }
  EXPECT_EQ(s->Cell(2, 2).text, " ");
  EXPECT_EQ(s->Cell(2, 2).ch, U' ');
}

TEST(PtyScreen, WideAndCombiningCharacters) {
  // The wide character fills columns 2 and 3, which pushes b to column 4; its second cell has
  // width 0 and no text. The bytes CC 81 are a combining accent that joins the e in one cell, so x
  // stays in column 2. A hex digit typed right after \x81 would be read as part of that escape.
  auto s = Printed("a中b\ne\xCC\x81x");
  EXPECT_EQ(s->RowText(1), "a中b");
  EXPECT_EQ(s->Cell(2, 1).ch, U'中');
  EXPECT_EQ(s->Cell(2, 1).width, 2);
  EXPECT_EQ(s->Cell(3, 1).width, 0);
  EXPECT_EQ(s->Cell(3, 1).text, "");
  EXPECT_EQ(s->Cell(4, 1).text, "b");

  EXPECT_EQ(s->RowText(2), "e\xCC\x81x");
  EXPECT_EQ(s->Cell(1, 2).ch, U'e');
  // ch holds the base character alone; text holds the whole cluster.
  EXPECT_EQ(s->Cell(1, 2).text, "e\xCC\x81");
  EXPECT_EQ(s->Cell(2, 2).text, "x");
}

TEST(PtyScreen, RowsTrimTrailingBlanksOnly) {
  auto s = Printed("  ab  c   \n\n\033[44m   \033[0m\n", PtyOptions{.rows = 5, .cols = 20});
  EXPECT_EQ(s->RowText(1), "  ab  c");
  EXPECT_EQ(s->RowText(2), "");
  EXPECT_EQ(s->RowText(3), "");  // coloured blanks are still blanks
  // Rows are joined by newlines with none after the last, and empty rows are kept: five rows give
  // four newlines.
  EXPECT_EQ(s->ScreenText(), "  ab  c\n\n\n\n");
}

TEST(PtyScreen, CursorPositionAndVisibility) {
  auto s = Printed("\033[3;7H");
  // The sequence names row 3, column 7; Cursor() answers column first.
  EXPECT_EQ(s->Cursor(), std::make_pair(7, 3));
  EXPECT_TRUE(s->CursorVisible());

  s = Printed("abc\033[?25l");
  EXPECT_EQ(s->Cursor(), std::make_pair(4, 1));
  EXPECT_FALSE(s->CursorVisible());

  s = Printed("\033[?25l\033[?25h");
  EXPECT_TRUE(s->CursorVisible());
}

struct TitleCase {
  const char* name;
  friend void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }
  std::string bytes;
  std::string title;
  // A BEL that ends a title is not a bell, so the title cases expect 0.
  int bells;
};

class TitleAndBellTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleAndBellTest, Counts) {
  auto s = Printed(GetParam().bytes);
  EXPECT_EQ(s->Title(), GetParam().title);
  EXPECT_EQ(s->BellCount(), GetParam().bells);
}

INSTANTIATE_TEST_SUITE_P(
    PtyScreen, TitleAndBellTest,
    ::testing::Values(TitleCase{"Nothing", "plain text", "", 0},
                      TitleCase{"Osc2EndedByBel", "\033]2;vorn - notes.txt\a", "vorn - notes.txt",
                                0},
                      TitleCase{"Osc0EndedBySt", "\033]0;both\033\\", "both", 0},
                      TitleCase{"LastTitleWins", "\033]2;one\a\033]2;two\a", "two", 0},
                      TitleCase{"Utf8Title", "\033]2;\xE2\x94\x80x\a", "\xE2\x94\x80x", 0},
                      TitleCase{"Bells", "\a\ax\a", "", 3}),
    [](const ::testing::TestParamInfo<TitleCase>& p) { return p.param.name; });

// Sequences cut in two by the program's writes, so that they reach the
// terminal in separate reads.
struct SplitCase {
  const char* name;
  // The shell's printf decodes the escapes, hence the doubled backslashes here.
  std::string script;
  std::string title;
  std::string row1;
  int fg1;  // foreground of cell (1,1)
  friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
};

class SplitWriteTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitWriteTest, ReadsAsIfWrittenAtOnce) {
  const SplitCase& c = GetParam();
  auto s = Sh(c.script);
  // Both halves must have arrived before anything is read; exit guarantees that the second printf
  // has run.
  ASSERT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->Title(), c.title) << Escaped(s->Output());
  EXPECT_EQ(s->RowText(1), c.row1);
  EXPECT_EQ(s->Cell(1, 1).fg, c.fg1);
}

// The cuts fall inside a title, between the ESC and backslash that end it, inside an SGR number (9
// then 6 must still give 96, index 14) and inside UTF-8 characters of three and four bytes.
INSTANTIATE_TEST_SUITE_P(
    PtyScreen, SplitWriteTest,
    ::testing::Values(
        SplitCase{"TitleBody", "printf '\\033]2;ab'; sleep 0.1; printf 'cd\\007after'", "abcd",
                  "after", -1},
        SplitCase{"TitleBeforeSt", "printf '\\033]2;abcd'; sleep 0.1; printf '\\033\\\\after'",
                  "abcd", "after", -1},
        SplitCase{"TitleInsideSt", "printf '\\033]2;abcd\\033'; sleep 0.1; printf '\\\\after'",
                  "abcd", "after", -1},
        SplitCase{"TitleAfterText", "printf 'x\\033]0;a'; sleep 0.1; printf 'b\\007y'", "ab", "xy",
                  -1},
        SplitCase{"Sgr", "printf '\\033[9'; sleep 0.1; printf '6mX'", "", "X", 14},
        SplitCase{"Utf8", "printf '\\342\\224'; sleep 0.1; printf '\\200'", "", "─", -1},
        SplitCase{"Utf8AfterItsLead", "printf 'a\\342'; sleep 0.1; printf '\\224\\200b'", "", "a─b",
                  -1},
        SplitCase{"Utf8OfFour", "printf '\\360\\237\\231'; sleep 0.1; printf '\\202'", "",
                  "\xF0\x9F\x99\x82", -1}),
    [](const ::testing::TestParamInfo<SplitCase>& p) { return p.param.name; });

TEST(PtyScreen, AlternateScreenKeepsTheMainScreen) {
  // The read holds the program on the alternate screen until a line is typed, so that screen can
  // be checked before the switch back.
  auto s = Sh("printf main; printf '\\033[?1049h\\033[Halt'; read x; printf '\\033[?1049l'");
  ASSERT_TRUE(s->WaitForText(1, "alt")) << s->ScreenText();
  EXPECT_EQ(s->RowText(1), "alt");
  s->Send("\r");
  ASSERT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->RowText(1), "main");
}

TEST(PtyScreen, LogHoldsTheRawBytesUntilCleared) {
  auto s = Printed("\033[31mred\n");
  // The log is taken from the terminal's side, after its output processing has turned the
  // program's \n into \r\n.
  EXPECT_EQ(s->Output(), "\033[31mred\r\n") << HexDump(s->Output());
  EXPECT_EQ(s->OutputSize(), s->Output().size());
  s->ClearOutputLog();
  EXPECT_EQ(s->OutputSize(), 0u);
  EXPECT_EQ(s->RowText(1), "red");  // the screen is unaffected
}

TEST(PtyScreen, EverythingWrittenBeforeExitIsRead) {
  // With its line ends this is close to 200,000 bytes, so output can still be queued when the
  // program exits; WaitExit must not drop that tail.
  auto s = Sh("seq 1 30000; printf end");
  ASSERT_EQ(s->WaitExit(10'000ms), 0);
  // The newline after 30000 scrolls it up to row 24 of the default 25, which leaves the last row
  // for "end".
  EXPECT_EQ(s->RowText(24), "30000");
  EXPECT_EQ(s->RowText(25), "end");
  EXPECT_TRUE(s->Output().ends_with("29999\r\n30000\r\nend"));
}

}  // namespace
}  // namespace vorn::testing
