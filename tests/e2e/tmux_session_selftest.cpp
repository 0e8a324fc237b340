// The tmux session checked against standard tools (sh, printf, stty, head,
// od, sleep), so that a failing vorn test in tmux points at vorn and not at
// the way the screen is read back.
#include "tmux_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/tty/process_stat.h"

namespace vorn::testing {
namespace {

std::unique_ptr<TmuxSession> Sh(const std::string& script, const TmuxOptions& opts = {}) {
  return TmuxSession::Start({"/bin/sh", "-c", script}, opts);
}

// Whether `pid` runs: it exists and is no zombie waiting for its reaper.
bool Running(pid_t pid) {
  std::optional<ProcessStat> stat = ReadProcessStat(pid);
  return stat && stat->state != 'Z' && stat->state != 'X';
}

// ---------------------------------------------------------------------------
// Colours and attributes: what a program sets, as tmux writes it back.

struct SgrCase {
  const char* name;
  std::string sgr;  // the parameters the program sends before "X"
  int fg, bg;       // -1 default, -2 RGB, else the palette index
  bool bold = false, underline = false, blink = false, reverse = false;
};

const SgrCase kSgrCases[] = {
    {"LightRedOnBlue", "91;44", 9, 4},
    {"LightCyanOnBlack", "96;40", 14, 0},
    {"BasicColours", "31;47", 1, 7},
    {"BrightBackground", "104", -1, 12},
    {"Palette256LowIndices", "38;5;9;48;5;4", 9, 4},
    {"Palette256", "38;5;200;48;5;17", 200, 17},
    {"DirectRgb", "38;2;1;2;3;48;2;4;5;6", -2, -2},
    {"DefaultsAfterColours", "31;41;39;49", -1, -1},
    {"AttributesWithAColour", "1;4;5;7;32", 2, -1, true, true, true, true},
    {"ResetDropsEverything", "1;7;33;44;0", -1, -1},
};

// Every case on a row of its own in one pane, each row after a row in
// other colours, so that a colour carried over from a row before shows.
TEST(TmuxSession, ColoursAndAttributesComeBackAsSet) {
  std::string script = "printf '";
  for (const SgrCase& c : kSgrCases) script += "\\033[95;46;1mo\\033[0m\\033[" + c.sgr + "mX\\n";
  script += "'; exec sleep 30";
  auto s = Sh(script);
  ASSERT_TRUE(s->WaitForText(static_cast<int>(std::size(kSgrCases)), "oX")) << s->ScreenText();
  int row = 0;
  for (const SgrCase& c : kSgrCases) {
    ++row;
    SCOPED_TRACE(c.name);
    const ScreenCell cell = s->Cell(2, row);
    EXPECT_EQ(cell.text, "X");
    EXPECT_EQ(cell.fg, c.fg);
    EXPECT_EQ(cell.bg, c.bg);
    EXPECT_EQ(cell.bold, c.bold);
    EXPECT_EQ(cell.underline, c.underline);
    EXPECT_EQ(cell.blink, c.blink);
    EXPECT_EQ(cell.reverse, c.reverse);
    if (c.fg == -2) {
      EXPECT_EQ(cell.fg_rgb, 0x010203u);
    }
    if (c.bg == -2) {
      EXPECT_EQ(cell.bg_rgb, 0x040506u);
    }
    const ScreenCell first = s->Cell(1, row);
    EXPECT_EQ(first.fg, 13);
    EXPECT_EQ(first.bg, 6);
    EXPECT_TRUE(first.bold);
  }
}

// Forms a capture may hold that a program cannot make tmux write.
TEST(TmuxSessionParse, ColonFormsEmptyParametersAndOtherSequences) {
  struct Case {
    const char* name;
    std::string capture;
    int col, row;
    int fg, bg;
    bool underline = false;
  } cases[] = {
      {"Colon256", "\x1b[38:5:9;48:5:4mX", 1, 1, 9, 4},
      {"ColonRgbWithColourSpace", "\x1b[38:2::1:2:3mX", 1, 1, -2, -1},
      {"EmptyIsReset", "\x1b[31;41mA\x1b[mB", 2, 1, -1, -1},
      {"ResetFirstInAList", "\x1b[31m\x1b[0;44mX", 1, 1, -1, 4},
      {"UnderlineStyleOff", "\x1b[4mA\x1b[4:0mB", 2, 1, -1, -1, false},
      {"UnderlineStyleOn", "\x1b[4:3mX", 1, 1, -1, -1, true},
      {"ColourCarriedToTheNextRow", "\x1b[31;44mA\nB", 1, 2, 1, 4},
      {"PrivateCsiIgnored", "\x1b[31m\x1b[?25lX", 1, 1, 1, -1},
      {"OscSkipped", "\x1b]8;;http://x\x1b\\X\x1b]0;t\aY", 2, 1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxScreen screen = TmuxSession::ParseCapture(c.capture, 80, 25);
    const ScreenCell& cell =
        screen[static_cast<std::size_t>(c.row - 1)][static_cast<std::size_t>(c.col - 1)];
    EXPECT_NE(cell.text, " ");
    EXPECT_EQ(cell.fg, c.fg);
    EXPECT_EQ(cell.bg, c.bg);
    EXPECT_EQ(cell.underline, c.underline);
  }
}

TEST(TmuxSessionParse, RowsWiderOrLongerThanThePaneAreErrors) {
  EXPECT_NO_THROW(TmuxSession::ParseCapture(std::string(80, 'x') + "\n", 80, 25));
  EXPECT_THROW(TmuxSession::ParseCapture(std::string(81, 'x') + "\n", 80, 25), std::runtime_error);
  EXPECT_THROW(TmuxSession::ParseCapture(std::string(79, 'x') + "\xe6\x97\xa5\n", 80, 25),
               std::runtime_error);
  std::string rows;
  for (int i = 0; i < 26; ++i) rows += "x\n";
  EXPECT_THROW(TmuxSession::ParseCapture(rows, 80, 25), std::runtime_error);
}

// ---------------------------------------------------------------------------
// Glyphs: each in its own column, whatever its length in UTF-8.

TEST(TmuxSession, GlyphsLandInTheirColumns) {
  // a, a box corner, a double-width ideograph, e with a combining acute, b.
  auto s = Sh("printf 'a\\342\\225\\224\\346\\227\\245e\\314\\201b\\n'; exec sleep 30");
  ASSERT_TRUE(s->WaitForText(1, "b")) << s->RawCapture();
  const char* expected[] = {"a", "\u2554", "\u65e5", "", "e\u0301", "b", " "};
  for (int col = 1; col <= 7; ++col) EXPECT_EQ(s->Cell(col, 1).text, expected[col - 1]) << col;
  EXPECT_EQ(s->RowText(1), "a\u2554\u65e5e\u0301b");
  EXPECT_EQ(s->RowCells(2), std::string(80, ' '));
}

// ---------------------------------------------------------------------------
// The pane: its size and environment, keys in, the end of the program.

TEST(TmuxSession, ThePaneIs80By25WithTmuxsTermAndAUtf8Locale) {
  auto s = Sh("stty size; echo \"$TERM|$LANG|$LC_ALL|$EXTRA\"; exec sleep 30",
              TmuxOptions{.env_extra = {"EXTRA=yes"}});
  ASSERT_TRUE(s->WaitForText(2, "|")) << s->ScreenText();
  EXPECT_EQ(s->RowText(1), "25 80");
  EXPECT_EQ(s->RowText(2), "tmux-256color|C.UTF-8|C.UTF-8|yes");
  EXPECT_EQ(s->PaneSize(), std::make_pair(80, 25));
  EXPECT_EQ(s->Format("#{window_width}x#{window_height}"), "80x25");
}

TEST(TmuxSession, KeysAndTextArriveAsTheirBytes) {
  // "ready" once the terminal is raw: no echo, no translation of the bytes.
  auto s = Sh("stty raw -echo; printf ready; head -c 9 | od -An -tx1; exec sleep 30");
  ASSERT_TRUE(s->WaitForText(1, "ready")) << s->ScreenText();
  s->SendKeys({"PgDn"});
  s->SendKeys({"Escape"});
  s->Send("-\u00e9x");  // a leading "-" is a byte, not an option
  ASSERT_TRUE(s->WaitForText(1, "78")) << s->ScreenText();
  EXPECT_EQ(s->RowText(1), "ready 1b 5b 36 7e 1b 2d c3 a9 78");
}

TEST(TmuxSession, AlternateScreenOnAndOffAsTheProgramSwitches) {
  auto s = Sh("printf 'main'; printf '\\033[?1049h'; read a; printf '\\033[?1049l'; read b");
  ASSERT_TRUE(s->WaitFor([](const TmuxSession& t) { return t.AltScreen(); }, 2s))
      << s->ScreenText();
  s->Capture();
  EXPECT_EQ(s->RowText(1), "") << "the alternate screen starts blank";
  s->SendKeys({"Enter"});
  ASSERT_TRUE(s->WaitForText(1, "main")) << s->ScreenText();
  EXPECT_FALSE(s->AltScreen());
}

TEST(TmuxSession, TheLastScreenAndTheStatusStayAfterTheEnd) {
  struct Case {
    const char* script;
    int status;
  } cases[] = {{"printf 'done'; exit 3", 3}, {"printf 'done'; kill -TERM $$", 128 + SIGTERM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto s = Sh(c.script);
    EXPECT_EQ(s->WaitExit(), c.status);
    EXPECT_EQ(s->Format("#{pane_dead}"), "1");
    EXPECT_EQ(s->RowText(1), "done");
    // No "Pane is dead" line from tmux below it.
    for (int row = 2; row <= 25; ++row) EXPECT_EQ(s->RowText(row), "") << row;
    EXPECT_EQ(s->Cursor(), std::make_pair(5, 1));
  }
}

// ---------------------------------------------------------------------------
// Nothing hangs, nothing stays behind, sessions do not meet.

TEST(TmuxSession, WaitsEndByTheirTimeoutOrWhenNothingCanChange) {
  auto running = Sh("exec sleep 30");
  EXPECT_FALSE(running->WaitFor([](const TmuxSession&) { return false; }, 200ms));
  EXPECT_FALSE(running->WaitExit(100ms).has_value());

  // The screen of an ended program cannot change: one look, however long
  // the wait could be.
  auto ended = Sh("printf 'x'");
  ASSERT_EQ(ended->WaitExit(), 0);
  int looks = 0;
  EXPECT_FALSE(ended->WaitFor(
      [&](const TmuxSession&) {
        ++looks;
        return false;
      },
      30s));
  EXPECT_EQ(looks, 1);
}

TEST(TmuxSession, TheServerAndItsProgramGoWithTheSession) {
  auto s = Sh("exec sleep 30");
  pid_t server = s->ServerPid(), pane = s->PanePid();
  std::filesystem::path dir = s->Dir();
  ASSERT_GT(server, 1);
  ASSERT_GT(pane, 1);
  ASSERT_TRUE(std::filesystem::exists(dir / "sock"));
  ASSERT_TRUE(Running(server));
  ASSERT_TRUE(Running(pane));
  s.reset();
  EXPECT_FALSE(Running(server));
  EXPECT_FALSE(Running(pane));
  EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(TmuxSession, TwoSessionsAtOnceEachKeepTheirOwn) {
  auto one = Sh("printf one; exec sleep 30");
  auto two = Sh("printf two; exec sleep 30");
  EXPECT_NE(one->Dir(), two->Dir());
  ASSERT_TRUE(one->WaitForText(1, "one"));
  ASSERT_TRUE(two->WaitForText(1, "two"));
  one.reset();
  two->Capture();
  EXPECT_EQ(two->RowText(1), "two");
  EXPECT_FALSE(two->ExitStatus().has_value());
}

TEST(TmuxSession, WithoutTmuxStartFailsSayingSo) {
  try {
    Sh("true", TmuxOptions{.search_path = "/nonexistent/bin"});
    FAIL() << "started without tmux";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("tmux not found"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace vorn::testing
