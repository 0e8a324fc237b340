// The output checker against outputs whose verdict is known: it has to
// reject what a file could smuggle to the terminal, or the fuzzing that
// relies on it proves nothing, and accept everything the renderer sends.

#include <cstdio>
#include <string_view>

#include "output_check.h"

namespace {

using vorn::testing::CheckTerminalOutput;
using vorn::testing::OutputMode;

// Runs a table of byte strings through CheckTerminalOutput and compares each verdict with the one
// the table states. Each entry carries its own output mode, and the checker keeps no state between
// calls, so entries are independent and may stand in any order. Only whether a fault is found
// counts towards the result; its offset and wording are printed for a failed entry but not
// compared. A mismatch does not stop the run, so one pass reports every entry that disagrees.
struct Case {
  const char* name;
  // A plain literal converts to a view that ends at its first NUL. A case with an embedded NUL
  // therefore needs the sv suffix: without it "a\0b" would be checked as just "a", which is
  // accepted.
  std::string_view out;
  OutputMode mode;
  // True when the checker must find no fault in the whole of `out`, false when it must report one.
  bool accepted;
};

constexpr OutputMode kWholeScreen = OutputMode::kWholeScreen;
constexpr OutputMode kInline = OutputMode::kInline;
using namespace std::string_view_literals;

// Some literals are split after a hex escape because the escape takes in every hex digit that
// follows: "\x1b" "7" is ESC and then the digit 7, while "\x1b7" would be a single escape too
// large for a char. Several cases depend on the scroll region followed through the string. In "LF
// after the region ended" the LF at byte 7 passes because ESC [4;21r set a region; ESC [r then
// clears it, so the LF at byte 11 is the fault.
const Case kCases[] = {
    // What the renderer sends.
    {"full repaint", "\x1b[?7l\x1b[0m\x1b[H\x1b[2J", kWholeScreen, true},
    {"moves and colours", "\x1b[4;2H\x1b[0;96;40mtext\x1b[0;93;44;5m\x1b[25;80H", kWholeScreen,
     true},
    {"cp437 glyphs", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \xe2\x86\x91\xe2\x86\x93 \xc3\x87",
     kWholeScreen, true},
    {"bell", "\a", kWholeScreen, true},
    {"hand back", "\x1b[0m\x1b[?7h", kWholeScreen, true},
    {"alternate screen entered", "\x1b[?1007s\x1b[?1007h\x1b[?1049h\x1b[?7l", kWholeScreen, true},
    {"alternate screen left", "\x1b[5;9r\x1b[r\x1b[?1049l\x1b[?1007r\x1b[0m\x1b[?7h\x1b[?25h",
     kWholeScreen, true},
    {"region reset with the cursor kept",
     "\x1b"
     "7\x1b[r\x1b"
     "8",
     kWholeScreen, true},
    {"synchronized frame, cursor hidden",
     "\x1b[?2026h\x1b[?25l\x1b[2J\x1b[0;7mnotice\x1b[0m\x1b[?25h\x1b[?2026l", kWholeScreen, true},
    {"scroll up in a region", "\x1b[4;21r\x1b[21H\n\n\x1b[r", kWholeScreen, true},
    {"scroll down in a region", "\x1b[4;21r\x1b[4H\x1bM\x1bM\x1b[r", kWholeScreen, true},
    {"scroll, insert, delete, erase", "\x1b[2S\x1b[T\x1b[3L\x1b[M\x1b[K\x1b[5X", kWholeScreen,
     true},
    {"inline line steps", "Enter : x\b \b\r\n", kInline, true},
    {"four-byte UTF-8", "\xf0\x9f\x98\x80", kWholeScreen, true},
    {"highest code point", "\xf4\x8f\xbf\xbf", kWholeScreen, true},

    // Line steps belong to inline output only, and scrolling to a region.
    {"LF on the whole screen", "a\nb", kWholeScreen, false},
    {"CR on the whole screen", "a\rb", kWholeScreen, false},
    {"BS on the whole screen", "a\bb", kWholeScreen, false},
    {"LF after the region ended", "\x1b[4;21r\n\x1b[r\n", kWholeScreen, false},
    {"reverse index outside a region", "\x1bM", kWholeScreen, false},
    {"reverse index inline", "\x1bM", kInline, false},

    // What a file could carry to the terminal.
    {"OSC 52 clipboard", "\x1b]52;c;aGVsbG8=\a", kInline, false},
    {"OSC 0 title", "\x1b]0;title\x1b\\", kInline, false},
    {"DCS", "\x1bPq#0\x1b\\", kInline, false},
    {"APC", "\x1b_G\x1b\\", kInline, false},
    {"PM", "\x1b^x\x1b\\", kInline, false},
    {"SOS", "\x1bXx\x1b\\", kInline, false},
    {"alternate screen 1049", "\x1b[?1049h", kWholeScreen, false},
    {"alternate screen left alone", "\x1b[?1049l", kWholeScreen, false},
    {"alternate scroll alone", "\x1b[?1007h", kWholeScreen, false},
    {"LF after the phrase that leaves the region", "\x1b[4;9r\x1b[r\x1b[?1049l\x1b[?1007r\n",
     kWholeScreen, false},
    {"alternate screen 47", "\x1b[?47l", kWholeScreen, false},
    {"alternate screen 1047 among others", "\x1b[?7;1047h", kWholeScreen, false},
    {"erase below", "\x1b[J", kWholeScreen, false},
    {"erase scrollback", "\x1b[3J", kWholeScreen, false},
    {"cursor save",
     "\x1b"
     "7",
     kWholeScreen, false},
    {"the question where the cursor is", "\x1b[6n", kWholeScreen, true},
    {"another device status query", "\x1b[5n", kWholeScreen, false},
    {"private parameters on a move", "\x1b[?5H", kWholeScreen, false},
    {"ESC at the end", "text\x1b", kWholeScreen, false},
    {"CSI cut off", "\x1b[12;4", kWholeScreen, false},
    {"NUL", "a\0b"sv, kInline, false},
    {"TAB", "a\tb", kInline, false},
    {"DEL", "a\x7f", kInline, false},
    {"VT", "\v", kInline, false},
    {"C1 CSI as UTF-8",
     "\xc2\x9b"
     "2J",
     kInline, false},
    {"C1 OSC as UTF-8",
     "\xc2\x9d"
     "0;t\xc2\x9c",
     kInline, false},
    {"C1 byte alone",
     "\x9b"
     "2J",
     kInline, false},
    {"overlong slash", "\xc0\xaf", kInline, false},
    {"overlong ESC", "\xc0\x9b", kInline, false},
    {"overlong three bytes", "\xe0\x80\xaf", kInline, false},
    {"overlong four bytes", "\xf0\x80\x80\xaf", kInline, false},
    {"surrogate", "\xed\xa0\x80", kInline, false},
    {"past U+10FFFF", "\xf4\x90\x80\x80", kInline, false},
    {"lead byte F5", "\xf5\x80\x80\x80", kInline, false},
    {"truncated sequence", "\xe2\x94", kInline, false},
    {"stray continuation", "a\x80", kInline, false},
};

}  // namespace

int main() {
  int passed = 0, failed = 0;
  for (const Case& c : kCases) {
    auto fault = CheckTerminalOutput(c.out, c.mode);
    // A fault must be present exactly when the case is to be rejected: an accepted case without a
    // fault gives false == false and passes.
    if (fault.has_value() == !c.accepted) {
      ++passed;
      continue;
    }
    ++failed;
    // The string from DescribeFault lives until the printf call is complete, so its c_str() stays
    // valid here. With no fault to describe, the case was wrongly let through and "accepted" is
    // printed.
    std::printf("FAILED: %s: %s\n", c.name,
                fault ? vorn::testing::DescribeFault(*fault, c.out).c_str() : "accepted");
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  // The exit status carries the verdict: a single mismatch makes it 1.
  return failed == 0 ? 0 : 1;
}
