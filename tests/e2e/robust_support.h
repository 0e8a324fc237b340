// What the robustness tests (robust_*_test.cpp) share: the screen the viewer
// should show and the wait for it, checks of everything a run wrote, polling
// for states that no output announces, the keys and colours the tests use,
// and the file of hostile lines that more than one of them views. In every
// test the screen must be right, the exit status as promised and the
// terminal's modes exactly as they were.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "../expected_frame.h"
#include "../fuzz/output_check.h"
#include "console/tty/process_stat.h"
#include "console/tty/renderer.h"
#include "vorn_session.h"

namespace vorn::testing {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline constexpr const char* kEsc = "\x1b";
inline constexpr const char* kDown = "\x1b[B";
inline constexpr const char* kUp = "\x1b[A";
inline constexpr const char* kPageDown = "\x1b[6~";
inline constexpr const char* kCtrlC = "\x03";
inline constexpr const char* kCtrlZ = "\x1a";
inline constexpr const char* kPrompt = "Enter the file to view :";

// Colours as the terminal shows them (palette indexes, the terminal's order).
inline constexpr int kFrameFg = 14;  // light cyan
inline constexpr int kFrameBg = 0;   // black

// The palette index a terminal shows for each console colour: the console
// numbers blue 1 and red 4, ANSI the other way round.
inline constexpr int kPaletteOf[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

inline long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<milliseconds>(Clock::now() - since).count());
}

// The code points of well-formed UTF-8 (the expected glyphs the tests write).
inline std::u32string Glyphs(std::string_view utf8) {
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

  // What the terminal shows for a byte of the frame's own cells.
  char32_t Of(std::uint8_t byte) const {
    switch (byte) {
      case 201:
        return top_left;
      case 205:
        return horizontal;
      case 187:
        return top_right;
      case 186:
        return vertical;
      case 200:
        return bottom_left;
      case 188:
        return bottom_right;
      case 24:
        return up;
      case 25:
        return down;
      default:
        return byte;  // the texts are plain ASCII
    }
  }
};
inline constexpr FrameGlyphs kBoxFrame{U'\u2554', U'\u2550', U'\u2557', U'\u2551',
                                       U'\u255A', U'\u255D', U'\u2191', U'\u2193'};
inline constexpr FrameGlyphs kAsciiFrame{U'+', U'=', U'+', U'|', U'+', U'+', U'^', U'v'};

