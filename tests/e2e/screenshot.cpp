// Makes docs/screenshot.svg: vorn on a sample file in the pty harness, the
// screen read back through libvterm and drawn cell by cell.
//   vorn_screenshot VORN SAMPLE OUT.svg
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "pty_harness.h"

namespace {

// The 16 colours as a text-mode screen shows them, by terminal palette index.
const char* kPalette[16] = {"#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa",
                            "#00aaaa", "#aaaaaa", "#555555", "#ff5555", "#55ff55", "#ffff55",
                            "#5555ff", "#ff55ff", "#55ffff", "#ffffff"};

// Puts the XML entity in place of each of the four markup characters. Other bytes are copied one
// at a time, so a multi-byte UTF-8 character comes out whole.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: vorn_screenshot VORN SAMPLE OUT.svg\n";
    return 2;
  }
  using namespace vorn::testing;
  auto session = PtySession::Start({argv[1], argv[2]});
  // The key line shows the page has been drawn that far; the 200 ms of quiet then keeps a
  // half-drawn screen out of the picture.
  if (!session->WaitForText(23, "PgUp PgDn - Scroll ]") || !session->WaitForQuiet(200ms)) {
    std::cerr << "vorn did not draw its screen:\n" << session->ScreenText() << "\n";
    return 1;
  }
  constexpr int kCellWidth = 10, kCellHeight = 20;
  std::ofstream svg(argv[3]);
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << 80 * kCellWidth << "\" height=\""
      << 25 * kCellHeight << "\" font-family=\"DejaVu Sans Mono, monospace\" font-size=\"16\">\n";
  svg << "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      ScreenCell cell = session->Cell(col, row);
      // A default colour, or one outside 0 to 15, becomes black here and light grey (7) for the
      // text, so the index stays inside kPalette.
      int bg = cell.bg_default || cell.bg < 0 || cell.bg > 15 ? 0 : cell.bg;
      int fg = cell.fg_default || cell.fg < 0 || cell.fg > 15 ? 7 : cell.fg;
      // Cells count from 1: column 80, row 25 gives x 790, y 480, the last cell of the 800 by 500
      // picture.
      int x = (col - 1) * kCellWidth, y = (row - 1) * kCellHeight;
      // Black cells need no rectangle, as the full-size one drawn first shows through.
      if (bg != 0) {
        svg << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << kCellWidth << "\" height=\""
            << kCellHeight << "\" fill=\"" << kPalette[bg] << "\"/>\n";
      }
      if (cell.text != " " && !cell.text.empty()) {
        // SVG places text by its baseline, hence 15 down the 20-high cell; textLength keeps the
        // columns aligned whatever font is found.
        svg << "<text x=\"" << x << "\" y=\"" << y + 15 << "\" fill=\"" << kPalette[fg]
            << "\" textLength=\"" << kCellWidth << "\">" << Escape(cell.text) << "</text>\n";
      }
    }
  }
  svg << "</svg>\n";
  // Esc ends vorn, and a nonzero exit fails the run even though the picture is already drawn.
  session->Send("\x1b");
  return session->WaitExit() == 0 ? 0 : 1;
}
