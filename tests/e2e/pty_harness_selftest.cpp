// The pty harness checked against standard tools, so that a failing vorn
// end-to-end test points at vorn and not at the harness.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "pty_harness.h"

namespace vorn::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Starts `script` under /bin/sh and returns without waiting for it, unlike Printed, so a test can
// type, resize or send signals while the script is still running.
std::unique_ptr<PtySession> Sh(const std::string& script, const PtyOptions& opts = {}) {
  return PtySession::Start({"/bin/sh", "-c", script}, opts);
}

// Writes `bytes` exactly as given (no shell quoting, no escape processing)
// and waits for the writer to finish, so the whole output is on screen.
std::unique_ptr<PtySession> Printed(const std::string& bytes, const PtyOptions& opts = {}) {
  // `bytes` travels as an argument of its own behind the fixed "%s" format, so percent signs and
  // backslashes in it stay literal. It cannot carry a NUL byte, because an exec argument ends at
  // the first one.
  auto s = PtySession::Start({"/usr/bin/printf", "%s", bytes}, opts);
  // EXPECT rather than ASSERT, since ASSERT contains a bare return and only compiles in a function
  // returning void. The session is returned even when the writer failed.
  EXPECT_EQ(s->WaitExit(), 0);
  return s;
}

// The cast rounds down, so 99.9 ms counts as 99 ms and a check for "at least 100 ms" is not met
// early by rounding.
milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// ---------------------------------------------------------------------------
// Cells: text, colours and attributes land where the program put them.

struct CellCase {
  // Becomes the last part of the test's name through the lambda at the end of the suite, so it has
  // to be unique within the suite and made of characters GoogleTest accepts there, such as letters
  // and digits.
  const char* name;
  // GoogleTest finds this by argument-dependent lookup and prints the short name for the
  // parameter, instead of dumping the struct or sending its escape sequences to the reader's
  // terminal.
  friend void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }
  std::string bytes;
  // One-based and column first, the reverse of the escape sequence: "\033[5;10H" names row 5,
  // column 10, and is looked up as 10, 5.
  int col, row;
  std::string text;
  int fg, bg;  // -1 default, -2 RGB, else the palette index
  // The cases fill these by position, so the order must stay bold, blink, reverse, underline. A
  // single trailing `true` sets bold alone.
  bool bold = false, blink = false, reverse = false, underline = false;
};

class CellTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(CellTest, ReadsBackWhatWasWritten) {
  const CellCase& c = GetParam();
  auto s = Printed(c.bytes);
  ScreenCell cell = s->Cell(c.col, c.row);
  SCOPED_TRACE(Escaped(c.bytes));
  EXPECT_EQ(cell.text, c.text);
  EXPECT_EQ(cell.fg, c.fg);
  EXPECT_EQ(cell.bg, c.bg);
  // The default flag is expected for -1 only. A palette index and an RGB colour (-2) both have to
  // read as not default.
  EXPECT_EQ(cell.fg_default, c.fg == -1);
  EXPECT_EQ(cell.bg_default, c.bg == -1);
  EXPECT_EQ(cell.bold, c.bold);
  EXPECT_EQ(cell.blink, c.blink);
  EXPECT_EQ(cell.reverse, c.reverse);
  EXPECT_EQ(cell.underline, c.underline);
}

// Codes 30-37 and 40-47 give indices 0-7, codes 90-97 and 100-107 give 8-15: 96 becomes 96 - 90 +
// 8 = 14 and 104 becomes 12. Bold with 34 must stay 4 and not turn into the bright 12. The erase
// case looks at 80, 25, the bottom right corner of the default screen, and an untouched cell reads
// as one space, not as an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cells, CellTest,
    ::testing::Values(
        CellCase{"BrightCyanOnBlack", "\033[1;1H\033[96;40mX\033[0m", 1, 1, "X", 14, 0},
        CellCase{"ResetGivesDefaults", "\033[96;40mX\033[0mY", 2, 1, "Y", -1, -1},
        CellCase{"Sgr39And49GiveDefaults", "\033[31;41m\033[39;49mD", 1, 1, "D", -1, -1},
        CellCase{"BasicColours", "\033[31;47mR", 1, 1, "R", 1, 7},
        CellCase{"BrightBackground", "\033[104mB", 1, 1, "B", -1, 12},
        CellCase{"Palette256", "\033[38;5;200;48;5;17mZ", 1, 1, "Z", 200, 17},
        CellCase{"DirectRgb", "\033[38;2;1;2;3;48;2;4;5;6mQ", 1, 1, "Q", -2, -2},
        CellCase{"Positioned", "\033[5;10HZ", 10, 5, "Z", -1, -1},
        CellCase{"AllAttributes", "\033[1;5;7;4mA", 1, 1, "A", -1, -1, true, true, true, true},
        CellCase{"AttributesOff", "\033[1;5;7;4m\033[22;25;27;24mA", 1, 1, "A", -1, -1},
        CellCase{"BoldKeepsItsColourIndex", "\033[1;34mb", 1, 1, "b", 4, -1, true},
        // Erasing paints the blanks with the current background, which is
        // how a full-screen program fills its window.
        CellCase{"EraseTakesBackground", "\033[44m\033[2J", 80, 25, " ", -1, 4},
        CellCase{"UntouchedCellIsBlank", "x", 40, 12, " ", -1, -1}),
    [](const ::testing::TestParamInfo<CellCase>& p) { return p.param.name; });

