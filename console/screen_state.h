// The console's screen as plain data: 80 x 25 cells of a glyph byte and an
// attribute byte and the cursor; and the events a terminal is handed beside
// it at each update (inline output, bells).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vorn {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr std::uint8_t kDefaultAttribute = 0x07;  // light grey on black

struct Cell {
  std::uint8_t glyph = ' ';
  std::uint8_t attribute = kDefaultAttribute;
  friend bool operator==(const Cell&, const Cell&) = default;
};

using CellGrid = std::array<Cell, std::size_t{kScreenColumns} * kScreenRows>;

// Screen positions are 1-based, column first.
inline constexpr std::size_t CellIndex(int column, int row) {
  return static_cast<std::size_t>(row - 1) * kScreenColumns + static_cast<std::size_t>(column - 1);
}

struct Window {
  int left = 1, top = 1, right = kScreenColumns, bottom = kScreenRows;
  friend bool operator==(const Window&, const Window&) = default;
};

// Until the program first clears the whole screen, output goes to the
// terminal as a stream at its cursor, like any command-line program's; these
// are the steps of that stream.
struct InlineStep {
  // kWrap: the console went on to the next row at the window's right edge
  // (a carriage return and a line feed, inside one line of text).
  enum Kind : std::uint8_t { kGlyph, kCarriageReturn, kLineFeed, kBackspace, kWrap };
  Kind kind;
  std::uint8_t glyph = 0;
  std::uint8_t attribute = 0;
};

struct ScreenState {
  CellGrid cells{};
  int cursor_column = 1;  // screen position
  int cursor_row = 1;
  bool whole_screen = false;  // the whole screen has been cleared once: drawn whole from then on
};

// What happened since the terminal was last brought up to date, beyond what
// the cells show. The console collects it and hands it over at an update;
// the terminal only reads it.
struct ScreenEvents {
  std::vector<InlineStep> inline_steps;  // only while the screen is not drawn whole
  int bells = 0;
  // The program is done with the viewer's screen: what follows goes to the
  // terminal's own (normal) screen.
  bool return_to_normal = false;
  bool Empty() const { return inline_steps.empty() && bells == 0 && !return_to_normal; }
};

}  // namespace vorn
