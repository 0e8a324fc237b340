/*
 * Keeps a range of line numbers over the list and moves it as keys come in. A key read as 0 is
 * followed by a scan code, for which HandleScan parks the cursor on row 1 or 18 and picks the
 * step. ApplyScroll reads the direction back from that row and shifts both ends of the range
 * together, and the loop in Run then redraws the page.
 */
#include "screen/pager.h"

#include "console/console.h"
#include "console/scan_codes.h"
#include "lines/line_list.h"

namespace vorn {

std::int16_t LineCount = 0;

namespace {

constexpr std::int16_t kPageLines = 18;
constexpr std::int16_t kPageStep = 17;
constexpr char kBell = 7;

// One call of the pager: its view of the file and the steps that act on it.
class Pager {
 public:
  Pager(Console& console, const LineNode* head) : console_(console), head_(head) {}

  void Run() {
    console_.SetWindow(2, 4, 78, 22);
    console_.ClearWindow();
    console_.SetWindow(2, 4, 78, 22);
    quit_ = false;
    // With the check off Ctrl-C arrives as key 3, which ends the loop and returns to the caller;
    // with it on the run itself would end.
    console_.SetBreakCheck(false);
    top_line_ = 1;
    LineCount = CountNodes(head_);
    // A count of 0 gives the range 1 to 0: no line is shown, and both directions ring the bell.
    bottom_line_ = LineCount < kPageLines ? LineCount : kPageLines;
    ShowPage();
    console_.MoveCursor(1, 1);

    while (!quit_) {
      redraw_ = false;
      std::uint8_t code = console_.GetKey();
      if (code == 0) {
        HandleScan(console_.GetKey());
      } else if (code == 3 || code == 27) {
        quit_ = true;
      }
      if (redraw_) {
        console_.ClearWindow();
        ShowPage();
      }
    }
  }

 private:
  void ShowPage() {
    // The line number counts in int: a 16-bit one could never pass a
    // BottomLine of 32,767, the last line of a full file.
    for (int n = top_line_; n <= bottom_line_; ++n) {
      console_.WriteText(GetLine(head_, static_cast<std::int16_t>(n)).View());
      console_.EndLine();
    }
  }

  // The line end also takes the cursor off row 1 or 18 (to 2 or 19), so the ApplyScroll that
  // follows finds no direction and leaves the page alone.
  void SoundBell() {
    console_.WriteChar(kBell);
    console_.EndLine();
  }

  void HandleScan(std::uint8_t scan_code) {
    switch (scan_code) {
      case scan::kUp:
        console_.MoveCursor(1, 1);
        step_ = 1;
        if (top_line_ <= 1) SoundBell();
        ApplyScroll();
        break;
      case scan::kDown:
        console_.MoveCursor(1, 18);
        step_ = 1;
        if (bottom_line_ >= LineCount) SoundBell();
        ApplyScroll();
        break;
      case scan::kPageUp:
        console_.MoveCursor(1, 1);
        step_ = kPageStep;
        if (top_line_ - step_ < 1) step_ = static_cast<std::int16_t>(top_line_ - 1);
        if (top_line_ <= 1) SoundBell();
        ApplyScroll();
        break;
      case scan::kPageDown:
        console_.MoveCursor(1, 18);
        step_ = kPageStep;
        if (bottom_line_ + step_ > LineCount) {
          // Stops the range at the last line: with 30 lines and 18 at the bottom, 18 + 17 passes
          // 30, so the step is 12 and the page becomes 13 to 30.
          step_ = static_cast<std::int16_t>(LineCount - bottom_line_);
        }
        if (bottom_line_ >= LineCount) SoundBell();
        ApplyScroll();
        break;
      default:
        break;
    }
  }

  // Moves the view by Step in the direction the cursor row tells: row 1 up,
  // row 18 down.
  void ApplyScroll() {
    std::uint16_t seen_row = static_cast<std::uint16_t>(console_.CursorRow());
    console_.MoveCursor(1, 1);
    if (seen_row == 1 && top_line_ > 1) {
      top_line_ = static_cast<std::int16_t>(top_line_ - step_);
      bottom_line_ = static_cast<std::int16_t>(bottom_line_ - step_);
      redraw_ = true;
    }
    if (seen_row == 18 && bottom_line_ < LineCount) {
      top_line_ = static_cast<std::int16_t>(top_line_ + step_);
      bottom_line_ = static_cast<std::int16_t>(bottom_line_ + step_);
      redraw_ = true;
    }
  }

  Console& console_;
  const LineNode* head_;
  std::int16_t top_line_ = 1;
  std::int16_t bottom_line_ = 0;
  std::int16_t step_ = 0;
  bool redraw_ = false;
  bool quit_ = false;
};

}  // namespace

void ViewFile(Console& console, const LineNode* head) { Pager(console, head).Run(); }

}  // namespace vorn
