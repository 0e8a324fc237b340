// The real vorn on a pseudo-terminal, its screen read back through libvterm:
// the prompt and the not-found report written inline, the frame in its
// colours, paging, the exit screen, the statuses, and the terminal's modes
// put back on every way out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "vorn_session.h"

namespace vorn::testing {
namespace {

// The byte sequences a terminal sends for these keys. Each begins with ESC, and the burst test
// relies on that to cut a string of keys back into single ones.
constexpr const char* kDown = "\x1b[B";
constexpr const char* kUp = "\x1b[A";
constexpr const char* kPageDown = "\x1b[6~";
constexpr const char* kPageUp = "\x1b[5~";

// The text of row `row` of the text area (1-18), without the frame.
std::string TextRow(const PtySession& s, int row) {
  // Text row 1 is screen row 4, so row 18 is screen row 21. The pager tests also pass 19, screen
  // row 22, the last row inside the frame, which must stay blank.
  std::string text = s.RowText(row + 3);
  // The row starts with the frame's vertical line (3 bytes of UTF-8).
  EXPECT_EQ(text.rfind("\u2551", 0), 0u) << "row " << row << ": " << text;
  text = text.substr(3);
  // Cuts at the next vertical line, so a row whose own text held that glyph would come back
  // shortened. Without one, `end` is npos and the whole text stays.
  auto end = text.find("\u2551");
  text = text.substr(0, end);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Waits until the text area shows lines first..last of a NumberedLines file.
bool WaitForPage(PtySession& s, int first, int last) {
  // The page must sit exactly in place: line n is looked for on screen row n - first + 4 only, so
  // the right lines scrolled by one row do not match.
  return s.WaitFor([&](const PtySession& p) {
    for (int n = first; n <= last; ++n) {
      std::string row = p.RowText(n - first + 4);
      if (row.find("line " + std::to_string(n) + " ") == std::string::npos &&
          row.find("line " + std::to_string(n) + "\u2551") == std::string::npos) {
        return false;
      }
    }
    return true;
  });
}

TEST(Prompt, AppearsInlineWhereTheCursorWasAndKeepsWhatWasThere) {
  TempDir dir;
  auto s = PtySession::Start(AfterShell("printf 'earlier output\\r\\n'"),
                             PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(s->WaitForText(2, "Enter the file to view :")) << s->ScreenText();
  EXPECT_EQ(s->RowText(1), "earlier output");
  // The prompt with its closing blank is 25 characters long, which leaves the cursor in column 26.
  EXPECT_EQ(s->Cursor(), std::make_pair(26, 2));
  EXPECT_TRUE(s->Cell(1, 2).fg_default && s->Cell(1, 2).bg_default);
  s->Send("nope.txt\r");
  ASSERT_TRUE(s->WaitForText(3, " file nope.txt not found")) << s->ScreenText();
  EXPECT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->RowText(1), "earlier output");
  EXPECT_EQ(s->RowText(2), "Enter the file to view : nope.txt");
  // The report on row 3 ends its line, so whatever the shell prints next starts on a fresh row.
  EXPECT_EQ(s->Cursor(), std::make_pair(1, 4));
  ExpectModesRestored(*s);
}

// An empty answer stands for the name "readme", looked up in the working directory; hence the
// temporary directory as `cwd`.
TEST(Prompt, EnterAloneOpensReadme) {
  TempDir dir;
  dir.Write("readme", NumberedLines(3));
  auto s = StartVorn({}, PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(s->WaitForText(1, "Enter the file to view :"));
  s->Send("\r");
  ASSERT_TRUE(s->WaitForText(3, "[   readme   ]")) << s->ScreenText();
  EXPECT_TRUE(WaitForPage(*s, 1, 3));
  s->Send("\x1b");
  EXPECT_EQ(s->WaitExit(), 0);
  ExpectExitScreen(*s);
  ExpectModesRestored(*s);
}

// The string sent is written in two pieces because "b" is a hexadecimal digit and would otherwise
// become part of the \x7f escape before it.
TEST(Prompt, EditingKeysReachTheName) {
  TempDir dir;
  dir.Write("ab", NumberedLines(2));
  auto s = StartVorn({}, PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(s->WaitForText(1, "Enter the file to view :"));
  // Type "axc", erase two, restore one with Ctrl-D ("ax"), erase it with
  // Backspace and type "b".
  s->Send(
      "axc\x7f\x7f\x04\x7f"
      "b\r");
  // The title shows the name that was opened, so a key lost or handled twice would show here as
  // another name or as a not-found report.
  ASSERT_TRUE(s->WaitForText(3, "[     ab     ]")) << s->ScreenText();
  s->Send("\x1b");
  EXPECT_EQ(s->WaitExit(), 0);
}

TEST(Prompt, CtrlCWritesCaretCAndEnds255) {
  auto s = StartVorn({});
  ASSERT_TRUE(s->WaitForText(1, "Enter the file to view :"));
  s->Send("abc");
  // The echo must be on screen before Ctrl-C goes out. Keys still unread at that moment are
  // dropped, as the next test shows, and "abc" would then be missing from the row checked below.
  ASSERT_TRUE(s->WaitForText(1, "view : abc"));
  s->Send("\x03");
  EXPECT_EQ(s->WaitExit(), 255);
  EXPECT_EQ(s->RowText(1), "Enter the file to view : abc^C");
  EXPECT_EQ(s->Cursor(), std::make_pair(1, 2));
  ExpectModesRestored(*s);
}

TEST(Prompt, CtrlCDropsTheKeysTypedAhead) {
  auto s = StartVorn({});
  ASSERT_TRUE(s->WaitForText(1, "Enter the file to view :"));
  // One Send carries the text and Ctrl-C together, so the text is still waiting when Ctrl-C takes
  // effect. None of it may be echoed, yet "^C" must be.
  s->Send("typed ahead\x03");
  EXPECT_EQ(s->WaitExit(), 255);
  EXPECT_EQ(s->RowText(1).find("typed"), std::string::npos) << s->RowText(1);
  EXPECT_NE(s->RowText(1).find("^C"), std::string::npos) << s->RowText(1);
}

TEST(NotFound, ReportsAnyNameThatCannotBeOpened) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path() / "folder");
  // A name that does not exist, one that exists but is a directory, and one below a missing
  // directory all end in the same report and status 0.
  for (const char* name : {"missing.txt", "folder", "missing/deeper"}) {
    auto s = StartVorn({name}, PtyOptions{.cwd = dir.Path().string()});
    EXPECT_EQ(s->WaitExit(), 0) << name;
    EXPECT_EQ(s->RowText(1), std::string(" file ") + name + " not found") << name;
    EXPECT_EQ(s->Cursor(), std::make_pair(1, 2));
    ExpectModesRestored(*s);
  }
}

TEST(NotFound, FirstArgumentCutTo40) {
  std::string name(50, 'n');
  auto s = StartVorn({name, "ignored"});
  EXPECT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->RowText(1), " file " + name.substr(0, 40) + " not found");
}

TEST(Terminal, ScreenAndKeysUseTheTerminalWhateverStandardInputAndOutputAre) {
  TempDir dir;
  dir.Write("two.txt", NumberedLines(2));
  // With input from /dev/null and output captured, the keys and the screen can only travel through
  // the controlling terminal. The empty capture at the end shows that no drawing leaked to
  // standard output.
  auto s = StartVorn(
      {"two.txt"},
      PtyOptions{.cwd = dir.Path().string(), .stdin_from_devnull = true, .capture_stdout = true});
  ASSERT_TRUE(WaitForPage(*s, 1, 2)) << s->ScreenText();
  s->Send("\x1b");
  EXPECT_EQ(s->WaitExit(), 0);
  ExpectExitScreen(*s);
  EXPECT_EQ(s->CapturedStdout(), "");
}

TEST(NoTerminal, SaysSoOnStandardErrorAndFails) {
  auto s = StartVorn({"x"}, PtyOptions{.new_session_with_ctty = false, .capture_stderr = true});
  auto status = s->WaitExit();
  // A wait that timed out gives an empty optional, so this has to stop the test before the status
  // is dereferenced.
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  EXPECT_NE(s->CapturedStderr().find("vorn: no terminal"), std::string::npos)
      << s->CapturedStderr();
}

TEST(LineStore, LoadsThe32767LineMaximum) {
  TempDir dir;
  dir.Write("max.txt", NumberedLines(32767));
  auto s = StartVorn({"max.txt"}, PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(WaitForPage(*s, 1, 18)) << s->ScreenText();
  // All the way to the last line, number 32,767, and back up one.
  std::string keys;
  for (int i = 0; i < 1928; ++i) keys += kPageDown;
  s->Send(keys);
  ASSERT_TRUE(WaitForPage(*s, 32750, 32767)) << s->ScreenText();
  s->Send(kUp);
  ASSERT_TRUE(WaitForPage(*s, 32749, 32766)) << s->ScreenText();
  s->Send("\x1b");
  EXPECT_EQ(s->WaitExit(), 0);
  ExpectModesRestored(*s);
}

TEST(LineStore, OneLineMoreIsError203) {
  TempDir dir;
  dir.Write("over.txt", NumberedLines(32768));
  auto s = StartVorn({"over.txt"}, PtyOptions{.cwd = dir.Path().string(), .capture_stdout = true});
  EXPECT_EQ(s->WaitExit(), 203);
  // The exit status and the number in the message are the same value, and the message goes to
  // standard output, not to the terminal.
  EXPECT_EQ(s->CapturedStdout(), "Runtime error 203 at 0002:0050.\r\n");
  EXPECT_EQ(s->ScreenText().find("VORN"), std::string::npos) << "no frame before a fatal error";
  ExpectModesRestored(*s);
}

TEST(LineStore, AReadFailureAfterTheOpenIsReportedWithItsNumber) {
  // Reading a process's memory at address 0 opens fine and fails with EIO.
  auto s = StartVorn({"/proc/self/mem"}, PtyOptions{.capture_stdout = true});
  // 5 is EIO's number on Linux; the message pads it to three digits.
  EXPECT_EQ(s->WaitExit(), 5);
  EXPECT_EQ(s->CapturedStdout(), "Runtime error 005 at 0002:0020.\r\n");
  ExpectModesRestored(*s);
}

TEST(Frame, GlyphsAndColoursAsDrawn) {
  TempDir dir;
  // Bytes above 0x7F must come out as code page 437 glyphs, 0x82 as "é" for one. Row 4 below lists
  // the expected glyph for each.
  dir.Write("readme", "\xc9\xcd\xbb\xb0\xb1\xb2 caf\x82\r\n");
  auto s = StartVorn({"readme"}, PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(s->WaitForText(23, "PgUp PgDn - Scroll ]")) << s->ScreenText();
  ASSERT_TRUE(s->WaitForText(4, "caf\u00e9"));
  EXPECT_EQ(s->RowText(2), std::string(34, ' ') + "VORN VIEWER");
  EXPECT_EQ(
      s->RowText(3), "\u2554" + std::string() + [] {
        // The top border by columns: corner in 1, double line in 2-32, the 14 characters of the
        // title in 33-46, double line in 47-78, corner in 79. Column 80 lies outside the frame.
        std::string t;
        for (int i = 2; i <= 32; ++i) t += "\u2550";
        t += "[   readme   ]";
        for (int i = 47; i <= 78; ++i) t += "\u2550";
        return t;
      }() + "\u2557");
  EXPECT_EQ(s->RowText(4), "\u2551\u2554\u2550\u2557\u2591\u2592\u2593 caf\u00e9" +
                               std::string(66, ' ') + "\u2551");
  std::string help = "\u255a";
  for (int i = 2; i <= 20; ++i) help += "\u2550";
  help += "[ <Esc> - Exit  \u2191\u2193 PgUp PgDn - Scroll ]";
  for (int i = 60; i <= 78; ++i) help += "\u2550";
  EXPECT_EQ(s->RowText(23), help + "\u255d");

  // Blank cells are checked for their foreground as well. On row 2 the title's light red already
  // holds in column 1, and column 46, right after the last letter, is back to light grey.
  struct Expect {
    int col, row, fg, bg;
    const char* what;
  } cells[] = {
      {1, 1, 7, 4, "band: light grey on blue"},
      {80, 25, 7, 4, "band, last cell"},
      {35, 2, 9, 4, "title: light red on blue"},
      {1, 2, 9, 4, "blanks before the title"},
      {46, 2, 7, 4, "band after the title"},
      {1, 3, 14, 0, "frame: light cyan on black"},
      {80, 12, 14, 0, "column 80 of the frame rows"},
      {40, 12, 14, 0, "text area"},
      {37, 23, 14, 0, "up arrow"},
      {1, 24, 7, 4, "band below the frame"},
  };
  for (const Expect& e : cells) {
    ScreenCell cell = s->Cell(e.col, e.row);
    EXPECT_EQ(cell.fg, e.fg) << e.what;
    EXPECT_EQ(cell.bg, e.bg) << e.what;
    EXPECT_FALSE(cell.blink) << e.what;
  }
  s->Send("\x1b");
  EXPECT_EQ(s->WaitExit(), 0);
}

TEST(Pager, PagesA100LineFileRowByRow) {
  TempDir dir;
  dir.Write("hundred.txt", NumberedLines(100));
  auto s = StartVorn({"hundred.txt"}, PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(WaitForPage(*s, 1, 18)) << s->ScreenText();
  // Each step gives the page expected after its key, starting from 1-18. A page key moves 17
  // lines, so one line stays in view: 18 ends the first page and starts the second. Near the top
  // the move is cut short, as in the step from 2 to 1.
  struct Step {
    const char* keys;
    int first, last;
  } steps[] = {
      {kPageDown, 18, 35}, {kPageDown, 35, 52}, {kPageUp, 18, 35}, {kDown, 19, 36}, {kDown, 20, 37},
      {kUp, 19, 36},       {kPageUp, 2, 19},    {kPageUp, 1, 18},  {kUp, 1, 18},
  };
  for (const Step& step : steps) {
    // Counted before the key is sent, so that a bell rung by this key is told from earlier ones.
    int bells = s->BellCount();
    s->Send(step.keys);
    ASSERT_TRUE(WaitForPage(*s, step.first, step.last))
        << "after a key, expected " << step.first << "-" << step.last << "\n"
        << s->ScreenText();
    // Only the last step matches: Up on the first page moves nothing. The page wait above is
    // already satisfied before that key is handled, so the bell is what proves that it was.
    if (step.first == 1 && std::string(step.keys) == kUp) {
      EXPECT_TRUE(s->WaitFor([&](const PtySession& p) { return p.BellCount() > bells; }));
    }
    EXPECT_EQ(TextRow(*s, 19), "");
  }
  // Every row of the last page exactly, frame included.
  for (int n = 1; n <= 18; ++n) EXPECT_EQ(TextRow(*s, n), "line " + std::to_string(n));
  s->Send("\x1b");
  EXPECT_EQ(s->WaitExit(), 0);
  ExpectExitScreen(*s);
  ExpectModesRestored(*s);
}

// Keys typed faster than the screen is drawn are all handled, and the screen
// is drawn once at the end: it must end exactly as after the same keys one
// at a time.
TEST(Pager, ABurstOfKeysEndsOnTheScreenThatSingleKeysGive) {
  TempDir dir;
  dir.Write("long.txt", NumberedLines(300));
  std::string burst;
  for (int i = 0; i < 40; ++i) burst += kDown;
  for (int i = 0; i < 3; ++i) burst += kPageDown;
  for (int i = 0; i < 5; ++i) burst += kUp;
  burst += kPageUp;
  const int first = 1 + 40 + 3 * 17 - 5 - 17, last = first + 17;

  auto one_by_one = StartVorn({"long.txt"}, PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(WaitForPage(*one_by_one, 1, 18));
  std::size_t single_bytes = one_by_one->OutputSize();
  for (std::size_t i = 0; i < burst.size();) {
    // A key runs up to the next ESC; the last one runs to the end of the string.
    std::size_t end = burst.find('\x1b', i + 1);
    if (end == std::string::npos) end = burst.size();
    std::size_t before = one_by_one->OutputSize();
    one_by_one->Send(burst.substr(i, end - i));
    // The cursor rests at column 2, row 22 once a page is drawn. More output and the cursor back
    // there mean that this key's drawing has arrived.
    ASSERT_TRUE(one_by_one->WaitFor([&](const PtySession& p) {
      return p.OutputSize() > before && p.Cursor() == std::make_pair(2, 22);
    })) << "key "
        << i;
    // The quiet spell keeps the next key from joining this one in a single drawing, which would
    // make the byte count for single keys too small.
    ASSERT_TRUE(one_by_one->WaitForQuiet(20ms));
    i = end;
  }
  ASSERT_TRUE(WaitForPage(*one_by_one, first, last)) << one_by_one->ScreenText();
  single_bytes = one_by_one->OutputSize() - single_bytes;

  auto at_once = StartVorn({"long.txt"}, PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(WaitForPage(*at_once, 1, 18));
  std::size_t burst_bytes = at_once->OutputSize();
  at_once->Send(burst);
  ASSERT_TRUE(WaitForPage(*at_once, first, last)) << at_once->ScreenText();
  ASSERT_TRUE(at_once->WaitForQuiet(100ms));
  burst_bytes = at_once->OutputSize() - burst_bytes;

  EXPECT_EQ(at_once->ScreenText(), one_by_one->ScreenText());
  EXPECT_EQ(at_once->Cursor(), one_by_one->Cursor());
  // ScreenText carries no colours, so the cells are compared one by one.
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      ScreenCell a = at_once->Cell(col, row), b = one_by_one->Cell(col, row);
      ASSERT_TRUE(a.fg == b.fg && a.bg == b.bg && a.text == b.text) << col << "," << row;
    }
  }
  // Single keys cause 49 drawings. A burst drawn once needs far fewer bytes, and the factor of
  // four leaves room for differences in what each drawing sends.
  EXPECT_LT(burst_bytes * 4, single_bytes) << "the burst was not drawn once";
  at_once->Send("\x1b");
  one_by_one->Send("\x1b");
  EXPECT_EQ(at_once->WaitExit(), 0);
  EXPECT_EQ(one_by_one->WaitExit(), 0);
}

TEST(Pager, CtrlCLeavesToTheExitScreenWithStatus0) {
  TempDir dir;
  dir.Write("two.txt", NumberedLines(2));
  auto s = StartVorn({"two.txt"}, PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(WaitForPage(*s, 1, 2));
  // In the pager Ctrl-C is an ordinary way out with status 0, unlike at the prompt, where it ends
  // with 255.
  s->Send("\x03");
  EXPECT_EQ(s->WaitExit(), 0);
  ExpectExitScreen(*s);
  ExpectModesRestored(*s);
}

TEST(Pager, EmptyFileShowsTheFrameAndOnlyBells) {
  TempDir dir;
  dir.Write("empty", "");
  auto s = StartVorn({"empty"}, PtyOptions{.cwd = dir.Path().string()});
  ASSERT_TRUE(s->WaitForText(23, "Scroll ]"));
  s->Send(kDown);
  // Nothing on the screen changes for this key, so the bell is the only sign that it was handled
  // and that the rows may be checked.
  ASSERT_TRUE(s->WaitFor([](const PtySession& p) { return p.BellCount() >= 1; }));
  for (int row = 1; row <= 19; ++row) EXPECT_EQ(TextRow(*s, row), "");
  s->Send("\x1b");
  EXPECT_EQ(s->WaitExit(), 0);
}

}  // namespace
}  // namespace vorn::testing
