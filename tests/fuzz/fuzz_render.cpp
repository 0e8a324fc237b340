// Fuzz target: whatever a file holds, written through the console and drawn
// by the renderer, reaches the terminal only as text and the renderer's own
// sequences, and the terminal ends up showing exactly the console's screen.
//
// Input layout:
//   byte 0      mode, byte 0 % 3: 0 the screen is owned from the start (the
//               whole screen cleared, then the text area as the window); 1
//               output stays inline (a clear of the whole screen is
//               skipped); 2 inline until a clear of the whole screen takes
//               the screen over. Byte 0 / 3 odd: glyphs as ASCII stand-ins
//               rather than UTF-8
//   bytes 1, 2  the terminal's columns and rows: each byte's value minus 4
//               (so 0 to 4 give sizes the renderer must replace with 80 x 25)
//   the rest    text, written with WriteText; a CR LF pair is written with
//               EndLine; Ctrl-Z (26) starts a command: an operation byte and
//               four argument bytes (see RunCommand)
//
// Every command 2 and the end of the input bring the terminal up to date:
// the console's screen is rendered, the output checked with
// CheckTerminalOutput, and replayed on a small model of a terminal, which
// must then show the console's cells (within the terminal's size), with the
// cursor where the console has it. Inline output must replay as the same
// stream of glyphs, colours and line steps the console recorded.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/tty/cp437.h"
#include "console/tty/renderer.h"
#include "headless_terminal.h"
#include "output_check.h"

namespace {

using vorn::testing::CheckTerminalOutput;
using vorn::testing::OutputMode;

[[noreturn]] void Fail(const std::string& what, std::string_view out) {
  std::fprintf(stderr, "render fuzz: %s\n", what.c_str());
  std::fprintf(stderr, "output (%zu bytes):", out.size());
  for (std::size_t i = 0; i < out.size() && i < 4096; ++i) {
    std::fprintf(stderr, " %02X", static_cast<unsigned>(static_cast<unsigned char>(out[i])));
  }
  std::fprintf(stderr, "\n");
  std::abort();
}

// Terminal colours: -1 the terminal's default; foreground 0-15 and
// background 0-7 in the terminal's numbering (red 1, blue 4).
struct Colours {
  int fg = -1;
  int bg = -1;
  bool blink = false;
  friend bool operator==(const Colours&, const Colours&) = default;
};

// The colours that should show text of `attribute`: the console's default
// attribute in the terminal's own colours, any other in its palette colours.
Colours Expected(std::uint8_t attribute) {
  if (attribute == vorn::kDefaultAttribute) return Colours{};
  // The text palette's bits are blue 1, green 2, red 4; the terminal's are
  // red 1, green 2, blue 4.
  auto terminal = [](int c) { return ((c & 1) << 2) | (c & 2) | ((c & 4) >> 2); };
  int fg = terminal(attribute & 7) + ((attribute & 8) != 0 ? 8 : 0);
  int bg = terminal((attribute >> 4) & 7);
  return Colours{fg, bg, (attribute & 0x80) != 0};
}

constexpr char32_t kUnknown = 0xFFFFFFFF;  // a cell whose content nobody set

struct ModelCell {
  char32_t ch = kUnknown;
  Colours colours;
};

struct StreamItem {
  enum Kind { kGlyph, kReturn, kFeed, kBack } kind;
  char32_t ch = 0;
  Colours colours;
  friend bool operator==(const StreamItem&, const StreamItem&) = default;
};

// A terminal as far as the renderer relies on one: cursor addressing, SGR
// colours, erase display, line wrap, a scroll region scrolled by line feed
// and reverse index, and glyphs written at the cursor (the terminal's output
// processing is off, so LF moves down only). Its grid covers the console's
// 80 x 25; nothing may be drawn outside it.
class TerminalModel {
 public:
  void Resize(int columns, int rows) {
    if (columns < 1 || rows < 1) {
      columns = vorn::kScreenColumns;
      rows = vorn::kScreenRows;
    }
    columns_ = columns;
    rows_ = rows;
    // What a terminal shows after a resize is its own business.
    for (ModelCell& cell : grid_) cell = ModelCell{};
    column_ = row_ = 0;
    top_ = 1;
    bottom_ = rows_;
  }

