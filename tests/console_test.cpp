// The console model: how bytes are written into the window, the window and
// cursor operations, the colour rules, the edited line input, the break
// check, and what is kept as inline output before the screen is drawn whole.
#include "console/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "headless_terminal.h"
#include "test_support.h"

namespace {

using namespace std::string_literals;
using vorn::Cell;
using vorn::CellIndex;
using vorn::Window;
using vorn_test::RowText;

// The exit status a call ends the run with, or -1 when it returns.
int EndStatus(const std::function<void()>& call) {
  // Hooks that throw RunEnded where the process would exit let an ended run come back here as a
  // status; -1 cannot be mistaken for the 255 of a break.
  try {
    call();
  } catch (const vorn::RunEnded& ended) {
    return ended.status;
  }
  return -1;
}

// Members are built in this order and destroyed in reverse: the trap is there before a console
// call can end the run, and the terminal outlives the console that was given it.
class ConsoleTest : public ::testing::Test {
 protected:
  // Screen coordinates, counted from 1, as are Column and Row below; the console's own
  // CursorColumn and CursorRow count from the active window's corner. With a window at column 10,
  // Column() 12 is CursorColumn() 3.
  const Cell& At(int column, int row) const {
    return console.State().cells[CellIndex(column, row)];
  }
  int Column() const { return console.State().cursor_column; }
  int Row() const { return console.State().cursor_row; }

  vorn_test::ExitTrap trap;
  vorn::HeadlessTerminal terminal;
  vorn::Console console{terminal};
};

TEST_F(ConsoleTest, StartsOnTheWholeScreenInTheNormalColourWithTheBreakCheckOn) {
  EXPECT_EQ(console.ActiveWindow(), (Window{1, 1, 80, 25}));
  EXPECT_EQ(console.NormalAttribute(), 0x07);
  EXPECT_EQ(console.TextAttribute, 0x07);
  EXPECT_TRUE(terminal.BreakCheckOn());
  EXPECT_TRUE(terminal.BreakCheckOn());
  EXPECT_EQ(Column(), 1);
  EXPECT_EQ(Row(), 1);
}

// --- Writing bytes -------------------------------------------------------

TEST_F(ConsoleTest, BellIsCountedAndDrawsNothing) {
  console.SetWindow(10, 5, 20, 8);
  console.WriteText("ab");
  // A copy, since the grid must be compared with its earlier self after the bells.
  const vorn::CellGrid before = console.State().cells;
  console.WriteChar(7);
  console.WriteText("\a\a");
  EXPECT_EQ(console.State().cells, before);
  EXPECT_EQ(Column(), 12);
  EXPECT_EQ(Row(), 5);
  // One from WriteChar and two from the text; they stay pending until Flush hands them over and
  // starts the count again at 0.
  EXPECT_EQ(console.Pending().bells, 3);
  console.Flush();
  EXPECT_EQ(terminal.Bells(), 3);
  EXPECT_EQ(console.Pending().bells, 0);
}

TEST_F(ConsoleTest, BackspaceStepsLeftWithoutErasingAndStopsAtTheWindowEdge) {
  console.SetWindow(10, 5, 20, 8);
  console.WriteText("ab\b");
  // After "ab" the cursor is at window column 3, so one backspace gives 2, on the b that stays. Of
  // the three that follow, the first reaches column 1 and the others have no effect.
  EXPECT_EQ(console.CursorColumn(), 2);
  EXPECT_EQ(At(11, 5).glyph, 'b');
  console.WriteText("\b\b\b");
  EXPECT_EQ(Column(), 10);
  EXPECT_EQ(Row(), 5);
  EXPECT_EQ(RowText(console, 5, 10, 12), "ab ");
}

TEST_F(ConsoleTest, CarriageReturnGoesToTheWindowsFirstColumn) {
  console.SetWindow(10, 5, 20, 8);
  console.MoveCursor(1, 2);
  // The return goes to window column 1, screen column 10, so X replaces the a and the rest of the
  // line stays: a return erases nothing.
  console.WriteText("abc\rX");
  EXPECT_EQ(RowText(console, 6, 10, 13), "Xbc ");
  EXPECT_EQ(console.CursorColumn(), 2);
  EXPECT_EQ(console.CursorRow(), 2);
}

TEST_F(ConsoleTest, LineFeedGoesDownAtTheSameColumn) {
  console.SetWindow(10, 5, 20, 8);
  // The feed keeps window column 3, so c and d land in screen columns 12 and 13 of row 6. Starting
  // the next row at its first column takes a carriage return as well.
  console.WriteText("ab\ncd");
  EXPECT_EQ(RowText(console, 5, 10, 14), "ab   ");
  EXPECT_EQ(RowText(console, 6, 10, 14), "  cd ");
  EXPECT_EQ(console.CursorColumn(), 5);
  EXPECT_EQ(console.CursorRow(), 2);
}

TEST_F(ConsoleTest, LineFeedOnTheBottomRowScrollsOnlyTheWindow) {
  // Marks around the window, which the scroll must leave alone.
  console.MoveCursor(9, 5);
  // Written while the window is still the whole screen, so these are screen positions: one cell
  // just left, right, above and below the window set later.
  console.WriteChar('#');
  console.MoveCursor(21, 6);
  console.WriteChar('#');
  console.MoveCursor(15, 4);
  console.WriteChar('#');
  console.MoveCursor(15, 8);
  console.WriteChar('#');

  console.SetWindow(10, 5, 20, 7);
  console.WriteText("A");
  console.MoveCursor(1, 2);
  console.WriteText("B");
  console.MoveCursor(1, 3);
  console.WriteText("C");
  // Changed after the letters are written, so that the blank row scrolled in, which takes the
  // present colour 0x4E, can be told from the rows moved up.
  console.TextAttribute = 0x4E;
  console.MoveCursor(4, 3);
  console.WriteText("\n");

  EXPECT_EQ(RowText(console, 5, 10, 20), "B          ");
  EXPECT_EQ(RowText(console, 6, 10, 20), "C          ");
  EXPECT_EQ(RowText(console, 7, 10, 20), "           ");
  for (int column = 10; column <= 20; ++column) {
    EXPECT_EQ(At(column, 7).attribute, 0x4E) << "column " << column;
  }
  EXPECT_EQ(At(10, 5).attribute, 0x07);  // moved up with its own colour
  // The scroll moves the cells, not the cursor: it stays at column 4 of the bottom row.
  EXPECT_EQ(console.CursorColumn(), 4);
  EXPECT_EQ(console.CursorRow(), 3);
  EXPECT_EQ(At(9, 5).glyph, '#');
  EXPECT_EQ(At(21, 6).glyph, '#');
  EXPECT_EQ(At(15, 4).glyph, '#');
  EXPECT_EQ(At(15, 8).glyph, '#');
}

TEST_F(ConsoleTest, WritingTheLastColumnWrapsAtOnce) {
  console.SetWindow(10, 5, 14, 7);
  console.WriteText("abcde");
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 2);

