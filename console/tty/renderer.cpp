#include "console/tty/renderer.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "console/tty/cp437.h"

namespace vorn {
namespace {

// The text palette's order (blue is 1, red 4) in the terminal's (red is 1,
// blue 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& out, int n) {
  char digits[12];
  int length = std::snprintf(digits, sizeof digits, "%d", n);
  out.append(digits, static_cast<std::size_t>(length));
}

// The CUP sequence that puts the cursor on (column, row).
void AppendCursorMove(int column, int row, std::string& out) {
  out += "\x1b[";
  if (row != 1 || column != 1) {
    AppendNumber(out, row);
    if (column != 1) {
      out += ';';
      AppendNumber(out, column);
    }
  }
  out += 'H';
}

}  // namespace

std::string AttributeSequence(std::uint8_t attribute) {
  if (attribute == kDefaultAttribute) return "\x1b[0m";
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  std::string s = "\x1b[0;";
  AppendNumber(s, (foreground < 8 ? 30 : 90) + kAnsiColour[foreground & 7]);
  s += ';';
  AppendNumber(s, 40 + kAnsiColour[background]);
  if (attribute & 0x80) s += ";5";
  s += 'm';
  return s;
}

void Renderer::AppendGlyph(std::uint8_t glyph, std::string& out) const {
  if (ascii_) {
    out += Cp437ToAscii(glyph);
  } else {
    out += Cp437ToUtf8(glyph);
  }
}

void Renderer::SetAttribute(std::uint8_t attribute, std::string& out) {
  if (attribute_ == attribute) return;
  out += AttributeSequence(attribute);
  attribute_ = attribute;
}

void Renderer::MoveTo(int column, int row, std::string& out) {
  if (cursor_column_ == column && cursor_row_ == row) return;
  AppendCursorMove(column, row, out);
  cursor_column_ = column;
  cursor_row_ = row;
}

namespace {

// Alternate scroll (1007: the wheel sends cursor keys on the alternate
// screen) is saved first and put back after, as the user had it.
constexpr std::string_view kEnterAlternate = "\x1b[?1007s\x1b[?1007h\x1b[?1049h";
constexpr std::string_view kLeaveAlternate = "\x1b[r\x1b[?1049l\x1b[?1007r";

// A repaint of more rows than this goes out as one synchronized frame, with
// the cursor hidden; a one-line scroll stays as small as it is.
constexpr int kSynchronizedRows = 4;
constexpr std::string_view kBeginFrame = "\x1b[?2026h\x1b[?25l";
constexpr std::string_view kEndFrame = "\x1b[?25h\x1b[?2026l";

// The frame spans columns 1-79 and rows 1-23; a terminal smaller than that
// gets the notice.
constexpr int kFrameColumns = 79;
constexpr int kFrameRows = 23;

// The cursor to `column` of its row (CHA).
void AppendColumnMove(int column, std::string& out) {
  out += "\x1b[";
  AppendNumber(out, column);
  out += 'G';
}

}  // namespace

void Renderer::Resize(int columns, int rows) {
  if (columns < 1 || rows < 1) {
    columns = kScreenColumns;
    rows = kScreenRows;
  }
  columns_ = columns;
  rows_ = rows;
  full_repaint_ = true;
}

void Renderer::Invalidate() {
  full_repaint_ = true;
  attribute_ = -1;
  cursor_column_ = cursor_row_ = 0;
}

leave::From Renderer::LeaveFor(const Setup& setup) {
  if (setup.alternate) return leave::From::kAlternate;
  if (setup.drawn_whole) return leave::From::kDrawnWhole;
  return leave::From::kInline;
}

void Renderer::MarkHere(const std::string& out) {
  marks_.push_back(Mark{out.size() - render_start_, meant_});
}

