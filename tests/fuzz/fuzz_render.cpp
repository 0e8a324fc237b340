// Fuzz target: whatever a file holds, written through the console and drawn
// by the renderer, reaches the terminal only as text and the renderer's own
// sequences, and the terminal ends up showing exactly the console's screen.
//
// Input layout:
//   byte 0      mode, byte 0 % 3: 0 the screen is drawn whole from the start (the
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
#include "fuzz_target.h"
#include "headless_terminal.h"
#include "output_check.h"
#include "terminal_model.h"

namespace {

using vorn::testing::CheckTerminalOutput;
using vorn::testing::Colours;
using vorn::testing::ColoursFor;
using vorn::testing::OutputMode;
using vorn::testing::StreamItem;
using vorn::testing::TerminalModel;

[[noreturn]] void Fail(const std::string& what, std::string_view out) {
  std::fprintf(stderr, "render fuzz: %s\n", what.c_str());
  std::fprintf(stderr, "output (%zu bytes):", out.size());
  for (std::size_t i = 0; i < out.size() && i < 4096; ++i) {
    std::fprintf(stderr, " %02X", static_cast<unsigned>(static_cast<unsigned char>(out[i])));
  }
  std::fprintf(stderr, "\n");
  std::abort();
}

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
    const bool whole = screen.whole_screen;
    const int bells = console_.Pending().bells;
    const std::vector<vorn::InlineStep> steps = console_.Pending().inline_steps;
    std::string out;
    renderer_.Render(screen, console_.Pending(), out);
    console_.Flush();  // the console hands its events over and starts afresh

    if (auto fault =
            CheckTerminalOutput(out, whole ? OutputMode::kWholeScreen : OutputMode::kInline)) {
      Fail(vorn::testing::DescribeFault(*fault, out), out);
    }
    model_.stream.clear();
    const int bells_before = model_.bells;
    model_.Feed(out, whole ? OutputMode::kWholeScreen : OutputMode::kInline);
    if (!model_.errors.empty()) Fail("the terminal model: " + model_.errors.front(), out);
    const int rung = model_.bells - bells_before;
    if (rung != (bells > 0 ? 1 : 0)) {
      Fail(std::to_string(bells) + " bells pending gave " + std::to_string(rung) + " BEL", out);
    }
    if (whole) {
      if (model_.RegionSet()) Fail("the output leaves a scroll region set", out);
      CheckScreen(screen, out);
    } else {
      CheckStream(steps, model_.stream, out);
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
    // A terminal smaller than the frame shows the notice on its last row.
    if (model_.Columns() < 79 || model_.Rows() < 23) {
      const std::string notice =
          vorn::Renderer::SmallTerminalNotice(model_.Columns(), model_.Rows());
      for (int column = 1; column <= columns; ++column) {
        const TerminalModel::Glyph& got = model_.At(column, rows);
        char32_t want = static_cast<unsigned char>(notice[static_cast<std::size_t>(column - 1)]);
        if (got.ch != want || !got.colours.reverse) {
          Fail("the notice's column " + std::to_string(column) + " shows " +
                   CellText(got.ch, got.colours),
               out);
        }
      }
      rows -= 1;
    }
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= columns; ++column) {
        const vorn::Cell& want = screen.cells[vorn::CellIndex(column, row)];
        const TerminalModel::Glyph& got = model_.At(column, row);
        char32_t ch = Shown(want.glyph);
        Colours colours = ColoursFor(want.attribute);
        if (got.ch != ch || !(got.colours == colours)) {
          Fail("terminal shows " + CellText(got.ch, got.colours) + " at column " +
                   std::to_string(column) + " row " + std::to_string(row) + ", console has " +
                   CellText(ch, colours),
               out);
        }
      }
    }
    bool on_terminal = screen.cursor_column <= model_.Columns() && screen.cursor_row <= rows;
    if (on_terminal &&
        (model_.Column() != screen.cursor_column || model_.Row() != screen.cursor_row)) {
      Fail("terminal cursor at column " + std::to_string(model_.Column()) + " row " +
               std::to_string(model_.Row()) + ", console's at column " +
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
              StreamItem{StreamItem::kGlyph, Shown(step.glyph), ColoursFor(step.attribute)});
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
        case vorn::InlineStep::kWrap:
          want.push_back({StreamItem::kReturn, 0, {}});
          want.push_back({StreamItem::kFeed, 0, {}});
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