  // The last cell of the bottom row scrolls the window as soon as it is written.
  console.WriteText("fghijklmno");
  // Ten more letters fill rows 2 and 3; the o in the last cell scrolls at once, so "abcde" is gone
  // and the cursor waits on a blank bottom row.
  EXPECT_EQ(RowText(console, 5, 10, 14), "fghij");
  EXPECT_EQ(RowText(console, 6, 10, 14), "klmno");
  EXPECT_EQ(RowText(console, 7, 10, 14), "     ");
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 3);
  EXPECT_EQ(At(15, 5).glyph, ' ');  // nothing beyond the window's edge
}

TEST_F(ConsoleTest, AWindowWideLineWithItsLineEndTakesTwoRows) {
  console.SetWindow(10, 5, 14, 9);
  console.WriteText("abcde");
  console.EndLine();
  // The e already wraps to row 2, and the line end then leaves that row blank on the way to row 3.
  // Text meant to take one row with its line end must be shorter than the window is wide.
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 3);
  EXPECT_EQ(RowText(console, 6, 10, 14), "     ");

  console.SetWindow(1, 1, 80, 25);
  console.WriteText(std::string(80, 'x'));
  console.EndLine();
  EXPECT_EQ(Column(), 1);
  EXPECT_EQ(Row(), 3);
}

