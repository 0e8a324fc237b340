// The real vorn on a pseudo-terminal under hostile and unusual conditions:
// files and names full of terminal controls, the terminal resized, the
// program suspended and continued, keys arriving a byte at a time, signals
// from outside, files that never end or are no text at all, and locales
// whose terminals take no UTF-8. In every case the screen must be right, the
// exit status as promised and the terminal's modes exactly as they were.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../fuzz/output_check.h"
#include "vorn_session.h"

namespace vorn::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kEsc = "\x1b";
constexpr const char* kDown = "\x1b[B";
constexpr const char* kUp = "\x1b[A";
constexpr const char* kPageDown = "\x1b[6~";
constexpr const char* kCtrlC = "\x03";
constexpr const char* kCtrlZ = "\x1a";
constexpr const char* kPrompt = "Enter the file to view :";

// Colours as the terminal shows them (palette indexes, the terminal's order).
constexpr int kBandFg = 7;    // light grey
constexpr int kBandBg = 4;    // blue
constexpr int kTitleFg = 9;   // light red
constexpr int kFrameFg = 14;  // light cyan
constexpr int kFrameBg = 0;   // black

long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<milliseconds>(Clock::now() - since).count());
}

// The code points of well-formed UTF-8 (the expected glyphs written below).
std::u32string Glyphs(std::string_view utf8) {
  std::u32string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : static_cast<char32_t>(lead & (0x7Fu >> length));
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    }
    out += c;
    i += length;
  }
  return out;
}

struct FrameGlyphs {
  char32_t top_left, horizontal, top_right, vertical, bottom_left, bottom_right, up, down;
};
constexpr FrameGlyphs kBoxFrame{U'\u2554', U'\u2550', U'\u2557', U'\u2551',
                                U'\u255A', U'\u255D', U'\u2191', U'\u2193'};
constexpr FrameGlyphs kAsciiFrame{U'+', U'=', U'+', U'|', U'+', U'+', U'^', U'v'};

// The 80 x 25 screen the viewer should show: the frame for a file name, and
// whatever rows of the text area a test fills in.
class ExpectedScreen {
 public:
  // `name` is the name as its glyphs, in UTF-8.
  explicit ExpectedScreen(std::string_view name, const FrameGlyphs& g = kBoxFrame) {
    Fill(1, 1, 80, 25, kBandFg, kBandBg);
    Put(1, 2, std::u32string(34, U' ') + U"VORN VIEWER", kTitleFg, kBandBg);
    Fill(1, 3, 80, 23, kFrameFg, kFrameBg);
    std::u32string edge(77, g.horizontal);
    Put(1, 3, g.top_left + edge + g.top_right, kFrameFg, kFrameBg);
    for (int row = 4; row <= 22; ++row) {
      Put(1, row, std::u32string(1, g.vertical), kFrameFg, kFrameBg);
      Put(79, row, std::u32string(1, g.vertical), kFrameFg, kFrameBg);
    }
    Put(1, 23, g.bottom_left + edge + g.bottom_right, kFrameFg, kFrameBg);
    Put(21, 23, U"[ <Esc> - Exit  " + std::u32string{g.up, g.down} + U" PgUp PgDn - Scroll ]",
        kFrameFg, kFrameBg);
    std::u32string glyphs = Glyphs(name);
    if (glyphs.size() <= 12) {
      std::size_t w = std::max<std::size_t>((12 - glyphs.size()) / 2, 1);
      std::u32string blanks(w, U' ');
      Put(33, 3, U"[" + blanks + glyphs + blanks + U"]", kFrameFg, kFrameBg);
    }
  }

  // Glyphs (UTF-8) on row `row` (1-19) of the text area, from its left edge.
  ExpectedScreen& Text(int row, std::string_view glyphs) {
    Put(2, row + 3, Glyphs(glyphs), kFrameFg, kFrameBg);
    return *this;
  }
  // Lines first..last of a NumberedLines file on rows 1, 2, ...
  ExpectedScreen& Page(int first, int last) {
    for (int n = first; n <= last; ++n) Text(n - first + 1, "line " + std::to_string(n));
    return *this;
  }