void Renderer::Render(const ScreenState& screen, const ScreenEvents& events, std::string& out) {
  if (unsettled_) Sent(render_size_);  // not told otherwise: all of it went out
  unsettled_ = true;
  render_start_ = out.size();
  marks_.clear();
  meant_ = sent_;
  if (events.return_to_normal) on_normal_screen_ = true;
  if (on_normal_screen_ && meant_.alternate) {
    // Also again, after an update that was to leave it did not go out.
    out += kLeaveAlternate;
    // Line wrap is one mode for both screens: still off.
    meant_.alternate = false;
    meant_.drawn_whole = true;
    MarkHere(out);
    Invalidate();
  }
  if (screen.whole_screen) {
    RenderWhole(screen, out);
  } else {
    RenderInline(screen, events, out);
  }
  if (events.bells > 0) out += '\a';  // one bell per update is enough to hear
  render_size_ = out.size() - render_start_;
}

Renderer::Setup Renderer::SetupAfter(std::size_t bytes) const {
  if (bytes >= render_size_) return meant_;
  Setup setup = sent_;
  for (const Mark& mark : marks_) {
    if (mark.offset <= bytes) setup = mark.setup;
  }
  return setup;
}

void Renderer::Sent(std::size_t bytes) {
  sent_ = meant_ = SetupAfter(bytes);
  // Cut short: the terminal holds only part of what the render meant.
  if (bytes < render_size_) Invalidate();
  marks_.clear();
  render_size_ = 0;
  unsettled_ = false;
}

leave::From Renderer::LeaveAfter(std::size_t bytes) const { return LeaveFor(SetupAfter(bytes)); }

void Renderer::ScreenPutBack() {
  sent_ = meant_ = Setup{false, false, sent_.scrolled_off};
  marks_.clear();
  render_size_ = 0;
  unsettled_ = false;
  Invalidate();
  LineLost();
}

void Renderer::LineLost() {
  // Wherever the line being typed was, the shell has written since.
  line_again_ = line_started_;
  line_row_ = 0;
  line_column_ = 1;
  line_known_ = false;
  line_wrap_pending_ = false;
}

void Renderer::CursorAt(int column, int row) {
  line_column_ = std::clamp(column, 1, columns_);
  line_row_ = std::clamp(row, 1, rows_);
  line_known_ = true;
  line_wrap_pending_ = false;
}

std::string Renderer::SmallTerminalNotice(int columns, int rows) {
  const std::string size = std::to_string(columns) + " x " + std::to_string(rows);
  // The longest that fits: each says the size needed and that Esc leaves.
  const std::string candidates[] = {
      "vorn needs 80 x 25 (this terminal is " + size + ") - Esc leaves",
      "vorn needs 80 x 25 (now " + size + ") - Esc leaves",
      "vorn needs 80 x 25 - Esc leaves",
      "needs 80 x 25 - Esc leaves",
      "needs 80x25 - Esc leaves",
      "80x25 - Esc leaves",
  };
  const auto width = static_cast<std::size_t>(std::min(columns, kScreenColumns));
  std::string text = candidates[std::size(candidates) - 1];
  for (const std::string& candidate : candidates) {
    if (candidate.size() <= width) {
      text = candidate;
      break;
    }
  }
  text.resize(width, ' ');
  return text;
}

int Renderer::NoticeRow() const { return std::min(rows_, kScreenRows); }

bool Renderer::NoticeShown() const {
  return !on_normal_screen_ && (columns_ < kFrameColumns || rows_ < kFrameRows);
}

void Renderer::InlineLineDown() {
  if (line_row_ > 0 && line_row_ < rows_) ++line_row_;
}

void Renderer::InlineNewRow(std::string& out) {
  out += "\r\n";
  line_column_ = 1;
  line_wrap_pending_ = false;
  InlineLineDown();
}

// One glyph back, also across a row the terminal wrapped by itself (narrower
// than the screen, or the line begun further right), which a plain
// backspace cannot cross.
void Renderer::InlineBackspace(std::string& out) {
  if (line_wrap_pending_) {
    AppendColumnMove(columns_, out);  // the cursor stays on the last glyph
    line_wrap_pending_ = false;
  } else if (line_column_ > 1) {
    out += '\b';
    --line_column_;
  } else {
    out += "\x1b[A";
    AppendColumnMove(columns_, out);
    line_column_ = columns_;
    if (line_row_ > 1) --line_row_;
  }
}