TEST_F(ConsoleTest, WriteCharPadsWithWidthLessOneBlanks) {
  struct Case {
    int width;
    std::string written;
  };
  const Case cases[] = {{0, "x"}, {1, "x"}, {2, " x"}, {5, "    x"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width));
    // Two colours tell written cells from cleared ones: the padding blanks must carry 0x1E like
    // the character, and the cell after it must still be 0x70. Width 5 writes four blanks and x,
    // so columns 1 to 5 change and the cursor ends on 6.
    console.TextAttribute = 0x70;
    console.ClearWindow();
    console.TextAttribute = 0x1E;
    console.WriteChar('x', c.width);
    EXPECT_EQ(RowText(console, 1, 1, 6), c.written + std::string(6 - c.written.size(), ' '));
    const int written = static_cast<int>(c.written.size());
    for (int column = 1; column <= written; ++column) EXPECT_EQ(At(column, 1).attribute, 0x1E);
    EXPECT_EQ(At(written + 1, 1).attribute, 0x70);
    EXPECT_EQ(Column(), written + 1);
  }
}

// --- Window and cursor ---------------------------------------------------

TEST_F(ConsoleTest, SetWindowTakesOnlyRectanglesOnTheScreen) {
  const Window valid[] = {
      {1, 1, 80, 25}, {80, 25, 80, 25}, {3, 4, 3, 9}, {10, 5, 20, 8}, {1, 25, 80, 25}};
  for (const Window& w : valid) {
    SCOPED_TRACE(::testing::Message()
                 << "(" << w.left << "," << w.top << "," << w.right << "," << w.bottom << ")");
    // Each round starts from a known window with the cursor away from its corner, at screen (7,
    // 6): a window that is taken moves the cursor to its own corner, one that is refused must
    // leave both as they were.
    console.SetWindow(5, 5, 20, 10);
    console.MoveCursor(3, 2);
    console.SetWindow(w.left, w.top, w.right, w.bottom);
    EXPECT_EQ(console.ActiveWindow(), w);
    EXPECT_EQ(Column(), w.left);
    EXPECT_EQ(Row(), w.top);
  }

  // An edge below 1, an edge past column 80 or row 25, or edges in the wrong order make the call
  // do nothing; the rectangle is not clipped to the screen.
  const Window invalid[] = {{0, 1, 80, 25},  {1, 0, 80, 25},  {1, 1, 81, 25}, {1, 1, 80, 26},
                            {21, 5, 20, 10}, {5, 11, 20, 10}, {-3, 1, 4, 4},  {1, 1, 0, 0}};
  for (const Window& w : invalid) {
    SCOPED_TRACE(::testing::Message()
                 << "(" << w.left << "," << w.top << "," << w.right << "," << w.bottom << ")");
    console.SetWindow(5, 5, 20, 10);
    console.MoveCursor(3, 2);
    console.SetWindow(w.left, w.top, w.right, w.bottom);
    EXPECT_EQ(console.ActiveWindow(), (Window{5, 5, 20, 10}));
    EXPECT_EQ(Column(), 7);
    EXPECT_EQ(Row(), 6);
  }
}

TEST_F(ConsoleTest, ClearWindowBlanksOnlyTheWindowInTheTextColour) {
  // The screen is first filled with 0x70, so the cell by cell check catches a clear that leaks
  // even one column or row outside the window.
  console.TextAttribute = 0x70;
  console.ClearWindow();
  console.SetWindow(10, 5, 20, 8);
  console.WriteText("xyz");
  console.TextAttribute = 0x1E;
  console.ClearWindow();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const bool inside = column >= 10 && column <= 20 && row >= 5 && row <= 8;
      EXPECT_EQ(At(column, row), (Cell{' ', static_cast<std::uint8_t>(inside ? 0x1E : 0x70)}))
          << "column " << column << " row " << row;
    }
  }
  EXPECT_EQ(Column(), 10);
  EXPECT_EQ(Row(), 5);
}

TEST_F(ConsoleTest, MoveCursorIsRelativeToTheWindowAndIgnoredOutsideIt) {
  console.SetWindow(10, 5, 20, 8);
  struct Case {
    int column, row;
    int screen_column, screen_row;  // where the cursor ends; from (12, 6)
  };
  // The window is 11 by 4, so (11, 4) is its last cell, and column 12 or row 5 is one too far. A
  // refused move is not brought to the nearest edge.
  const Case cases[] = {{1, 1, 10, 5},  {11, 4, 20, 8}, {4, 3, 13, 7}, {0, 1, 12, 6},
                        {12, 1, 12, 6}, {1, 0, 12, 6},  {1, 5, 12, 6}, {-1, -1, 12, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "MoveCursor(" << c.column << ", " << c.row << ")");
    console.MoveCursor(3, 2);
    console.MoveCursor(c.column, c.row);
    EXPECT_EQ(Column(), c.screen_column);
    EXPECT_EQ(Row(), c.screen_row);
    EXPECT_EQ(console.CursorRow(), c.screen_row - 4);
    EXPECT_EQ(console.CursorColumn(), c.screen_column - 9);
  }
}

