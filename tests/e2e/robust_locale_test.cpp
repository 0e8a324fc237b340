// The real vorn on a pseudo-terminal in locales whose terminals take UTF-8
// and ones whose terminals take none: the frame's glyphs and the file's bytes
// follow the terminal's character set, and without UTF-8 every byte sent is
// ASCII.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace vorn::testing {
namespace {

TEST(RobustLocale, FrameGlyphsFollowTheTerminalsCharacterSet) {
  struct Case {
    std::vector<std::string> env;
    bool ascii;
  } cases[] = {
      {{"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}, false},
      {{"LC_ALL=en_US.ISO-8859-1", "LANG=en_US.ISO-8859-1"}, true},
      {{"LC_ALL", "LC_CTYPE=ru_RU.KOI8-R", "LANG=en_US.UTF-8"}, true},
      {{"LC_ALL=en_US.utf8", "LANG=en_US.ISO-8859-1"}, false},
  };
  TempDir dir;
  dir.Write("hostile", HostileFile());
  for (const Case& c : cases) {
    std::string env;
    for (const std::string& e : c.env) env += e + " ";
    SCOPED_TRACE(env);
    auto s = StartVorn({"hostile"}, PtyOptions{.env_extra = c.env, .cwd = dir.Path().string()});
    ExpectedScreen frame("hostile", c.ascii ? kAsciiFrame : kBoxFrame);
    ASSERT_TRUE(Shows(*s, frame, /*any_text=*/true));
    if (c.ascii) {
      EXPECT_EQ(s->Cell(1, 3).ch, U'+');
      // Even the file's bytes 0x80-0xFF become stand-ins of plain ASCII.
      for (int row = 4; row <= 22; ++row) {
        for (int col = 2; col <= 78; ++col) {
          char32_t ch = s->Cell(col, row).ch;
          EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "(" << col << "," << row << ")";
        }
      }
    } else {
      EXPECT_EQ(s->Cell(1, 3).ch, U'\u2554');
      EXPECT_EQ(s->Cell(2, 4).ch, U'\u2190') << "ESC as its glyph";
    }
    LeaveToTheExitScreen(*s);
    EXPECT_TRUE(WellFormedRun(*s));
    if (c.ascii) {
      const std::string& out = s->Output();
      auto high = std::find_if(out.begin(), out.end(),
                               [](char b) { return static_cast<unsigned char>(b) >= 0x80; });
      EXPECT_TRUE(high == out.end())
          << "byte " << std::distance(out.begin(), high) << " of the output is not ASCII";
    }
    ExpectModesRestored(*s);
  }
}

}  // namespace
}  // namespace vorn::testing
