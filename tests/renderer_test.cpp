// The renderer: what it sends brings a terminal to the console's screen, cell
// for cell and colour for colour, sends only what changed, stays inside the
// terminal's size, and never lets a content byte out as a control.
#include "console/tty/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/screen_state.h"
#include "console/tty/cp437.h"
#include "headless_terminal.h"
#include "terminal_model.h"

namespace {

using vorn::Cell;
using vorn::CellIndex;
using vorn::Renderer;
using vorn::ScreenState;
using vorn::testing::TerminalModel;

// One row of the terminal as text, without its trailing blanks; characters
// outside ASCII show as '?'.
std::string TrimmedRow(const TerminalModel& terminal, int row, int columns = 80) {
  std::string text;
  for (int column = 1; column <= columns; ++column) {
    const char32_t ch = terminal.At(column, row).ch;
    text += ch < 0x80 ? static_cast<char>(ch) : '?';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A terminal smaller than the frame (79 x 23) keeps its last row for the
// notice; these are the rows of the screen it shows.
int ShownRows(int columns, int rows) {
  bool notice = columns < 79 || rows < 23;
  return std::min(rows, 25) - (notice ? 1 : 0);
}

// The notice on the last row of a small terminal, in reverse video, or none.
void ExpectNotice(const TerminalModel& terminal, int columns, int rows) {
  if (columns >= 79 && rows >= 23) return;
  const std::string want = Renderer::SmallTerminalNotice(columns, rows);
  for (int column = 1; column <= std::min(columns, 80); ++column) {
    const TerminalModel::Glyph& got = terminal.At(column, std::min(rows, 25));
    EXPECT_EQ(got.ch, static_cast<char32_t>(want[static_cast<std::size_t>(column - 1)]))
        << "notice at column " << column;
    EXPECT_TRUE(got.colours.reverse) << "notice at column " << column;
  }
}

// Every cell of `screen` that the terminal has, as glyph and colour, the
// notice where the terminal is smaller than the frame, and the cursor when it
// lies on the rows of the screen that the terminal shows.
void ExpectShows(const TerminalModel& terminal, const ScreenState& screen, int columns = 80,
                 int rows = 25) {
  EXPECT_TRUE(terminal.errors.empty()) << ::testing::PrintToString(terminal.errors);
  ExpectNotice(terminal, columns, rows);
  int reported = 0;
  for (int row = 1; row <= ShownRows(columns, rows); ++row) {
    for (int column = 1; column <= std::min(columns, 80); ++column) {
      const Cell& want = screen.cells[CellIndex(column, row)];
      const TerminalModel::Glyph& got = terminal.At(column, row);
      if ((got.ch != vorn::Cp437ToUnicode(want.glyph) || got.attribute != want.attribute) &&
          reported++ < 5) {
        ADD_FAILURE() << "cell " << column << "," << row << ": want glyph " << int{want.glyph}
                      << " in 0x" << std::hex << int{want.attribute} << ", shows U+"
                      << static_cast<unsigned>(got.ch) << " in 0x" << int{got.attribute};
      }
    }
  }
  if (screen.cursor_column <= columns && screen.cursor_row <= ShownRows(columns, rows)) {
    EXPECT_EQ(terminal.Column(), screen.cursor_column);
    EXPECT_EQ(terminal.Row(), screen.cursor_row);
  }
}

// A screen drawn whole with every byte value and many colours on it.
ScreenState BusyScreen() {
  ScreenState screen;
  screen.whole_screen = true;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const int i = (row - 1) * 80 + (column - 1);
      screen.cells[CellIndex(column, row)] =
          Cell{static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>((i / 7) % 256)};
    }
  }
  screen.cursor_column = 17;
  screen.cursor_row = 9;
  return screen;
}

std::string Render(Renderer& renderer, const ScreenState& screen,
                   const vorn::ScreenEvents& events = {}) {
  std::string out;
  renderer.Render(screen, events, out);
  return out;
}

vorn::ScreenEvents Bells(int count) {
  vorn::ScreenEvents events;
  events.bells = count;
  return events;
}

// The bytes that are neither text nor part of an escape sequence.
std::string ControlsIn(std::string_view out) {
  std::string controls;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(out[i]);
    if (b == 0x1B) {
      if (i + 1 < out.size() && out[i + 1] == '[') {
        i += 2;
        while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7E)) ++i;
      } else {
        ++i;
      }
    } else if (b < 0x20 || b == 0x7F) {
      controls += static_cast<char>(b);
    } else if (b == 0xC2 && i + 1 < out.size() && static_cast<std::uint8_t>(out[i + 1]) <= 0x9F) {
      controls += "C1";  // U+0080 to U+009F
    }
  }
  return controls;
}