  // Plays `out` (already checked with CheckTerminalOutput). Owned output
  // draws on the grid; inline output is a stream, collected in `stream`.
  void Play(std::string_view out, bool owned, std::vector<StreamItem>& stream, int& bells) {
    std::size_t i = 0;
    while (i < out.size()) {
      unsigned char b = static_cast<unsigned char>(out[i]);
      if (b == 0x1B && i + 1 < out.size() && out[i + 1] == 'M') {
        ReverseIndex(out);
        i += 2;
        continue;
      }
      if (b == 0x1B) {
        std::size_t end = i + 2;
        while (end + 1 < out.size() && out[end] >= 0x30 && out[end] <= 0x3F) ++end;
        Sequence(out.substr(i + 2, end - i - 2), out[end], owned, out);
        i = end + 1;
        continue;
      }
      if (b == '\a') {
        ++bells;
        ++i;
        continue;
      }
      if (b == '\n' && owned) {
        LineFeed(out);  // in a scroll region (the checker saw to that)
        ++i;
        continue;
      }
      if (b == '\r' || b == '\n' || b == '\b') {
        // Only inline output may hold them (the checker saw to that).
        stream.push_back(StreamItem{b == '\r'   ? StreamItem::kReturn
                                    : b == '\n' ? StreamItem::kFeed
                                                : StreamItem::kBack,
                                    0, colours_});
        ++i;
        continue;
      }
      char32_t ch = 0;
      i += vorn::testing::output_check_detail::DecodeUtf8(out, i, ch);
      if (owned) {
        Draw(ch, out);
      } else {
        stream.push_back(StreamItem{StreamItem::kGlyph, ch, colours_});
      }
    }
  }

  // A scroll region left set would confine all later output to it.
  bool RegionSet() const { return top_ != 1 || bottom_ != rows_; }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  int CursorColumn() const { return column_; }
  int CursorRow() const { return row_; }
  const Colours& Current() const { return colours_; }
  const ModelCell& At(int column, int row) const { return grid_[vorn::CellIndex(column, row)]; }

 private:
  void Sequence(std::string_view params, char final, bool owned, std::string_view out) {
    if (final == 'm') {
      Sgr(params, out);
      return;
    }
    if (!owned) {
      Fail("inline output holds a screen sequence: ESC [ " + std::string(params) + final, out);
    }
    if (final == 'H') {
      int row = 1, column = 1;
      std::size_t semicolon = params.find(';');
      if (!params.empty()) row = Number(params.substr(0, semicolon), out);
      if (semicolon != std::string_view::npos) column = Number(params.substr(semicolon + 1), out);
      if (row < 1) row = 1;
      if (column < 1) column = 1;
      if (row > rows_ || column > columns_) {
        Fail("cursor moved to row " + std::to_string(row) + " column " + std::to_string(column) +
                 " of a terminal of " + std::to_string(columns_) + " x " + std::to_string(rows_),
             out);
      }
      column_ = column;
      row_ = row;
    } else if (final == 'r') {
      // Sets the scroll region (none: the whole screen) and homes the cursor.
      int top = 1, bottom = rows_;
      if (!params.empty()) {
        std::size_t semicolon = params.find(';');
        top = Number(params.substr(0, semicolon), out);
        bottom =
            semicolon == std::string_view::npos ? rows_ : Number(params.substr(semicolon + 1), out);
        if (top < 1) top = 1;
        if (bottom < 1) bottom = rows_;
      }
      if (top >= bottom || bottom > rows_) {
        Fail("scroll region " + std::to_string(top) + " to " + std::to_string(bottom) +
                 " on a terminal of " + std::to_string(rows_) + " rows",
             out);
      }
      top_ = top;
      bottom_ = bottom;
      column_ = row_ = 1;
    } else if (final == 'J' && params == "2") {
      // Erased cells take the current background.
      for (ModelCell& cell : grid_) cell = ModelCell{U' ', colours_};
    } else if ((final == 'l' || final == 'h') && params == "?7") {
      wrap_ = final == 'h';
    } else {
      Fail("the terminal model does not know ESC [ " + std::string(params) + final, out);
    }
  }