// A glyph at the terminal's cursor, which the terminal itself wraps at its
// own last column: the next glyph after one written there goes to the next row.
void Renderer::InlineGlyph(std::uint8_t glyph, std::uint8_t attribute, std::string& out) {
  SetAttribute(attribute, out);
  AppendGlyph(glyph, out);
  if (line_wrap_pending_) {
    line_column_ = 1;
    InlineLineDown();
    line_wrap_pending_ = false;
  }
  if (line_column_ >= columns_) {
    line_wrap_pending_ = true;
  } else {
    ++line_column_;
  }
}

void Renderer::RenderInline(const ScreenState& screen, const ScreenEvents& events,
                            std::string& out) {
  if (line_again_) {
    // The screen's cells hold what the steps would write: the line as it stands.
    WriteLineAgain(screen, out);
    line_again_ = false;
    SetAttribute(kDefaultAttribute, out);
    return;
  }
  if (events.inline_steps.empty()) return;
  line_started_ = true;
  for (const InlineStep& step : events.inline_steps) {
    switch (step.kind) {
      case InlineStep::kGlyph:
        InlineGlyph(step.glyph, step.attribute, out);
        break;
      case InlineStep::kCarriageReturn:
        out += '\r';
        line_column_ = 1;
        line_wrap_pending_ = false;
        break;
      case InlineStep::kLineFeed:
        out += '\n';
        InlineLineDown();
        line_wraps_ = 0;
        break;
      case InlineStep::kWrap:
        InlineNewRow(out);
        ++line_wraps_;
        break;
      case InlineStep::kBackspace:
        InlineBackspace(out);
        break;
    }
  }
  // Leave the terminal in its own colours between updates.
  SetAttribute(kDefaultAttribute, out);
}

// After a stop: the line being typed, as the screen holds it, on a line of its
// own, with the cursor where it was in it.
void Renderer::WriteLineAgain(const ScreenState& screen, std::string& out) {
  attribute_ = -1;
  if (!line_known_ || line_column_ != 1) InlineNewRow(out);
  line_column_ = 1;
  line_wrap_pending_ = false;
  const int top = std::max(1, screen.cursor_row - line_wraps_);
  int written = 0;  // on the cursor's row
  for (int row = top; row <= screen.cursor_row; ++row) {
    int last = kScreenColumns;  // the console wrapped every row above the cursor's
    if (row == screen.cursor_row) {
      last = 0;
      for (int column = 1; column <= kScreenColumns; ++column) {
        if (screen.cells[CellIndex(column, row)].glyph != ' ') last = column;
      }
      last = std::max(last, screen.cursor_column - 1);
    }
    for (int column = 1; column <= last; ++column) {
      const Cell& cell = screen.cells[CellIndex(column, row)];
      InlineGlyph(cell.glyph, cell.attribute, out);
    }
    if (row < screen.cursor_row) {
      InlineNewRow(out);
    } else {
      written = last;
    }
  }
  // Back to the cursor's place, the way a backspace would go.
  for (int column = written + 1; column > screen.cursor_column; --column) InlineBackspace(out);
}

bool Renderer::RowEquals(const CellGrid& a, int row_a, const CellGrid& b, int row_b, int columns) {
  auto start_a = a.begin() + static_cast<std::ptrdiff_t>(CellIndex(1, row_a));
  return std::equal(start_a, start_a + columns,
                    b.begin() + static_cast<std::ptrdiff_t>(CellIndex(1, row_b)));
}