TEST(RendererTest, FirstRenderOfAnOwnedScreenRebuildsItWhateverTheTerminalShowed) {
  Renderer renderer;
  ScreenState screen = BusyScreen();
  const std::string out = Render(renderer, screen);
  TerminalModel terminal(80, 25);
  terminal.Feed(out);
  ExpectShows(terminal, screen);
  EXPECT_EQ(terminal.clears, 1);
  EXPECT_FALSE(terminal.Wrap());  // so that the last column never scrolls the terminal
}

TEST(RendererTest, NoContentByteReachesTheTerminalAsAControl) {
  Renderer renderer;
  ScreenState screen = BusyScreen();
  EXPECT_EQ(ControlsIn(Render(renderer, screen, Bells(1))), "\a");

  // Changed cells alone, every byte value again.
  for (int column = 1; column <= 80; ++column) {
    for (int row = 3; row <= 6; ++row) {
      Cell& cell = screen.cells[CellIndex(column, row)];
      cell.glyph = static_cast<std::uint8_t>(cell.glyph + 64);
    }
  }
  EXPECT_EQ(ControlsIn(Render(renderer, screen)), "");

  // Inline, every byte that the console draws as a glyph.
  vorn::HeadlessTerminal headless;
  vorn::Console console(headless);
  std::string all;
  for (int b = 0; b < 256; ++b) {
    if (b != 7 && b != 8 && b != 10 && b != 13) all += static_cast<char>(b);
  }
  console.WriteText(all);
  Renderer inline_renderer;
  const std::string out = Render(inline_renderer, console.State(), console.Pending());
  EXPECT_EQ(ControlsIn(out), "\r\n\r\n\r\n");              // the console's own wraps at column 80
  EXPECT_NE(out.find("\xE2\x86\x90"), std::string::npos);  // byte 27 as its arrow
}