// --- Colours ---------------------------------------------------------------

TEST_F(ConsoleTest, ColourSettersChangeOnlyTheirBits) {
  enum Op { kForeground, kBackground };
  struct Case {
    std::uint8_t before;
    Op op;
    int colour;
    std::uint8_t after;
  };
  // The foreground owns bits 0 to 3 and 7, the background bits 4 to 6. Foreground 28 is 16 + 12:
  // on 0x17 the low digit becomes C and the 16 sets bit 7, giving 0x9C; a foreground below 16
  // clears bit 7, so 0x9F with 11 gives 0x1B. Background 9 keeps just its low three bits, so 0x07
  // gives 0x17.
  const Case cases[] = {
      {0x17, kForeground, 12, 0x1C}, {0x07, kForeground, 0, 0x00},  {0x9F, kForeground, 11, 0x1B},
      {0x17, kForeground, 16, 0x90}, {0x17, kForeground, 28, 0x9C}, {0x70, kForeground, 31, 0xFF},
      {0x07, kBackground, 1, 0x17},  {0x8F, kBackground, 1, 0x9F},  {0x1C, kBackground, 0, 0x0C},
      {0x07, kBackground, 9, 0x17},  {0x8E, kBackground, 15, 0xFE}, {0x7F, kBackground, 0, 0x0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.op == kForeground ? "SetForeground(" : "SetBackground(")
                                      << c.colour << ") on 0x" << std::hex << int{c.before});
    console.TextAttribute = c.before;
    if (c.op == kForeground) {
      console.SetForeground(c.colour);
    } else {
      console.SetBackground(c.colour);
    }
    EXPECT_EQ(int{console.TextAttribute}, int{c.after});
  }
}

TEST_F(ConsoleTest, UseNormalAttributeGoesBackToTheStartUpColour) {
  console.TextAttribute = 0xCE;
  console.UseNormalAttribute();
  EXPECT_EQ(console.TextAttribute, console.NormalAttribute());
  EXPECT_EQ(console.TextAttribute, 0x07);
}

// --- Keys ----------------------------------------------------------------

TEST_F(ConsoleTest, GetKeyGivesAnExtendedKeyAsZeroThenItsScanCode) {
  terminal.PushExtended(80);
  terminal.PushKey(27);
  terminal.PushKey('a');
  EXPECT_EQ(console.GetKey(), 0);
  EXPECT_EQ(console.GetKey(), 80);
  EXPECT_EQ(console.GetKey(), 27);
  EXPECT_EQ(console.GetKey(), 'a');
  // Four calls for three keys: the scan code is the second half of a key already read, so it takes
  // none from the terminal.
  EXPECT_EQ(terminal.KeysRead(), 3);
}

// Scripts are key codes; a 0 is an extended key whose scan code is the next byte.
void PushScript(vorn::HeadlessTerminal& terminal, const std::string& script) {
  for (std::size_t i = 0; i < script.size(); ++i) {
    // Through an unsigned byte, as char may be signed and a code such as 0x82 would come out
    // negative.
    const auto code = static_cast<std::uint8_t>(script[i]);
    if (code == 0 && i + 1 < script.size()) {
      // The scan code is used up here, so it is not pushed again as a key of its own. A 0 at the
      // very end has none after it and goes in as a plain key.
      terminal.PushExtended(static_cast<std::uint8_t>(script[++i]));
    } else {
      terminal.PushKey(code);
    }
  }
}

struct ReadLineCase {
  const char* name;
  // A string and not a pointer, since scripts hold zero bytes; a literal with one needs the s
  // suffix, or it would be cut at the first 0.
  std::string keys;
  std::string line;  // what ReadLine returns, without the line end
  // What goes out inline, rubbed-out characters and the line end included, so it can be much
  // longer than the line.
  std::string echo;
};