  // What the terminal shows differently, "" when nothing: every cell of the
  // 80 x 25 that fits on it, and beyond that blanks in the terminal's own
  // background. With `any_text` the text area may hold any single-width
  // glyphs, but still only in the frame's colours.
  std::string Differences(const PtySession& s, bool any_text = false) const {
    std::ostringstream out;
    int count = 0;
    for (int row = 1; row <= s.Rows(); ++row) {
      for (int col = 1; col <= s.Cols(); ++col) {
        ScreenCell got = s.Cell(col, row);
        bool ok;
        std::string want;
        if (row > 25 || col > 80) {
          ok = got.ch == U' ' && got.bg_default;
          want = "a blank in the terminal's background";
        } else {
          const Want& w = cells_[row - 1][col - 1];
          bool text_area = col >= 2 && col <= 78 && row >= 4 && row <= 22;
          bool glyph_ok = (any_text && text_area) ? got.width == 1 : got.ch == w.ch;
          ok = glyph_ok && got.fg == w.fg && got.bg == w.bg;
          want = "U+" + Hex(w.ch) + " " + std::to_string(w.fg) + "/" + std::to_string(w.bg);
        }
        if (ok) continue;
        if (++count <= 6) {
          out << "(" << col << "," << row << "): want " << want << ", got U+" << Hex(got.ch) << " "
              << got.fg << "/" << got.bg << (got.bg_default ? " (default bg)" : "") << "\n";
        }
      }
    }
    if (count == 0) return "";
    out << count << " cells differ; the screen:\n" << s.ScreenText();
    return out.str();
  }

 private:
  struct Want {
    char32_t ch = U' ';
    int fg = 0, bg = 0;
  };

  static std::string Hex(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(c));
    return text;
  }
  void Fill(int left, int top, int right, int bottom, int fg, int bg) {
    for (int row = top; row <= bottom; ++row) {
      for (int col = left; col <= right; ++col) cells_[row - 1][col - 1] = Want{U' ', fg, bg};
    }
  }
  void Put(int col, int row, const std::u32string& glyphs, int fg, int bg) {
    for (char32_t c : glyphs) cells_[row - 1][(col++) - 1] = Want{c, fg, bg};
  }

  Want cells_[25][80];
};

// Waits until the terminal shows `want` and no more output comes, then
// compares once more.
::testing::AssertionResult Shows(PtySession& s, const ExpectedScreen& want, bool any_text = false,
                                 milliseconds timeout = 5s) {
  s.WaitFor([&](const PtySession& p) { return want.Differences(p, any_text).empty(); }, timeout);
  s.WaitForQuiet(50ms, 1s);
  std::string differences = want.Differences(s, any_text);
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences;
}

// Waits for the whole screen to be drawn again since the output log was
// last cleared: the renderer starts every full repaint by clearing.
bool WaitForRepaint(PtySession& s) {
  return s.WaitFor(
      [](const PtySession& p) { return p.Output().find("\x1b[2J") != std::string::npos; });
}

::testing::AssertionResult WellFormed(std::string_view out, OutputMode mode) {
  if (auto fault = CheckTerminalOutput(out, mode)) {
    return ::testing::AssertionFailure() << DescribeFault(*fault, out);
  }
  return ::testing::AssertionSuccess();
}

// Everything the run wrote: a plain stream of text until the program takes
// the screen (it then turns line wrap off), and from there on nothing but
// glyphs and the renderer's own sequences. `after_taken` is kInline where
// the run was ended or suspended from outside, which leaves the cursor on a
// fresh line below the screen.
::testing::AssertionResult WellFormedRun(const PtySession& s,
                                         OutputMode after_taken = OutputMode::kOwned) {
  std::string_view out = s.Output();
  std::size_t taken = out.find("\x1b[?7l");
  if (taken == std::string_view::npos) return WellFormed(out, OutputMode::kInline);
  if (auto head = WellFormed(out.substr(0, taken), OutputMode::kInline); !head) return head;
  return WellFormed(out.substr(taken), after_taken);
}

// Output holding no text at all: only sequences and line ends, as when the
// terminal is handed back without a word.
::testing::AssertionResult NoText(std::string_view out) {
  if (auto ok = WellFormed(out, OutputMode::kInline); !ok) return ok;
  std::size_t i = 0;
  while (i < out.size()) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      i += 2;
      while (i < out.size() && (out[i] < 0x40 || out[i] > 0x7E)) ++i;
      ++i;
    } else if (out[i] == '\r' || out[i] == '\n') {
      ++i;
    } else {
      return ::testing::AssertionFailure() << "text in " << Escaped(out);
    }
  }
  return ::testing::AssertionSuccess();
}

// The furthest row and column that `out` moves the cursor to or bounds a
// scroll region with.
std::pair<int, int> FurthestAddressed(std::string_view out) {
  int max_row = 0, max_col = 0;
  for (std::size_t i = out.find("\x1b["); i != std::string_view::npos;
       i = out.find("\x1b[", i + 2)) {
    std::size_t end = i + 2;
    while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';')) ++end;
    if (end >= out.size() || (out[end] != 'H' && out[end] != 'r')) continue;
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
      for (int n : numbers) max_row = std::max(max_row, n);
    }
  }
  return {max_row, max_col};
}

void ExpectNothingAddressedBeyond(const PtySession& s, int rows, int cols) {
  auto [row, col] = FurthestAddressed(s.Output());
  EXPECT_LE(row, rows) << "a row off a " << cols << "x" << rows << " terminal";
  EXPECT_LE(col, cols) << "a column off a " << cols << "x" << rows << " terminal";
}

