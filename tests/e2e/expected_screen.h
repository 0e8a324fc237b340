// The screens vorn should show, to compare a terminal's with cell by cell:
// the viewer's frame for a file name in its glyphs and colours, the rows of
// its text area a test fills in, the exit screen; and the wait for them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "../expected_frame.h"
#include "app/program.h"
#include "console/tty/renderer.h"
#include "terminal_session.h"

namespace vorn::testing {

// Colours as the terminal shows them (palette indexes, the terminal's order).
inline constexpr int kFrameFg = 14;  // light cyan
inline constexpr int kFrameBg = 0;   // black

// The palette index a terminal shows for each console colour: the console
// numbers blue 1 and red 4, ANSI the other way round.
inline constexpr int kPaletteOf[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// The code points of well-formed UTF-8 (the expected glyphs the tests write).
inline std::u32string Glyphs(std::string_view utf8) {
  std::u32string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : static_cast<char32_t>(lead & (0x7Fu >> length));
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    }
    out += c;
    i += length;
  }
  return out;
}

struct FrameGlyphs {
  char32_t top_left, horizontal, top_right, vertical, bottom_left, bottom_right, up, down;

  // What the terminal shows for a byte of the frame's own cells.
  char32_t Of(std::uint8_t byte) const {
    switch (byte) {
      case 201:
        return top_left;
      case 205:
        return horizontal;
      case 187:
        return top_right;
      case 186:
        return vertical;
      case 200:
        return bottom_left;
      case 188:
        return bottom_right;
      case 24:
        return up;
      case 25:
        return down;
      default:
        return byte;  // the texts are plain ASCII
    }
  }
};
inline constexpr FrameGlyphs kBoxFrame{U'\u2554', U'\u2550', U'\u2557', U'\u2551',
                                       U'\u255A', U'\u255D', U'\u2191', U'\u2193'};
inline constexpr FrameGlyphs kAsciiFrame{U'+', U'=', U'+', U'|', U'+', U'+', U'^', U'v'};

// The 80 x 25 screen the viewer should show: the frame for a file name, and
// whatever rows of the text area a test fills in.
class ExpectedScreen {
 public:
  // `name` is the name as its glyphs, in UTF-8.
  explicit ExpectedScreen(std::string_view name, const FrameGlyphs& g = kBoxFrame) {
    // The frame's cells with a stand-in byte for each glyph of the name,
    // which takes the glyph's place.
    constexpr char kNameGlyph = '\x01';
    const std::u32string glyphs = Glyphs(name);
    const vorn::CellGrid frame = vorn_test::ExpectedFrame(std::string(glyphs.size(), kNameGlyph));
    std::size_t next = 0;
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        const vorn::Cell& cell = frame[vorn::CellIndex(col, row)];
        const char32_t ch = cell.glyph == kNameGlyph ? glyphs[next++] : g.Of(cell.glyph);
        cells_[row - 1][col - 1] =
            Want{ch, kPaletteOf[cell.attribute & 0x0F], kPaletteOf[(cell.attribute >> 4) & 7]};
      }
    }
  }

  // Glyphs (UTF-8) on row `row` (1-19) of the text area, from its left edge.
  ExpectedScreen& Text(int row, std::string_view glyphs) {
    Put(2, row + 3, Glyphs(glyphs), kFrameFg, kFrameBg);
    return *this;
  }
  // Lines first..last of a NumberedLines file on rows 1, 2, ...
  ExpectedScreen& Page(int first, int last) {
    for (int n = first; n <= last; ++n) Text(n - first + 1, "line " + std::to_string(n));
    return *this;
  }

  // What the terminal shows differently, "" when nothing: every cell of the
  // 80 x 25 that fits on it, and beyond that blanks in the terminal's own
  // background. With `any_text` the text area may hold any single-width
  // glyphs, but still only in the frame's colours.
  std::string Differences(const TerminalSession& s, bool any_text = false) const {
    std::ostringstream out;
    int count = 0;
    // A terminal smaller than the frame keeps its last row for the notice.
    const bool small = s.Cols() < 79 || s.Rows() < 23;
    const std::string notice = NoticeFor(s.Cols(), s.Rows());
    for (int row = 1; row <= s.Rows(); ++row) {
      for (int col = 1; col <= s.Cols(); ++col) {
        ScreenCell got = s.Cell(col, row);
        bool ok;
        std::string want;
        if (small && row == std::min(s.Rows(), 25) && col <= 80) {
          const char ch = notice[static_cast<std::size_t>(col - 1)];
          ok = got.ch == static_cast<char32_t>(ch) && got.reverse;
          want = std::string("'") + ch + "' of the notice, in reverse video";
        } else if (row > 25 || col > 80) {
          ok = got.ch == U' ' && got.bg_default;
          want = "a blank in the terminal's background";
        } else {
          const Want& w = cells_[row - 1][col - 1];
          bool text_area = col >= 2 && col <= 78 && row >= 4 && row <= 22;
          bool glyph_ok = (any_text && text_area) ? got.width == 1 : got.ch == w.ch;
          ok = glyph_ok && got.fg == w.fg && got.bg == w.bg;
          want = "U+" + Hex(w.ch) + " " + std::to_string(w.fg) + "/" + std::to_string(w.bg);
        }
        if (ok) continue;
        if (++count <= 6) {
          out << "(" << col << "," << row << "): want " << want << ", got U+" << Hex(got.ch) << " "
              << got.fg << "/" << got.bg << (got.bg_default ? " (default bg)" : "") << "\n";
        }
      }
    }
    if (count == 0) return "";
    out << count << " cells differ; the screen:\n" << s.ScreenText();
    return out.str();
  }

 private:
  struct Want {
    char32_t ch = U' ';
    int fg = 0, bg = 0;
  };

  // The small-terminal notice as it stands on the last row (its wording for
  // each width is the renderer's own tests' concern).
  static std::string NoticeFor(int cols, int rows) {
    return Renderer::SmallTerminalNotice(cols, rows);
  }

  static std::string Hex(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(c));
    return text;
  }
  void Put(int col, int row, const std::u32string& glyphs, int fg, int bg) {
    for (char32_t c : glyphs) cells_[row - 1][(col++) - 1] = Want{c, fg, bg};
  }

  Want cells_[25][80];
};

// Waits until the terminal shows `want` and no more output comes, then
// compares once more.
inline ::testing::AssertionResult Shows(TerminalSession& s, const ExpectedScreen& want,
                                        bool any_text = false, milliseconds timeout = 5s) {
  s.WaitUntil([&] { return want.Differences(s, any_text).empty(); }, timeout);
  s.Settle();
  std::string differences = want.Differences(s, any_text);
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences;
}

// After leaving the pager: the title and the credit line on rows 1 and 2 in
// the terminal's own colours, everything else blank, the cursor on row 3.
inline void ExpectExitScreen(const TerminalSession& s) {
  EXPECT_EQ(s.RowText(1), "VORN VIEWER");
  EXPECT_EQ(s.RowText(2), kCreditLine);
  for (int row = 3; row <= s.Rows(); ++row) EXPECT_EQ(s.RowText(row), "") << "row " << row;
  EXPECT_EQ(s.Cursor(), std::make_pair(1, 3));
  for (int col = 1; col <= 11; ++col) {
    EXPECT_TRUE(s.Cell(col, 1).fg_default && s.Cell(col, 1).bg_default) << col;
  }
}

}  // namespace vorn::testing