// Saves 1,231 of 1,352 bytes a Down (bench: compare_less, one Down from line 15,998).
void Renderer::ScrollMovedRows(const ScreenState& screen, int rows, int columns, std::string& out) {
  std::array<bool, kScreenRows + 1> changed{};
  bool any_changed = false;
  for (int row = 1; row <= rows; ++row) {
    changed[static_cast<std::size_t>(row)] = !RowEquals(screen.cells, row, shown_, row, columns);
    any_changed = any_changed || changed[static_cast<std::size_t>(row)];
  }
  if (!any_changed) return;

  // Find the shift that puts the most rows that changed back in place: rows
  // that the screen moved up or down (a page scrolled by some lines).
  int best_shift = 0, best_gain = 0, best_top = 0, best_bottom = 0;
  for (int shift = -(rows - 1); shift <= rows - 1; ++shift) {
    if (shift == 0) continue;
    int gain = 0, top = rows + 1, bottom = 0;
    for (int row = 1; row <= rows; ++row) {
      int from = row + shift;
      if (from < 1 || from > rows || !changed[static_cast<std::size_t>(row)]) continue;
      if (!RowEquals(screen.cells, row, shown_, from, columns)) continue;
      ++gain;
      top = std::min(top, std::min(row, from));
      bottom = std::max(bottom, std::max(row, from));
    }
    if (gain > best_gain) {
      best_gain = gain;
      best_shift = shift;
      best_top = top;
      best_bottom = bottom;
    }
  }
  // Moving fewer than two rows costs about what writing them does.
  if (best_gain < 2) return;

  // The terminal's scrolling region: a line feed on its bottom row scrolls it
  // up, a reverse index on its top row scrolls it down. The rows that come
  // in are blank, in the colours of the moment where the terminal erases
  // with them, in its own elsewhere: they are written again whole, every
  // cell. A terminal wider than the screen would show those colours past
  // it: there the rows come in in the terminal's own colours.
  if (columns_ > kScreenColumns) SetAttribute(kDefaultAttribute, out);
  out += "\x1b[";
  AppendNumber(out, best_top);
  out += ';';
  AppendNumber(out, best_bottom);
  out += 'r';
  int count = best_shift > 0 ? best_shift : -best_shift;
  cursor_column_ = cursor_row_ = 0;
  if (best_shift > 0) {
    MoveTo(1, best_bottom, out);
    out.append(static_cast<std::size_t>(count), '\n');
  } else {
    MoveTo(1, best_top, out);
    for (int i = 0; i < count; ++i) out += "\x1bM";
  }
  // The region stays set while the rows are written (positions stay
  // absolute); Render puts the whole screen back before the cursor's move.
  region_set_ = true;
  cursor_column_ = 1;

  const Cell blank{' ', kDefaultAttribute};
  if (best_shift > 0) {
    for (int row = best_top; row <= best_bottom; ++row) {
      const bool came_in = row + count > best_bottom;
      for (int column = 1; column <= kScreenColumns; ++column) {
        shown_[CellIndex(column, row)] = came_in ? blank : shown_[CellIndex(column, row + count)];
      }
      if (came_in) unknown_rows_[static_cast<std::size_t>(row)] = true;
    }
  } else {
    for (int row = best_bottom; row >= best_top; --row) {
      const bool came_in = row - count < best_top;
      for (int column = 1; column <= kScreenColumns; ++column) {
        shown_[CellIndex(column, row)] = came_in ? blank : shown_[CellIndex(column, row - count)];
      }
      if (came_in) unknown_rows_[static_cast<std::size_t>(row)] = true;
    }
  }
}

// Saves 566 of 1,932 bytes a PgDn, none a Down (bench: compare_less, PgDn from 15,999).
bool Renderer::WriteThroughGap(int column, int row, std::string& out) {
  // A few unchanged cells between the cursor and the next change cost less
  // to write again than a cursor move, when they are in the current colours.
  if (cursor_row_ != row || cursor_column_ >= column || column - cursor_column_ > 4) return false;
  std::size_t cost = 0;
  for (int c = cursor_column_; c < column; ++c) {
    const Cell& shown = shown_[CellIndex(c, row)];
    if (shown.attribute != attribute_) return false;
    cost += ascii_ ? 1 : Cp437ToUtf8(shown.glyph).size();
  }
  std::string move;
  AppendCursorMove(column, row, move);
  if (cost >= move.size()) return false;
  for (int c = cursor_column_; c < column; ++c) AppendGlyph(shown_[CellIndex(c, row)].glyph, out);
  cursor_column_ = column;
  return true;
}