  static int Number(std::string_view digits, std::string_view out) {
    if (digits.empty()) return 0;
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      Fail("bad number in a sequence: " + std::string(digits), out);
    }
    return std::stoi(std::string(digits));
  }

  void Sgr(std::string_view params, std::string_view out) {
    std::size_t start = 0;
    for (;;) {
      std::size_t end = params.find(';', start);
      std::size_t length = end == std::string_view::npos ? end : end - start;
      int code = Number(params.substr(start, length), out);
      if (code == 0) {
        colours_ = Colours{};
      } else if (code == 5) {
        colours_.blink = true;
      } else if (code == 25) {
        colours_.blink = false;
      } else if (code >= 30 && code <= 37) {
        colours_.fg = code - 30;
      } else if (code == 39) {
        colours_.fg = -1;
      } else if (code >= 90 && code <= 97) {
        colours_.fg = code - 90 + 8;
      } else if (code >= 40 && code <= 47) {
        colours_.bg = code - 40;
      } else if (code == 49) {
        colours_.bg = -1;
      } else {
        Fail("SGR code outside the 16-colour palette: " + std::to_string(code), out);
      }
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }

  // Moves rows top_ to bottom_ by `by` rows (up when positive); the rows that
  // come in are blank in the current colours.
  void ScrollRegion(int by) {
    auto row_cells = [&](int row) {
      return grid_.begin() + static_cast<std::ptrdiff_t>(vorn::CellIndex(1, row));
    };
    auto take = [&](int row) {
      int from = row + by;
      if (from < top_ || from > bottom_) {
        std::fill_n(row_cells(row), vorn::kScreenColumns, ModelCell{U' ', colours_});
      } else if (from > vorn::kScreenRows) {
        std::fill_n(row_cells(row), vorn::kScreenColumns, ModelCell{});  // off the model
      } else {
        std::copy_n(row_cells(from), vorn::kScreenColumns, row_cells(row));
      }
    };
    int last = std::min(bottom_, vorn::kScreenRows);
    if (by > 0) {
      for (int row = top_; row <= last; ++row) take(row);
    } else {
      for (int row = last; row >= top_; --row) take(row);
    }
  }

  void LineFeed(std::string_view out) {
    if (row_ == 0) Fail("a line feed before the cursor was placed", out);
    if (row_ == bottom_) {
      ScrollRegion(1);
    } else if (row_ < rows_) {
      ++row_;
    }
  }

  void ReverseIndex(std::string_view out) {
    if (row_ == 0) Fail("a reverse index before the cursor was placed", out);
    if (row_ == top_) {
      ScrollRegion(-1);
    } else if (row_ > 1) {
      --row_;
    }
  }

  void Draw(char32_t ch, std::string_view out) {
    if (column_ == 0) Fail("a glyph drawn before the cursor was placed", out);
    if (column_ > vorn::kScreenColumns || row_ > vorn::kScreenRows) {
      Fail("a glyph drawn outside the 80 x 25 screen, at column " + std::to_string(column_) +
               " row " + std::to_string(row_),
           out);
    }
    if (wrap_ && column_ == columns_) Fail("the last column drawn with line wrap on", out);
    grid_[vorn::CellIndex(column_, row_)] = ModelCell{ch, colours_};
    if (column_ < columns_) ++column_;
  }

  std::vector<ModelCell> grid_ = std::vector<ModelCell>(vorn::kScreenColumns * vorn::kScreenRows);
  int columns_ = vorn::kScreenColumns;
  int rows_ = vorn::kScreenRows;
  int column_ = 0;  // 0: unknown
  int row_ = 0;
  int top_ = 1;  // the scroll region
  int bottom_ = vorn::kScreenRows;
  bool wrap_ = true;
  Colours colours_;
};

std::string CellText(char32_t ch, const Colours& c) {
  char text[64];
  std::snprintf(text, sizeof text, "U+%04X fg %d bg %d blink %d", static_cast<unsigned>(ch), c.fg,
                c.bg, c.blink ? 1 : 0);
  return text;
}

class Run {
 public:
  Run(int mode, bool ascii, int columns, int rows)
      : mode_(mode), ascii_(ascii), console_(terminal_) {
    renderer_.SetAscii(ascii_);
    Resize(columns, rows);
    if (mode_ == 0) {
      console_.ClearWindow();
      console_.SetWindow(2, 4, 78, 22);
    }
  }