// The 80 x 25 screen the viewer should show: the frame for a file name, and
// whatever rows of the text area a test fills in.
class ExpectedScreen {
 public:
  // `name` is the name as its glyphs, in UTF-8.
  explicit ExpectedScreen(std::string_view name, const FrameGlyphs& g = kBoxFrame) {
    // The frame's cells with a stand-in byte for each glyph of the name,
    // which takes the glyph's place.
    constexpr char kNameGlyph = '\x01';
    const std::u32string glyphs = Glyphs(name);
    const vorn::CellGrid frame = vorn_test::ExpectedFrame(std::string(glyphs.size(), kNameGlyph));
    std::size_t next = 0;
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        const vorn::Cell& cell = frame[vorn::CellIndex(col, row)];
        const char32_t ch = cell.glyph == kNameGlyph ? glyphs[next++] : g.Of(cell.glyph);
        cells_[row - 1][col - 1] =
            Want{ch, kPaletteOf[cell.attribute & 0x0F], kPaletteOf[(cell.attribute >> 4) & 7]};
      }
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
  std::string Differences(const TerminalSession& s, bool any_text = false) const {
    std::ostringstream out;
    int count = 0;
    // A terminal smaller than the frame keeps its last row for the notice.
    const bool small = s.Cols() < 79 || s.Rows() < 23;
    const std::string notice = NoticeFor(s.Cols(), s.Rows());
    for (int row = 1; row <= s.Rows(); ++row) {
      for (int col = 1; col <= s.Cols(); ++col) {
        ScreenCell got = s.Cell(col, row);
        bool ok;
        std::string want;
        if (small && row == std::min(s.Rows(), 25) && col <= 80) {
          const char ch = notice[static_cast<std::size_t>(col - 1)];
          ok = got.ch == static_cast<char32_t>(ch) && got.reverse;
          want = std::string("'") + ch + "' of the notice, in reverse video";
        } else if (row > 25 || col > 80) {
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

  // The small-terminal notice as it stands on the last row (its wording for
  // each width is the renderer's own tests' concern).
  static std::string NoticeFor(int cols, int rows) {
    return Renderer::SmallTerminalNotice(cols, rows);
  }

  static std::string Hex(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(c));
    return text;
  }
  void Put(int col, int row, const std::u32string& glyphs, int fg, int bg) {
    for (char32_t c : glyphs) cells_[row - 1][(col++) - 1] = Want{c, fg, bg};
  }

  Want cells_[25][80];
};

// Waits until the terminal shows `want` and no more output comes, then
// compares once more.
inline ::testing::AssertionResult Shows(TerminalSession& s, const ExpectedScreen& want,
                                        bool any_text = false, milliseconds timeout = 5s) {
  s.WaitUntil([&] { return want.Differences(s, any_text).empty(); }, timeout);
  s.Settle();
  std::string differences = want.Differences(s, any_text);
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences;
}

// Waits for the whole screen to be drawn again since the output log was
// last cleared: the renderer starts every full repaint by clearing.
inline bool WaitForRepaint(PtySession& s) {
  return s.WaitFor(
      [](const PtySession& p) { return p.Output().find("\x1b[2J") != std::string::npos; });
}

inline ::testing::AssertionResult WellFormed(std::string_view out, OutputMode mode) {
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
inline ::testing::AssertionResult WellFormedRun(const PtySession& s,
                                                OutputMode after_taken = OutputMode::kWholeScreen) {
  std::string_view out = s.Output();
  std::size_t taken = out.find("\x1b[?7l");
  if (taken == std::string_view::npos) return WellFormed(out, OutputMode::kInline);
  if (auto head = WellFormed(out.substr(0, taken), OutputMode::kInline); !head) return head;
  return WellFormed(out.substr(taken), after_taken);
}

// Output holding no text at all: only sequences and line ends, as when the
// terminal is handed back without a word.
inline ::testing::AssertionResult NoText(std::string_view out) {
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

inline bool InRawMode(const PtySession& s) { return (s.CurrentModes().c_lflag & ICANON) == 0; }

// Whether the last of the sequences in `out` that set a private mode on or
// off (CSI ? mode h / l) left it on; `otherwise` when there is none.
inline bool ModeLeftOn(std::string_view out, std::string_view mode, bool otherwise) {
  const std::string on = "\x1b[?" + std::string(mode) + "h";
  const std::string off = "\x1b[?" + std::string(mode) + "l";
  std::size_t last_on = out.rfind(on), last_off = out.rfind(off);
  if (last_on == std::string_view::npos && last_off == std::string_view::npos) return otherwise;
  if (last_off == std::string_view::npos) return true;
  return last_on != std::string_view::npos && last_on > last_off;
}

// Whether the last scrolling region that `out` sets is the whole screen.
inline bool NoScrollRegionLeft(std::string_view out) {
  for (std::size_t i = out.rfind('r'); i != std::string_view::npos && i > 0;
       i = out.rfind('r', i - 1)) {
    std::size_t begin = i;
    while (begin > 0 && ((out[begin - 1] >= '0' && out[begin - 1] <= '9') || out[begin - 1] == ';'))
      --begin;
    if (begin >= 2 && out[begin - 1] == '[' && out[begin - 2] == '\x1b') return begin == i;
  }
  return true;
}

// Whether alternate scroll (1007) is on at the end of `out`, as a terminal
// that saves and restores it follows the sequences: off before any.
inline bool AlternateScrollLeftOn(std::string_view out) {
  bool on = false, saved = false;
  for (std::size_t i = out.find("\x1b[?1007"); i != std::string_view::npos;
       i = out.find("\x1b[?1007", i + 1)) {
    if (i + 7 >= out.size()) break;
    switch (out[i + 7]) {
      case 'h':
        on = true;
        break;
      case 'l':
        on = false;
        break;
      case 's':
        saved = on;
        break;
      case 'r':
        on = saved;
        break;
      default:
        break;
    }
  }
  return on;
}

// Every mode vorn sets on the screen back as it was, whatever way the run
// ended: the normal screen, line wrap on, the default colours, the cursor
// shown, no scrolling region, no synchronized update open, alternate scroll
// as it was (off).
inline ::testing::AssertionResult ScreenHandedBack(const PtySession& s) {
  auto failure = ::testing::AssertionFailure();
  bool ok = true;
  const std::string& out = s.Output();
  if (s.AltScreen()) failure << "left on the alternate screen; ", ok = false;
  if (!ModeLeftOn(out, "7", true)) failure << "line wrap left off; ", ok = false;
  if (!s.PenIsDefault()) failure << "colours left set; ", ok = false;
  if (!s.CursorVisible()) failure << "cursor left hidden; ", ok = false;
  if (!NoScrollRegionLeft(out)) failure << "a scrolling region left set; ", ok = false;
  if (ModeLeftOn(out, "2026", false)) failure << "a synchronized update left open; ", ok = false;
  if (AlternateScrollLeftOn(out)) failure << "alternate scroll left on; ", ok = false;
  if (ok) return ::testing::AssertionSuccess();
  return failure;
}

// The terminal as the run found it: the same modes, and the screen's.
inline ::testing::AssertionResult TerminalHandedBack(const PtySession& s) {
  if (!ModesEqual(s.InitialModes(), s.CurrentModes())) {
    return ::testing::AssertionFailure()
           << "modes: " << ModesDiff(s.InitialModes(), s.CurrentModes());
  }
  return ScreenHandedBack(s);
}

// vorn started in `dir`: at its prompt (shown), or on forty.txt's first page.
inline std::unique_ptr<PtySession> StartAtPromptOrPager(const TempDir& dir, bool at_prompt) {
  auto s = at_prompt ? StartVorn({}, PtyOptions{.cwd = dir.Path().string()})
                     : StartVorn({"forty.txt"}, PtyOptions{.cwd = dir.Path().string()});
  // The whole first page, to its last row: a test that clears the output
  // log next must not find the rest of the frame in it.
  if (at_prompt) {
    EXPECT_TRUE(s->WaitForText(1, "Enter the file to view :")) << s->ScreenText();
  } else {
    EXPECT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
  }
  return s;
}

// Esc on the viewer's screen: the exit screen, status 0, the terminal as the
// run found it.
inline void LeaveToTheExitScreen(PtySession& s) {
  s.Send("\x1b");
  EXPECT_EQ(s.WaitExit(), 0);
  ExpectExitScreen(s);
  EXPECT_TRUE(TerminalHandedBack(s));
}

// The hostile file, which both the hostile content and the locale tests view.
struct HostileLine {
  std::string_view bytes;
  std::string_view glyphs;  // what the text area shows
};

// Each line would change the terminal if it reached it as it is.
inline constexpr HostileLine kHostileLines[] = {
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
inline constexpr int kHostileCount = static_cast<int>(std::size(kHostileLines));

// The hostile lines, then "line 1" ... "line 20".
inline std::string HostileFile() {
  std::string text;
  for (const HostileLine& line : kHostileLines) text += std::string(line.bytes) + "\r\n";
  return text + NumberedLines(20);
}

// Sets the modes of the terminal that `pid` reads from, from outside, as a
// shell does while its job is stopped.
inline void SetModesOf(pid_t pid, const struct termios& modes) {
  std::string path = "/proc/" + std::to_string(pid) + "/fd/0";
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
  EXPECT_EQ(::tcsetattr(fd, TCSANOW, &modes), 0) << std::strerror(errno);
  ::close(fd);
}

// Hangs up the terminal that `pid` reads from, as a terminal going away
// does: its reads and writes fail from then on. 0 when done; the errno when
// this system does not allow it; -1, with a failure, when the terminal
// cannot be opened.
inline int HangUpTerminalOf(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/fd/0";
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << path << ": " << std::strerror(errno);
    return -1;
  }
  int error = ::ioctl(fd, TIOCVHANGUP) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// Looks at `done` every millisecond, reading nothing of the terminal, until
// it holds or `timeout` passes: for states of a process while its terminal
// is to read nothing.
inline bool PollWithoutReading(const std::function<bool()>& done, milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    ::usleep(1000);
  }
  return true;
}

// The state letter of `pid` ('T' stopped, 'Z' a zombie), '?' once it is gone.
inline char ProcessState(pid_t pid) {
  std::optional<ProcessStat> stat = ReadProcessStat(pid);
  return stat ? stat->state : '?';
}

// Whether `signal` waits to be delivered to the process `pid` as a whole
// (sent to it or its process group), as /proc/PID/status tells: a signal for
// a stopped process waits until it is continued.
inline bool SignalPending(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("ShdPnd:")) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (signal - 1) & 1U) != 0;
  }
  return false;
}

// A count of /proc/PID/io (wchar, rchar), or -1 when it cannot be read.
inline long long ProcessIo(pid_t pid, std::string_view field) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string name; io >> name;) {
    long long value = -1;
    io >> value;
    if (name.size() == field.size() + 1 && name.starts_with(field)) return value;
  }
  return -1;
}

