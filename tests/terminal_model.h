// A small terminal for the renderer's tests and its fuzz target: it plays the
// bytes the renderer sends onto a grid of cells as a terminal would (cursor
// moves, a row up and to a column, SGR colours, erasing the screen, line wrap on and off, a scroll
// region scrolled by line feed and reverse index, the plain controls, the
// alternate screen, synchronized updates, the cursor hidden and shown) and
// records as an error anything the renderer has no business sending.
//
// Header-only, on the console's screen constants and the output checker's
// UTF-8 rules alone, so the unit tests and the fuzz targets can share it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen_state.h"
#include "fuzz/output_check.h"

namespace vorn::testing {

// Colours as the terminal has them: -1 its own default; otherwise foreground
// 0-15 and background 0-7 in the terminal's numbering (red 1, blue 4).
struct Colours {
  int fg = -1;
  int bg = -1;
  bool blink = false;
  bool reverse = false;
  friend bool operator==(const Colours&, const Colours&) = default;
};

namespace terminal_model_detail {

// The text palette's bits are blue 1, green 2, red 4; the terminal's are
// red 1, green 2, blue 4. The swap is its own inverse.
constexpr int SwapRedBlue(int c) { return ((c & 1) << 2) | (c & 2) | ((c & 4) >> 2); }

}  // namespace terminal_model_detail

// The colours that should show text of `attribute`: the console's default
// attribute in the terminal's own colours, any other in its palette colours.
inline Colours ColoursFor(std::uint8_t attribute) {
  using terminal_model_detail::SwapRedBlue;
  if (attribute == kDefaultAttribute) return Colours{};
  return Colours{SwapRedBlue(attribute & 7) + ((attribute & 8) != 0 ? 8 : 0),
                 SwapRedBlue((attribute >> 4) & 7), (attribute & 0x80) != 0};
}

// The other way round, as a text attribute byte; the terminal's own colours
// count as the default attribute's light grey on black.
inline std::uint8_t AttributeOf(const Colours& colours) {
  using terminal_model_detail::SwapRedBlue;
  const int fg = colours.fg < 0 ? 7 : SwapRedBlue(colours.fg & 7) | (colours.fg & 8);
  const int bg = colours.bg < 0 ? 0 : SwapRedBlue(colours.bg & 7);
  return static_cast<std::uint8_t>(fg | (bg << 4) | (colours.blink ? 0x80 : 0));
}

// One glyph or line step as the terminal received it, in order.
struct StreamItem {
  enum Kind { kGlyph, kReturn, kFeed, kBack } kind;
  char32_t ch = 0;
  Colours colours;
  friend bool operator==(const StreamItem&, const StreamItem&) = default;
};

class TerminalModel {
 public:
  static constexpr char32_t kUnknown = 0xFFFFFFFF;  // a cell whose content nobody set

  struct Glyph {
    char32_t ch = kUnknown;
    Colours colours;
    std::uint8_t attribute = kDefaultAttribute;  // the colours as a text attribute
  };

  explicit TerminalModel(int columns = kScreenColumns, int rows = kScreenRows) {
    Resize(columns, rows);
  }