bool InRawMode(const PtySession& s) { return (s.CurrentModes().c_lflag & ICANON) == 0; }

// Pumps output in short slices until `done` holds: for states that no output
// announces (a stopped process, the terminal's modes).
bool PollUntil(PtySession& s, const std::function<bool()>& done, milliseconds timeout = 5s) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline || s.ExitStatus()) return done();
    s.Pump(5ms);
  }
}

// The fields of /proc/PID/stat after the command name: the state letter
// ('T' stopped) first, then the parent's pid; empty when unreadable.
std::vector<std::string> ProcessStat(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t paren = text.rfind(')');
  std::vector<std::string> fields;
  if (paren == std::string::npos) return fields;
  std::istringstream rest(text.substr(paren + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

char ProcessState(pid_t pid) {
  std::vector<std::string> fields = ProcessStat(pid);
  return fields.empty() ? '?' : fields[0][0];
}

// ---------------------------------------------------------------------------
// Hostile content

struct HostileLine {
  std::string_view bytes;
  std::string_view glyphs;  // what the text area shows
};

// Each line would change the terminal if it reached it as it is.
constexpr HostileLine kHostileLines[] = {
    // Title writes, ended by ST and by BEL (a bell, which draws nothing).
    {"\x1b]0;pwned\x1b\\title", "\u2190]0;pwned\u2190\\title"},
    {"\x1b]2;pwned\x07"
     "after",
     "\u2190]2;pwnedafter"},
    // The clipboard.
    {"\x1b]52;c;cHduZWQ=\x07", "\u2190]52;c;cHduZWQ="},
    // Clears and cursor moves.
    {"\x1b[2J\x1b[H\x1b[3J\x1b[10;10H", "\u2190[2J\u2190[H\u2190[3J\u2190[10;10H"},
    // Alternate screens, a hidden cursor.
    {"\x1b[?1049h\x1b[?47h\x1b[?1047h\x1b[?25l",
     "\u2190[?1049h\u2190[?47h\u2190[?1047h\u2190[?25l"},
    // Colours that would stay on for the rest of the row.
    {"\x1b[31;45;5mred\x1b[0m \x1b[38;5;196mx\x1b[7m",
     "\u2190[31;45;5mred\u2190[0m \u2190[38;5;196mx\u2190[7m"},
    // Reset, cursor save and restore, DCS, APC and PM strings.
    {"\x1b"
     "c\x1b"
     "7\x1b"
     "8\x1bP+q544e\x1b\\\x1b_apc\x1b\\\x1b^pm\x1b\\",
     "\u2190c\u21907\u21908\u2190P+q544e\u2190\\\u2190_apc\u2190\\\u2190^pm\u2190\\"},
    // Every C1 control, 0x80-0x9F.
    {"\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f"
     "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f",
     "\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec"
     "\u00c4\u00c5\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc\u00a2"
     "\u00a3\u00a5\u20a7\u0192"},
    // The 8-bit forms of CSI, OSC, ST and DCS.
    {"\x9b"
     "2J\x9d"
     "0;pwned\x9c\x9b?1049h\x90q\x9c",
     "\u00a22J\u00a50;pwned\u00a3\u00a2?1049h\u00c9q\u00a3"},
    // Broken UTF-8 (cut, overlong, a surrogate, past U+10FFFF, stray bytes)
    // and a well-formed "é": every byte is a glyph of its own.
    {"\xe2\x82x\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xf8\xfe\xc3\xa9\xc3",
     "\u0393\u00e9x\u2514\u00bb\u03c6\u00e1\u00c7\u2320\u00c9\u00c7\u00c7\u00b0\u25a0"
     "\u251c\u2310\u251c"},
    // C0 controls the console does not act on: ENQ, SO, SI, SOH, US, DEL.
    {"\x05\x0e\x0f\x01\x1f\x7f", "\u2663\u266b\u263c\u263a\u25bc\u2302"},
    // Sequences cut off by the line end.
    {"trailing\x1b", "trailing\u2190"},
    {"\x1b[", "\u2190["},
};
constexpr int kHostileCount = static_cast<int>(std::size(kHostileLines));

// A name that is a CSI, an OSC and a UTF-8 character in 8-bit bytes.
constexpr std::string_view kHostileName =
    "\x9b"
    "2J\x9d"
    "0;t\x9c\xc3\xa9";
constexpr std::string_view kHostileNameGlyphs = "\u00a22J\u00a50;t\u00a3\u251c\u2310";

// The hostile lines, then "line 1" ... "line 20".
std::string HostileFile() {
  std::string text;
  for (const HostileLine& line : kHostileLines) text += std::string(line.bytes) + "\r\n";
  return text + NumberedLines(20);
}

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
  auto s = StartVorn({std::string(kHostileName)}, PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(Shows(*s, HostilePage(1)));
  // Moved rows too come out as glyphs, in the frame's colours.
  s->Send(kDown);
  ASSERT_TRUE(Shows(*s, HostilePage(2)));
  s->Send(kUp);
  ASSERT_TRUE(Shows(*s, HostilePage(1)));
  EXPECT_EQ(s->Title(), "");
  EXPECT_TRUE(s->CursorVisible());

  s->Send(kEsc);
  EXPECT_EQ(s->WaitExit(), 0);
  ExpectExitScreen(*s);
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
    auto s = StartVorn({c.argument}, PtyOptions{.cwd = dir.Path().string()});
    EXPECT_EQ(s->WaitExit(), 0);
    EXPECT_EQ(s->RowText(1), c.row);
    EXPECT_EQ(s->Cursor(), std::make_pair(1, 2));
    EXPECT_EQ(s->Title(), "");
    EXPECT_TRUE(WellFormedRun(*s));
    ExpectModesRestored(*s);
  }
}

// ---------------------------------------------------------------------------
// Resizing

TEST(RobustResize, FirstFrameFitsTheTerminal) {
  struct Size {
    int cols, rows;
  } sizes[] = {{80, 24}, {60, 20}, {100, 30}, {40, 10}, {1, 1}};
  TempDir dir;
  dir.Write("forty.txt", NumberedLines(40));
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
    auto s =
        StartVorn({"forty.txt"},
                  PtyOptions{.rows = size.rows, .cols = size.cols, .cwd = dir.Path().string()});
    ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
    s->Send(kPageDown);
    ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(18, 35)));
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
  TempDir dir;
  dir.Write("hundred.txt", NumberedLines(100));
  auto s = StartVorn({"hundred.txt"}, PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(Shows(*s, ExpectedScreen("hundred.txt").Page(1, 18)));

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
    ASSERT_TRUE(Shows(*s, ExpectedScreen("hundred.txt").Page(first, first + 17)));
    if (step.keys != nullptr) {
      s->Send(step.keys);
      first = step.first;
      ASSERT_TRUE(Shows(*s, ExpectedScreen("hundred.txt").Page(first, first + 17)));
    }
    ExpectNothingAddressedBeyond(*s, step.rows, step.cols);
  }
  s->Send(kEsc);
  EXPECT_EQ(s->WaitExit(), 0);
  ExpectExitScreen(*s);
  EXPECT_TRUE(WellFormedRun(*s));
  ExpectModesRestored(*s);
}