TEST(RendererTest, GlyphBytesGoOutAsTheirUnicodeCharacters) {
  struct Case {
    std::uint8_t glyph;
    std::string_view utf8;
  };
  const Case cases[] = {
      {27, "\xE2\x86\x90"},
      {1, "\xE2\x98\xBA"},
      {7, "\xE2\x80\xA2"},
      {8, "\xE2\x97\x98"},
      {10, "\xE2\x97\x99"},
      {13, "\xE2\x99\xAA"},
      {24, "\xE2\x86\x91"},
      {25, "\xE2\x86\x93"},
      {31, "\xE2\x96\xBC"},
      {'A', "A"},
      {'~', "~"},
      {127, "\xE2\x8C\x82"},
      {128, "\xC3\x87"},
      {130, "\xC3\xA9"},
      {176, "\xE2\x96\x91"},
      {186, "\xE2\x95\x91"},
      {187, "\xE2\x95\x97"},
      {188, "\xE2\x95\x9D"},
      {200, "\xE2\x95\x9A"},
      {201, "\xE2\x95\x94"},
      {205, "\xE2\x95\x90"},
      {219, "\xE2\x96\x88"},
      {225, "\xC3\x9F"},
      {227, "\xCF\x80"},
      {254, "\xE2\x96\xA0"},
      {0, " "},
      {255, " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("glyph " + std::to_string(c.glyph));
    EXPECT_EQ(vorn::Cp437ToUtf8(c.glyph), c.utf8);
    Renderer renderer;
    ScreenState screen;
    screen.whole_screen = true;
    screen.cells[CellIndex(40, 12)] = Cell{c.glyph, 0x1E};
    const std::string out = Render(renderer, screen);
    EXPECT_NE(out.find(c.utf8), std::string::npos);
    TerminalModel terminal(80, 25);
    terminal.Feed(out);
    ExpectShows(terminal, screen);
  }
}

TEST(RendererTest, OnlyChangedCellsAreSent) {
  Renderer renderer;
  ScreenState screen = BusyScreen();
  TerminalModel terminal(80, 25);
  terminal.Feed(Render(renderer, screen));

  EXPECT_EQ(Render(renderer, screen), "");  // nothing changed, cursor included

  screen.cells[CellIndex(1, 1)].glyph = 'x';   // glyph only
  screen.cells[CellIndex(80, 12)].attribute =  // colour only
      static_cast<std::uint8_t>(screen.cells[CellIndex(80, 12)].attribute ^ 0x80);
  screen.cells[CellIndex(33, 25)] = Cell{'Q', 0x4E};  // both
  const std::string out = Render(renderer, screen);
  terminal.glyphs = 0;
  terminal.clears = 0;
  terminal.Feed(out);
  EXPECT_EQ(terminal.glyphs, 3);
  EXPECT_EQ(terminal.clears, 0);
  ExpectShows(terminal, screen);

  screen.cursor_column = 80;
  screen.cursor_row = 25;
  const std::string move = Render(renderer, screen);
  terminal.glyphs = 0;
  terminal.Feed(move);
  EXPECT_EQ(terminal.glyphs, 0);
  ExpectShows(terminal, screen);
}

TEST(RendererTest, RowsThatMovedAreShownInTheirNewPlace) {
  // A page moving in a text area, as the pager's scroll keys make it.
  auto page = [](int first) {
    ScreenState screen;
    screen.whole_screen = true;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column)
        screen.cells[CellIndex(column, row)] = Cell{' ', 0x17};
    }
    for (int row = 4; row <= 22; ++row) {
      const std::string text = row <= 21 ? "line " + std::to_string(first + row - 4) : "";
      for (int column = 2; column <= 78; ++column) {
        const std::size_t k = static_cast<std::size_t>(column - 2);
        screen.cells[CellIndex(column, row)] =
            Cell{static_cast<std::uint8_t>(k < text.size() ? text[k] : ' '), 0x0B};
      }
      screen.cells[CellIndex(1, row)] = Cell{186, 0x0B};
      screen.cells[CellIndex(79, row)] = Cell{186, 0x0B};
    }
    screen.cursor_column = 2;
    screen.cursor_row = 22;
    return screen;
  };
  for (int columns : {80, 60, 100}) {
    for (int rows : {25, 20}) {
      SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
      Renderer renderer;
      renderer.Resize(columns, rows);
      TerminalModel terminal(columns, rows);
      const int firsts[] = {1, 2, 3, 2, 1, 18, 35, 18, 19, 2, 50, 49};
      for (int first : firsts) {
        SCOPED_TRACE("page from line " + std::to_string(first));
        ScreenState screen = page(first);
        terminal.Feed(Render(renderer, screen));
        ExpectShows(terminal, screen, columns, rows);
        // A wider terminal keeps its own colours past the screen, also in
        // the rows a scroll brought in.
        for (int row = 1; row <= rows; ++row) {
          for (int column = 81; column <= columns; ++column) {
            const TerminalModel::Glyph& got = terminal.At(column, row);
            ASSERT_TRUE(got.ch == U' ' && got.colours == vorn::testing::Colours{})
                << "cell " << column << "," << row << " past the screen";
          }
        }
      }
    }
  }
}

