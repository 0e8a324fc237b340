// The whole run, headless: the name from the command line or the prompt, the
// not-found report, the frame and the pager for a file that opens, the exit
// screen, and Ctrl-Break at the prompt and in the pager.
#include "app/program.h"

#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "console/console.h"
#include "lines/line_list.h"
#include "lines/node_memory.h"
#include "screen/pager.h"
#include "test_support.h"

namespace {

using vorn_test::RowText;
using vorn_test::TrimRight;

// 25 characters long. The tests lean on that: the cursor waits in column 26, and 55 columns are
// left on the row for the answer.
const std::string kPrompt = "Enter the file to view : ";

// Each test runs in a directory of its own, with the run's globals zero as
// at the start of the program.
class ProgramTest : public ::testing::Test {
 protected:
  // The loaded file's name, line count and node list are globals that outlive a test, so they are
  // reset on both sides: before, against what other tests left, and after, so that nothing leaks
  // into the next one.
  void SetUp() override { vorn_test::ResetRunGlobals(); }
  void TearDown() override { vorn_test::ResetRunGlobals(); }

  void WriteFile(const std::string& name, const std::string& content) {
    directory_.Write(name, content);
  }

  // The exit status of the run.
  int Run(std::vector<const char*> arguments) {
    // The span only points into arguments, which is this call's own copy and lives until the run
    // is over. A normal return and an ending by RunEnded both come out as a plain status, so tests
    // compare one number.
    try {
      return vorn::RunProgram(console,
                              std::span<const char* const>(arguments.data(), arguments.size()));
    } catch (const vorn::RunEnded& ended) {
      return ended.status;
    }
  }

  vorn::HeadlessTerminal& Keys() { return terminal; }
  std::string Inline() {
    // Output may still wait in the console; without the flush the text read from the terminal
    // could lack its end.
    console.Flush();
    return Keys().InlineText();
  }

  // The screen holds only the two sign-off lines, in the normal colour, and
  // the cursor waits at the start of row 3.
  void ExpectExitScreen() {
    const vorn::ScreenState& state = console.State();
    EXPECT_EQ(TrimRight(RowText(console, 1)), "VORN VIEWER");
    EXPECT_EQ(TrimRight(RowText(console, 2)), vorn::kCreditLine);
    for (int row = 3; row <= 25; ++row)
      EXPECT_EQ(TrimRight(RowText(console, row)), "") << "row " << row;
    int coloured = 0;
    // Adds 1 for each cell with another attribute, so a wrong colour gives one failure with a
    // count instead of up to 2,000.
    for (const vorn::Cell& cell : state.cells) coloured += cell.attribute != 0x07;
    EXPECT_EQ(coloured, 0) << "cells not in the normal colour";
    EXPECT_EQ(state.cursor_column, 1);
    EXPECT_EQ(state.cursor_row, 3);
    EXPECT_EQ(console.ActiveWindow(), (vorn::Window{1, 1, 80, 25}));
    EXPECT_EQ(int{console.TextAttribute}, 0x07);
  }

  vorn_test::ExitTrap trap;
  // Must stand above the console, which is built on it. Tests take the snapshots from this member,
  // since Keys() hands it out as a plain HeadlessTerminal.
  vorn_test::RecordingTerminal terminal;
  vorn::Console console{terminal};