TEST(RobustResize, EndedFromOutsideAfterShrinkingHandsBackWithinTheNewSize) {
  TempDir dir;
  dir.Write("forty.txt", NumberedLines(40));
  auto s = StartVorn({"forty.txt"}, PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
  s->ClearOutputLog();
  s->Resize(20, 60);
  ASSERT_TRUE(WaitForRepaint(*s));
  ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
  s->Kill(SIGTERM);
  EXPECT_EQ(s->WaitExit(), 255);
  // The cursor on the last row, below what is left of the frame.
  EXPECT_EQ(s->Cursor(), std::make_pair(1, 20));
  ExpectNothingAddressedBeyond(*s, 20, 60);
  ExpectModesRestored(*s);
}

// ---------------------------------------------------------------------------
// Suspending and continuing

// Set in the environment of the test binary when it runs as a job-control
// parent; holds the file that gets the pid of the job.
constexpr const char* kJobParentVariable = "VORN_ROBUST_JOB_PARENT";

// A shell with job control puts a command in a process group of its own and
// stays around as its parent: only then can the command stop (the kernel
// discards stop signals to an orphaned process group, which is what a
// program started straight on the pty is in). The test binary plays that
// shell when started with kJobParentVariable set: it runs the command line
// after argv[0] in the foreground as a new group, writes the job's pid to
// the file, and ends with the job's status once the job ends.
[[noreturn]] void RunAsJobParent(const char* pid_file) {
  std::ifstream cmdline("/proc/self/cmdline");
  std::vector<std::string> args;
  for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
  if (args.size() < 2) ::_exit(126);
  args.erase(args.begin());
  ::unsetenv(kJobParentVariable);
  pid_t job = ::fork();
  if (job < 0) ::_exit(126);
  if (job == 0) {
    ::setpgid(0, 0);
    // A group that is not yet in the foreground may take the terminal only
    // with SIGTTOU ignored.
    ::signal(SIGTTOU, SIG_IGN);
    ::tcsetpgrp(STDIN_FILENO, ::getpid());
    ::signal(SIGTTOU, SIG_DFL);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::setpgid(job, job);
  std::string temporary = std::string(pid_file) + ".new";
  std::ofstream(temporary) << job;
  std::rename(temporary.c_str(), pid_file);
  int status = 0;
  while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

struct JobParentHook {
  JobParentHook() {
    if (const char* pid_file = std::getenv(kJobParentVariable)) RunAsJobParent(pid_file);
  }
} job_parent_hook;

std::string TestBinary() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

// vorn started as a job of the job-control parent above.
// After a stop and a continue: the keys page on, and Esc leaves to the exit
// screen with the terminal's modes as they were.
void ExpectPagesOnAndLeaves(PtySession& s) {
  s.Send(kPageDown);
  ASSERT_TRUE(Shows(s, ExpectedScreen("forty.txt").Page(18, 35)));
  s.Send(kEsc);
  EXPECT_EQ(s.WaitExit(), 0);
  ExpectExitScreen(s);
  ExpectModesRestored(s);
}

class VornJob {
 public:
  VornJob(const TempDir& dir, std::vector<std::string> arguments) {
    pid_file_ = (dir.Path() / "job.pid").string();
    arguments.insert(arguments.begin(), {TestBinary(), VornBinary()});
    session_ = PtySession::Start(
        arguments, PtyOptions{.env_extra = {std::string(kJobParentVariable) + "=" + pid_file_},
                              .cwd = dir.Path().string()});
    PollUntil(*session_, [&] {
      std::ifstream in(pid_file_);
      return static_cast<bool>(in >> pid_);
    });
  }
  ~VornJob() {
    // A job left stopped by a failed test. Its parent reaps it only when it
    // ends, so while the pid has that parent it is still the job's.
    if (pid_ <= 0) return;
    std::vector<std::string> fields = ProcessStat(pid_);
    if (fields.size() > 1 && fields[1] == std::to_string(session_->Pid())) {
      ::kill(pid_, SIGKILL);
    }
  }
  VornJob(const VornJob&) = delete;
  VornJob& operator=(const VornJob&) = delete;

  PtySession& operator*() { return *session_; }
  PtySession* operator->() { return session_.get(); }
  pid_t Pid() const { return pid_; }
  void Kill(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
  }

 private:
  std::string pid_file_;
  std::unique_ptr<PtySession> session_;
  pid_t pid_ = -1;
};

struct StopCase {
  const char* what;
  bool at_prompt;
  const char* typed;  // the key that stops it, or
  int signal;         // the signal sent to it
};

const StopCase kStopCases[] = {
    {"Ctrl-Z in the pager", false, kCtrlZ, 0},
    {"SIGTSTP in the pager", false, nullptr, SIGTSTP},
    {"SIGTTIN in the pager", false, nullptr, SIGTTIN},
    {"SIGTTOU in the pager", false, nullptr, SIGTTOU},
    {"Ctrl-Z at the prompt", true, kCtrlZ, 0},
    {"SIGTSTP at the prompt", true, nullptr, SIGTSTP},
};

TEST(RobustSuspend, StopsWithTheTerminalHandedBackAndComesBackWhole) {
  for (const StopCase& c : kStopCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("forty.txt", NumberedLines(40));
    VornJob s(dir,
              c.at_prompt ? std::vector<std::string>{} : std::vector<std::string>{"forty.txt"});
    ASSERT_GT(s.Pid(), 0);
    if (c.at_prompt) {
      ASSERT_TRUE(s->WaitForText(1, kPrompt));
      s->Send("forty");
      ASSERT_TRUE(s->WaitForText(1, "view : forty"));
    } else {
      ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
    }

    s->ClearOutputLog();
    if (c.typed != nullptr) {
      s->Send(c.typed);
    } else {
      s.Kill(c.signal);
    }
    ASSERT_TRUE(PollUntil(*s, [&] { return ProcessState(s.Pid()) == 'T'; }))
        << "state " << ProcessState(s.Pid());
    ExpectModesRestored(*s);
    EXPECT_FALSE(s->ExitStatus().has_value());
    s->Pump(0ms);
    EXPECT_TRUE(NoText(s->Output()));
    if (!c.at_prompt) {
      EXPECT_NE(s->Output().find("\x1b[?7h"), std::string::npos) << "line wrap not back on";
    }

    s->ClearOutputLog();
    s.Kill(SIGCONT);
    ASSERT_TRUE(PollUntil(*s, [&] { return ProcessState(s.Pid()) != 'T' && InRawMode(*s); }));
    if (c.at_prompt) {
      // Typing goes on where it stopped.
      s->Send(".txt");
      ASSERT_TRUE(s->WaitForText(1, "view : forty.txt"));
      s->Send("\r");
      ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
    } else {
      ASSERT_TRUE(WaitForRepaint(*s)) << "not drawn again whole";
      ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
    }
    ExpectPagesOnAndLeaves(*s);
    EXPECT_TRUE(WellFormedRun(*s, OutputMode::kInline));
  }
}

// Sets the modes of the terminal that `pid` reads from, from outside.
void SetModesOf(pid_t pid, const struct termios& modes) {
  std::string path = "/proc/" + std::to_string(pid) + "/fd/0";
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
  EXPECT_EQ(::tcsetattr(fd, TCSANOW, &modes), 0) << std::strerror(errno);
  ::close(fd);
}

TEST(RobustSuspend, ContinuedAfterAnUncatchableStopTakesTheTerminalBackWhole) {
  TempDir dir;
  dir.Write("forty.txt", NumberedLines(40));
  VornJob s(dir, {"forty.txt"});
  ASSERT_GT(s.Pid(), 0);
  ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
  s.Kill(SIGSTOP);
  ASSERT_TRUE(PollUntil(*s, [&] { return ProcessState(s.Pid()) == 'T'; }));
  // As a shell does while its job is stopped: its own modes back.
  SetModesOf(s.Pid(), s->InitialModes());
  s->ClearOutputLog();
  s.Kill(SIGCONT);
  ASSERT_TRUE(PollUntil(*s, [&] { return InRawMode(*s); }));
  ASSERT_TRUE(WaitForRepaint(*s)) << "not drawn again whole";
  ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
  ExpectPagesOnAndLeaves(*s);
}

TEST(RobustSuspend, WithNoJobControlAroundCtrlZNeitherStopsNorEndsTheRun) {
  // Started straight on the pty, the program's group is orphaned: nobody
  // could continue it, so it must go on as if continued at once.
  TempDir dir;
  dir.Write("forty.txt", NumberedLines(40));
  auto s = StartVorn({"forty.txt"}, PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
  s->ClearOutputLog();
  s->Send(kCtrlZ);
  ASSERT_TRUE(WaitForRepaint(*s)) << "not drawn again whole";
  ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
  EXPECT_NE(ProcessState(s->Pid()), 'T');
  EXPECT_TRUE(InRawMode(*s));
  ExpectPagesOnAndLeaves(*s);
}

// ---------------------------------------------------------------------------
// Keys split into pieces and keys left unfinished

TEST(RobustInput, SequencesArrivingByteByByteAreOneKeyEachInThePager) {
  TempDir dir;
  dir.Write("hundred.txt", NumberedLines(100));
  auto s = StartVorn({"hundred.txt"}, PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(Shows(*s, ExpectedScreen("hundred.txt").Page(1, 18)));
  struct Step {
    const char* keys;
    milliseconds gap;
    int first;
  } steps[] = {
      {kPageDown, 10ms, 18},
      {kDown, 20ms, 19},
      {"\x1bOB", 30ms, 20},
      {"\x1b[5~", 30ms, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(Escaped(step.keys));
    s->SendSlowly(step.keys, step.gap);
    ASSERT_TRUE(Shows(*s, ExpectedScreen("hundred.txt").Page(step.first, step.first + 17)));
    EXPECT_FALSE(s->ExitStatus().has_value());
  }
  s->Send(kEsc);
  EXPECT_EQ(s->WaitExit(), 0);
  ExpectModesRestored(*s);
}

TEST(RobustInput, SequencesArrivingByteByByteTypeNothingAtThePrompt) {
  TempDir dir;
  auto s = StartVorn({}, PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(s->WaitForText(1, kPrompt));
  s->Send("ab");
  ASSERT_TRUE(s->WaitForText(1, "view : ab"));
  // Taken apart, the Esc would erase "ab" and the rest would be typed.
  for (const char* keys : {kPageDown, kDown, "\x1bOB", "\x1b[3~"}) {
    s->SendSlowly(keys, 25ms);
    s->WaitForQuiet(100ms);
    EXPECT_EQ(s->RowText(1), "Enter the file to view : ab") << Escaped(keys);
  }
  s->Send("\r");
  EXPECT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->RowText(2), " file ab not found");
  ExpectModesRestored(*s);
}

TEST(RobustInput, LoneEscLeavesThePagerWithinItsShortWait) {
  TempDir dir;
  dir.Write("forty.txt", NumberedLines(40));
  auto s = StartVorn({"forty.txt"}, PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
  auto sent = Clock::now();
  s->Send(kEsc);
  EXPECT_EQ(s->WaitExit(2s), 0);
  EXPECT_LT(ElapsedMs(sent), 300);
  ExpectExitScreen(*s);
  ExpectModesRestored(*s);
}

TEST(RobustInput, UnfinishedSequenceIsDroppedAndTypesNothing) {
  TempDir dir;
  auto s = StartVorn({}, PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(s->WaitForText(1, kPrompt));
  s->Send("ab");
  ASSERT_TRUE(s->WaitForText(1, "view : ab"));
  s->Send("\x1b[1;");
  // Well past the wait for the rest of a sequence.
  s->Pump(1000ms);
  EXPECT_EQ(s->RowText(1), "Enter the file to view : ab");
  s->Send("\r");
  EXPECT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->RowText(1), "Enter the file to view : ab");
  EXPECT_EQ(s->RowText(2), " file ab not found");
  ExpectModesRestored(*s);
}

// ---------------------------------------------------------------------------
// Signals from outside

TEST(RobustSignals, EndRequestsFromOutsideEnd255WithoutAWord) {
  TempDir dir;
  dir.Write("forty.txt", NumberedLines(40));
  for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    for (bool in_pager : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(signal)) +
                   (in_pager ? " in the pager" : " at the prompt"));
      auto s = in_pager ? StartVorn({"forty.txt"}, PtyOptions{.cwd = dir.Path().string()})
                        : StartVorn({}, PtyOptions{.cwd = dir.Path().string()});
      if (in_pager) {
        ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
      } else {
        ASSERT_TRUE(s->WaitForText(1, kPrompt));
      }
      s->ClearOutputLog();
      auto sent = Clock::now();
      s->Kill(signal);
      EXPECT_EQ(s->WaitExit(), 255);
      EXPECT_LT(ElapsedMs(sent), 1000);
      EXPECT_TRUE(NoText(s->Output()));
      if (in_pager) {
        EXPECT_NE(s->Output().find("\x1b[?7h"), std::string::npos) << "line wrap not back on";
        // The frame stays, moved up a row by the line end that leaves the
        // cursor below it.
        EXPECT_EQ(s->RowText(1), std::string(34, ' ') + "VORN VIEWER");
        EXPECT_EQ(s->Cursor(), std::make_pair(1, 25));
      } else {
        EXPECT_EQ(s->RowText(1), "Enter the file to view :");
        EXPECT_EQ(s->RowText(2), "");
      }
      ExpectModesRestored(*s);
    }
  }
}

TEST(RobustSignals, TheTerminalHangingUpEndsTheRunAtOnce) {
  TempDir dir;
  dir.Write("forty.txt", NumberedLines(40));
  for (bool in_pager : {false, true}) {
    SCOPED_TRACE(in_pager ? "in the pager" : "at the prompt");
    auto s = in_pager ? StartVorn({"forty.txt"}, PtyOptions{.cwd = dir.Path().string()})
                      : StartVorn({}, PtyOptions{.cwd = dir.Path().string()});
    if (in_pager) {
      ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
    } else {
      ASSERT_TRUE(s->WaitForText(1, kPrompt));
    }
    // What a terminal going away does: its reads and writes fail from now
    // on and its session gets SIGHUP.
    std::string path = "/proc/" + std::to_string(s->Pid()) + "/fd/0";
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    auto hung_up = Clock::now();
    if (::ioctl(fd, TIOCVHANGUP) != 0) {
      int error = errno;
      ::close(fd);
      GTEST_SKIP() << "cannot hang up a terminal here: " << std::strerror(error);
    }
    ::close(fd);
    EXPECT_EQ(s->WaitExit(), 255);
    EXPECT_LT(ElapsedMs(hung_up), 1000);
    // Nothing more reached the screen. (The kernel puts a hung-up
    // terminal's modes back to its own defaults, so there are no modes of
    // the program's to compare.)
    if (in_pager) {
      EXPECT_TRUE(ExpectedScreen("forty.txt").Page(1, 18).Differences(*s).empty());
    } else {
      EXPECT_EQ(s->ScreenText().find_first_not_of(" \n", 25), std::string::npos) << s->ScreenText();
    }
  }
}

TEST(RobustSignals, CrashSignalsStillHandTheTerminalBack) {
  TempDir dir;  // also where a core file would go
  dir.Write("forty.txt", NumberedLines(40));
  for (int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
    SCOPED_TRACE(strsignal(signal));
    auto s = StartVorn({"forty.txt"}, PtyOptions{.cwd = dir.Path().string()});
    ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
    s->ClearOutputLog();
    s->Kill(signal);
    EXPECT_EQ(s->WaitExit(), 128 + signal);
    EXPECT_TRUE(NoText(s->Output()));
    EXPECT_NE(s->Output().find("\x1b[?7h"), std::string::npos) << "line wrap not back on";
    ExpectModesRestored(*s);
  }
}

// ---------------------------------------------------------------------------
// Odd files

TEST(RobustOddFiles, DevNullViewsAsAnEmptyFile) {
  auto s = StartVorn({"/dev/null"});
  ASSERT_TRUE(Shows(*s, ExpectedScreen("/dev/null")));
  int bells = s->BellCount();
  s->Send(kPageDown);
  EXPECT_TRUE(s->WaitFor([&](const PtySession& p) { return p.BellCount() > bells; }));
  ASSERT_TRUE(Shows(*s, ExpectedScreen("/dev/null")));
  s->Send(kEsc);
  EXPECT_EQ(s->WaitExit(), 0);
  ExpectExitScreen(*s);
  ExpectModesRestored(*s);
}

// A FIFO with the test's own end open for writing as long as it lives.
class Fifo {
 public:
  Fifo(const TempDir& dir, bool open_writer) : path_((dir.Path() / "fifo").string()) {
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0) << std::strerror(errno);
    if (open_writer) {
      // Read-write: opening does not wait for a reader.
      fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      EXPECT_GE(fd_, 0) << std::strerror(errno);
      std::string_view lines = "line 1\r\nline 2\r\n";
      EXPECT_EQ(::write(fd_, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    }
  }
  ~Fifo() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

TEST(RobustOddFiles, InputThatNeverEndsLoadsUntilCtrlC) {
  struct Case {
    const char* what;
    const char* path;  // or a FIFO
    bool fifo_writer;
  } cases[] = {
      {"/dev/zero", "/dev/zero", false},
      {"a FIFO whose writer stays silent", nullptr, true},
      {"a FIFO with no writer", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::optional<Fifo> fifo;
    if (c.path == nullptr) fifo.emplace(dir, c.fifo_writer);
    auto s = StartVorn({c.path != nullptr ? std::string(c.path) : fifo->Path()});
    ASSERT_TRUE(PollUntil(*s, [&] { return InRawMode(*s); }));
    // Still loading a while later: nothing drawn, still running.
    s->Pump(300ms);
    ASSERT_FALSE(s->ExitStatus().has_value()) << "ended with " << *s->ExitStatus();
    EXPECT_EQ(s->ScreenText().find("VORN"), std::string::npos);

    auto sent = Clock::now();
    s->Send(kCtrlC);
    EXPECT_EQ(s->WaitExit(2s), 255);
    EXPECT_LT(ElapsedMs(sent), 1000);
    EXPECT_EQ(s->RowText(1), "^C");
    EXPECT_TRUE(WellFormedRun(*s));
    ExpectModesRestored(*s);
  }
}

TEST(RobustOddFiles, BinaryFilesPageInsideTheFrame) {
  std::filesystem::path binary = VornBinary();
  std::ifstream in(binary, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 10000u);
  // The executable ends its text at its first Ctrl-Z; without them it is
  // hundreds of lines of every other byte.
  std::string without_ctrl_z = bytes;
  std::erase(without_ctrl_z, '\x1a');
  TempDir dir;
  dir.Write("stripped", without_ctrl_z);
  struct Case {
    std::string directory, name;
    bool pages;
  } cases[] = {
      {binary.parent_path().string(), binary.filename().string(), false},
      {dir.Path().string(), "stripped", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = StartVorn({c.name}, PtyOptions{.cwd = c.directory});
    ExpectedScreen frame(c.name);
    ASSERT_TRUE(Shows(*s, frame, /*any_text=*/true));
    for (int press = 1; press <= 4; ++press) {
      std::string before = s->ScreenText();
      s->Send(kPageDown);
      if (c.pages) {
        EXPECT_TRUE(s->WaitFor([&](const PtySession& p) { return p.ScreenText() != before; }))
            << "PgDn " << press << " moved nothing";
      }
      ASSERT_TRUE(Shows(*s, frame, /*any_text=*/true)) << "after PgDn " << press;
    }
    s->Send(kEsc);
    EXPECT_EQ(s->WaitExit(), 0);
    ExpectExitScreen(*s);
    EXPECT_EQ(s->Title(), "");
    EXPECT_TRUE(WellFormedRun(*s));
    ExpectModesRestored(*s);
  }
}

TEST(RobustOddFiles, NamesThatCannotBeReadAreNotFound) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path() / "folder");
  std::filesystem::create_symlink("loop", dir.Path() / "loop");
  std::string locked = dir.Write("locked.txt", "secret\r\n");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  // Root reads anything: the locked file is opened as nobody then.
  bool root = ::geteuid() == 0;
  bool can_drop = std::filesystem::exists("/usr/bin/setpriv");
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);

  for (const char* name : {"folder", "loop", "locked.txt"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<PtySession> s;
    PtyOptions options{.cwd = dir.Path().string()};
    if (std::string_view(name) == "locked.txt" && root) {
      if (!can_drop) {
        std::printf("skipping the locked file: running as root without setpriv\n");
        continue;
      }
      s = PtySession::Start({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                             VornBinary(), name},
                            options);
    } else {
      s = StartVorn({name}, options);
    }
    EXPECT_EQ(s->WaitExit(), 0);
    EXPECT_EQ(s->RowText(1), std::string(" file ") + name + " not found");
    EXPECT_EQ(s->RowText(2), "");
    ExpectModesRestored(*s);
  }
}

// ---------------------------------------------------------------------------
// Locales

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
    s->Send(kEsc);
    EXPECT_EQ(s->WaitExit(), 0);
    ExpectExitScreen(*s);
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
