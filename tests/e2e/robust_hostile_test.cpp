// The real vorn on a pseudo-terminal, shown a file and a name full of
// terminal controls: every byte shows as a glyph in the frame's colours, none
// reaches the terminal as a control, and the title, the cursor and the
// terminal's modes stay as they were.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "e2e_support.h"

namespace vorn::testing {
namespace {

// A name that is a CSI, an OSC and a UTF-8 character in 8-bit bytes.
constexpr std::string_view kHostileName =
    "\x9b"
    "2J\x9d"
    "0;t\x9c\xc3\xa9";
constexpr std::string_view kHostileNameGlyphs = "\u00a22J\u00a50;t\u00a3\u251c\u2310";

// Lines first..first+17 of HostileFile on rows 1-18.
ExpectedScreen HostilePage(int first) {
  ExpectedScreen want(kHostileNameGlyphs);
  for (int row = 1; row <= 18; ++row) {
    int n = first + row - 1;
    if (n <= kHostileCount) {
      want.Text(row, kHostileLines[n - 1].glyphs);
    } else {
      want.Text(row, "line " + std::to_string(n - kHostileCount));
    }
  }
  return want;
}

TEST(RobustHostile, ControlsInTheFileAndItsNameShowAsGlyphsAndChangeNothing) {
  TempDir dir;
  dir.Write(std::string(kHostileName), HostileFile());
  auto s = StartVorn({std::string(kHostileName)}, In(dir));
  ASSERT_TRUE(Shows(*s, HostilePage(1)));
  // Moved rows too come out as glyphs, in the frame's colours.
  s->Send(kDown);
  ASSERT_TRUE(Shows(*s, HostilePage(2)));
  s->Send(kUp);
  ASSERT_TRUE(Shows(*s, HostilePage(1)));
  EXPECT_EQ(s->Title(), "");
  EXPECT_TRUE(s->CursorVisible());

  LeaveToTheExitScreen(*s);
  EXPECT_EQ(s->Title(), "");
  EXPECT_TRUE(WellFormedRun(*s));
  ExpectModesRestored(*s);
}

TEST(RobustHostile, NotFoundReportOfAHostileNameIsPlainText) {
  struct Case {
    std::string argument;
    std::string row;  // the report as the terminal shows it
  } cases[] = {
      // ESC and BEL are below 33, so they only separate arguments.
      {"\x1b]0;pwned\x07rest", " file ]0;pwned not found"},
      {"\x9d"
       "0;pwned\x9c\x9b"
       "2J\xe2\x82\xc0\x80",
       " file \u00a50;pwned\u00a3\u00a22J\u0393\u00e9\u2514\u00c7 not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.argument));
    TempDir dir;
    auto s = StartVorn({c.argument}, In(dir));
    EXPECT_EQ(s->WaitExit(), 0);
    EXPECT_EQ(s->RowText(1), c.row);
    EXPECT_EQ(s->Cursor(), std::make_pair(1, 2));
    EXPECT_EQ(s->Title(), "");
    EXPECT_TRUE(WellFormedRun(*s));
    ExpectModesRestored(*s);
  }
}

}  // namespace
}  // namespace vorn::testing