TEST(RendererTest, ColoursMapFromThePaletteToTheTerminals) {
  EXPECT_EQ(vorn::AttributeSequence(0x07), "\x1b[0m");
  struct Case {
    std::uint8_t attribute;
    int foreground, background;
    bool blink;
  };
  const Case cases[] = {
      {0x14, 31, 44, false}, {0x41, 34, 41, false}, {0x36, 33, 46, false}, {0x63, 36, 43, false},
      {0x08, 90, 40, false}, {0x09, 94, 40, false}, {0x0A, 92, 40, false}, {0x0B, 96, 40, false},
      {0x0C, 91, 40, false}, {0x0D, 95, 40, false}, {0x0E, 93, 40, false}, {0x0F, 97, 40, false},
      {0x70, 30, 47, false}, {0x25, 35, 42, false}, {0x17, 37, 44, false}, {0x1C, 91, 44, false},
      {0x00, 30, 40, false}, {0x87, 37, 40, true},  {0x9F, 97, 44, true},  {0xCE, 93, 41, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "attribute 0x" << std::hex << int{c.attribute});
    const std::string sequence = vorn::AttributeSequence(c.attribute);
    ASSERT_GE(sequence.size(), 4u);
    ASSERT_EQ(sequence.substr(0, 2), "\x1b[");
    ASSERT_EQ(sequence.back(), 'm');
    std::vector<int> numbers{0};
    for (char ch : sequence.substr(2, sequence.size() - 3)) {
      if (ch == ';') {
        numbers.push_back(0);
      } else {
        numbers.back() = numbers.back() * 10 + (ch - '0');
      }
    }
    auto has = [&](int n) { return std::find(numbers.begin(), numbers.end(), n) != numbers.end(); };
    EXPECT_TRUE(has(c.foreground)) << sequence.substr(1);
    EXPECT_TRUE(has(c.background)) << sequence.substr(1);
    EXPECT_EQ(has(5), c.blink) << sequence.substr(1);

    // Whatever colours the terminal had, the sequence sets them all.
    TerminalModel terminal(80, 25);
    terminal.Feed("\x1b[5;91;46m");
    terminal.Feed(sequence);
    EXPECT_EQ(int{terminal.Attribute()}, int{c.attribute});
    EXPECT_TRUE(terminal.errors.empty()) << ::testing::PrintToString(terminal.errors);
  }
}

TEST(RendererTest, ASmallerTerminalGetsOnlyWhatFits) {
  Renderer renderer;
  renderer.Resize(60, 20);
  EXPECT_EQ(renderer.Columns(), 60);
  ScreenState screen = BusyScreen();
  screen.cursor_column = 70;
  screen.cursor_row = 22;
  TerminalModel terminal(60, 20);
  terminal.Feed(Render(renderer, screen));
  ExpectShows(terminal, screen, 60, 20);

  // Changes beyond the terminal's edge, or under the notice, send nothing.
  screen.cells[CellIndex(61, 5)].glyph = 'x';
  screen.cells[CellIndex(5, 21)].glyph = 'x';
  screen.cells[CellIndex(80, 25)].glyph = 'x';
  screen.cells[CellIndex(5, 20)].glyph = 'x';
  EXPECT_EQ(Render(renderer, screen), "");

  // A cursor inside the rows it shows is placed.
  screen.cursor_column = 60;
  screen.cursor_row = 19;
  terminal.Feed(Render(renderer, screen));
  ExpectShows(terminal, screen, 60, 20);
}

TEST(RendererTest, ResizeAndInvalidateRepaintTheWholeScreen) {
  struct Case {
    const char* name;
    int columns, rows;
    bool resize;
  };
  const Case cases[] = {{"Invalidate", 80, 25, false},
                        {"SameSize", 80, 25, true},
                        {"Larger", 100, 30, true},
                        {"Smaller", 50, 10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer renderer;
    ScreenState screen = BusyScreen();
    Render(renderer, screen);
    if (c.resize) {
      renderer.Resize(c.columns, c.rows);
    } else {
      renderer.Invalidate();
    }
    TerminalModel terminal(c.columns, c.rows);  // showing something else entirely
    terminal.Feed(Render(renderer, screen));
    ExpectShows(terminal, screen, c.columns, c.rows);
    EXPECT_EQ(terminal.clears, 1);
    for (int row = 1; row <= c.rows; ++row) {
      for (int column = 1; column <= c.columns; ++column) {
        if (column <= 80 && row <= 25) continue;
        EXPECT_EQ(terminal.At(column, row).ch, U' ')
            << "beyond the screen at " << column << "," << row;
      }
    }
  }
}

TEST(RendererTest, AtMostOneBellPerUpdate) {
  Renderer renderer;
  ScreenState screen;  // inline
  std::string out = Render(renderer, screen, Bells(3));
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 1);
  out = Render(renderer, screen);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 0);

  screen.whole_screen = true;
  Render(renderer, screen);
  screen.cells[CellIndex(3, 3)].glyph = 'b';
  out = Render(renderer, screen, Bells(2));
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 1);
  out = Render(renderer, screen);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 0);
}