  // Ctrl-Z, then the operation and four argument bytes.
  void RunCommand(std::uint8_t op, const std::uint8_t (&a)[4]) {
    auto small = [](std::uint8_t b) { return static_cast<int>(static_cast<std::int8_t>(b)); };
    switch (op % 10) {
      case 0:
        console_.SetForeground(small(a[0]));
        break;
      case 1:
        console_.SetBackground(small(a[0]));
        break;
      case 2:
        Update();
        break;
      case 3:
        Resize(a[0] - 4, a[1] - 4);
        break;
      case 4: {
        // Mostly windows inside the screen, some just past its edges.
        int left = a[0] % 82, top = a[1] % 27;
        console_.SetWindow(left, top, left + a[2] % 82, top + a[3] % 27);
        break;
      }
      case 5:
        // In the inline mode a clear of the whole screen would take the screen over.
        if (mode_ == 1 && console_.ActiveWindow() == vorn::Window{}) break;
        console_.ClearWindow();
        break;
      case 6:
        console_.MoveCursor(a[0] % 82, a[1] % 27);
        break;
      case 7:
        console_.WriteChar(static_cast<char>(a[0]), a[1] % 6 - 1);
        break;
      case 8:
        console_.UseNormalAttribute();
        break;
      case 9:
        renderer_.Invalidate();
        break;
    }
  }

  void WriteText(std::string_view text) { console_.WriteText(text); }
  void EndLine() { console_.EndLine(); }

  // Renders the console's screen and checks the output and what it shows.
  void Update() {
    const vorn::ScreenState& screen = console_.State();
    const bool owned = screen.owned;
    const int bells = console_.Pending().bells;
    const std::vector<vorn::InlineStep> steps = console_.Pending().inline_steps;
    std::string out;
    renderer_.Render(screen, console_.Pending(), out);
    console_.Flush();  // the console hands its events over and starts afresh

    if (auto fault = CheckTerminalOutput(out, owned ? OutputMode::kOwned : OutputMode::kInline)) {
      Fail(vorn::testing::DescribeFault(*fault, out), out);
    }
    std::vector<StreamItem> stream;
    int rung = 0;
    model_.Play(out, owned, stream, rung);
    if (rung != (bells > 0 ? 1 : 0)) {
      Fail(std::to_string(bells) + " bells pending gave " + std::to_string(rung) + " BEL", out);
    }
    if (owned) {
      if (model_.RegionSet()) Fail("the output leaves a scroll region set", out);
      CheckScreen(screen, out);
    } else {
      CheckStream(steps, stream, out);
    }
  }

 private:
  void Resize(int columns, int rows) {
    renderer_.Resize(columns, rows);
    model_.Resize(columns, rows);
  }

