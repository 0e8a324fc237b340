// The real vorn on a pseudo-terminal as a native full-screen program: the
// viewer on the alternate screen and everything else on the normal one,
// output on the terminal before slow work, Esc followed at once by a key, a
// terminal smaller than the frame, a locale that names no character set,
// TERM=dumb, and repaints as one synchronized frame.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/tty/answer_kinds.h"
#include "e2e_support.h"
#include "every_terminal.h"

namespace vorn::testing {
namespace {

constexpr std::string_view kEnterAlternate = "\x1b[?1007s\x1b[?1007h\x1b[?1049h";
constexpr std::string_view kLeaveAlternate = "\x1b[?1049l\x1b[?1007r";

// The manners both terminals can show.
class MannersInEveryTerminal : public InEveryTerminal {};

TEST_P(MannersInEveryTerminal, TheViewerIsOnTheAlternateScreenAndTheExitScreenOnTheNormalOne) {
  FortyLines dir;
  auto s = Start(AfterShell("printf 'shell output\\r\\n'", kForty), In(dir));
  ASSERT_TRUE(Shows(*s, FortyPage(1)));
  EXPECT_TRUE(s->AltScreen());
  auto* pty = dynamic_cast<PtySession*>(s.get());
  if (pty != nullptr) {
    // Alternate scroll is saved before it is set, and both before the switch.
    EXPECT_NE(pty->Output().find(kEnterAlternate), std::string::npos) << Escaped(pty->Output());
  }
  s->Send(kPageDown);
  ASSERT_TRUE(Shows(*s, FortyPage(18)));
  EXPECT_TRUE(s->AltScreen());

  if (pty != nullptr) pty->ClearOutputLog();
  s->Send(kEsc);
  EXPECT_EQ(s->WaitExit(), 0);
  EXPECT_FALSE(s->AltScreen());
  ExpectExitScreen(*s);
  std::string coloured;
  for (int row = 1; row <= s->Rows(); ++row) {
    for (int col = 1; col <= s->Cols(); ++col) {
      const ScreenCell cell = s->Cell(col, row);
      if (!cell.fg_default || !cell.bg_default) {
        coloured += " (" + std::to_string(col) + "," + std::to_string(row) + ")";
      }
    }
  }
  EXPECT_EQ(coloured, "") << "cells not in the terminal's default colours";
  if (pty != nullptr) {
    // Left before the exit screen is drawn, and drawn on the normal screen,
    // which the exit screen clears.
    std::size_t left = pty->Output().find(kLeaveAlternate);
    ASSERT_NE(left, std::string::npos) << Escaped(pty->Output());
    EXPECT_LT(left, pty->Output().find("VORN VIEWER"));
    EXPECT_TRUE(TerminalHandedBack(*pty));
    EXPECT_TRUE(WellFormedRun(*pty));
  }
}

TEST(Manners, ThePromptAndTheNotFoundReportNeverTakeTheAlternateScreen) {
  TempDir dir;
  for (bool at_prompt : {false, true}) {
    SCOPED_TRACE(at_prompt ? "after the prompt" : "from the command line");
    auto s = at_prompt ? StartVorn({}, In(dir)) : StartVorn({"nope.txt"}, In(dir));
    if (at_prompt) {
      ASSERT_TRUE(s->WaitForText(1, kPrompt));
      EXPECT_FALSE(s->AltScreen());
      s->Send("nope.txt\r");
    }
    EXPECT_EQ(s->WaitExit(), 0);
    EXPECT_TRUE(s->ScreenText().find(" file nope.txt not found") != std::string::npos)
        << s->ScreenText();
    EXPECT_EQ(s->Output().find("1049"), std::string::npos) << Escaped(s->Output());
    EXPECT_TRUE(TerminalHandedBack(*s));
  }
}

TEST(Manners, AFatalErrorAfterThePromptStandsOnTheRowBelowTheAnswer) {
  // Reading /proc/self/mem from its start fails (EIO): the answer and its
  // line end are on the screen before the file is read.
  auto s = StartVorn({});
  ASSERT_TRUE(s->WaitForText(1, kPrompt));
  s->Send("/proc/self/mem\r");
  EXPECT_EQ(s->WaitExit(), 5);
  EXPECT_EQ(s->RowText(1), "Enter the file to view : /proc/self/mem");
  EXPECT_EQ(s->RowText(2), "Runtime error 005 at 0002:0020.");
  EXPECT_EQ(s->Cursor(), std::make_pair(1, 3));
  EXPECT_TRUE(TerminalHandedBack(*s));
}

TEST(Manners, AFifoWaitingForAWriterShowsTheAnswerMeanwhile) {
  TempDir dir;
  const std::string fifo = (dir.Path() / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto s = StartVorn({}, In(dir));
  ASSERT_TRUE(s->WaitForText(1, kPrompt));
  s->Send("pipe\r");
  // Blocked in the open, with the answer and the cursor below it on screen.
  ASSERT_TRUE(s->WaitFor([](const PtySession& p) { return p.Cursor() == std::make_pair(1, 2); }));
  s->Pump(200ms);
  EXPECT_FALSE(s->ExitStatus().has_value());
  EXPECT_EQ(s->RowText(1), "Enter the file to view : pipe");
  EXPECT_EQ(s->Cursor(), std::make_pair(1, 2));

  int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string text = NumberedLines(3);
  ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(writer);
  ASSERT_TRUE(Shows(*s, ExpectedScreen("pipe").Page(1, 3)));
  LeaveToTheExitScreen(*s);
}

TEST(Manners, EscFollowedAtOnceByAKeyIsEscThenThatKey) {
  FortyLines dir;
  {
    SCOPED_TRACE("at the prompt: Esc erases the line, and the next keys are typed");
    auto s = StartVorn({}, In(dir));
    ASSERT_TRUE(s->WaitForText(1, kPrompt));
    s->Send("abc\x1bxy\r");
    EXPECT_EQ(s->WaitExit(), 0);
    EXPECT_EQ(s->RowText(2), " file xy not found");
  }
  for (const char* keys : {"\x1bq",
                           "\x1b"
                           "5",
                           "\x1b\x1b"}) {
    SCOPED_TRACE(std::string("in the viewer: ") + Escaped(keys));
    auto s = StartVorn({kForty}, In(dir));
    ASSERT_TRUE(Shows(*s, FortyPage(1)));
    s->Send(keys);
    EXPECT_EQ(s->WaitExit(1s), 0);
    ExpectExitScreen(*s);
  }
}

TEST(Manners, ATerminalSmallerThanTheFrameSaysSoUntilItIsBigEnough) {
  FortyLines dir;
  auto s = StartVorn({kForty}, PtyOptions{.rows = 20, .cols = 60, .cwd = dir.Path().string()});
  ASSERT_TRUE(Shows(*s, FortyPage(1)));
  EXPECT_EQ(s->RowText(20), "vorn needs 80 x 25 (this terminal is 60 x 20) - Esc leaves");
  EXPECT_TRUE(s->Cell(1, 20).reverse);
  EXPECT_TRUE(s->Cell(60, 20).reverse);

  // Wide enough but one row short of the frame: the notice again.
  s->Resize(22, 100);
  ASSERT_TRUE(Shows(*s, FortyPage(1)));
  EXPECT_EQ(s->RowText(22), "vorn needs 80 x 25 (this terminal is 100 x 22) - Esc leaves");

  // Big enough: the whole screen again, and no notice.
  s->ClearOutputLog();
  s->Resize(25, 80);
  ASSERT_TRUE(WaitForRepaint(*s));
  ASSERT_TRUE(Shows(*s, FortyPage(1)));
  EXPECT_EQ(s->ScreenText().find("vorn needs"), std::string::npos);
  for (int col = 1; col <= 80; ++col) EXPECT_FALSE(s->Cell(col, 25).reverse) << col;

  // The frame's own extent is enough: 79 x 23 shows no notice.
  s->Resize(23, 79);
  ASSERT_TRUE(Shows(*s, FortyPage(1)));
  EXPECT_EQ(s->ScreenText().find("vorn needs"), std::string::npos);
  s->Send(kEsc);
  EXPECT_EQ(s->WaitExit(), 0);
  EXPECT_TRUE(TerminalHandedBack(*s));
}

// The environment of a locale that names no character set.
std::vector<std::string> SilentLocale(std::string_view value = "") {
  std::vector<std::string> env{"LC_ALL", "LC_CTYPE", "LANG"};
  if (!value.empty()) env = {"LC_ALL", "LC_CTYPE", "LANG=" + std::string(value)};
  return env;
}

TEST(Manners, ASilentLocaleAsksTheTerminalWhetherItTakesUtf8) {
  struct Case {
    const char* what;
    std::string_view locale;  // LANG, or unset
    bool utf8_terminal;
    bool answers;
    bool ascii;  // what vorn should write
  } cases[] = {
      {"unset, a UTF-8 terminal", "", true, true, false},
      {"C, an 8-bit terminal", "C", false, true, true},
      {"POSIX, an 8-bit terminal", "POSIX", false, true, true},
      {"no codeset, a UTF-8 terminal", "en_US", true, true, false},
      {"unset, a terminal that never answers", "", true, false, false},
  };
  TempDir dir;
  dir.Write("hostile", HostileFile());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = StartVorn(
        {}, PtyOptions{.env_extra = SilentLocale(c.locale),
                       .cwd = dir.Path().string(),
                       .utf8 = c.utf8_terminal,
                       .terminal = c.answers ? profiles::AnswersBoth() : profiles::Neither()});
    ASSERT_TRUE(s->WaitForText(1, kPrompt));
    // The test character is gone again.
    EXPECT_EQ(s->RowText(1), "Enter the file to view :");
    EXPECT_EQ(s->Cursor(), std::make_pair(26, 1));
    s->Send("hostile\r");
    ASSERT_TRUE(Shows(*s, ExpectedScreen("hostile", c.ascii ? kAsciiFrame : kBoxFrame),
                      /*any_text=*/true));
    // Asked around the test character as well as where the cursor is; the
    // glyphs chosen say whether the answers were taken.
    EXPECT_GE(s->Asked(Question::kCursor), 2);
    EXPECT_EQ(s->Answers(Question::kCursor).sent, c.answers ? s->Asked(Question::kCursor) : 0);
    LeaveToTheExitScreen(*s);
    if (c.ascii) {
      // Past the question, nothing but ASCII: no C1 control can reach the
      // 8-bit terminal.
      const std::string& out = s->Output();
      std::size_t after_probe = out.find(
          "\x1b"
          "8");
      ASSERT_NE(after_probe, std::string::npos);
      auto high = std::find_if(out.begin() + static_cast<std::ptrdiff_t>(after_probe), out.end(),
                               [](char b) { return static_cast<unsigned char>(b) >= 0x80; });
      EXPECT_TRUE(high == out.end())
          << "byte " << std::distance(out.begin(), high) << " of the output is not ASCII";
      EXPECT_EQ(out.find("\xc2\x80"), std::string::npos);
    }
    EXPECT_TRUE(TerminalHandedBack(*s));
  }
}

TEST(Manners, KeysTypedBeforeTheAnswerAreKeptInOrder) {
  FortyLines dir;
  auto s = StartVorn({kForty}, PtyOptions{.env_extra = SilentLocale(),
                                          .cwd = dir.Path().string(),
                                          .terminal = profiles::Neither()});
  // Typed while vorn still waits for an answer that never comes.
  s->Send(std::string(kPageDown) + kDown + kDown);
  ASSERT_TRUE(Shows(*s, FortyPage(20)));
  s->Send(kEsc);
  EXPECT_EQ(s->WaitExit(), 0);
}

TEST_P(MannersInEveryTerminal, ThePromptAndItsEditingFollowWhereTheTerminalsCursorIs) {
  // After a shell's unfinished line the prompt starts in column 4, in every
  // locale. A long answer wraps where the terminal wraps, and Backspace
  // erases what the screen shows, also across a row the terminal wrapped by
  // itself (70 columns: the console's row of 80 takes two of the terminal's).
  struct Case {
    const char* what;
    std::vector<std::string> env;
    int cols;
    int letters, erased;
    std::vector<std::string> rows;  // before Enter
    std::pair<int, int> cursor;
  } cases[] = {
      {"UTF-8, 80 columns",
       {"LC_ALL", "LC_CTYPE", "LANG=C.UTF-8"},
       80,
       60,
       10,
       {"abcEnter the file to view : " + std::string(52, 'x'), ""},
       {1, 2}},
      {"no character set named, 80 columns",
       SilentLocale(),
       80,
       60,
       10,
       {"abcEnter the file to view : " + std::string(52, 'x'), ""},
       {1, 2}},
      {"UTF-8, 70 columns",
       {"LC_ALL", "LC_CTYPE", "LANG=C.UTF-8"},
       70,
       50,
       20,
       {"abcEnter the file to view : " + std::string(30, 'x'), ""},
       {59, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto s = Start(AfterShell("printf abc"), In(dir, {.cols = c.cols, .env_extra = c.env}));
    ASSERT_TRUE(s->WaitForText(1, "abcEnter the file to view :"));
    s->Send(std::string(static_cast<std::size_t>(c.letters), 'x'));
    ASSERT_TRUE(s->WaitUntil(
        [&] { return s->ScreenText().find(std::string(8, 'x') + "\n") != std::string::npos; }));
    s->Send(std::string(static_cast<std::size_t>(c.erased), '\x7f'));
    ASSERT_TRUE(s->WaitUntil([&] { return s->Cursor() == c.cursor; })) << s->ScreenText();
    s->Settle();
    for (std::size_t row = 0; row < c.rows.size(); ++row) {
      EXPECT_EQ(s->RowText(static_cast<int>(row) + 1), c.rows[row]) << "row " << row + 1;
    }
    s->Send("\r");
    EXPECT_EQ(s->WaitExit(), 0);
    const int kept = std::min(40, c.letters - c.erased);
    EXPECT_NE(s->ScreenText().find(" file " + std::string(static_cast<std::size_t>(kept), 'x') +
                                   " not found"),
              std::string::npos)
        << s->ScreenText();
  }
}

TEST_P(MannersInEveryTerminal, TheQuestionsLeaveTheRowAroundTheCursorAsItWas) {
  // Seventy digits, the cursor back in column 31: the report covers 24 of
  // them, and the rest of the row, on both sides, is as the shell left it.
  const std::string digits =
      std::string(30, '0') + " file missing not found " + std::string(16, '0');
  for (const std::vector<std::string>& env :
       {SilentLocale(), std::vector<std::string>{"LC_ALL", "LC_CTYPE", "LANG=C.UTF-8"}}) {
    SCOPED_TRACE(env.back());
    TempDir dir;
    auto s =
        Start(AfterShell("printf '%070d\\r\\033[30C' 0", "missing"), In(dir, {.env_extra = env}));
    EXPECT_EQ(s->WaitExit(), 0);
    EXPECT_EQ(s->RowText(1), digits);
    EXPECT_EQ(s->RowText(2), "");
    EXPECT_EQ(s->Cursor(), std::make_pair(1, 2));
    EXPECT_FALSE(s->AltScreen());
  }
}

TEST(Manners, TheShellsLastScreenfulGoesToTheHistoryBeforeTheExitScreen) {
  FortyLines dir;
  auto s = PtySession::Start(AfterShell("seq 200", "forty.txt"), In(dir));
  ASSERT_TRUE(Shows(*s, FortyPage(1)));
  LeaveToTheExitScreen(*s);
  // The 24 rows that stood on the screen, 177 to 200, after those that had
  // scrolled off before.
  const std::vector<std::string>& history = s->Scrollback();
  ASSERT_GE(history.size(), 200u);
  for (int n = 1; n <= 200; ++n) {
    EXPECT_EQ(history[static_cast<std::size_t>(n - 1)], std::to_string(n));
  }
}

// The small-terminal notice at widths where it must be shortened to keep
// "Esc leaves" in sight (a terminal of 25 rows).
struct NarrowNotice {
  int cols;
  const char* text;
};
inline constexpr NarrowNotice kNarrowNotices[] = {
    {20, "80x25 - Esc leaves"},
    {40, "vorn needs 80 x 25 - Esc leaves"},
    {57, "vorn needs 80 x 25 (now 57 x 25) - Esc leaves"},
};

TEST_P(MannersInEveryTerminal, TheSmallTerminalNoticeKeepsEscLeavesInSight) {
  FortyLines dir;
  for (auto [cols, notice] : kNarrowNotices) {
    SCOPED_TRACE(cols);
    auto s = StartVorn({kForty}, In(dir, {.cols = cols}));
    ASSERT_TRUE(s->WaitForText(25, notice));
    EXPECT_EQ(s->RowText(25), notice);
    EXPECT_TRUE(s->Cell(1, 25).reverse);
    s->Send(kEsc);
    EXPECT_EQ(s->WaitExit(), 0);
  }
}

TEST(Manners, ALocaleThatNamesACharacterSetAsksNoCharacterSetQuestion) {
  // The start asks which questions the terminal answers (its attributes,
  // before the cursor, so that one answering only the second shows it at
  // once) and where the cursor is, and nothing on the alternate screen.
  for (const char* locale : {"LANG=C.UTF-8", "LANG=en_US.ISO-8859-1"}) {
    SCOPED_TRACE(locale);
    auto s = StartVorn({}, PtyOptions{.env_extra = {"LC_ALL", "LC_CTYPE", locale}});
    ASSERT_TRUE(s->WaitForText(1, kPrompt));
    EXPECT_TRUE(s->Output().starts_with("\x1b[c\x1b[6n")) << Escaped(s->Output());
    EXPECT_EQ(s->Output().find("1049"), std::string::npos) << Escaped(s->Output());
    s->Send(kCtrlC);
    EXPECT_EQ(s->WaitExit(), 255);
  }
}

TEST(Manners, TheFirstPageOfANamedFileWaitsForNoAnswer) {
  // The questions go out at once, but only the prompt and the reports need
  // an answer: the whole first page is on the screen while the terminal
  // still holds both answers, in every locale that names a character set.
  FortyLines dir;
  for (const char* locale : {"LANG=C.UTF-8", "LANG=en_US.ISO-8859-1"}) {
    SCOPED_TRACE(locale);
    auto s = StartVorn({kForty}, In(dir, {.env_extra = {"LC_ALL", "LC_CTYPE", locale}}));
    s->HoldAnswers();
    const FrameGlyphs& glyphs = std::string(locale).ends_with("UTF-8") ? kBoxFrame : kAsciiFrame;
    ASSERT_TRUE(Shows(*s, ExpectedScreen(kForty, glyphs).Page(1, 18)));
    EXPECT_EQ(s->Asked(Question::kCursor), 1);
    EXPECT_EQ(s->Asked(Question::kAttributes), 1);
    EXPECT_EQ(s->AnswersWaiting(), 2u);
    EXPECT_EQ(s->AnswersSent(), 0);
    s->ReleaseAnswers();
    LeaveToTheExitScreen(*s);
  }
}

TEST(Manners, ADumbTerminalGetsAWordOnStandardErrorAndNothingElse) {
  FortyLines dir;
  for (bool with_name : {true, false}) {
    SCOPED_TRACE(with_name ? "with a name" : "without");
    auto s = StartVorn(
        with_name ? std::vector<std::string>{kForty} : std::vector<std::string>{},
        PtyOptions{.env_extra = {"TERM=dumb"}, .cwd = dir.Path().string(), .capture_stderr = true});
    EXPECT_EQ(s->WaitExit(), 1);
    EXPECT_EQ(s->CapturedStderr(), "vorn: this terminal (TERM=dumb) cannot show a full screen\n");
    EXPECT_EQ(s->Output(), "");
    ExpectModesRestored(*s);
  }
}

TEST(Manners, BigRepaintsAreOneSynchronizedFrameAndADownStaysSmall) {
  TempDir dir;
  dir.Write("hundred.txt", NumberedLines(100, "line of the hundred, number "));
  auto s = StartVorn({"hundred.txt"}, In(dir));
  ASSERT_TRUE(s->WaitForText(21, "number 18"));
  // The first frame: begun with the cursor hidden, ended with it shown.
  EXPECT_NE(s->Output().find("\x1b[?2026h\x1b[?25l"), std::string::npos);
  ASSERT_TRUE(s->WaitForQuiet(100ms));
  EXPECT_TRUE(s->CursorVisible());

  struct Step {
    const char* key;
    int first;            // the page then shown
    bool framed;          // sent as one synchronized frame
    std::size_t at_most;  // bytes
  } steps[] = {
      {kPageDown, 18, true, 2000},
      {kDown, 19, false, 130},
      {kUp, 18, false, 130},
      {kPageUp, 1, true, 2000},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(Escaped(step.key));
    s->ClearOutputLog();
    s->Send(step.key);
    ASSERT_TRUE(s->WaitForText(4, "number " + std::to_string(step.first) + " "));
    ASSERT_TRUE(s->WaitForQuiet(100ms));
    // The update, without the questions that time it and prove it shown:
    // a probe before it, now and then, and a proof after it.
    std::string out = s->Output();
    const std::string_view question = answer_kinds::kAttributesQuestion;
    if (out.starts_with(question)) out.erase(0, question.size());
    if (out.ends_with(question)) out.resize(out.size() - question.size());
    RecordProperty(
        std::string("bytes_") + (step.framed ? "page" : "line") + std::to_string(step.first),
        static_cast<int>(out.size()));
    EXPECT_LE(out.size(), step.at_most) << Escaped(out);
    if (step.framed) {
      EXPECT_EQ(out.rfind("\x1b[?2026h\x1b[?25l", 0), 0u) << Escaped(out);
      EXPECT_TRUE(out.ends_with("\x1b[?25h\x1b[?2026l")) << Escaped(out);
    } else {
      EXPECT_EQ(out.find("2026"), std::string::npos) << Escaped(out);
      EXPECT_EQ(out.find("?25l"), std::string::npos) << Escaped(out);
    }
    EXPECT_TRUE(s->CursorVisible());
    EXPECT_EQ(s->Cursor(), std::make_pair(2, 22));  // row 19 of the text area
  }
  s->Send(kEsc);
  EXPECT_EQ(s->WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(, MannersInEveryTerminal, kEveryTerminal, TerminalName);

}  // namespace
}  // namespace vorn::testing