// A terminal device that sends each update through a renderer, as the real
// one does.
class RenderingTerminal final : public vorn::Terminal {
 public:
  void Update(const ScreenState& screen, const vorn::ScreenEvents& events) override {
    renderer.Render(screen, events, out);
  }
  bool KeyWaiting() override { return false; }
  vorn::KeyEvent ReadKey(const ScreenState&) override {
    return vorn::KeyEvent{false, vorn::Key{27, 0}};
  }
  void DropWaitingKeys() override {}
  bool TakeBreak() override { return false; }
  void SetBreakCheck(bool) override {}
  int StartColumn() override { return start_column; }

  // The bytes sent since the last call.
  std::string Take() {
    std::string taken;
    taken.swap(out);
    return taken;
  }

  Renderer renderer;
  std::string out;
  int start_column = 1;
};

TEST(RendererTest, InlineOutputIsAStreamAtTheTerminalsCursor) {
  RenderingTerminal device;
  vorn::Console console(device);
  TerminalModel terminal(80, 25);
  terminal.Feed("\x1b[2J\x1b[5;1H");  // the shell left its cursor here
  terminal.moves = 0;
  terminal.clears = 0;

  console.WriteText("Enter the file to view : ");
  console.Flush();
  terminal.Feed(device.Take());
  EXPECT_EQ(TrimmedRow(terminal, 5), "Enter the file to view :");
  EXPECT_EQ(terminal.Column(), 26);
  EXPECT_EQ(terminal.Row(), 5);

  // The answer typed with one erase, then Enter, then a report in colour.
  console.WriteText("ab\b \b");
  console.EndLine();
  console.TextAttribute = 0x1E;
  console.WriteText(" file a not found ");
  console.EndLine();
  console.Flush();
  terminal.Feed(device.Take());
  EXPECT_TRUE(terminal.errors.empty()) << ::testing::PrintToString(terminal.errors);
  EXPECT_EQ(TrimmedRow(terminal, 5), "Enter the file to view : a");
  EXPECT_EQ(TrimmedRow(terminal, 6), " file a not found");
  EXPECT_EQ(int{terminal.At(2, 6).attribute}, 0x1E);
  EXPECT_EQ(int{terminal.At(2, 5).attribute}, 0x07);
  EXPECT_EQ(terminal.Column(), 1);
  EXPECT_EQ(terminal.Row(), 7);
  EXPECT_EQ(terminal.moves, 0);  // no cursor placing, no clearing
  EXPECT_EQ(terminal.clears, 0);
  EXPECT_EQ(int{terminal.Attribute()}, 0x07);  // left in the terminal's own colours
  EXPECT_TRUE(terminal.Wrap());                // the terminal's own line wrap

  // Nothing new, nothing sent.
  console.Flush();
  EXPECT_EQ(device.Take(), "");

  // The first clear of the whole screen takes it over.
  console.TextAttribute = 0x17;
  console.ClearWindow();
  console.WriteText("VORN");
  console.Flush();
  terminal.Feed(device.Take());
  EXPECT_FALSE(terminal.Wrap());
  EXPECT_EQ(terminal.clears, 1);
  ExpectShows(terminal, console.State());
}