TEST(Cells, SgrColourNumbersMapToPaletteIndices) {
  std::string bytes;
  // Each pass writes one letter, so the two loops fill columns 1 to 16 and column i + 1 holds
  // palette index i. For i = 11 that is column 12, written with code 93.
  for (int i = 0; i < 8; ++i) bytes += "\033[" + std::to_string(30 + i) + "mf";
  for (int i = 0; i < 8; ++i) bytes += "\033[" + std::to_string(90 + i) + "mF";
  // The reset drops the last foreground, 97. Without it the second row would inherit that colour
  // and its fg_default checks would fail.
  bytes += "\033[0m\r\n";
  for (int i = 0; i < 8; ++i) bytes += "\033[" + std::to_string(40 + i) + "mb";
  for (int i = 0; i < 8; ++i) bytes += "\033[" + std::to_string(100 + i) + "mB";
  auto s = Printed(bytes);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(s->Cell(i + 1, 1).fg, i) << "column " << i + 1;
    EXPECT_TRUE(s->Cell(i + 1, 1).bg_default) << "column " << i + 1;
    EXPECT_EQ(s->Cell(i + 1, 2).bg, i) << "column " << i + 1;
    EXPECT_TRUE(s->Cell(i + 1, 2).fg_default) << "column " << i + 1;
  }
}

TEST(Cells, OffScreenCoordinatesThrow) {
  // The screen is deliberately not square, so swapped limits would show: (20, 10) is the last
  // valid cell, while column 21 and row 11 are each one too far. Zero is rejected because
  // coordinates start at 1.
  auto s = Printed("", PtyOptions{.rows = 10, .cols = 20});
  EXPECT_NO_THROW(s->Cell(20, 10));
  EXPECT_THROW(s->Cell(0, 1), std::out_of_range);
  EXPECT_THROW(s->Cell(1, 0), std::out_of_range);
  EXPECT_THROW(s->Cell(21, 1), std::out_of_range);
  EXPECT_THROW(s->Cell(1, 11), std::out_of_range);
  EXPECT_THROW(s->RowText(11), std::out_of_range);
}

// ---------------------------------------------------------------------------
// Text: UTF-8 in, code points and UTF-8 out.

TEST(Text, BoxDrawingComesBackAsCodePoints) {
  // The same five rows as `utf8`, in the same order. A u32string has one element per code point,
  // and each character here fills one cell, so element c belongs to column c + 1. A wide character
  // in the table would break that.
  const std::vector<std::u32string> rows = {
      U"┌─┬┐╔═╦╗", U"│ │ ║ ║", U"├─┼┤╠═╬╣", U"└─┴┘╚═╩╝", U"░▒▓█▀▄■·",
  };
  const std::vector<std::string> utf8 = {
      "┌─┬┐╔═╦╗", "│ │ ║ ║", "├─┼┤╠═╬╣", "└─┴┘╚═╩╝", "░▒▓█▀▄■·",
  };
  std::string bytes;
  // A bare newline is enough, because the terminal's output processing turns it into CR LF.
  // Without that each row would start where the previous one ended.
  for (const std::string& r : utf8) bytes += r + "\n";
  auto s = Printed(bytes);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    int row = static_cast<int>(r) + 1;
    EXPECT_EQ(s->RowText(row), utf8[r]);
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      int col = static_cast<int>(c) + 1;
      EXPECT_EQ(static_cast<unsigned>(s->Cell(col, row).ch), static_cast<unsigned>(rows[r][c]))
          << "cell (" << col << "," << row << ")";
    }
  }
  EXPECT_EQ(s->Cell(2, 2).text, " ");
  EXPECT_EQ(s->Cell(2, 2).ch, U' ');
}

TEST(Text, WideAndCombiningCharacters) {
  // The hex escape \x81 stops at the x only because x is not a hex digit. A letter from a to f in
  // its place would be swallowed by the escape.
  auto s = Printed("a中b\ne\xCC\x81x");
  EXPECT_EQ(s->RowText(1), "a中b");
  EXPECT_EQ(s->Cell(2, 1).ch, U'中');
  // The wide character covers columns 2 and 3. Its second half is a cell of width 0 with empty
  // text, and the b therefore lands in column 4.
  EXPECT_EQ(s->Cell(2, 1).width, 2);
  EXPECT_EQ(s->Cell(3, 1).width, 0);
  EXPECT_EQ(s->Cell(3, 1).text, "");
  EXPECT_EQ(s->Cell(4, 1).text, "b");

  EXPECT_EQ(s->RowText(2), "e\xCC\x81x");
  EXPECT_EQ(s->Cell(1, 2).ch, U'e');
  // The combining accent takes no cell of its own. It joins the e, so `text` holds both code
  // points while `ch` keeps only the base letter, and the x follows in column 2.
  EXPECT_EQ(s->Cell(1, 2).text, "e\xCC\x81");
  EXPECT_EQ(s->Cell(2, 2).text, "x");
}

