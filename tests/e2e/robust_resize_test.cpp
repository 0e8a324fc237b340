// The real vorn on a pseudo-terminal of other sizes than 80 x 25, and
// resized while the pager shows: every frame fits the terminal, nothing is
// addressed beyond its edges, and every size change draws the whole screen
// again.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e_support.h"

namespace vorn::testing {
namespace {

// The furthest row and column that `out` moves the cursor to or bounds a
// scroll region with.
std::pair<int, int> FurthestAddressed(std::string_view out) {
  // Both stay 0 when nothing in `out` addresses a place, and that passes any bound.
  int max_row = 0, max_col = 0;
  for (std::size_t i = out.find("\x1b["); i != std::string_view::npos;
       i = out.find("\x1b[", i + 2)) {
    // Only digits and semicolons count as parameters, so a private sequence such as "\x1b[?7h"
    // stops at its '?' and is skipped below, as is one cut off by the end of `out`.
    std::size_t end = i + 2;
    while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';')) ++end;
    if (end >= out.size() || (out[end] != 'H' && out[end] != 'r')) continue;
    // Starting from one 0 gives a bare "\x1b[H" a number to read. "\x1b[12;40H" becomes {12, 40}:
    // the semicolon opens a new number and each digit shifts the last one.
    std::vector<int> numbers{0};
    for (std::size_t k = i + 2; k < end; ++k) {
      if (out[k] == ';') {
        numbers.push_back(0);
      } else {
        numbers.back() = numbers.back() * 10 + (out[k] - '0');
      }
    }
    if (out[end] == 'H') {
      max_row = std::max(max_row, numbers[0]);
      if (numbers.size() > 1) max_col = std::max(max_col, numbers[1]);
    } else {
      // Both parameters of a scroll region are rows, its top and its bottom, so neither may count
      // as a column.
      for (int n : numbers) max_row = std::max(max_row, n);
    }
  }
  return {max_row, max_col};
}

// Looks at the output log since it was last cleared. After a resize the log must have been cleared
// first, or addresses valid at the old size count against the new one.
void ExpectNothingAddressedBeyond(const PtySession& s, int rows, int cols) {
  auto [row, col] = FurthestAddressed(s.Output());
  EXPECT_LE(row, rows) << "a row off a " << cols << "x" << rows << " terminal";
  EXPECT_LE(col, cols) << "a column off a " << cols << "x" << rows << " terminal";
}

TEST(RobustResize, FirstFrameFitsTheTerminal) {
  struct Size {
    int cols, rows;
  } sizes[] = {{80, 24}, {60, 20}, {100, 30}, {40, 10}, {1, 1}};
  FortyLines dir;
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
    auto s = StartVorn(
        {kForty}, PtyOptions{.rows = size.rows, .cols = size.cols, .cwd = dir.Path().string()});
    ASSERT_TRUE(Shows(*s, FortyPage(1)));
    s->Send(kPageDown);
    ASSERT_TRUE(Shows(*s, FortyPage(18)));
    ExpectNothingAddressedBeyond(*s, size.rows, size.cols);
    s->Send(kEsc);
    EXPECT_EQ(s->WaitExit(), 0);
    EXPECT_EQ(s->RowText(1),
              std::string("VORN VIEWER").substr(0, static_cast<std::size_t>(size.cols)));
    for (int row = 3; row <= size.rows; ++row) EXPECT_EQ(s->RowText(row), "") << row;
    ExpectNothingAddressedBeyond(*s, size.rows, size.cols);
    EXPECT_TRUE(WellFormedRun(*s));
    ExpectModesRestored(*s);
  }
}

TEST(RobustResize, EverySizeChangeRedrawsTheWholeScreen) {
  NumberedFile dir("hundred.txt", 100);
  auto s = StartVorn({dir.Name()}, In(dir));
  ASSERT_TRUE(Shows(*s, PageOf(dir, 1)));

  struct Step {
    int cols, rows;
    const char* keys;  // sent once the new size is drawn
    int first;         // the page then shown
  } steps[] = {
      {100, 30, kPageDown, 18}, {60, 20, kPageDown, 35}, {80, 25, kUp, 34},
      {80, 24, kDown, 35},      {80, 25, nullptr, 35},
  };
  int first = 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.cols) + "x" + std::to_string(step.rows));
    s->ClearOutputLog();
    s->Resize(step.rows, step.cols);
    ASSERT_TRUE(WaitForRepaint(*s)) << "not drawn again whole";
    ASSERT_TRUE(Shows(*s, PageOf(dir, first)));
    if (step.keys != nullptr) {
      s->Send(step.keys);
      first = step.first;
      ASSERT_TRUE(Shows(*s, PageOf(dir, first)));
    }
    ExpectNothingAddressedBeyond(*s, step.rows, step.cols);
  }
  LeaveToTheExitScreen(*s);
  EXPECT_TRUE(WellFormedRun(*s));
  ExpectModesRestored(*s);
}

TEST(RobustResize, EndedFromOutsideAfterShrinkingHandsBackWithinTheNewSize) {
  FortyLines dir;
  auto s = StartVorn({kForty}, In(dir));
  ASSERT_TRUE(Shows(*s, FortyPage(1)));
  s->ClearOutputLog();
  s->Resize(20, 60);
  ASSERT_TRUE(WaitForRepaint(*s));
  ASSERT_TRUE(Shows(*s, FortyPage(1)));
  s->Kill(SIGTERM);
  EXPECT_EQ(s->WaitExit(), 255);
  // Back on the normal screen, with the cursor where it was before.
  EXPECT_FALSE(s->AltScreen());
  EXPECT_EQ(s->Cursor(), std::make_pair(1, 1));
  EXPECT_EQ(s->ScreenText().find_first_not_of(" \n"), std::string::npos) << s->ScreenText();
  ExpectNothingAddressedBeyond(*s, 20, 60);
  ExpectModesRestored(*s);
}

}  // namespace
}  // namespace vorn::testing