// What the renderer puts back depends only on what went out: the exit
// frame cut before it left the alternate screen still has the alternate
// screen left, and the next render leaves it again.
TEST(RendererTest, WhatIsPutBackIsWhatTheTerminalWasSent) {
  constexpr std::string_view kLeaveAlternate = "\x1b[?1049l";
  Renderer renderer;
  ScreenState screen = BusyScreen();
  std::string first = Render(renderer, screen);
  EXPECT_EQ(vorn::leave::Sequence(renderer.LeaveAfter(0)).find(kLeaveAlternate),
            std::string_view::npos)
      << "before anything went out, there is no alternate screen to leave";
  renderer.Sent(first.size());
  EXPECT_NE(renderer.LeaveSequence().find(kLeaveAlternate), std::string_view::npos);

  vorn::ScreenEvents back;
  back.return_to_normal = true;
  std::string exit_frame = Render(renderer, screen, back);
  const std::size_t left = exit_frame.find(kLeaveAlternate);
  ASSERT_NE(left, std::string::npos);
  EXPECT_NE(vorn::leave::Sequence(renderer.LeaveAfter(left)).find(kLeaveAlternate),
            std::string_view::npos);
  EXPECT_EQ(vorn::leave::Sequence(renderer.LeaveAfter(exit_frame.size())).find(kLeaveAlternate),
            std::string_view::npos);
  renderer.Sent(0);  // the write failed
  EXPECT_NE(renderer.LeaveSequence().find(kLeaveAlternate), std::string_view::npos);

  // Drawn again, the exit frame leaves the alternate screen again, and once
  // it is out the normal screen needs no leaving.
  std::string again = Render(renderer, screen);
  EXPECT_NE(again.find(kLeaveAlternate), std::string::npos);
  renderer.Sent(again.size());
  EXPECT_EQ(renderer.LeaveSequence().find(kLeaveAlternate), std::string_view::npos);
}

TEST(RendererTest, EveryLeaveSequencePutsBackAllItsStateHasChanged) {
  struct Part {
    std::string_view bytes;
    bool inline_, whole_normal, alternate;  // where it is needed
  };
  const Part parts[] = {
      {"\x1b[?2026l", true, true, true},    // no synchronized update left open
      {"\x1b[0m", true, true, true},        // colours
      {"\x1b[?7h", true, true, true},       // line wrap
      {"\x1b[?25h", false, true, true},     // the cursor shown
      {"\x1b[r", false, true, true},        // no scrolling region
      {"\x1b[?1049l", false, false, true},  // the normal screen
      {"\x1b[?1007r", false, false, true},  // alternate scroll as it was
  };
  Renderer renderer;
  const std::string_view inline_leave = renderer.LeaveSequence();
  ScreenState screen = BusyScreen();
  Render(renderer, screen);
  renderer.Sent(std::string::npos);
  const std::string_view alternate_leave = renderer.LeaveSequence();
  vorn::ScreenEvents back;
  back.return_to_normal = true;
  Render(renderer, screen, back);
  renderer.Sent(std::string::npos);
  const std::string_view normal_leave = renderer.LeaveSequence();
  for (const Part& part : parts) {
    SCOPED_TRACE(::testing::PrintToString(std::string(part.bytes)));
    EXPECT_EQ(inline_leave.find(part.bytes) != std::string_view::npos, part.inline_);
    EXPECT_EQ(normal_leave.find(part.bytes) != std::string_view::npos, part.whole_normal);
    EXPECT_EQ(alternate_leave.find(part.bytes) != std::string_view::npos, part.alternate);
  }
}

// The line typed at a prompt after a shell's unfinished line, on a terminal
// narrower than the console: Backspace erases what the terminal shows, also
// across the row the terminal wrapped by itself.
TEST(RendererTest, InlineBackspacesFollowTheTerminalsOwnWraps) {
  RenderingTerminal device;
  device.start_column = 4;
  device.renderer.Resize(70, 25);
  device.renderer.CursorAt(4, 5);
  vorn::Console console(device);
  TerminalModel terminal(70, 25);
  terminal.Feed("\x1b[2J\x1b[5;1Habc");
  console.WriteText("Enter the file to view : " + std::string(50, 'x'));
  for (int i = 0; i < 20; ++i) console.WriteText("\b \b");
  console.Flush();
  terminal.Feed(device.Take(), vorn::testing::OutputMode::kInline);
  EXPECT_TRUE(terminal.errors.empty()) << ::testing::PrintToString(terminal.errors);
  EXPECT_EQ(TrimmedRow(terminal, 5, 70), "abcEnter the file to view : " + std::string(30, 'x'));
  EXPECT_EQ(TrimmedRow(terminal, 6, 70), "");
  EXPECT_EQ(terminal.Column(), 59);
  EXPECT_EQ(terminal.Row(), 5);
}

