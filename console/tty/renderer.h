// Turns the console's screen into the bytes that bring a terminal up to date:
// inline output as a stream at the terminal's cursor until the console
// draws its whole screen; afterwards, on the terminal's alternate screen, only the cells that
// changed, clipped to the terminal's size; and once the console returns to
// the normal screen, the exit screen there. Every cell goes out as its glyph
// in UTF-8 (or an ASCII stand-in), so no content byte can reach the terminal
// as a control. What the terminal holds is what it was sent: the renderer is
// told how much of each update went out, and the leave sequence is built from
// that.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen_state.h"
#include "console/tty/leave_sequences.h"

namespace vorn {

class Renderer {
 public:
  // Appends to `out` what brings the terminal from what it shows to `screen`
  // and sends `events` (inline output, bells). Reads both, changes neither.
  // The terminal counts as showing it once Sent says it went out (or, not
  // told, once the next render begins).
  void Render(const ScreenState& screen, const ScreenEvents& events, std::string& out);
  // How many bytes of the last render's output reached the terminal. Short
  // of all of them, the rest was dropped: what the terminal holds is then
  // what those bytes made of it, and the next render repaints whole.
  void Sent(std::size_t bytes);
  // Where the terminal is left should it have taken `bytes` of the last
  // render's output (for a signal that ends the run while it goes out).
  leave::From LeaveAfter(std::size_t bytes) const;

  // The terminal's size changed, or its contents are unknown: the next
  // render repaints the whole screen.
  void Resize(int columns, int rows);
  void Invalidate();
  // The leave sequence went out whole (for a stop): the terminal is on its
  // normal screen with its own modes. The next render takes the alternate
  // screen again, where it was in use, and repaints it whole, or writes the
  // line being typed again.
  void ScreenPutBack();

  // Others wrote on the terminal meanwhile (the program was stopped): the
  // line being typed is written again, on a line of its own.
  void LineLost();
  // Where the terminal's cursor stands now (a cursor position report),
  // before inline output.
  void CursorAt(int column, int row);

  // Glyphs as ASCII stand-ins, for a terminal that does not take UTF-8.
  void SetAscii(bool ascii) { ascii_ = ascii; }

  int Columns() const { return columns_; }

  // Where the terminal was left by what it was last sent, and the bytes that
  // hand it back from there: no synchronized update, no scrolling region,
  // the normal screen, default colours, line wrap on and the cursor shown.
  leave::From Left() const { return LeaveFor(sent_); }
  std::string_view LeaveSequence() const { return leave::Sequence(Left()); }

  // The notice on the last row of a terminal smaller than the frame, as wide
  // as the part of the screen the terminal shows: the size needed, and that
  // Esc leaves, in shorter words where the terminal is narrow.
  static std::string SmallTerminalNotice(int columns, int rows);

 private:
  // The part of the terminal's state that the leave sequence depends on.
  struct Setup {
    bool alternate = false;     // the alternate screen is shown
    bool drawn_whole = false;   // drawn cell by cell, line wrap off
    bool scrolled_off = false;  // the shell's rows went to the history
    friend bool operator==(const Setup&, const Setup&) = default;
  };
  struct Mark {
    std::size_t offset;  // in the render's output
    Setup setup;         // what the terminal is set up to once it has taken them
  };
  static leave::From LeaveFor(const Setup& setup);
  // What the terminal holds once `bytes` of the last render's output are out.
  Setup SetupAfter(std::size_t bytes) const;
  void MarkHere(const std::string& out);

  void RenderInline(const ScreenState& screen, const ScreenEvents& events, std::string& out);
  void WriteLineAgain(const ScreenState& screen, std::string& out);
  void InlineGlyph(std::uint8_t glyph, std::uint8_t attribute, std::string& out);
  void InlineLineDown();
  void InlineNewRow(std::string& out);
  void InlineBackspace(std::string& out);
  void RenderWhole(const ScreenState& screen, std::string& out);
  void OpenScreen(std::string& out);
  void Repaint(std::string& out);
  void ScrollOffNormalScreen(std::string& out);
  bool NoticeShown() const;
  int NoticeRow() const;
  void ScrollMovedRows(const ScreenState& screen, int rows, int columns, std::string& out);
  static bool RowEquals(const CellGrid& a, int row_a, const CellGrid& b, int row_b, int columns);
  bool WriteThroughGap(int column, int row, std::string& out);
  void SetAttribute(std::uint8_t attribute, std::string& out);
  void AppendGlyph(std::uint8_t glyph, std::string& out) const;
  void MoveTo(int column, int row, std::string& out);

  CellGrid shown_{};  // what the terminal shows, where it is drawn whole
  int columns_ = kScreenColumns;
  int rows_ = kScreenRows;
  bool on_normal_screen_ = false;  // the console has returned to the normal screen
  Setup meant_;                    // as the bytes rendered so far leave the terminal
  Setup sent_;                     // as the bytes that went out left it
  std::size_t render_start_ = 0;   // where the last render began in its output
  std::size_t render_size_ = 0;    // how many bytes it appended
  std::vector<Mark> marks_;        // where in it the terminal's state changes
  bool unsettled_ = false;         // not yet told how much of it went out
  bool ascii_ = false;
  bool region_set_ = false;  // a scrolling region is set until the update ends
  // Rows a scroll brought in, blank in colours not known: written whole.
  std::array<bool, kScreenRows + 1> unknown_rows_{};
  bool full_repaint_ = true;
  int attribute_ = -1;     // the terminal's current colours; -1 unknown
  int cursor_column_ = 0;  // the terminal's cursor, where drawn whole; 0 unknown
  int cursor_row_ = 0;

  // Inline output: where the terminal's cursor is (row 0: not known), and
  // whether it waits at the last column for the next glyph to wrap it.
  int line_column_ = 1;
  int line_row_ = 0;
  bool line_wrap_pending_ = false;
  bool line_known_ = false;    // the cursor's place was reported
  bool line_started_ = false;  // inline output has gone out
  int line_wraps_ = 0;         // rows the console wrapped the current line onto
  bool line_again_ = false;    // the current line is to be written again
};

// The SGR sequence that selects `attribute`; the default attribute selects
// the terminal's own default colours.
std::string AttributeSequence(std::uint8_t attribute);

}  // namespace vorn