// How many bytes `pid` has handed to write(2) so far.
inline long long BytesWritten(pid_t pid) { return ProcessIo(pid, "wchar"); }
// How many bytes `pid` has read(2) so far.
inline long long BytesRead(pid_t pid) { return ProcessIo(pid, "rchar"); }

// Fills the terminal's buffers without reading them: page keys one at a
// time, each waited for until vorn has written its page, until a page no
// longer goes out: vorn is then blocked writing to a terminal that reads
// nothing, in the middle of an update. False when it never blocks.
inline bool StallTerminal(PtySession& s, pid_t pid) {
  for (int i = 0; i < 400; ++i) {
    const long long before = BytesWritten(pid);
    s.SendWithoutReading(i % 2 == 0 ? kPageDown : "\x1b[5~");
    bool wrote = PollWithoutReading([&] { return BytesWritten(pid) != before; }, 200ms);
    // A page that is slow to come on a busy machine is no stall.
    if (!wrote && s.Unread() >= 4000) return true;
  }
  return false;
}

// What the emulator's end of a pty holds unread at most once the kernel has
// moved what was written on to it: its line discipline's buffer, a page
// less one byte. Past it the writer's end fills (some 20 KB in all).
inline constexpr std::size_t kReaderEndHolds = 4095;

// Writes NUL bytes (which show nothing) to the terminal `s` runs on until it
// takes no more: a terminal that has stopped reading, with its buffers full.
// The kernel moves what was written on to the emulator's end in a moment of
// its own, which makes room again: the writes go on until that end is full
// too. The bytes written, or -1 with a failure.
inline long FillTerminalOf(const PtySession& s) {
  std::string path = "/proc/" + std::to_string(s.Pid()) + "/fd/0";
  int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << path << ": " << std::strerror(errno);
    return -1;
  }
  const std::string nuls(256, '\0');
  long filled = 0;
  bool reader_end_full = false;
  for (;;) {
    ssize_t n = ::write(fd, nuls.data(), nuls.size());
    if (n > 0) {
      filled += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Full once more after the emulator's end is: nothing moves on now.
    if (reader_end_full) break;
    // Room comes as the kernel moves some on, which wakes no writer.
    const bool room = PollWithoutReading(
        [&] {
          pollfd out{fd, POLLOUT, 0};
          return s.Unread() >= kReaderEndHolds || ::poll(&out, 1, 0) == 1;
        },
        5s);
    if (!room) {
      ADD_FAILURE() << "the terminal takes no more with " << s.Unread() << " bytes unread";
      break;
    }
    reader_end_full = s.Unread() >= kReaderEndHolds;
  }
  ::close(fd);
  return filled;
}