// GoogleTest finds this function by its name and uses it to print a case, in place of the bytes of
// the struct.
void PrintTo(const ReadLineCase& c, std::ostream* os) { *os << c.name; }

class ReadLineTest : public ::testing::TestWithParam<ReadLineCase> {};

TEST_P(ReadLineTest, EditsEchoesAndReturnsTheLine) {
  const ReadLineCase& c = GetParam();
  vorn_test::ExitTrap trap;
  vorn::HeadlessTerminal terminal;
  vorn::Console console(terminal);
  PushScript(terminal, c.keys);
  EXPECT_EQ(console.ReadLine(), c.line + "\r\n");
  console.Flush();
  EXPECT_EQ(terminal.InlineText(), c.echo);
  // Ignored keys must be taken from the terminal too, not left for the next read.
  EXPECT_EQ(terminal.KeysLeft(), 0);
}

// A backspace alone erases nothing, so the character is covered with a blank and the cursor steps
// back again.
const std::string kRubOut = "\b \b";

// Erased characters stay behind the end of the line for Ctrl-D and Ctrl-F: after abc and two
// backspaces the line is a, with b the next to come back, so one Ctrl-D gives ab. Restoring echoes
// just what it brings back. A literal is split before a b that would otherwise be read as part of
// the hexadecimal escape.
INSTANTIATE_TEST_SUITE_P(
    Console, ReadLineTest,
    ::testing::Values(
        ReadLineCase{"Typed", "abc\r", "abc", "abc\r\n"},
        ReadLineCase{"EnterAlone", "\r", "", "\r\n"},
        ReadLineCase{"SpacesKept", "  a b  \r", "  a b  ", "  a b  \r\n"},
        ReadLineCase{"HighBytesKept", "\x82\xC9\r", "\x82\xC9", "\x82\xC9\r\n"},
        ReadLineCase{"BackspaceErasesTheLast", "abc\bd\r", "abd", "abc" + kRubOut + "d\r\n"},
        ReadLineCase{"CtrlSErasesTheLast", "abc\x13\x13X\r", "aX",
                     "abc" + kRubOut + kRubOut + "X\r\n"},
        ReadLineCase{"BackspaceOnAnEmptyLine", "\b\x13x\r", "x", "x\r\n"},
        ReadLineCase{"EscErasesAll", "abc\x1bxy\r", "xy",
                     "abc" + kRubOut + kRubOut + kRubOut + "xy\r\n"},
        ReadLineCase{"CtrlAErasesAll", "ab\x01\x01z\r", "z", "ab" + kRubOut + kRubOut + "z\r\n"},
        ReadLineCase{"CtrlDRestoresOne", "abc\b\b\x04\r", "ab",
                     "abc" + kRubOut + kRubOut + "b\r\n"},
        ReadLineCase{"CtrlFRestoresAll", "abc\x1b\x06\r", "abc",
                     "abc" + kRubOut + kRubOut + kRubOut + "abc\r\n"},
        // A key typed over erased characters replaces the first of them only.
        ReadLineCase{"TypingOverErasedKeepsTheRestToRestore", "abc\b\bx\x06\r", "axc",
                     "abc" + kRubOut + kRubOut + "xc\r\n"},
        ReadLineCase{"RestoringWithNothingErased", "ab\x04\x06\r", "ab", "ab\r\n"},
        ReadLineCase{"OtherControlKeysIgnored",
                     "a\t\x02\x05\n\x07\x1a\x03"
                     "b\r",
                     "ab", "ab\r\n"},
        ReadLineCase{"ExtendedKeysIgnored", "a\0H\0K\0;\0Sb\r"s, "ab", "ab\r\n"}),
    [](const ::testing::TestParamInfo<ReadLineCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST_F(ConsoleTest, ReadLineKeepsAtMost126Characters) {
  terminal.PushText(std::string(130, 'x'));
  terminal.PushKey(13);
  // The last four of the 130 are neither kept nor echoed; with its line end a full line is 128
  // characters.
  EXPECT_EQ(console.ReadLine(), std::string(126, 'x') + "\r\n");
  console.Flush();
  int echoed = 0;
  for (const vorn::InlineStep& step : terminal.InlineLog()) {
    // Wraps and the line end are steps of other kinds and must not be counted as echoed
    // characters.
    if (step.kind == vorn::InlineStep::kGlyph) ++echoed;
  }
  EXPECT_EQ(echoed, 126);

  // A full line still takes an erase and then a new character.
  terminal.PushText(std::string(127, 'y'));
  terminal.PushKey(8);
  terminal.PushText("zz");
  terminal.PushKey(13);
  // Of the 127 typed 126 are kept; the erase makes room for one, so the first z goes in and the
  // second is dropped.
  EXPECT_EQ(console.ReadLine(), std::string(125, 'y') + "z\r\n");
}

// --- The break check ---------------------------------------------------------

TEST_F(ConsoleTest, BreakWhileReadingALineDropsTheKeysWritesCaretCAndEndsWith255) {
  terminal.PushText("ab");
  terminal.PushBreak();
  terminal.PushText("cd\r");
  EXPECT_EQ(EndStatus([&] { console.ReadLine(); }), 255);
  // The c, the d and the Enter typed behind the break; the a and b had been read before it.
  EXPECT_EQ(terminal.Dropped(), 3);
  EXPECT_EQ(terminal.KeysLeft(), 0);
  // The test calls no Flush: the break itself sends the caret out before the run ends, or it would
  // never be seen.
  EXPECT_EQ(terminal.InlineText(), "ab^C\r\n");
  EXPECT_EQ(RowText(console, 1, 1, 5), "ab^C ");
  EXPECT_EQ(Column(), 1);
  EXPECT_EQ(Row(), 2);
}

TEST_F(ConsoleTest, BreakTypedAtGetKeyEndsTheRun) {
  console.TextAttribute = 0x70;
  console.ClearWindow();  // drawn whole: the caret goes into the cells only
  console.MoveCursor(5, 3);
  terminal.PushBreak();
  terminal.PushKey('x');
  EXPECT_EQ(EndStatus([&] { console.GetKey(); }), 255);
  EXPECT_EQ(terminal.Dropped(), 1);
  EXPECT_EQ(RowText(console, 3, 5, 6), "^C");
  EXPECT_EQ(At(5, 3).attribute, 0x70);
  EXPECT_TRUE(terminal.InlineText().empty());
}

TEST(ConsoleBreakTest, BreakTypedWhileBusyEndsTheRunAtTheNextOutputCall) {
  struct Case {
    const char* name;
    std::function<void(vorn::Console&)> call;
    std::string inline_text;
  };
  // The call finishes its own output before the break is acted on: WriteChar writes the padding
  // blank and the y, and the caret comes after both. ClearWindow clears the whole screen here, so
  // its caret does not go inline.
  const Case cases[] = {
      {"WriteText", [](vorn::Console& c) { c.WriteText("x"); }, "x^C\r\n"},
      {"WriteChar", [](vorn::Console& c) { c.WriteChar('y', 2); }, " y^C\r\n"},
      {"EndLine", [](vorn::Console& c) { c.EndLine(); }, "\r\n^C\r\n"},
      {"ClearWindow", [](vorn::Console& c) { c.ClearWindow(); }, ""},
      {"GetKey", [](vorn::Console& c) { c.GetKey(); }, "^C\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vorn_test::ExitTrap trap;
    vorn::HeadlessTerminal terminal;
    vorn::Console console(terminal);
    terminal.PushKey('k');
    // Unlike a break from PushBreak, which is met in its turn among the keys, this one is noticed
    // even by calls that read no key.
    terminal.PressBreak();
    EXPECT_EQ(EndStatus([&] { c.call(console); }), 255);
    EXPECT_EQ(terminal.InlineText(), c.inline_text);
    // The k is either dropped by the break or read by the call, and either way it is accounted for
    // once.
    EXPECT_EQ(terminal.Dropped() + terminal.KeysRead(), 1);
  }
}

TEST_F(ConsoleTest, WithTheBreakCheckOffABreakIsKeyThree) {
  console.SetBreakCheck(false);
  EXPECT_FALSE(terminal.BreakCheckOn());
  EXPECT_FALSE(terminal.BreakCheckOn());
  terminal.PushBreak();
  terminal.PushKey('x');
  // No key code is negative, so a -1 left here would mean that the call did not return.
  int first = -1, second = -1;
  EXPECT_EQ(EndStatus([&] {
              first = console.GetKey();
              second = console.GetKey();
            }),
            -1);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 'x');

  terminal.PressBreak();
  // A break pressed while the check is off is not held against the next output either, and drops
  // no keys.
  EXPECT_EQ(EndStatus([&] { console.WriteText("still here"); }), -1);
  EXPECT_EQ(terminal.Dropped(), 0);
}

TEST_F(ConsoleTest, ABreakTypedWhileTheCheckWasOnStaysPendingAfterItIsTurnedOff) {
  terminal.PressBreak();
  console.SetBreakCheck(false);
  // Turning the check off does not forget a break already typed, so the order of the two calls
  // above decides the result: the other way round the run goes on, as the test before this one
  // shows.
  EXPECT_EQ(EndStatus([&] { console.WriteText("x"); }), 255);
}

// --- Inline output before the screen is drawn whole ------------------------

TEST_F(ConsoleTest, OutputIsKeptInlineUntilTheWholeScreenIsCleared) {
  console.TextAttribute = 0x1E;
  console.WriteText("ab");
  console.EndLine();
  const std::vector<vorn::InlineStep>& steps = console.Pending().inline_steps;
  // Two glyphs, and a line end kept as two steps. An ASSERT, since the lines below index the steps
  // and a shorter list must stop the test here.
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].kind, vorn::InlineStep::kGlyph);
  EXPECT_EQ(steps[0].glyph, 'a');
  EXPECT_EQ(steps[0].attribute, 0x1E);
  EXPECT_EQ(steps[1].glyph, 'b');
  EXPECT_EQ(steps[2].kind, vorn::InlineStep::kCarriageReturn);
  EXPECT_EQ(steps[3].kind, vorn::InlineStep::kLineFeed);
  console.Flush();
  EXPECT_EQ(terminal.InlineText(), "ab\r\n");

  // Clearing a smaller window does not take the screen.
  console.SetWindow(1, 3, 80, 25);
  console.ClearWindow();
  EXPECT_FALSE(console.State().whole_screen);
  console.WriteText("c\b");
  // The c and the backspace, which is a step of its own.
  EXPECT_EQ(console.Pending().inline_steps.size(), 2u);

  console.SetWindow(1, 1, 80, 25);
  console.ClearWindow();
  EXPECT_TRUE(console.State().whole_screen);
  // The two steps not yet sent are thrown away, not flushed: the c never reaches the terminal,
  // whose inline text below is still the first line alone.
  EXPECT_TRUE(console.Pending().inline_steps.empty());
  console.WriteText("after");
  console.EndLine();
  console.WriteText(std::string(80, 'w'));
  EXPECT_TRUE(console.Pending().inline_steps.empty());
  console.Flush();
  EXPECT_EQ(terminal.InlineText(), "ab\r\n");
  EXPECT_EQ(RowText(console, 1, 1, 5), "after");
}

