// Checks of everything a run wrote and left: the output well formed (text,
// then nothing but the renderer's own sequences), no text where the
// terminal is handed back without a word, and the terminal as the run found
// it, its modes and every mode vorn sets on the screen.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "../fuzz/output_check.h"
#include "pty_harness.h"

namespace vorn::testing {

// The terminal's modes are exactly as before the run.
inline void ExpectModesRestored(const PtySession& session) {
  EXPECT_TRUE(ModesEqual(session.InitialModes(), session.CurrentModes()))
      << ModesDiff(session.InitialModes(), session.CurrentModes());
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

}  // namespace vorn::testing