// The environment that preloads the terminal-fault library (terminal_fault.cpp)
// into a program run in `dir`. The loader splits LD_PRELOAD at spaces, and
// a build's path may hold one: the library is linked into the directory
// and named from there.
inline std::vector<std::string> TerminalFaultPreload(const TempDir& dir) {
  std::filesystem::create_symlink(VORN_TERMINAL_FAULT, dir.Path() / "fault.so");
  return {"LD_PRELOAD=./fault.so", "ASAN_OPTIONS=verify_asan_link_order=0"};
}

// The same, as words to put before a command a shell runs in `dir`.
inline std::string TerminalFaultPreloadWords(const TempDir& dir) {
  std::string words;
  for (const std::string& variable : TerminalFaultPreload(dir)) words += variable + " ";
  return words;
}

// The helper that plays a shell with job control (job_parent.cpp): without
// a parent of that kind nothing started on the pty could stop.
inline const char* JobParentBinary() { return VORN_JOB_PARENT; }

// How the job-control parent behaves (see job_parent.cpp).
struct JobOptions {
  bool shell = false;          // the parent takes the foreground back on a stop
  bool ignore_hangup = false;  // the parent (the session leader) ignores SIGHUP
  std::vector<std::string> env_extra{};
  TerminalProfile terminal{};  // how the terminal answers (PtyOptions)
};

// vorn started as a job of the job-control parent, which is the session's
// own process.
class VornJob {
 public:
  VornJob(const TempDir& dir, std::vector<std::string> arguments, const JobOptions& options = {}) {
    pid_file_ = (dir.Path() / "job.pid").string();
    std::vector<std::string> command{JobParentBinary()};
    if (options.shell) command.push_back("--shell");
    if (options.ignore_hangup) command.push_back("--ignore-hangup");
    command.insert(command.end(), {pid_file_, VornBinary()});
    arguments.insert(arguments.begin(), command.begin(), command.end());
    session_ = PtySession::Start(arguments, PtyOptions{.env_extra = options.env_extra,
                                                       .cwd = dir.Path().string(),
                                                       .terminal = options.terminal});
    session_->PollUntil([&] {
      std::ifstream in(pid_file_);
      return static_cast<bool>(in >> pid_);
    });
  }
  ~VornJob() {
    // A job left stopped by a failed test. Its parent reaps it only when it
    // ends, so while the pid has that parent it is still the job's.
    if (pid_ <= 0) return;
    std::optional<ProcessStat> stat = ReadProcessStat(pid_);
    if (stat && stat->parent == session_->Pid()) ::kill(pid_, SIGKILL);
  }
  VornJob(const VornJob&) = delete;
  VornJob& operator=(const VornJob&) = delete;

  PtySession& operator*() { return *session_; }
  PtySession* operator->() { return session_.get(); }
  pid_t Pid() const { return pid_; }
  void Kill(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
  }
  // As the shell's fg: the job in the foreground again, and continued.
  void Foreground() const { ::kill(session_->Pid(), SIGUSR1); }

 private:
  std::string pid_file_;
  std::unique_ptr<PtySession> session_;
  pid_t pid_ = -1;
};

}  // namespace vorn::testing
