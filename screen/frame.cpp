/*
 * Paints the screen back to front through a series of windows: text lands relative to the window
 * set last, so the order of the calls is part of the picture. The clears lay down the colours, the
 * box is drawn over them, and the two tabs then overwrite stretches of its top and bottom edges.
 * Lines are finished with a line end, so the windows reach at least one row below what is drawn in
 * them.
 */
#include "screen/frame.h"

#include <string>

#include "console/console.h"

namespace vorn {
namespace {

constexpr char kTopLeft = static_cast<char>(201);
constexpr char kHorizontal = static_cast<char>(205);
constexpr char kTopRight = static_cast<char>(187);
constexpr char kVertical = static_cast<char>(186);
constexpr char kBottomLeft = static_cast<char>(200);
constexpr char kBottomRight = static_cast<char>(188);
constexpr char kUpArrow = 24;
constexpr char kDownArrow = 25;

constexpr int kBlue = 1, kBlack = 0, kLightCyan = 11, kLightRed = 12;
constexpr int kFrameInnerWidth = 77;
constexpr int kTextRows = 19;
constexpr std::size_t kLongestTabbedName = 12;

void WriteEdge(Console& console, char left, char right) {
  console.WriteChar(left);
  for (int i = 0; i < kFrameInnerWidth; ++i) console.WriteChar(kHorizontal);
  console.WriteChar(right);
  console.EndLine();
}

}  // namespace

void DrawScreen(Console& console, FileNameText name) {
  const std::string name_tab_opening = std::string(22, kHorizontal) + "[";
  const std::string help_first = std::string(10, kHorizontal) + "[ <Esc> - Exit  ";
  const std::string help_last = std::string(1, kDownArrow) + " PgUp PgDn - Scroll ]";

  // The whole screen in the colours at entry, then the blue band.
  console.ClearWindow();
  console.SetWindow(1, 1, 80, 25);
  console.SetBackground(kBlue);
  console.ClearWindow();

  // The title, centred on row 2.
  console.SetForeground(kLightRed);
  console.EndLine();
  console.WriteChar(' ', 34);
  console.WriteText("VORN VIEWER");
  console.EndLine();

  // The frame area, light cyan on black.
  console.SetWindow(1, 3, 80, 23);
  console.SetForeground(kLightCyan);
  console.SetBackground(kBlack);
  console.ClearWindow();

  // One row taller than the 21 rows of the box (3 to 23): the line end after the bottom edge would
  // otherwise scroll the top edge away.
  console.SetWindow(1, 3, 80, 24);
  WriteEdge(console, kTopLeft, kTopRight);
  for (int i = 0; i < kTextRows; ++i) {
    console.WriteChar(kVertical);
    console.EndLine();
  }
  WriteEdge(console, kBottomLeft, kBottomRight);

  console.SetWindow(79, 4, 80, 23);
  for (int i = 0; i < kTextRows; ++i) {
    console.WriteChar(kVertical);
    console.EndLine();
  }

  if (name.Length <= kLongestTabbedName) {
    // WriteChar writes its blank even at width 0, so a 12-character name (w = 0) still gets one
    // blank on each side; an 8-character one (w = 2) gets two.
    int w = (static_cast<int>(kLongestTabbedName) - name.Length) / 2;
    console.SetWindow(11, 3, 69, 4);
    console.WriteText(name_tab_opening);
    console.WriteChar(' ', w);
    console.WriteText(name.View());
    console.WriteChar(' ', w);
    console.WriteChar(']');
    console.EndLine();
  }

  console.SetWindow(11, 23, 69, 24);
  console.WriteText(help_first);
  console.WriteChar(kUpArrow);
  console.WriteText(help_last);
  console.EndLine();
}

}  // namespace vorn