TEST(RendererTest, TheLineBeingTypedIsWrittenAgainAfterAHandBack) {
  RenderingTerminal device;
  device.renderer.CursorAt(1, 3);
  vorn::Console console(device);
  TerminalModel terminal(80, 25);
  terminal.Feed("\x1b[2J\x1b[3;1H");
  console.WriteText("Enter the file to view : forty");
  console.WriteText("\b \b");
  console.Flush();
  terminal.Feed(device.Take(), vorn::testing::OutputMode::kInline);

  // Stopped: the shell wrote two lines and left its cursor at column 1.
  device.renderer.ScreenPutBack();
  terminal.Feed("\r\n[1]+ Stopped\r\n$ fg\r\n", vorn::testing::OutputMode::kInline);
  device.renderer.CursorAt(1, terminal.Row());
  console.Flush();
  terminal.Feed(device.Take(), vorn::testing::OutputMode::kInline);
  EXPECT_TRUE(terminal.errors.empty()) << ::testing::PrintToString(terminal.errors);
  EXPECT_EQ(TrimmedRow(terminal, 6), "Enter the file to view : fort");
  EXPECT_EQ(terminal.Column(), 30);
  EXPECT_EQ(terminal.Row(), 6);
  // Typing goes on there.
  console.WriteText("y");
  console.Flush();
  terminal.Feed(device.Take(), vorn::testing::OutputMode::kInline);
  EXPECT_EQ(TrimmedRow(terminal, 6), "Enter the file to view : forty");
}

TEST(RendererTest, TheExitScreenScrollsTheShellsRowsIntoTheHistoryFirst) {
  // The cursor was on row 6 when the viewer took the screen: rows 1 to 5 are
  // the shell's, and go up off the screen before the exit screen clears it.
  for (int column : {1, 7}) {
    SCOPED_TRACE(column);
    Renderer renderer;
    renderer.CursorAt(column, 6);
    ScreenState screen = BusyScreen();
    Render(renderer, screen);
    vorn::ScreenEvents back;
    back.return_to_normal = true;
    const std::string exit_frame = Render(renderer, screen, back);
    const std::size_t bottom = exit_frame.find("\x1b[25H");
    ASSERT_NE(bottom, std::string::npos) << ::testing::PrintToString(exit_frame);
    const std::size_t feeds = exit_frame.find_first_not_of('\n', bottom + 5) - (bottom + 5);
    EXPECT_EQ(feeds, column == 1 ? 5u : 6u);  // with a row begun, that row too
    EXPECT_LT(bottom, exit_frame.find("\x1b[2J"));
    // Once only.
    screen.cells[CellIndex(5, 5)].glyph = 'q';
    EXPECT_EQ(Render(renderer, screen).find("\x1b[25H\n"), std::string::npos);
  }
}

TEST(RendererTest, TheSmallTerminalNoticeSaysTheSizeAndThatEscLeavesAtEveryWidth) {
  for (int columns = 18; columns <= 100; ++columns) {
    SCOPED_TRACE(columns);
    const std::string notice = Renderer::SmallTerminalNotice(columns, 20);
    EXPECT_EQ(notice.size(), static_cast<std::size_t>(std::min(columns, 80)));
    EXPECT_NE(notice.find("Esc leaves"), std::string::npos) << notice;
    EXPECT_TRUE(notice.find("80 x 25") != std::string::npos ||
                notice.find("80x25") != std::string::npos)
        << notice;
  }
  EXPECT_EQ(Renderer::SmallTerminalNotice(60, 20),
            "vorn needs 80 x 25 (this terminal is 60 x 20) - Esc leaves  ");
  EXPECT_EQ(Renderer::SmallTerminalNotice(10, 20), "80x25 - Es");
}

}  // namespace