  // The terminal's new size; sizes below 1 stand for 80 x 25, as for the
  // renderer. What a terminal shows after a resize is its own business:
  // every cell and the cursor are unknown, and no scroll region is set.
  void Resize(int columns, int rows) {
    if (columns < 1 || rows < 1) {
      columns = kScreenColumns;
      rows = kScreenRows;
    }
    columns_ = columns;
    rows_ = rows;
    cells_.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), Glyph{});
    column_ = row_ = 0;
    pending_wrap_ = false;
    top_ = 1;
    bottom_ = rows_;
  }

  // Plays `bytes`. Owned output (the default) draws on the grid: every
  // glyph, line feed and reverse index needs the cursor placed first, glyphs
  // stay inside the console's 80 x 25, and none lands on the last column
  // with line wrap on. Inline output goes wherever the cursor is, which need
  // not be known, and holds no sequences but colours. Either way every glyph
  // and line step is appended to `stream`.
  void Feed(std::string_view bytes, OutputMode mode = OutputMode::kWholeScreen) {
    inline_ = mode == OutputMode::kInline;
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto b = static_cast<std::uint8_t>(bytes[i]);
      if (b == 0x1B) {
        i = Escape(bytes, i);
      } else if (b < 0x20 || b == 0x7F) {
        Control(b);
        ++i;
      } else {
        i = Text(bytes, i);
      }
    }
  }

  // The cell at (column, row); unknown outside the terminal.
  const Glyph& At(int column, int row) const {
    static const Glyph outside{};
    if (column < 1 || column > columns_ || row < 1 || row > rows_) return outside;
    return cells_[Index(column, row)];
  }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  int Column() const { return column_; }  // 0 while unknown
  int Row() const { return row_; }
  bool Wrap() const { return wrap_; }
  // A scroll region left set would confine all later output to it.
  bool RegionSet() const { return top_ != 1 || bottom_ != rows_; }
  const Colours& Current() const { return colours_; }
  std::uint8_t Attribute() const { return attribute_; }
  bool Alternate() const { return alternate_; }  // the alternate screen is shown
  bool CursorVisible() const { return cursor_visible_; }
  bool InFrame() const { return frame_; }  // inside a synchronized update
  bool AlternateScrollSaved() const { return scroll_saved_; }

  std::vector<std::string> errors;
  std::vector<StreamItem> stream;
  int glyphs = 0;  // characters written
  int bells = 0;
  int moves = 0;   // absolute cursor moves
  int clears = 0;  // whole-screen clears
  int frames = 0;  // synchronized updates begun
  int line_feeds = 0, carriage_returns = 0, backspaces = 0;

 private:
  std::size_t Index(int column, int row) const {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(column - 1);
  }
  Glyph& CellAt(int column, int row) { return cells_[Index(column, row)]; }
  // Erased and scrolled-in cells take the current colours.
  Glyph Blank() const { return Glyph{U' ', colours_, attribute_}; }
  bool Placed() const { return row_ != 0; }

  // Needs the cursor placed in output drawn whole; says whether it is.
  bool CursorKnownFor(const char* what) {
    if (Placed()) return true;
    if (!inline_) errors.push_back(std::string(what) + " before the cursor was placed");
    return false;
  }

  void ScrollUp() {
    for (int row = top_; row < bottom_; ++row) {
      for (int column = 1; column <= columns_; ++column)
        CellAt(column, row) = CellAt(column, row + 1);
    }
    for (int column = 1; column <= columns_; ++column) CellAt(column, bottom_) = Blank();
  }
  void ScrollDown() {
    for (int row = bottom_; row > top_; --row) {
      for (int column = 1; column <= columns_; ++column)
        CellAt(column, row) = CellAt(column, row - 1);
    }
    for (int column = 1; column <= columns_; ++column) CellAt(column, top_) = Blank();
  }

  void LineFeed() {
    pending_wrap_ = false;
    if (row_ == bottom_) {
      ScrollUp();
    } else if (row_ < rows_) {
      ++row_;
    }
  }

  void ReverseIndex() {
    if (inline_) errors.push_back("inline output holds a screen sequence: ESC M");
    if (!CursorKnownFor("a reverse index")) return;
    pending_wrap_ = false;
    if (row_ == top_) {
      ScrollDown();
    } else if (row_ > 1) {
      --row_;
    }
  }

  void Control(std::uint8_t b) {
    switch (b) {
      case '\a':
        ++bells;
        break;
      case '\n':
        ++line_feeds;
        stream.push_back(StreamItem{StreamItem::kFeed, 0, colours_});
        if (CursorKnownFor("a line feed")) LineFeed();
        break;
      case '\r':
        ++carriage_returns;
        stream.push_back(StreamItem{StreamItem::kReturn, 0, colours_});
        if (Placed()) column_ = 1;
        pending_wrap_ = false;
        break;
      case '\b':
        ++backspaces;
        stream.push_back(StreamItem{StreamItem::kBack, 0, colours_});
        if (Placed() && column_ > 1) --column_;
        pending_wrap_ = false;
        break;
      default:
        errors.push_back("control byte " + std::to_string(b));
        break;
    }
  }

  std::size_t Text(std::string_view bytes, std::size_t i) {
    char32_t ch = 0;
    const std::size_t length = output_check_detail::DecodeUtf8(bytes, i, ch);
    if (length == 0) {
      errors.push_back("bad UTF-8 at byte " + std::to_string(i));
      return i + 1;
    }
    if (ch >= 0x80 && ch <= 0x9F) errors.push_back("C1 control " + std::to_string(ch));
    Put(ch);
    return i + length;
  }

  void Put(char32_t ch) {
    stream.push_back(StreamItem{StreamItem::kGlyph, ch, colours_});
    ++glyphs;
    if (!CursorKnownFor("a glyph drawn")) return;
    if (pending_wrap_) {
      column_ = 1;
      LineFeed();
    }
    if (!inline_) {
      if (column_ > kScreenColumns || row_ > kScreenRows) {
        errors.push_back("a glyph drawn outside the 80 x 25 screen, at column " +
                         std::to_string(column_) + " row " + std::to_string(row_));
      }
      if (wrap_ && column_ == columns_) errors.push_back("the last column drawn with line wrap on");
    }
    CellAt(column_, row_) = Glyph{ch, colours_, attribute_};
    if (column_ < columns_) {
      ++column_;
    } else if (wrap_) {
      pending_wrap_ = true;
    }
  }

  // The numbers of a sequence's parameters, empty ones as 0; none for no
  // parameters at all. False (with an error) when they are not plain numbers.
  bool Numbers(std::string_view params, std::vector<int>& numbers) {
    numbers.clear();
    if (params.empty()) return true;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = params.find(';', start);
      const std::string_view digits = params.substr(start, end - start);
      if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        errors.push_back("bad number in a sequence: " + std::string(params));
        return false;
      }
      int n = 0;
      for (char c : digits) n = n * 10 + (c - '0');
      numbers.push_back(n);
      if (end == std::string_view::npos) return true;
      start = end + 1;
    }
  }

  void Sgr(const std::vector<int>& numbers) {
    if (numbers.empty()) colours_ = Colours{};
    for (int n : numbers) {
      if (n == 0) {
        colours_ = Colours{};
      } else if (n >= 30 && n <= 37) {
        colours_.fg = n - 30;
      } else if (n >= 90 && n <= 97) {
        colours_.fg = n - 90 + 8;
      } else if (n >= 40 && n <= 47) {
        colours_.bg = n - 40;
      } else if (n == 5) {
        colours_.blink = true;
      } else if (n == 7) {
        colours_.reverse = true;
      } else {
        errors.push_back("SGR " + std::to_string(n));
      }
    }
    attribute_ = AttributeOf(colours_);
  }

  std::size_t Escape(std::string_view bytes, std::size_t i) {
    if (i + 1 >= bytes.size()) {
      errors.push_back("lone ESC at the end");
      return i + 1;
    }
    const char kind = bytes[i + 1];
    if (kind == 'M') {
      ReverseIndex();
      return i + 2;
    }
    if (kind == '7') {  // save the cursor
      saved_column_ = column_;
      saved_row_ = row_;
      return i + 2;
    }
    if (kind == '8') {  // and back to it
      column_ = saved_column_;
      row_ = saved_row_;
      pending_wrap_ = false;
      return i + 2;
    }
    if (kind != '[') {
      errors.push_back(std::string("ESC ") + kind);
      return i + 2;
    }
    std::size_t j = i + 2;
    while (j < bytes.size() && bytes[j] >= 0x30 && bytes[j] <= 0x3F) ++j;
    if (j >= bytes.size()) {
      errors.push_back("cut CSI");
      return j;
    }
    const std::string_view params = bytes.substr(i + 2, j - i - 2);
    const char final = bytes[j];
    if (final < 0x40 || final > 0x7E) {
      errors.push_back("CSI " + std::string(params) + " ended by byte " +
                       std::to_string(static_cast<std::uint8_t>(final)));
      return j + 1;
    }
    Sequence(params, final);
    return j + 1;
  }

  void Sequence(std::string_view params, char final) {
    std::vector<int> n;
    if (final == 'm') {
      if (Numbers(params, n)) Sgr(n);
      return;
    }
    const std::string whole = std::string(params) + final;
    if (final == 'A' || final == 'G') {
      // Back a row and to a column: how a backspace crosses a wrapped row
      // (the column move is the one step back in the stream).
      if (final == 'G') {
        ++backspaces;
        stream.push_back(StreamItem{StreamItem::kBack, 0, colours_});
      }
      if (Numbers(params, n) && CursorKnownFor("a move in the row")) {
        const int count = n.empty() || n[0] == 0 ? 1 : n[0];
        if (final == 'A') row_ = std::max(top_, row_ - count);
        if (final == 'G') column_ = std::min(count, columns_);
        pending_wrap_ = false;
      }
      return;
    }
    if (inline_) {
      errors.push_back("inline output holds a screen sequence: ESC [ " + whole);
      return;
    }
    if (params.starts_with('?'))
      PrivateMode(whole);
    else
      Plain(params, final, whole);
  }

  void PrivateMode(const std::string& whole) {
    if (whole == "?7h" || whole == "?7l") {
      wrap_ = whole.back() == 'h';
      pending_wrap_ = false;
    } else if (whole == "?1049h") {
      // The cursor is saved and the alternate screen shown, blank.
      if (alternate_) errors.push_back("the alternate screen entered twice");
      normal_cells_ = cells_;
      normal_column_ = column_;
      normal_row_ = row_;
      for (Glyph& g : cells_) g = Blank();
      alternate_ = true;
    } else if (whole == "?1049l") {
      if (!alternate_) errors.push_back("the alternate screen left while not on it");
      if (!normal_cells_.empty()) cells_ = normal_cells_;
      column_ = normal_column_;
      row_ = normal_row_;
      pending_wrap_ = false;
      alternate_ = false;
    } else if (whole == "?1007s") {
      scroll_saved_ = true;
    } else if (whole == "?1007r") {
      if (!scroll_saved_) errors.push_back("alternate scroll restored without being saved");
      scroll_saved_ = false;
    } else if (whole == "?1007h") {
      if (!scroll_saved_) errors.push_back("alternate scroll set before it was saved");
    } else if (whole == "?2026h") {
      if (frame_) errors.push_back("a synchronized update begun inside another");
      frame_ = true;
      ++frames;
    } else if (whole == "?2026l") {
      frame_ = false;  // also outside one: the leave sequences end any
    } else if (whole == "?25l" || whole == "?25h") {
      cursor_visible_ = whole.back() == 'h';
    } else {
      errors.push_back("private mode " + whole);
    }
  }

  void Plain(std::string_view params, char final, const std::string& whole) {
    std::vector<int> n;
    if (!Numbers(params, n)) return;
    auto param = [&](std::size_t k, int otherwise) {
      return k < n.size() && n[k] > 0 ? n[k] : otherwise;
    };
    switch (final) {
      case 'H': {
        if (n.size() > 2) errors.push_back("CSI " + whole + " with more than two numbers");
        const int row = param(0, 1), column = param(1, 1);
        if (row > rows_ || column > columns_) {
          errors.push_back("move to " + std::to_string(column) + "," + std::to_string(row) +
                           " outside");
        }
        row_ = std::min(row, rows_);
        column_ = std::min(column, columns_);
        pending_wrap_ = false;
        ++moves;
        break;
      }
      case 'J':
        if (whole == "2J") {
          for (Glyph& g : cells_) g = Blank();
          ++clears;
        } else {
          errors.push_back("erase other than 2J");
        }
        break;
      case 'r': {
        // Sets the scroll region (none: the whole screen) and homes the cursor.
        if (n.size() > 2) errors.push_back("CSI " + whole + " with more than two numbers");
        const int top = param(0, 1), bottom = param(1, rows_);
        if (!n.empty() && (top >= bottom || bottom > rows_)) {
          errors.push_back("bad scrolling region " + std::to_string(top) + " to " +
                           std::to_string(bottom) + " on " + std::to_string(rows_) + " rows");
          break;
        }
        top_ = top;
        bottom_ = bottom;
        row_ = column_ = 1;
        pending_wrap_ = false;
        break;
      }
      default:
        errors.push_back("CSI " + whole);
        break;
    }
  }

  int columns_ = kScreenColumns, rows_ = kScreenRows;
  int top_ = 1, bottom_ = kScreenRows;  // the scroll region
  int column_ = 0, row_ = 0;            // 0: unknown
  bool wrap_ = true;
  bool pending_wrap_ = false;  // the last column written with wrap on
  bool alternate_ = false;
  bool scroll_saved_ = false;
  bool frame_ = false;
  bool cursor_visible_ = true;
  int saved_column_ = 0, saved_row_ = 0;    // ESC 7
  int normal_column_ = 0, normal_row_ = 0;  // the normal screen's, while on the alternate
  std::vector<Glyph> normal_cells_;
  bool inline_ = false;
  Colours colours_;
  std::uint8_t attribute_ = kDefaultAttribute;
  std::vector<Glyph> cells_;
};

}  // namespace vorn::testing