 private:
  vorn_test::InScratchDir directory_;
};

// One Enter answers the prompt and Esc leaves the pager. Two key reads make two snapshots: the
// first shows the prompt's screen, the second the frame with the file in it.
TEST_F(ProgramTest, WithoutArgumentsThePromptIsShownAndEnterAloneLoadsReadme) {
  WriteFile("readme", "first line\r\nsecond\r\n");
  Keys().PushKey(13);
  Keys().PushKey(27);
  EXPECT_EQ(Run({}), 0);

  EXPECT_EQ(vorn::FileName.View(), "readme");
  EXPECT_EQ(vorn::LineCount, 2);
  // The echo of Enter may go unsent: the frame clears the screen right after.
  {
    const std::string shown = Inline();
    EXPECT_TRUE(shown == kPrompt || shown == kPrompt + "\r\n") << shown;
  }
  const std::vector<vorn_test::Snapshot>& shots = terminal.Snapshots();
  ASSERT_EQ(shots.size(), 2u);
  // The prompt's 25 characters and 55 blanks make up the full 80 columns, so nothing else may
  // stand on the row.
  EXPECT_EQ(RowText(shots[0].cells, 1), kPrompt + std::string(55, ' '));
  EXPECT_EQ(shots[0].cursor_column, 26);
  // The pager's first key: the frame with the name, and the file's lines.
  EXPECT_EQ(RowText(shots[1].cells, 2, 35, 45), "VORN VIEWER");
  EXPECT_EQ(RowText(shots[1].cells, 3, 33, 46), "[   readme   ]");
  EXPECT_EQ(TrimRight(RowText(shots[1].cells, 4, 2, 78)), "first line");
  EXPECT_EQ(TrimRight(RowText(shots[1].cells, 5, 2, 78)), "second");
  ExpectExitScreen();
}

// Blanks, tabs and empty arguments leave no name, so the run goes on as if there were no
// arguments. At the prompt it is different: there an answer of three spaces is taken as a name.
TEST_F(ProgramTest, ACommandLineOfSeparatorsOnlyShowsThePrompt) {
  WriteFile("readme", "x\r\n");
  Keys().PushKey(13);
  Keys().PushKey(27);
  EXPECT_EQ(Run({" ", "\t", ""}), 0);
  {
    const std::string shown = Inline();
    EXPECT_TRUE(shown == kPrompt || shown == kPrompt + "\r\n") << shown;
  }
  EXPECT_EQ(vorn::FileName.View(), "readme");
}

struct AnswerCase {
  const char* name;
  std::string typed;   // the keys before Enter
  std::string file;    // the name used
  std::string echoed;  // what the prompt's line shows of the typing, wraps included
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class ProgramAnswerTest : public ProgramTest, public ::testing::WithParamInterface<AnswerCase> {};

// No file of that name exists in the test's own directory, so the run ends after the report with
// status 0 and without frame or pager. The inline text can therefore be compared as a whole, from
// the prompt to the last line end.
TEST_P(ProgramAnswerTest, UsesTheAnswerAsTypedAndReportsItNotFound) {
  const AnswerCase& c = GetParam();
  Keys().PushText(c.typed);
  Keys().PushKey(13);
  Keys().PushKey(27);  // never read: nothing follows the report
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(vorn::FileName.View(), c.file);
  EXPECT_TRUE(vorn::FileMissing);
  EXPECT_EQ(Inline(), kPrompt + c.echoed + "\r\n file " + c.file + " not found \r\n");
  // The Esc pushed above is still queued.
  EXPECT_EQ(Keys().KeysLeft(), 1);
  EXPECT_FALSE(console.State().whole_screen);  // the screen was never cleared
}

const std::string k60 = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWX";

// The name is cut to 40 characters but all 60 are echoed: 55 fit beside the prompt, then comes a
// line end, then the last 5. In the edited case Backspace echoes as back, blank, back, which wipes
// the x from the screen, and the name becomes "abc".
INSTANTIATE_TEST_SUITE_P(
    Answers, ProgramAnswerTest,
    ::testing::Values(AnswerCase{"Name", "nofile", "nofile", "nofile"},
                      AnswerCase{"OnlySpaces", "   ", "   ", "   "},
                      AnswerCase{"SpacesAroundAndInside", " a b ", " a b ", " a b "},
                      AnswerCase{"EditedWhileTyped", "abx\bc", "abc", "abx\b \bc"},
                      AnswerCase{"SixtyCharacters", k60, k60.substr(0, 40),
                                 k60.substr(0, 55) + "\r\n" + k60.substr(55)}),
    [](const ::testing::TestParamInfo<AnswerCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST_F(ProgramTest, TheReportAfterThePromptStartsOnTheLineBelowTheAnswer) {
  Keys().PushText("nofile");
  Keys().PushKey(13);
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(TrimRight(RowText(console, 1)), kPrompt + "nofile");
  // " file " takes 6 columns, the name 6 and " not found " 11, so the report ends in column 23.
  // Its own line end then puts the cursor at the start of row 3.
  EXPECT_EQ(RowText(console, 2, 1, 23), " file nofile not found ");
  EXPECT_EQ(console.State().cursor_column, 1);
  EXPECT_EQ(console.State().cursor_row, 3);
}

struct ArgumentCase {
  const char* name;
  // Bare pointers that this struct does not own. They point to literals or into k50, which both
  // last for the whole program.
  std::vector<const char*> arguments;
  std::string file;
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class ProgramArgumentTest : public ProgramTest,
                            public ::testing::WithParamInterface<ArgumentCase> {};

// With a name on the command line nothing is asked: the report is the only output, and the queued
// Esc must not even be read.
TEST_P(ProgramArgumentTest, TakesTheFirstArgumentCutTo40AndReportsItNotFound) {
  const ArgumentCase& c = GetParam();
  Keys().PushKey(27);
  EXPECT_EQ(Run(c.arguments), 0);
  EXPECT_EQ(vorn::FileName.View(), c.file);
  EXPECT_EQ(Inline(), " file " + c.file + " not found \r\n");  // no prompt
  EXPECT_EQ(Keys().KeysRead(), 0);
  EXPECT_FALSE(console.State().whole_screen);
  // The report's fixed text is 17 characters long, so even a 40-character name gives 57 and stays
  // on row 1.
  EXPECT_EQ(RowText(console, 1, 1, static_cast<int>(c.file.size()) + 17),
            " file " + c.file + " not found ");
}

const std::string k50 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";

// Quotes have no special meaning, and a blank ends the name even inside one argument, so "\"my
// file\"" gives "\"my", quote included. Separators in front are skipped across arguments: an empty
// one followed by " \tmissing" gives "missing".
INSTANTIATE_TEST_SUITE_P(
    Arguments, ProgramArgumentTest,
    ::testing::Values(ArgumentCase{"Missing", {"missing.txt"}, "missing.txt"},
                      ArgumentCase{"OthersIgnored", {"missing.txt", "readme"}, "missing.txt"},
                      ArgumentCase{"FiftyCharacters", {k50.c_str()}, k50.substr(0, 40)},
                      ArgumentCase{"QuoteIsPartOfTheName", {"\"my", "file\""}, "\"my"},
                      ArgumentCase{"SpaceInsideAnArgumentSplitsIt", {"\"my file\""}, "\"my"},
                      ArgumentCase{"LeadingSeparators", {"", " \tmissing"}, "missing"}),
    [](const ::testing::TestParamInfo<ArgumentCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST_F(ProgramTest, TheFirstArgumentOpensTheFileWithoutAPrompt) {
  // The last line has no line end and still counts, which makes three. The readme file beside it
  // would show if the run opened the second argument or the default name instead.
  WriteFile("readme.txt", "one\r\ntwo\r\nthree");
  WriteFile("readme", "not this one\r\n");
  Keys().PushKey(27);
  EXPECT_EQ(Run({"readme.txt", "readme"}), 0);
  EXPECT_EQ(vorn::LineCount, 3);
  EXPECT_TRUE(Inline().empty());
  ASSERT_EQ(terminal.Snapshots().size(), 1u);
  EXPECT_EQ(RowText(terminal.Snapshots()[0].cells, 3, 33, 46), "[ readme.txt ]");
  EXPECT_EQ(TrimRight(RowText(terminal.Snapshots()[0].cells, 6, 2, 78)), "three");
  ExpectExitScreen();
}

TEST_F(ProgramTest, ALongFirstArgumentOpensTheFileOfItsFirst40Characters) {
  // The file on disk carries the cut name, so it can open only if the name is cut to 40 characters
  // before the lookup.
  WriteFile(k50.substr(0, 40), "long name\r\n");
  Keys().PushKey(27);
  EXPECT_EQ(Run({k50.c_str()}), 0);
  EXPECT_FALSE(vorn::FileMissing);
  EXPECT_EQ(vorn::LineCount, 1);
  ASSERT_EQ(terminal.Snapshots().size(), 1u);
  const vorn::CellGrid& cells = terminal.Snapshots()[0].cells;
  EXPECT_EQ(RowText(cells, 3, 2, 78), std::string(77, static_cast<char>(205)));  // no name tab
  EXPECT_EQ(TrimRight(RowText(cells, 4, 2, 78)), "long name");
}

TEST_F(ProgramTest, AnEmptyFileGetsTheFrameAndThePager) {
  WriteFile("empty.txt", "");
  // Read at snapshot 0, before which no bell has sounded; snapshot 1 then counts one.
  Keys().PushExtended(80);  // Down: only the bell
  Keys().PushKey(27);
  EXPECT_EQ(Run({"empty.txt"}), 0);
  EXPECT_FALSE(vorn::FileMissing);
  EXPECT_EQ(vorn::LineCount, 0);
  const std::vector<vorn_test::Snapshot>& shots = terminal.Snapshots();
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(RowText(shots[0].cells, 2, 35, 45), "VORN VIEWER");
  EXPECT_EQ(RowText(shots[0].cells, 3, 33, 45), "[ empty.txt ]");
  for (int row = 4; row <= 22; ++row) EXPECT_EQ(TrimRight(RowText(shots[0].cells, row, 2, 78)), "");
  EXPECT_EQ(shots[1].bells, 1);
  ExpectExitScreen();
}

// The run takes its mark at node position 3 and loads 30 lines above it. A position of 3 at the
// end shows that those nodes were released and the three older ones kept.
TEST_F(ProgramTest, TheExitScreenFollowsThePagerAndTheNodesAreFreed) {
  // Nodes taken before the run lie below the mark and stay taken.
  vorn::NewNode();
  vorn::NewNode();
  vorn::NewNode();
  std::string content;
  for (int n = 1; n <= 30; ++n) content += "line " + std::to_string(n) + "\r\n";
  WriteFile("thirty.txt", content);
  // PgDn first, so the pager is left from a scrolled page and not from the one it opened with.
  Keys().PushExtended(81);
  Keys().PushKey(3);  // Ctrl-C
  EXPECT_EQ(Run({"thirty.txt"}), 0);
  EXPECT_EQ(vorn::LineCount, 30);
  EXPECT_EQ(vorn::HeapMark, 3u);
  EXPECT_EQ(vorn::CurrentNodePosition(), 3u);
  ExpectExitScreen();
}

// The break ends the run in the middle of the answer: the a has been echoed, ^C and a line end
// follow, and the two keys typed after it, b and Enter, are dropped unread.
TEST_F(ProgramTest, CtrlBreakAtThePromptWritesCaretCAndEndsWith255) {
  WriteFile("readme", "x\r\n");
  Keys().PushKey('a');
  Keys().PushBreak();
  Keys().PushKey('b');
  Keys().PushKey(13);
  EXPECT_EQ(Run({}), 255);
  EXPECT_EQ(Inline(), kPrompt + "a^C\r\n");
  EXPECT_EQ(Keys().Dropped(), 2);
  EXPECT_TRUE(vorn::FileName.Empty());  // nothing was loaded
  EXPECT_EQ(vorn::ListHead, nullptr);
}

// In the pager the same key only closes the view: the run still ends with status 0 and the
// sign-off screen, not with 255, and the x behind it stays in the queue.
TEST_F(ProgramTest, CtrlBreakInThePagerLeavesItForTheExitScreen) {
  WriteFile("readme.txt", "one\r\n");
  Keys().PushExtended(80);
  Keys().PushBreak();
  Keys().PushKey('x');
  EXPECT_EQ(Run({"readme.txt"}), 0);
  EXPECT_EQ(Keys().KeysLeft(), 1);
  EXPECT_FALSE(Keys().BreakCheckOn());
  ExpectExitScreen();
}

}  // namespace