// Before the first drawing of a screen: the alternate screen taken, or, on
// the normal screen, the shell's rows scrolled off into the terminal's
// history; then line wrap off. Written outside a synchronized frame, each
// marked as the terminal holds it once the bytes are out.
void Renderer::OpenScreen(std::string& out) {
  if (!on_normal_screen_ && !meant_.alternate) {
    out += kEnterAlternate;
    meant_ = Setup{true, true};
    MarkHere(out);
  }
  if (on_normal_screen_ && !meant_.scrolled_off) ScrollOffNormalScreen(out);
  // Line wrap off: writing the last column must never scroll the terminal.
  out += "\x1b[?7l";
  if (!meant_.drawn_whole) {
    meant_.drawn_whole = true;
    MarkHere(out);
  }
}

// The exit screen clears the normal screen; the rows that stand on it (the
// shell's, up to where its cursor was) are scrolled up into the terminal's
// history first, the way a terminal keeps what leaves its screen, rather than
// erased. Where the cursor was is not known, the whole screen goes.
void Renderer::ScrollOffNormalScreen(std::string& out) {
  int rows = rows_;
  if (line_row_ > 0) rows = line_column_ > 1 || line_wrap_pending_ ? line_row_ : line_row_ - 1;
  if (rows > 0) {
    SetAttribute(kDefaultAttribute, out);
    AppendCursorMove(1, rows_, out);
    out.append(static_cast<std::size_t>(rows), '\n');
    cursor_column_ = cursor_row_ = 0;
  }
  meant_.scrolled_off = true;
  MarkHere(out);
}

void Renderer::Repaint(std::string& out) {
  // A scrolling region a cut update may have left goes first.
  out += "\x1b[r\x1b[0m\x1b[H\x1b[2J";
  unknown_rows_.fill(false);
  attribute_ = kDefaultAttribute;
  cursor_column_ = cursor_row_ = 1;
  shown_.fill(Cell{' ', kDefaultAttribute});
  if (NoticeShown()) {
    MoveTo(1, NoticeRow(), out);
    out += "\x1b[0;7m";
    out += SmallTerminalNotice(columns_, rows_);
    out += "\x1b[0m";
    cursor_column_ = cursor_row_ = 0;
  }
  full_repaint_ = false;
}

void Renderer::RenderWhole(const ScreenState& screen, std::string& out) {
  std::string body;
  bool whole = !meant_.drawn_whole || full_repaint_;
  if (whole) {
    OpenScreen(out);
    Repaint(body);
  }
  // The notice keeps the last row of the screen that the terminal shows.
  int rows = NoticeShown() ? NoticeRow() - 1 : std::min(rows_, kScreenRows);
  int columns = std::min(columns_, kScreenColumns);
  ScrollMovedRows(screen, rows, columns, body);
  int rows_written = 0;
  for (int row = 1; row <= rows; ++row) {
    bool written = false;
    const bool unknown = unknown_rows_[static_cast<std::size_t>(row)];
    unknown_rows_[static_cast<std::size_t>(row)] = false;
    for (int column = 1; column <= columns; ++column) {
      std::size_t i = CellIndex(column, row);
      const Cell& cell = screen.cells[i];
      if (cell == shown_[i] && !unknown) continue;
      if (!WriteThroughGap(column, row, body)) MoveTo(column, row, body);
      SetAttribute(cell.attribute, body);
      AppendGlyph(cell.glyph, body);
      shown_[i] = cell;
      written = true;
      // With line wrap off the cursor stays on the last column.
      if (column < columns_) ++cursor_column_;
    }
    rows_written += written ? 1 : 0;
  }
  if (region_set_) {
    body += "\x1b[r";  // the whole screen again; this homes the cursor
    region_set_ = false;
    cursor_column_ = cursor_row_ = 1;
  }
  bool frame = whole || rows_written > kSynchronizedRows;
  if (frame) out += kBeginFrame;
  out += body;
  if (screen.cursor_column <= columns && screen.cursor_row <= rows) {
    MoveTo(screen.cursor_column, screen.cursor_row, out);
  }
  if (frame) out += kEndFrame;
}

}  // namespace vorn
