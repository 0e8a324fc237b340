// Turns the console's screen into the bytes that bring a terminal up to date:
// inline output as a stream before the screen is owned; afterwards, on the
// terminal's alternate screen, only the cells that changed, clipped to the
// terminal's size; and once the console returns to the normal screen, the
// exit screen there. Every cell goes out as its glyph in UTF-8 (or an ASCII
// stand-in), so no content byte can reach the terminal as a control.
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

  // The terminal's size changed, or its contents are unknown: the next
  // render repaints the whole screen.
  void Resize(int columns, int rows);
  void Invalidate() { full_repaint_ = true; }
  // The terminal was handed back with LeaveSequence (for a stop): the next
  // render takes the alternate screen again, where it was in use, and
  // repaints it whole.
  void HandedBack();

  // Glyphs as ASCII stand-ins, for a terminal that does not take UTF-8.
  void SetAscii(bool ascii) { ascii_ = ascii; }

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  bool Owned() const { return owned_; }

  // What hands the terminal back from where the renderer left it: no
  // scrolling region, the normal screen, default colours, line wrap on and
  // the cursor shown.
  std::string_view LeaveSequence() const;

  // The notice on the last row of a terminal smaller than the frame, as wide
  // as the part of the screen the terminal shows.
  static std::string SmallTerminalNotice(int columns, int rows);

 private:
  void RenderInline(const ScreenEvents& events, std::string& out);
  void RenderOwned(const ScreenState& screen, std::string& out);
  void Repaint(std::string& out);
  bool NoticeShown() const;
  int NoticeRow() const;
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
  bool on_normal_screen_ = false;  // the console has returned to the normal screen
  bool alternate_on_ = false;      // the terminal shows its alternate screen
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
