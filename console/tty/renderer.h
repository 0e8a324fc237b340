// Turns the console's screen into the bytes that bring a terminal up to date:
// inline output as a stream before the screen is owned; afterwards only the
// cells that changed, clipped to the terminal's size. Every cell goes out as
// its glyph in UTF-8, so no content byte can reach the terminal as a control.
#pragma once

#include <cstdint>
#include <string>

#include "console/screen_state.h"

namespace vorn {

class Renderer {
 public:
  // Appends to `out` what brings the terminal from what it shows to `screen`
  // and sends `events` (inline output, bells). Reads both, changes neither.
  void Render(const ScreenState& screen, const ScreenEvents& events, std::string& out);

  // The terminal's size changed, or its contents are unknown (after a
  // suspend): the next render repaints the whole screen.
  void Resize(int columns, int rows);
  void Invalidate() { full_repaint_ = true; }

  // Glyphs as ASCII stand-ins, for a terminal that does not take UTF-8.
  void SetAscii(bool ascii) { ascii_ = ascii; }

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  bool Owned() const { return owned_; }

  // What hands the terminal back at the end: default colours and line wrap.
  static constexpr std::string_view kLeave = "\x1b[0m\x1b[?7h";

 private:
  void RenderInline(const ScreenEvents& events, std::string& out);
  void RenderOwned(const ScreenState& screen, std::string& out);
  void ScrollMovedRows(const ScreenState& screen, int rows, int columns, std::string& out);
  static bool RowEquals(const CellGrid& a, int row_a, const CellGrid& b, int row_b, int columns);
  bool WriteThroughGap(int column, int row, std::string& out);
  void SetAttribute(std::uint8_t attribute, std::string& out);
  void AppendGlyph(std::uint8_t glyph, std::string& out) const;
  void MoveTo(int column, int row, std::string& out);

  CellGrid shown_{};  // what the terminal shows, where it is owned
  int columns_ = kScreenColumns;
  int rows_ = kScreenRows;
  bool owned_ = false;
  bool ascii_ = false;
  bool region_set_ = false;  // a scrolling region is set until the update ends
  bool full_repaint_ = true;
  int attribute_ = -1;     // the terminal's current colours; -1 unknown
  int cursor_column_ = 0;  // the terminal's cursor; 0 unknown
  int cursor_row_ = 0;
};

// The SGR sequence that selects `attribute`; the default attribute selects
// the terminal's own default colours.
std::string AttributeSequence(std::uint8_t attribute);

}  // namespace vorn