TEST(Text, RowsTrimTrailingBlanksOnly) {
  auto s = Printed("  ab  c   \n\n\033[44m   \033[0m\n", PtyOptions{.rows = 5, .cols = 20});
  EXPECT_EQ(s->RowText(1), "  ab  c");
  EXPECT_EQ(s->RowText(2), "");
  EXPECT_EQ(s->RowText(3), "");  // coloured blanks are still blanks
  // Rows are joined by newlines with none after the last: five rows give four separators, and the
  // empty rows at the bottom are kept.
  EXPECT_EQ(s->ScreenText(), "  ab  c\n\n\n\n");
}

// ---------------------------------------------------------------------------
// Terminal state: cursor, title, bells, alternate screen.

TEST(TerminalState, CursorPositionAndVisibility) {
  auto s = Printed("\033[3;7H");
  // The sequence gives row 3, column 7, and Cursor returns the column first.
  EXPECT_EQ(s->Cursor(), std::make_pair(7, 3));
  EXPECT_TRUE(s->CursorVisible());

  s = Printed("abc\033[?25l");
  EXPECT_EQ(s->Cursor(), std::make_pair(4, 1));
  EXPECT_FALSE(s->CursorVisible());

  // Visible is also the starting state, so the cursor is hidden first to give the second sequence
  // something to undo.
  s = Printed("\033[?25l\033[?25h");
  EXPECT_TRUE(s->CursorVisible());
}

struct TitleCase {
  const char* name;
  friend void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }
  std::string bytes;
  std::string title;
  // A BEL that closes a title sequence is not a bell, so the titles ended by \a expect 0, while
  // "\a\ax\a" expects 3.
  int bells;
};

class TitleAndBellTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleAndBellTest, Counts) {
  auto s = Printed(GetParam().bytes);
  EXPECT_EQ(s->Title(), GetParam().title);
  EXPECT_EQ(s->BellCount(), GetParam().bells);
}

INSTANTIATE_TEST_SUITE_P(
    TerminalState, TitleAndBellTest,
    ::testing::Values(TitleCase{"Nothing", "plain text", "", 0},
                      TitleCase{"Osc2EndedByBel", "\033]2;vorn - notes.txt\a", "vorn - notes.txt",
                                0},
                      TitleCase{"Osc0EndedBySt", "\033]0;both\033\\", "both", 0},
                      TitleCase{"LastTitleWins", "\033]2;one\a\033]2;two\a", "two", 0},
                      TitleCase{"Utf8Title", "\033]2;\xE2\x94\x80x\a", "\xE2\x94\x80x", 0},
                      TitleCase{"Bells", "\a\ax\a", "", 3}),
    [](const ::testing::TestParamInfo<TitleCase>& p) { return p.param.name; });

// Sequences cut in two by the program's writes, so that they reach the
// terminal in separate reads.
struct SplitCase {
  const char* name;
  // Shell text whose printf decodes the escapes, hence the doubled backslashes: "\\033" in C++
  // reaches printf as \033 and leaves it as one ESC byte.
  std::string script;
  std::string title;
  std::string row1;
  int fg1;  // foreground of cell (1,1)
  friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
};

class SplitWriteTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitWriteTest, ReadsAsIfWrittenAtOnce) {
  const SplitCase& c = GetParam();
  auto s = Sh(c.script);
  // The checks below read the final screen, so they mean nothing unless both halves have been
  // written and the script has ended.
  ASSERT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->Title(), c.title) << Escaped(s->Output());
  EXPECT_EQ(s->RowText(1), c.row1);
  EXPECT_EQ(s->Cell(1, 1).fg, c.fg1);
}

// The cuts fall inside a title's text, just before and in the middle of its ESC backslash
// terminator, inside a number, and inside a character. In the Sgr case "\033[9" and "6m" must join
// to 96, index 14, and in the Utf8 case the octal bytes 342 224 and 200 must join to one
// box-drawing character.
INSTANTIATE_TEST_SUITE_P(
    TerminalState, SplitWriteTest,
    ::testing::Values(
        SplitCase{"TitleBody", "printf '\\033]2;ab'; sleep 0.1; printf 'cd\\007after'", "abcd",
                  "after", -1},
        SplitCase{"TitleBeforeSt", "printf '\\033]2;abcd'; sleep 0.1; printf '\\033\\\\after'",
                  "abcd", "after", -1},
        SplitCase{"TitleInsideSt", "printf '\\033]2;abcd\\033'; sleep 0.1; printf '\\\\after'",
                  "abcd", "after", -1},
        SplitCase{"TitleAfterText", "printf 'x\\033]0;a'; sleep 0.1; printf 'b\\007y'", "ab", "xy",
                  -1},
        SplitCase{"Sgr", "printf '\\033[9'; sleep 0.1; printf '6mX'", "", "X", 14},
        SplitCase{"Utf8", "printf '\\342\\224'; sleep 0.1; printf '\\200'", "", "─", -1}),
    [](const ::testing::TestParamInfo<SplitCase>& p) { return p.param.name; });

