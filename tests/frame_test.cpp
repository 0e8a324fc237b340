// The viewer's fixed screen: all 2,000 cells after DrawScreen, for every
// length of name that changes the name tab and for two start-up colours, and
// the console's state it leaves for the pager.
#include "screen/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "expected_frame.h"
#include "headless_terminal.h"
#include "test_support.h"

namespace {

using vorn::Cell;
using vorn::CellGrid;
using vorn::CellIndex;

struct FrameCase {
  int name_length;
  std::uint8_t attribute;  // TextAttribute at entry
};

void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << "name of " << c.name_length << " in 0x" << std::hex << int{c.attribute} << std::dec;
}

std::string Describe(const Cell& cell) {
  const bool printable = cell.glyph >= 32 && cell.glyph < 127;
  char attribute[8];
  std::snprintf(attribute, sizeof attribute, "%02X", cell.attribute);
  return (printable ? "'" + std::string(1, static_cast<char>(cell.glyph)) + "'"
                    : std::to_string(cell.glyph)) +
         " in 0x" + attribute;
}

class FrameTest : public ::testing::TestWithParam<FrameCase> {
 protected:
  // A name whose characters all differ, so a misplaced one shows.
  static std::string Name(int length) {
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return letters.substr(0, static_cast<std::size_t>(length));
  }

  vorn_test::ExitTrap trap;
  vorn::HeadlessTerminal terminal;
  vorn::Console console{terminal};
};

TEST_P(FrameTest, DrawsEveryCellAndLeavesTheKeyHelpWindowActive) {
  const FrameCase& c = GetParam();
  const std::string name = Name(c.name_length);

  // What the program leaves on screen before the frame: the prompt and answer.
  console.WriteText("Enter the file to view : " + name);
  console.EndLine();
  console.TextAttribute = c.attribute;
  vorn::DrawScreen(console, vorn::FileNameText(name));

  const CellGrid expected = vorn_test::ExpectedFrame(name, c.attribute);
  const CellGrid& actual = console.State().cells;
  int differing = 0;
  std::string report;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Cell& want = expected[CellIndex(column, row)];
      const Cell& got = actual[CellIndex(column, row)];
      if (want == got) continue;
      if (++differing <= 5) {
        report += "\n  column " + std::to_string(column) + " row " + std::to_string(row) +
                  ": expected " + Describe(want) + ", got " + Describe(got);
      }
    }
  }
  EXPECT_EQ(differing, 0) << "first cells that differ:" << report;

  EXPECT_EQ(int{console.TextAttribute}, 0x0B);
  EXPECT_EQ(console.ActiveWindow(), (vorn::Window{11, 23, 69, 24}));
  EXPECT_EQ(console.State().cursor_column, 11);
  EXPECT_EQ(console.State().cursor_row, 24);
  EXPECT_EQ(console.Pending().bells, 0);
  EXPECT_EQ(terminal.Bells(), 0);
  EXPECT_TRUE(console.State().whole_screen);  // the whole screen was cleared
  EXPECT_TRUE(terminal.BreakCheckOn());       // the pager turns it off, not the frame
}

std::vector<FrameCase> FrameCases() {
  std::vector<FrameCase> cases;
  for (std::uint8_t attribute : {std::uint8_t{0x07}, std::uint8_t{0x8F}}) {
    for (int length = 0; length <= 13; ++length) cases.push_back({length, attribute});
    cases.push_back({40, attribute});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(NameLengths, FrameTest, ::testing::ValuesIn(FrameCases()),
                         [](const ::testing::TestParamInfo<FrameCase>& param_info) {
                           char attribute[8];
                           std::snprintf(attribute, sizeof attribute, "%02X",
                                         param_info.param.attribute);
                           return "Name" + std::to_string(param_info.param.name_length) + "Attr" +
                                  attribute;
                         });

// The frame is drawn with the break check still on: a break typed meanwhile
// ends the run.
TEST(FrameBreakTest, ABreakTypedBeforeTheFrameEndsTheRunWhileItIsDrawn) {
  vorn_test::ExitTrap trap;
  vorn::HeadlessTerminal terminal;
  vorn::Console console(terminal);
  terminal.PressBreak();
  int status = -1;
  try {
    vorn::DrawScreen(console, vorn::FileNameText("readme"));
  } catch (const vorn::RunEnded& ended) {
    status = ended.status;
  }
  EXPECT_EQ(status, 255);
}

}  // namespace