  void CheckScreen(const vorn::ScreenState& screen, std::string_view out) {
    int columns = std::min(model_.Columns(), vorn::kScreenColumns);
    int rows = std::min(model_.Rows(), vorn::kScreenRows);
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= columns; ++column) {
        const vorn::Cell& want = screen.cells[vorn::CellIndex(column, row)];
        const ModelCell& got = model_.At(column, row);
        char32_t ch = Shown(want.glyph);
        Colours colours = Expected(want.attribute);
        if (got.ch != ch || !(got.colours == colours)) {
          Fail("terminal shows " + CellText(got.ch, got.colours) + " at column " +
                   std::to_string(column) + " row " + std::to_string(row) + ", console has " +
                   CellText(ch, colours),
               out);
        }
      }
    }
    bool on_terminal =
        screen.cursor_column <= model_.Columns() && screen.cursor_row <= model_.Rows();
    if (on_terminal && (model_.CursorColumn() != screen.cursor_column ||
                        model_.CursorRow() != screen.cursor_row)) {
      Fail("terminal cursor at column " + std::to_string(model_.CursorColumn()) + " row " +
               std::to_string(model_.CursorRow()) + ", console's at column " +
               std::to_string(screen.cursor_column) + " row " + std::to_string(screen.cursor_row),
           out);
    }
  }

  void CheckStream(const std::vector<vorn::InlineStep>& steps,
                   const std::vector<StreamItem>& stream, std::string_view out) {
    std::vector<StreamItem> want;
    for (const vorn::InlineStep& step : steps) {
      switch (step.kind) {
        case vorn::InlineStep::kGlyph:
          want.push_back(
              StreamItem{StreamItem::kGlyph, Shown(step.glyph), Expected(step.attribute)});
          break;
        case vorn::InlineStep::kCarriageReturn:
          want.push_back({StreamItem::kReturn, 0, {}});
          break;
        case vorn::InlineStep::kLineFeed:
          want.push_back({StreamItem::kFeed, 0, {}});
          break;
        case vorn::InlineStep::kBackspace:
          want.push_back({StreamItem::kBack, 0, {}});
          break;
      }
    }
    // Only the glyphs' colours matter; line steps are compared by kind.
    std::vector<StreamItem> got = stream;
    for (StreamItem& item : got) {
      if (item.kind != StreamItem::kGlyph) item.colours = Colours{};
    }
    if (got.size() != want.size()) {
      Fail("inline output replays as " + std::to_string(got.size()) + " steps, the console wrote " +
               std::to_string(want.size()),
           out);
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (!(got[i] == want[i])) {
        Fail("inline step " + std::to_string(i) + " replays as " +
                 CellText(got[i].ch, got[i].colours) + ", the console wrote " +
                 CellText(want[i].ch, want[i].colours),
             out);
      }
    }
    // Between updates the terminal is left in its own colours.
    if (!(model_.Current() == Colours{})) Fail("inline output leaves colours set", out);
  }

  // What the terminal should show for `glyph`.
  char32_t Shown(std::uint8_t glyph) const {
    return ascii_ ? static_cast<char32_t>(vorn::Cp437ToAscii(glyph)) : vorn::Cp437ToUnicode(glyph);
  }

  int mode_;
  bool ascii_;
  vorn::HeadlessTerminal terminal_;
  vorn::Console console_;
  vorn::Renderer renderer_;
  TerminalModel model_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  auto byte = [&](std::size_t i) -> std::uint8_t { return i < input.size() ? input[i] : 0; };
  Run run(byte(0) % 3, byte(0) / 3 % 2 == 1, byte(1) - 4, byte(2) - 4);

  std::string text;
  auto flush = [&] {
    if (!text.empty()) run.WriteText(text);
    text.clear();
  };
  for (std::size_t i = 3; i < input.size(); ++i) {
    std::uint8_t b = input[i];
    if (b == 13 && byte(i + 1) == 10 && i + 1 < input.size()) {
      flush();
      run.EndLine();
      ++i;
    } else if (b == 26) {
      flush();
      std::uint8_t args[4] = {byte(i + 2), byte(i + 3), byte(i + 4), byte(i + 5)};
      run.RunCommand(byte(i + 1), args);
      i += 5;
    } else {
      text += static_cast<char>(b);
    }
  }
  flush();
  run.Update();
  return 0;
}