TEST(TerminalState, AlternateScreenKeepsTheMainScreen) {
  // `read x` holds the script on the alternate screen until the test has looked at it. The
  // carriage return sent later ends the read, because the terminal's input processing turns it
  // into a newline, and only then does the script switch back.
  auto s = Sh("printf main; printf '\\033[?1049h\\033[Halt'; read x; printf '\\033[?1049l'");
  ASSERT_TRUE(s->WaitForText(1, "alt")) << s->ScreenText();
  EXPECT_EQ(s->RowText(1), "alt");
  s->Send("\r");
  ASSERT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->RowText(1), "main");
}

// ---------------------------------------------------------------------------
// Input: what Send types reaches the program through the line discipline.

TEST(Input, CookedCatEchoesAndRepeatsALine) {
  auto s = PtySession::Start({"/bin/cat"});
  s->Send("hello\r");
  // Row 1 is the terminal's echo of the typed line and row 2 is cat's own copy. Waiting for row 2
  // shows that the line really passed through the program.
  ASSERT_TRUE(s->WaitForText(2, "hello")) << s->ScreenText();
  EXPECT_EQ(s->RowText(1), "hello");  // the echo
  EXPECT_EQ(s->Cursor(), std::make_pair(1, 3));
  // ^D means end of file only at the start of a line. After a partial line it would merely hand
  // those characters to cat.
  s->Send("\x04");  // ^D: end of file
  EXPECT_EQ(s->WaitExit(), 0);
}

TEST(Input, LargeInputWhileTheProgramEchoesDoesNotStall) {
  auto s = PtySession::Start({"/bin/cat"});
  // 99 characters plus the carriage return make 100 bytes a line, 100,000 in all. The lines stay
  // short because in cooked mode the kernel limits how long a single line may be.
  std::string line(99, 'x');
  std::string input;
  for (int i = 0; i < 1000; ++i) input += line + "\r";
  s->Send(input);
  s->Send("\x04");
  ASSERT_EQ(s->WaitExit(10'000ms), 0);
  // cat's copy of every line is there. (Its echo is too, mostly: when the
  // output side is full the kernel may drop echoed characters.)
  std::size_t copies = 0;
  for (std::size_t at = 0; (at = s->Output().find(line + "\r\n", at)) != std::string::npos;
       at += line.size()) {
    ++copies;
  }
  // Complete echoed lines match as well, so the count may exceed 1000. The upper bound below is
  // echo plus copy: two times 1000 lines of 99 characters and CR LF, 202,000 bytes.
  EXPECT_GE(copies, 1000u);
  EXPECT_LE(s->OutputSize(), 2u * 1000u * 101u);
  EXPECT_TRUE(s->Output().ends_with(line + "\r\n"))
      << Escaped(s->Output().substr(s->OutputSize() - 300));
}

TEST(Input, SendSlowlyDeliversOneByteAtATime) {
  // dd returns after three reads, which only takes three bytes when they
  // arrive one by one; sent together, "abc" would be a single read.
  auto s = Sh("stty raw -echo; printf R; dd bs=64 count=3 2>/dev/null | od -An -c");
  // The R is printed after stty, so seeing it proves raw mode is on. In cooked mode the three
  // bytes would be held back until a newline came.
  ASSERT_TRUE(s->WaitForText(1, "R"));
  s->SendSlowly("abc", 50ms);
  // od -c pads each character to four columns, which puts three spaces between the letters.
  EXPECT_TRUE(s->WaitForScreenText("a   b   c")) << s->ScreenText();
  EXPECT_EQ(s->WaitExit(), 0);
}

TEST(Input, CtrlCInterruptsTheForegroundProgram) {
  auto s = PtySession::Start({"/bin/sleep", "30"});
  // The terminal, not the harness, turns byte 3 into SIGINT for the foreground process group. This
  // needs ISIG to be on and the child to be in that group.
  s->Send("\x03");
  // Death by a signal is reported the way a shell does it, as 128 plus the signal number: 128 + 2
  // = 130 here.
  EXPECT_EQ(s->WaitExit(), 128 + SIGINT);
}

TEST(Input, CtrlCWorksEvenWhenTheTestRunnerIgnoresSigint) {
  // A runner started in the background by a script ignores SIGINT, and an
  // ignored signal stays ignored across exec unless the harness resets it.
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ignore, &saved);
  // The child inherits signal dispositions when it is started, so SIGINT has to be ignored across
  // this call only. The old disposition is put back right after it, so later tests are not
  // affected.
  auto s = PtySession::Start({"/bin/sleep", "30"});
  ::sigaction(SIGINT, &saved, nullptr);
  s->Send("\x03");
  EXPECT_EQ(s->WaitExit(), 128 + SIGINT);
}

struct QueryCase {
  const char* name;
  friend void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }
  // Pasted between single quotes as the shell printf's format, so it may use printf escapes but
  // must not contain a single quote or a stray percent sign.
  std::string query;
  // dd reads exactly this many single bytes. One too many would leave it waiting for input that
  // never comes, and one too few would cut the hex text short.
  int reply_len;
  std::string reply_hex;
};

class QueryTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryTest, TerminalAnswersReachTheProgram) {
  const QueryCase& q = GetParam();
  // Raw mode is needed because the reply has no newline to release it to the reader, and echo is
  // off so that the reply does not also appear on the screen.
  auto s = Sh("stty raw -echo; printf '" + q.query +
              "'; dd bs=1 count=" + std::to_string(q.reply_len) + " 2>/dev/null | od -An -tx1");
  EXPECT_TRUE(s->WaitForScreenText(q.reply_hex)) << s->ScreenText();
  EXPECT_EQ(s->WaitExit(), 0);
}

// For the cursor at row 5, column 7 the reply is ESC [ 5 ; 7 R, six bytes. The second reply, ESC [
// ? 1 ; 2 c, has seven.
INSTANTIATE_TEST_SUITE_P(
    Input, QueryTest,
    ::testing::Values(QueryCase{"CursorPosition", "\\033[5;7H\\033[6n", 6, "1b 5b 35 3b 37 52"},
                      QueryCase{"DeviceAttributes", "\\033[c", 7, "1b 5b 3f 31 3b 32 63"}),
    [](const ::testing::TestParamInfo<QueryCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------
// Output log.

TEST(Output, LogHoldsTheRawBytesUntilCleared) {
  auto s = Printed("\033[31mred\n");
  // The log holds what came out of the terminal, not what the program wrote, so the newline
  // appears as CR LF.
  EXPECT_EQ(s->Output(), "\033[31mred\r\n") << HexDump(s->Output());
  EXPECT_EQ(s->OutputSize(), s->Output().size());
  s->ClearOutputLog();
  EXPECT_EQ(s->OutputSize(), 0u);
  EXPECT_EQ(s->RowText(1), "red");  // the screen is unaffected
}

TEST(Output, EverythingWrittenBeforeExitIsRead) {
  auto s = Sh("seq 1 30000; printf end");
  ASSERT_EQ(s->WaitExit(10'000ms), 0);
  // "end" has no newline after it and stays on the bottom row, 25, which leaves the last number on
  // row 24. This holds only if WaitExit has read all the pending output before it returns.
  EXPECT_EQ(s->RowText(24), "30000");
  EXPECT_EQ(s->RowText(25), "end");
  EXPECT_TRUE(s->Output().ends_with("29999\r\n30000\r\nend"));
}

// ---------------------------------------------------------------------------
// Redirected standard streams.

TEST(Streams, StdoutPipeAndDevNullStdin) {
  PtyOptions opts;
  opts.capture_stdout = true;
  opts.stdin_from_devnull = true;
  // cat ends at once only if stdin is /dev/null rather than the terminal.
  auto s = Sh("echo to-pipe; echo to-screen >/dev/tty; cat; echo after-cat >/dev/tty", opts);
  ASSERT_EQ(s->WaitExit(), 0) << s->ScreenText();
  // A plain newline, because a pipe has no terminal processing to add the carriage return.
  EXPECT_EQ(s->CapturedStdout(), "to-pipe\n");
  EXPECT_EQ(s->RowText(1), "to-screen");
  EXPECT_EQ(s->RowText(2), "after-cat");
  EXPECT_EQ(s->Output().find("to-pipe"), std::string::npos);
}

TEST(Streams, StderrPipe) {
  PtyOptions opts;
  opts.capture_stderr = true;
  auto s = Sh("echo out; echo err >&2", opts);
  ASSERT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->CapturedStderr(), "err\n");
  EXPECT_EQ(s->RowText(1), "out");
  // A stream that was not captured reads as empty. Its text went to the screen, as the line above
  // checks.
  EXPECT_EQ(s->CapturedStdout(), "");
}

TEST(Streams, LargeCapturedOutputDoesNotStall) {
  PtyOptions opts;
  opts.capture_stdout = true;
  // 300,000 bytes are more than a pipe holds by default on Linux, so the writer blocks and never
  // exits unless WaitExit empties the pipe while it waits.
  auto s = Sh("head -c 300000 /dev/zero | tr '\\000' x", opts);
  ASSERT_EQ(s->WaitExit(10'000ms), 0);
  EXPECT_EQ(s->CapturedStdout(), std::string(300000, 'x'));
}

TEST(Streams, AllStreamsRedirectedStillReachesTheTerminal) {
  // No descriptor of the child is the terminal: the screen is only reachable
  // by opening /dev/tty, possibly more than once.
  PtyOptions opts;
  opts.capture_stdout = true;
  opts.capture_stderr = true;
  opts.stdin_from_devnull = true;
  // During the sleep the child has no descriptor open on the terminal. On Linux, reading the
  // master side fails while nobody holds the other side open, and the harness must not take that
  // for the end of output, or "two" would be lost.
  auto s = Sh("echo one >/dev/tty; sleep 0.2; echo two >/dev/tty", opts);
  ASSERT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->RowText(1), "one");
  EXPECT_EQ(s->RowText(2), "two");
}

// ---------------------------------------------------------------------------
// Process: start, environment, controlling terminal, exit, signals.

struct ExitCase {
  const char* name;
  friend void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }
  std::string script;
  int status;
};

class ExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitTest, ReportsStatus) {
  auto s = Sh(GetParam().script);
  EXPECT_EQ(s->WaitExit(), GetParam().status);
  // The status stays readable after WaitExit has returned it.
  EXPECT_EQ(s->ExitStatus(), GetParam().status);
}

// `$$` is the shell's own pid, so the shell itself dies by the signal. SIGTERM, for example, gives
// 128 + 15 = 143.
INSTANTIATE_TEST_SUITE_P(Process, ExitTest,
                         ::testing::Values(ExitCase{"Zero", "exit 0", 0},
                                           ExitCase{"Three", "exit 3", 3},
                                           ExitCase{"Max", "exit 255", 255},
                                           ExitCase{"Terminated", "kill -TERM $$", 128 + SIGTERM},
                                           ExitCase{"Killed", "kill -KILL $$", 128 + SIGKILL},
                                           ExitCase{"Aborted", "kill -ABRT $$", 128 + SIGABRT}),
                         [](const ::testing::TestParamInfo<ExitCase>& p) { return p.param.name; });

TEST(Process, WaitExitTimesOutThenKillEndsTheChild) {
  auto s = PtySession::Start({"/bin/sleep", "30"});
  auto start = Clock::now();
  // A timeout gives nullopt and leaves the child running, so the same session can still be
  // signalled and waited for again.
  EXPECT_EQ(s->WaitExit(100ms), std::nullopt);
  EXPECT_GE(Since(start), 100ms);
  s->Kill(SIGTERM);
  EXPECT_EQ(s->WaitExit(), 128 + SIGTERM);
}

TEST(Process, FindsProgramsInPath) {
  // A name without a slash is looked up in PATH.
  auto s = PtySession::Start({"sh", "-c", "exit 7"});
  EXPECT_EQ(s->WaitExit(), 7);
}

TEST(Process, StartFailuresThrow) {
  // A failed exec or chdir has to surface as an exception from Start, not as an exit status of the
  // child. Arguments that are wrong in themselves give invalid_argument, which is not a
  // runtime_error, so the two kinds can be told apart.
  EXPECT_THROW(PtySession::Start({"/nonexistent/vorn"}), std::runtime_error);
  EXPECT_THROW(PtySession::Start({"no-such-program-anywhere"}), std::runtime_error);
  EXPECT_THROW(PtySession::Start({"/bin/true"}, PtyOptions{.cwd = "/nonexistent"}),
               std::runtime_error);
  EXPECT_THROW(PtySession::Start({}), std::invalid_argument);
  EXPECT_THROW(PtySession::Start({"/bin/true"}, PtyOptions{.rows = 0}), std::invalid_argument);
}

TEST(Process, EnvironmentDefaultsAndOverrides) {
  ::setenv("LINES", "99", 1);
  ::setenv("VORN_HARNESS_GONE", "still here", 1);
  PtyOptions opts;
  // NAME=value sets or replaces a variable, and a bare NAME removes it from what the child would
  // otherwise inherit.
  opts.env_extra = {"FOO=bar", "LC_ALL=C", "VORN_HARNESS_GONE"};
  auto s =
      Sh("printf '%s|%s|%s|%s|%s|%s' \"$TERM\" \"$LANG\" \"$LC_ALL\" \"$FOO\" "
         "\"${LINES-unset}\" \"${VORN_HARNESS_GONE-unset}\"",
         opts);
  ::unsetenv("LINES");
  ::unsetenv("VORN_HARNESS_GONE");
  ASSERT_EQ(s->WaitExit(), 0);
  // In order: TERM and LANG come from the harness, LC_ALL and FOO from env_extra. LINES is gone
  // although the runner had it as 99, and the last one was removed by its bare name. `${X-unset}`
  // substitutes only for a variable that is not set, so an empty one would show as empty.
  EXPECT_EQ(s->RowText(1), "xterm-256color|C.UTF-8|C|bar|unset|unset");
}

TEST(Process, WorkingDirectory) {
  auto s = PtySession::Start({"/bin/pwd"}, PtyOptions{.cwd = "/tmp"});
  ASSERT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->RowText(1), "/tmp");
}

TEST(Process, ControllingTerminal) {
  const std::string script =
      "if (echo x >/dev/tty) 2>/dev/null; then echo has-tty; else echo no-tty; fi";
  auto with = Sh(script);
  ASSERT_EQ(with->WaitExit(), 0);
  // With a controlling terminal the x itself takes row 1 and pushes the answer to row 2. Without
  // one nothing is written first, so the answer below is on row 1.
  EXPECT_EQ(with->RowText(2), "has-tty") << with->ScreenText();

  auto without = Sh(script, PtyOptions{.new_session_with_ctty = false});
  ASSERT_EQ(without->WaitExit(), 0);
  EXPECT_EQ(without->RowText(1), "no-tty") << without->ScreenText();
}

TEST(Process, DestructorKillsAndReapsTheProcessGroup) {
  // The grandchild ignores the hang-up the kernel sends when the session
  // leader dies, so only a kill of the whole group ends it.
  auto s = Sh("trap '' HUP; sleep 30 & echo $!; wait");
  // The pid on the screen is the only way the test learns which process the grandchild is, so it
  // must have arrived before it is parsed below.
  ASSERT_TRUE(s->WaitFor([](const PtySession& t) { return !t.RowText(1).empty(); }));
  pid_t child = s->Pid();
  pid_t grandchild = static_cast<pid_t>(std::stoi(s->RowText(1)));
  // Taken while it sleeps, so that no other process can have its pid; it
  // reads as ready once the grandchild has ended, reaped or not (it is not
  // ours to reap).
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, grandchild, 0));
  ASSERT_GE(ended, 0) << std::strerror(errno);
  s.reset();
  errno = 0;
  EXPECT_EQ(::kill(child, 0), -1);  // reaped, not a zombie
  EXPECT_EQ(errno, ESRCH);
  struct pollfd grandchild_end = {.fd = ended, .events = POLLIN, .revents = 0};
  // The kill takes effect asynchronously, so the test waits for the end instead of checking once.
  // A result of 0 would mean ten seconds passed with the grandchild still alive.
  EXPECT_EQ(::poll(&grandchild_end, 1, 10'000), 1) << "the grandchild outlived its group's kill";
  ::close(ended);
}

// ---------------------------------------------------------------------------
// Window size.

TEST(WindowSize, StartsAtTheRequestedSize) {
  auto s = PtySession::Start({"/bin/stty", "size"}, PtyOptions{.rows = 10, .cols = 40});
  ASSERT_EQ(s->WaitExit(), 0);
  // stty prints rows first, then columns. It runs as soon as the program starts, so the size must
  // already be set by then.
  EXPECT_EQ(s->RowText(1), "10 40");
  EXPECT_EQ(s->Rows(), 10);
  EXPECT_EQ(s->Cols(), 40);
}

TEST(WindowSize, ResizeSignalsTheProgramAndResizesTheScreen) {
  // A shell runs a trap only after the current foreground command ends. The short sleeps keep that
  // delay to about 50 ms, where one long sleep would hold the answer back.
  auto s = Sh("trap 'stty size' WINCH; echo ready; while :; do sleep 0.05; done");
  ASSERT_TRUE(s->WaitForText(1, "ready"));
  s->Resize(30, 100);
  EXPECT_EQ(s->Rows(), 30);
  EXPECT_EQ(s->Cols(), 100);
  EXPECT_TRUE(s->WaitForText(2, "30 100")) << s->ScreenText();
  EXPECT_NO_THROW(s->Cell(100, 30));

  s->Resize(12, 50);
  EXPECT_TRUE(s->WaitForText(3, "12 50")) << s->ScreenText();
  // The limits for Cell follow each resize: column 100 was valid a moment ago, and now 51 is
  // already outside.
  EXPECT_THROW(s->Cell(51, 1), std::out_of_range);
}

// ---------------------------------------------------------------------------
// Terminal modes.

TEST(Modes, StartsCooked) {
  auto s = PtySession::Start({"/bin/true"});
  termios t = s->InitialModes();
  // Other tests here lean on these defaults: ICANON and ECHO for the cat tests, ISIG for Ctrl-C,
  // ONLCR for bare newlines in the output, and ICRNL for lines ended with a carriage return.
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  EXPECT_TRUE(t.c_lflag & ISIG);
  EXPECT_TRUE(t.c_lflag & IEXTEN);
  EXPECT_TRUE(t.c_oflag & OPOST);
  EXPECT_TRUE(t.c_oflag & ONLCR);
  EXPECT_TRUE(t.c_iflag & ICRNL);
  EXPECT_TRUE(t.c_iflag & IXON);
  EXPECT_EQ(t.c_cc[VINTR], 0x03);
  EXPECT_EQ(t.c_cc[VMIN], 1);
  ASSERT_EQ(s->WaitExit(), 0);
}

struct ModesCase {
  const char* name;
  friend void PrintTo(const ModesCase& c, std::ostream* os) { *os << c.name; }
  std::string script;
  bool unchanged;
  // Each entry must occur somewhere in the ModesDiff text. A leading minus marks a flag that was
  // on at the start and is off afterwards.
  std::vector<std::string> diff_mentions;
};

class ModesTest : public ::testing::TestWithParam<ModesCase> {};

TEST_P(ModesTest, ReadBackAfterExit) {
  const ModesCase& m = GetParam();
  auto s = Sh(m.script);
  ASSERT_EQ(s->WaitExit(), 0) << s->ScreenText();
  termios before = s->InitialModes();
  // Read after the program has exited, which is the point of the test: settings left behind belong
  // to the terminal, not to the process.
  termios after = s->CurrentModes();
  std::string diff = ModesDiff(before, after);
  EXPECT_EQ(ModesEqual(before, after), m.unchanged) << diff;
  // ModesDiff and ModesEqual must agree, with an empty text exactly when the modes are equal.
  EXPECT_EQ(diff.empty(), m.unchanged) << diff;
  for (const std::string& word : m.diff_mentions) {
    EXPECT_NE(diff.find(word), std::string::npos) << word << " not in:\n" << diff;
  }
}

// `stty -g` prints the settings in a form stty accepts back, so the second case must end with no
// difference at all. ^a is character 1, hence the interrupt character going from 3 to 1.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModesTest,
    ::testing::Values(
        ModesCase{"Untouched", "true", true, {}},
        ModesCase{"RawAndRestored", "old=$(stty -g); stty raw -echo; stty \"$old\"", true, {}},
        ModesCase{"RawLeftBehind",
                  "stty raw -echo",
                  false,
                  {"c_lflag:", "-ICANON", "-ECHO", "-ISIG", "c_oflag: -OPOST", "-ICRNL"}},
        ModesCase{"ControlCharacterChanged", "stty intr '^a'", false, {"c_cc[VINTR]: 3 -> 1"}},
        ModesCase{"ReadTimeoutChanged",
                  "stty -icanon min 0 time 5",
                  false,
                  {"-ICANON", "c_cc[VMIN]: 1 -> 0", "c_cc[VTIME]: 0 -> 5"}}),
    [](const ::testing::TestParamInfo<ModesCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------
// Waiting: every wait ends by its timeout at the latest.

TEST(Waiting, WaitForTimesOutCleanly) {
  auto s = PtySession::Start({"/bin/sleep", "30"});
  auto start = Clock::now();
  EXPECT_FALSE(s->WaitFor([](const PtySession&) { return false; }, 200ms));
  EXPECT_GE(Since(start), 200ms);

  start = Clock::now();
  EXPECT_FALSE(s->WaitForText(1, "never", 100ms));
  EXPECT_FALSE(s->WaitForScreenText("never", 100ms));
  // The two waits of 100 ms ran one after the other, so together they take at least 200 ms.
  EXPECT_GE(Since(start), 200ms);
  // A row that does not exist throws instead of looking like text that failed to appear.
  EXPECT_THROW(s->WaitForText(0, "x", 100ms), std::out_of_range);
}

TEST(Waiting, WaitForGivesUpEarlyOnceNothingCanChange) {
  auto s = PtySession::Start({"/bin/true"});
  ASSERT_EQ(s->WaitExit(), 0);
  auto start = Clock::now();
  // Long before its timeout, on a machine however busy.
  EXPECT_FALSE(s->WaitFor([](const PtySession&) { return false; }, 20s));
  EXPECT_LT(Since(start), 10s);
}

TEST(Waiting, WaitForQuiet) {
  auto busy = Sh("while :; do printf x; sleep 0.02; done");
  auto start = Clock::now();
  // Output every 20 ms or so is meant to leave no gap of 300 ms, so the wait ends at its 700 ms
  // limit and reports failure.
  EXPECT_FALSE(busy->WaitForQuiet(300ms, 700ms));
  EXPECT_GE(Since(start), 700ms);
  EXPECT_GT(busy->OutputSize(), 0u);

  auto idle = Sh("printf hi; sleep 30");
  // Quiet means no output for 100 ms, not that the program has ended: this one is still asleep.
  EXPECT_TRUE(idle->WaitForQuiet(100ms, 3000ms));
  EXPECT_EQ(idle->RowText(1), "hi");
}

// ---------------------------------------------------------------------------
// Failure-message helpers.

TEST(Helpers, HexDumpAndEscaped) {
  // The input is 17 bytes, so one is left for a second line at offset 0x10. Its padding is 15
  // missing bytes of three columns each plus the two-space gap, 45 + 2 = 47, which keeps the text
  // column aligned.
  EXPECT_EQ(HexDump("\033[1;1HABCDEFGHIJ\n"),
            "00000000  1b 5b 31 3b 31 48 41 42 43 44 45 46 47 48 49 4a  |.[1;1HABCDEFGHIJ|\n"
            "00000010  0a" +
                std::string(47, ' ') + "|.|\n");
  EXPECT_EQ(HexDump(""), "");
  // ESC, CR and LF get short names, other control bytes and each byte of a non-ASCII character
  // become \x and two hex digits, and a backslash is doubled so that it cannot be mistaken for an
  // escape.
  EXPECT_EQ(Escaped("\033[A\r\n\x01\\\xC3\xA9z"), "\\e[A\\r\\n\\x01\\\\\\xc3\\xa9z");
}

}  // namespace
}  // namespace vorn::testing
