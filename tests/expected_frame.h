// The viewer's fixed screen as one description, for the tests that check
// it in the console and on a terminal.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "console/screen_state.h"

namespace vorn_test {

// The viewer's screen once DrawScreen is done, built from its description
// row by row: the cells as the console holds them, code page 437 bytes and
// attribute bytes. `name` is the file's name as bytes; `entry_attribute` the
// text colour the frame found. The frame tests compare the console with it,
// and the end-to-end tests what a terminal shows.
inline vorn::CellGrid ExpectedFrame(std::string_view name,
                                    std::uint8_t entry_attribute = vorn::kDefaultAttribute) {
  using vorn::Cell;
  using vorn::CellIndex;
  const auto band = static_cast<std::uint8_t>((entry_attribute & 0x8F) | 0x10);
  constexpr std::uint8_t kTitle = 0x1C, kFrame = 0x0B;
  vorn::CellGrid grid;
  auto put = [&](int column, int row, int glyph, std::uint8_t attribute) {
    grid[CellIndex(column, row)] = Cell{static_cast<std::uint8_t>(glyph), attribute};
  };
  auto text = [&](int column, int row, std::string_view s, std::uint8_t attribute) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      put(column + static_cast<int>(i), row, static_cast<unsigned char>(s[i]), attribute);
    }
  };

  for (int column = 1; column <= 80; ++column) {
    put(column, 1, ' ', band);
    put(column, 2, ' ', column <= 45 ? kTitle : band);
    for (int row = 3; row <= 23; ++row) put(column, row, ' ', kFrame);
    put(column, 24, ' ', band);
    put(column, 25, ' ', band);
  }
  text(35, 2, "VORN VIEWER", kTitle);

  put(1, 3, 201, kFrame);
  for (int column = 2; column <= 78; ++column) put(column, 3, 205, kFrame);
  put(79, 3, 187, kFrame);
  for (int row = 4; row <= 22; ++row) {
    put(1, row, 186, kFrame);
    put(79, row, 186, kFrame);
  }
  put(1, 23, 200, kFrame);
  for (int column = 2; column <= 78; ++column) put(column, 23, 205, kFrame);
  put(79, 23, 188, kFrame);
  text(21, 23, "[ <Esc> - Exit  ", kFrame);
  put(37, 23, 24, kFrame);
  put(38, 23, 25, kFrame);
  text(39, 23, " PgUp PgDn - Scroll ]", kFrame);

  const int n = static_cast<int>(name.size());
  if (n <= 12) {
    const int blanks = std::max((12 - n) / 2, 1);
    put(33, 3, '[', kFrame);
    for (int i = 0; i < blanks; ++i) put(34 + i, 3, ' ', kFrame);
    text(34 + blanks, 3, name, kFrame);
    for (int i = 0; i < blanks; ++i) put(34 + blanks + n + i, 3, ' ', kFrame);
    put(34 + 2 * blanks + n, 3, ']', kFrame);
  }
  return grid;
}

}  // namespace vorn_test