TEST(ConsoleStartTest, TheTerminalIsAskedWhereItsCursorIsOnlyForOutputThatNeedsIt) {
  {
    SCOPED_TRACE("the whole screen drawn at once: no question waited for");
    vorn::HeadlessTerminal terminal;
    // Away from column 1, so that a wrong start would show. The clear puts the cursor in the
    // window's corner, so its place is known without asking.
    terminal.start_column = 30;
    vorn::Console console(terminal);
    console.ClearWindow();
    console.WriteText("frame");
    console.Flush();
    EXPECT_EQ(terminal.start_column_asks, 0);
    EXPECT_EQ(RowText(console, 1, 1, 5), "frame");
  }
  {
    SCOPED_TRACE("inline output begins where the cursor is");
    vorn::HeadlessTerminal terminal;
    terminal.start_column = 75;
    vorn::Console console(terminal);
    console.WriteText("abcdefgh");
    console.WriteText("i");
    // The first write needs the answer, and the second goes on from the console's own cursor.
    EXPECT_EQ(terminal.start_column_asks, 1);
    EXPECT_EQ(RowText(console, 1, 75, 80), "abcdef");
    EXPECT_EQ(RowText(console, 2, 1, 3), "ghi");
    // The row ended at the window's edge: a wrap, not a line end of the text.
    const std::vector<vorn::InlineStep>& steps = console.Pending().inline_steps;
    // Columns 75 to 80 take six letters and row 2 the other three: nine glyphs and one wrap, which
    // comes after the sixth glyph and so has index 6.
    ASSERT_EQ(steps.size(), 10u);
    EXPECT_EQ(steps[6].kind, vorn::InlineStep::kWrap);
  }
}

}  // namespace
