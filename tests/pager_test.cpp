// The pager: the page shown in the text area after every key, the bells, and
// where the cursor waits; long lines and line feeds that push rows out of
// sight; the keys that do nothing and the keys that leave; the empty file.
#include "screen/pager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "lines/line_node.h"
#include "screen/frame.h"
#include "test_support.h"

namespace {

using vorn_test::Snapshot;

// The pager gets these four as extended keys: Push turns each into its scan code, so a test names
// a key and the number stays in one place.
enum class PagerKey { kUp, kDown, kPgUp, kPgDn };

// Names for the failure traces. The "?" after the switch is there for a value outside the enum,
// which would otherwise run off the end of the function without a return.
const char* KeyName(PagerKey key) {
  switch (key) {
    case PagerKey::kUp:
      return "Up";
    case PagerKey::kDown:
      return "Down";
    case PagerKey::kPgUp:
      return "PgUp";
    case PagerKey::kPgDn:
      return "PgDn";
  }
  return "?";
}

// The scan code PushExtended takes for each key. The 0 after the switch is no scroll key;
// OtherKeysChangeNothingAndSoundNoBell pushes that same scan code and expects no effect.
std::uint8_t ScanCode(PagerKey key) {
  switch (key) {
    case PagerKey::kUp:
      return 72;
    case PagerKey::kDown:
      return 80;
    case PagerKey::kPgUp:
      return 73;
    case PagerKey::kPgDn:
      return 81;
  }
  return 0;
}

std::string LineText(int n) { return "line " + std::to_string(n); }

// Rows of the text area, top to bottom, as expected: lines first to last.
std::vector<std::string> Lines(int first, int last) {
  std::vector<std::string> rows;
  for (int n = first; n <= last; ++n) rows.push_back(LineText(n));
  return rows;
}

std::vector<std::string> Rows(std::initializer_list<std::vector<std::string>> pieces) {
  std::vector<std::string> rows;
  for (const auto& piece : pieces) rows.insert(rows.end(), piece.begin(), piece.end());
  rows.resize(19);  // the rest stays blank
  return rows;
}

// A full page is 18 lines, not 19: the line end after the last one moves the cursor to row 19,
// which stays blank.
std::vector<std::string> Page(int first, int last) { return Rows({Lines(first, last)}); }

// One pager run: the file's lines, the frame drawn as the program draws it,
// the scripted keys, and what the screen showed at every key read.
class PagerRun {
 public:
  // LineCount starts at -1, a count no file can have, so a later check of it proves that the pager
  // set it. A line_count of 0 leaves the loop unentered and the node list empty.
  explicit PagerRun(int line_count) {
    std::vector<std::string> texts;
    for (int n = 1; n <= line_count; ++n) texts.push_back(LineText(n));
    SetLines(texts);
    vorn::LineCount = -1;
    vorn::DrawScreen(console, vorn::FileNameText("pager.txt"));
  }

  void SetLines(const std::vector<std::string>& texts) {
    // The vector gets its full size before any link is made. Growing it while linking could move
    // the nodes and leave the Next pointers dangling, so a test that changes the lines calls this
    // again with the whole list.
    nodes_.assign(texts.size(), vorn::LineNode{});
    for (std::size_t i = 0; i < texts.size(); ++i) {
      nodes_[i].Text.Assign(texts[i]);
      // Node i points to node i + 1 and the last one to null; with three texts the links run 0, 1,
      // 2, null.
      nodes_[i].Next = i + 1 < texts.size() ? &nodes_[i + 1] : nullptr;
    }
  }

  // Only queues the key. Nothing reaches the pager until View runs, so a test scripts the whole
  // session first and ends it with a key that leaves.
  void Push(PagerKey key) { terminal.PushExtended(ScanCode(key)); }
  void Push(const std::vector<PagerKey>& keys) {
    for (PagerKey key : keys) Push(key);
  }

  // Runs the pager; false when it ended the run instead of returning.
  bool View() {
    try {
      // The empty file is passed as an explicit null head, because data() of an empty vector may
      // return something other than null.
      vorn::ViewFile(console, nodes_.empty() ? nullptr : nodes_.data());
    } catch (const vorn::RunEnded& ended) {
      // Kept so that a test can check or print it; after a normal return status still holds its
      // -1.
      status = ended.status;
      return false;
    }
    return true;
  }

  const std::vector<Snapshot>& Snapshots() const { return terminal.Snapshots(); }

  vorn_test::ExitTrap trap;
  // The console is built on this terminal, and members are built in the order of their
  // declaration, so the terminal has to stand above it.
  vorn_test::RecordingTerminal terminal;
  vorn::Console console{terminal};
  int status = -1;

 private:
  std::vector<vorn::LineNode> nodes_;
};

// The 19 rows of the text area (screen columns 2-78, rows 4-22).
std::vector<std::string> TextArea(const vorn::CellGrid& cells) {
  // Trailing blanks are trimmed, so a row that is blank on the screen compares equal to the empty
  // strings Rows pads with. The price is that stray spaces at the end of a row go unseen here.
  std::vector<std::string> rows;
  for (int row = 4; row <= 22; ++row)
    rows.push_back(vorn_test::TrimRight(vorn_test::RowText(cells, row, 2, 78)));
  return rows;
}

// The screen's cells outside the text area must stay as the frame drew them,
// and the text area's cells are all in the frame's 0x0B.
void ExpectFrameKept(const vorn::CellGrid& frame, const vorn::CellGrid& cells) {
  // Counts the bad cells so that only the first five are reported; a shifted frame would otherwise
  // add a failure for most of the 2,000 cells. The count goes up only for a bad cell, since &&
  // stops before it for a good one.
  int differing = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const vorn::Cell& cell = cells[vorn::CellIndex(column, row)];
      const bool text_area = column >= 2 && column <= 78 && row >= 4 && row <= 22;
      // Inside the text area only the colour is compared, as the characters change with each page
      // and are checked through TextArea. Outside it both character and colour must match the
      // saved frame.
      const bool ok =
          text_area ? cell.attribute == 0x0B : cell == frame[vorn::CellIndex(column, row)];
      if (!ok && differing++ < 5) ADD_FAILURE() << "cell " << column << "," << row << " changed";
    }
  }
}

// Where the cursor waits, relative to the text area.
std::pair<int, int> Cursor(const Snapshot& s) { return {s.cursor_column - 1, s.cursor_row - 3}; }

// --- Walks through a file with the scroll keys -----------------------------

struct Move {
  PagerKey key;
  // Line numbers counted from 1, both included: 18 and 35 stand for a page of 18 lines. For a key
  // that only sounds the bell they repeat the page before it.
  int first, last;  // the page afterwards
  // True when the key cannot move the page. The walk test also derives the expected cursor
  // position from it.
  bool bell;
};

struct WalkCase {
  const char* name;
  int lines;
  std::vector<Move> moves;
};

// GoogleTest finds this overload by the argument's type and uses it when it prints the parameter;
// without it the output would be a dump of the object's bytes.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class PagerWalkTest : public ::testing::TestWithParam<WalkCase> {};

// Runs one whole walk in a single View call. A snapshot is taken at each key read, so snapshot 0
// shows the first page, and snapshot i + 1 shows what move i left behind, seen when the next key
// is read.
TEST_P(PagerWalkTest, ShowsTheRightPageAfterEveryKey) {
  const WalkCase& c = GetParam();
  PagerRun run(c.lines);
  // A copy, not a reference: the pager draws into the same console, and a reference would then
  // compare the screen with itself.
  const vorn::CellGrid frame = run.console.State().cells;
  for (const Move& move : c.moves) run.Push(move.key);
  // Esc ends the walk. Its read also takes the last snapshot, the one that shows the result of the
  // final move.
  run.terminal.PushKey(27);
  ASSERT_TRUE(run.View());

  const std::vector<Snapshot>& shots = run.Snapshots();
  // One snapshot for each move and one for the closing Esc. This is an ASSERT because the loop
  // below indexes shots by move and would run past the end of a shorter list.
  ASSERT_EQ(shots.size(), c.moves.size() + 1);
  {
    SCOPED_TRACE("first page");
    // A file shorter than a page shows all its lines: 17 lines give 1 to 17, while 100 lines give
    // 1 to 18.
    EXPECT_EQ(TextArea(shots[0].cells), Page(1, std::min(c.lines, 18)));
    EXPECT_EQ(Cursor(shots[0]), std::make_pair(1, 1));
    EXPECT_EQ(shots[0].bells, 0);
    ExpectFrameKept(frame, shots[0].cells);
  }
  // The terminal's bell count grows over the run, so the expected value is a running total. A bell
  // that sounds once too often fails at the key that caused it and at those after it.
  int bells = 0;
  for (std::size_t i = 0; i < c.moves.size(); ++i) {
    const Move& move = c.moves[i];
    const Snapshot& shot = shots[i + 1];
    SCOPED_TRACE("key " + std::to_string(i + 1) + ": " + KeyName(move.key));
    EXPECT_EQ(TextArea(shot.cells), Page(move.first, move.last));
    if (move.bell) ++bells;
    EXPECT_EQ(shot.bells, bells);
    // After a bell the cursor waits at the top; after a move below the page.
    EXPECT_EQ(Cursor(shot), move.bell ? std::make_pair(1, 1) : std::make_pair(1, 19));
    ExpectFrameKept(frame, shot.cells);
  }
  // The constructor left -1 here, so the right number can only come from the pager's own count of
  // the list.
  EXPECT_EQ(vorn::LineCount, c.lines);
  EXPECT_EQ(run.terminal.KeysLeft(), 0);
  EXPECT_FALSE(run.terminal.BreakCheckOn());
  EXPECT_EQ(run.console.ActiveWindow(), (vorn::Window{2, 4, 78, 22}));
}

using K = PagerKey;

// PgDn and PgUp go 17 lines, so one line of the old page stays in view, and the step is cut at
// either end. With 100 lines the top goes 1, 18, 35, 52, 69 and then 83, not 86, because 83 to 100
// is the last full page. Going back it runs 66, 49, 32, 15 and then 1. A key sounds the bell only
// when no line is left to move by.
INSTANTIATE_TEST_SUITE_P(
    Pages, PagerWalkTest,
    ::testing::Values(
        WalkCase{"OneLine",
                 1,
                 {{K::kUp, 1, 1, true},
                  {K::kDown, 1, 1, true},
                  {K::kPgUp, 1, 1, true},
                  {K::kPgDn, 1, 1, true}}},
        WalkCase{"SeventeenLines",
                 17,
                 {{K::kUp, 1, 17, true},
                  {K::kDown, 1, 17, true},
                  {K::kPgUp, 1, 17, true},
                  {K::kPgDn, 1, 17, true}}},
        WalkCase{"EighteenLines",
                 18,
                 {{K::kDown, 1, 18, true},
                  {K::kPgDn, 1, 18, true},
                  {K::kUp, 1, 18, true},
                  {K::kPgUp, 1, 18, true}}},
        WalkCase{"NineteenLinesByOne",
                 19,
                 {{K::kDown, 2, 19, false},
                  {K::kDown, 2, 19, true},
                  {K::kUp, 1, 18, false},
                  {K::kUp, 1, 18, true}}},
        WalkCase{"NineteenLinesByPage",
                 19,
                 {{K::kPgDn, 2, 19, false},
                  {K::kPgDn, 2, 19, true},
                  {K::kPgUp, 1, 18, false},
                  {K::kPgUp, 1, 18, true}}},
        WalkCase{"ThirtyFiveLines",
                 35,
                 {{K::kPgDn, 18, 35, false}, {K::kPgDn, 18, 35, true}, {K::kPgUp, 1, 18, false}}},
        WalkCase{"ThirtySixLines",
                 36,
                 {{K::kPgDn, 18, 35, false},
                  {K::kPgDn, 19, 36, false},
                  {K::kPgDn, 19, 36, true},
                  {K::kPgUp, 2, 19, false},
                  {K::kPgUp, 1, 18, false},
                  {K::kPgUp, 1, 18, true}}},
        WalkCase{"HundredLinesPageDownThenUp",
                 100,
                 {{K::kPgDn, 18, 35, false},
                  {K::kPgDn, 35, 52, false},
                  {K::kPgDn, 52, 69, false},
                  {K::kPgDn, 69, 86, false},
                  {K::kPgDn, 83, 100, false},
                  {K::kPgDn, 83, 100, true},
                  {K::kPgDn, 83, 100, true},
                  {K::kDown, 83, 100, true},
                  {K::kPgUp, 66, 83, false},
                  {K::kPgUp, 49, 66, false},
                  {K::kPgUp, 32, 49, false},
                  {K::kPgUp, 15, 32, false},
                  {K::kPgUp, 1, 18, false},
                  {K::kPgUp, 1, 18, true},
                  {K::kUp, 1, 18, true}}},
        // From line 17 a full step would pass line 1: it is cut to 16.
        WalkCase{"PageUpFromLine17",
                 40,
                 {{K::kPgDn, 18, 35, false},
                  {K::kUp, 17, 34, false},
                  {K::kPgUp, 1, 18, false},
                  {K::kPgUp, 1, 18, true},
                  {K::kPgDn, 18, 35, false},
                  {K::kPgDn, 23, 40, false},
                  {K::kDown, 23, 40, true}}},
        WalkCase{"HundredLinesMixed",
                 100,
                 {{K::kDown, 2, 19, false},
                  {K::kDown, 3, 20, false},
                  {K::kDown, 4, 21, false},
                  {K::kUp, 3, 20, false},
                  {K::kPgDn, 20, 37, false},
                  {K::kUp, 19, 36, false},
                  {K::kPgUp, 2, 19, false},
                  {K::kPgUp, 1, 18, false},
                  {K::kUp, 1, 18, true}}}),
    [](const ::testing::TestParamInfo<WalkCase>& param_info) {
      return std::string(param_info.param.name);
    });

// --- Lines that take more than one row --------------------------------------

std::string Pattern(int length) {
  // Neighbouring letters differ, so a character lost or doubled at the wrap shows up. In the
  // 80-character text the part after column 77 starts at index 77, and 77 % 26 is 25, so the
  // second row reads "ZAB".
  std::string s;
  for (int i = 0; i < length; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

struct LayoutCase {
  const char* name;
  // Counted from 1 like the line texts; the test subtracts 1 to index the vector.
  int special_line;  // in a file of 19 lines
  std::string special_text;
  std::vector<PagerKey> keys;
  // Holds one entry more than keys, and cursors must be just as long: the test checks the number
  // of pages against the snapshots but indexes cursors without a check.
  std::vector<std::vector<std::string>> pages;  // the rows at the start and after each key
  std::vector<std::pair<int, int>> cursors;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class PagerLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Replaces one line of a 19-line file, the shortest that can scroll: its only two pages are 1 to
// 18 and 2 to 19. What differs from the walk tests is how many rows those 18 lines take.
TEST_P(PagerLayoutTest, RowsTakenByEachLine) {
  const LayoutCase& c = GetParam();
  PagerRun run(19);
  std::vector<std::string> texts = Lines(1, 19);
  texts[static_cast<std::size_t>(c.special_line - 1)] = c.special_text;
  // Relinks all the nodes from the changed texts; the list the constructor made is gone after this
  // call.
  run.SetLines(texts);
  run.Push(c.keys);
  run.terminal.PushKey(27);
  ASSERT_TRUE(run.View());

  const std::vector<Snapshot>& shots = run.Snapshots();
  ASSERT_EQ(shots.size(), c.pages.size());
  for (std::size_t i = 0; i < shots.size(); ++i) {
    // The first snapshot comes before any key, so it must not reach for keys[i - 1].
    SCOPED_TRACE(i == 0 ? std::string("first page")
                        : "after " + std::string(KeyName(c.keys[i - 1])));
    EXPECT_EQ(TextArea(shots[i].cells), c.pages[i]);
    EXPECT_EQ(Cursor(shots[i]), c.cursors[i]);
  }
}

// As long as the text area is wide (columns 2 to 78), so this text fills a row to its last column;
// the 80-character one spills 3 characters over.
const std::string k77 = Pattern(77);
const std::string k80 = Pattern(80);

INSTANTIATE_TEST_SUITE_P(
    LongLines, PagerLayoutTest,
    ::testing::Values(
        // Line 5 fills the row; the wrap and its line end leave the next row
        // empty, and line 1 scrolls out of sight although it is the top line.
        LayoutCase{"Line5Of77",
                   5,
                   k77,
                   {K::kUp, K::kDown, K::kDown},
                   {Rows({Lines(2, 4), {k77, ""}, Lines(6, 18)}),
                    Rows({Lines(2, 4), {k77, ""}, Lines(6, 18)}),
                    Rows({Lines(3, 4), {k77, ""}, Lines(6, 19)}),
                    Rows({Lines(3, 4), {k77, ""}, Lines(6, 19)})},
                   {{1, 1}, {1, 1}, {1, 19}, {1, 1}}},
        LayoutCase{"Line5Of80",
                   5,
                   k80,
                   {K::kDown},
                   {Rows({Lines(2, 4), {k80.substr(0, 77), k80.substr(77)}, Lines(6, 18)}),
                    Rows({Lines(3, 4), {k80.substr(0, 77), k80.substr(77)}, Lines(6, 19)})},
                   {{1, 1}, {1, 19}}},
        LayoutCase{"Line5Of76",
                   5,
                   Pattern(76),
                   {K::kDown},
                   {Rows({Lines(1, 4), {Pattern(76)}, Lines(6, 18)}),
                    Rows({Lines(2, 4), {Pattern(76)}, Lines(6, 19)})},
                   {{1, 1}, {1, 19}}},
        // A line feed inside a line goes down a row at the same column.
        LayoutCase{"Line2WithALineFeed",
                   2,
                   "ab\ncd",
                   {K::kUp},
                   {Rows({{"ab", "  cd"}, Lines(3, 18)}), Rows({{"ab", "  cd"}, Lines(3, 18)})},
                   {{1, 1}, {1, 1}}}),
    [](const ::testing::TestParamInfo<LayoutCase>& param_info) {
      return std::string(param_info.param.name);
    });

// --- Keys that do nothing, keys that leave ------------------------------------

TEST(PagerKeysTest, OtherKeysChangeNothingAndSoundNoBell) {
  struct Case {
    const char* name;
    // A code of 0 marks an extended key, sent by its scan code; with any other code the scan is
    // not used.
    std::uint8_t code, scan;
  };
  // The last rows mix up the two numbers on purpose: scan codes 3 and 27 equal the codes of Ctrl-C
  // and Esc, and character code 72 equals the scan code of Up. A pager that looked at only one of
  // the two would leave or sound the bell here.
  const Case cases[] = {
      {"letter", 'a', 0},  {"capital", 'Q', 0}, {"Enter", 13, 0},  {"Space", ' ', 0},
      {"Backspace", 8, 0}, {"Ctrl-Z", 26, 0},   {"Home", 0, 71},   {"End", 0, 79},
      {"Left", 0, 75},     {"Right", 0, 77},    {"Insert", 0, 82}, {"Delete", 0, 83},
      {"F1", 0, 59},       {"F10", 0, 68},      {"F11", 0, 133},   {"F12", 0, 134},
      {"scan 3", 0, 3},    {"scan 27", 0, 27},  {"scan 0", 0, 0},  {"code 72", 72, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PagerRun run(100);
    auto push = [&] {
      if (c.code == 0) {
        run.terminal.PushExtended(c.scan);
      } else {
        run.terminal.PushKey(c.code);
      }
    };
    // The key is tried twice, on the first page with the cursor at the top and after a PgDn with
    // the cursor on row 19. Snapshots 1 and 3 are the ones taken right after it, and both page and
    // cursor must be as they were before.
    push();
    run.Push(K::kPgDn);
    push();
    run.Push(K::kDown);  // proves the pager went on after the key
    run.terminal.PushKey(27);
    ASSERT_TRUE(run.View());
    const std::vector<Snapshot>& shots = run.Snapshots();
    ASSERT_EQ(shots.size(), 5u);
    EXPECT_EQ(TextArea(shots[1].cells), Page(1, 18));
    EXPECT_EQ(Cursor(shots[1]), std::make_pair(1, 1));
    EXPECT_EQ(TextArea(shots[3].cells), Page(18, 35));
    EXPECT_EQ(Cursor(shots[3]), std::make_pair(1, 19));
    EXPECT_EQ(TextArea(shots[4].cells), Page(19, 36));
    EXPECT_EQ(shots[4].bells, 0);
  }
}

// All three keys make ViewFile return normally, Ctrl-Break included; it must not end the run while
// the pager is reading keys.
TEST(PagerKeysTest, EscCtrlCAndBreakLeaveAtOnce) {
  struct Case {
    const char* name;
    bool is_break;
    std::uint8_t code;
  };
  const Case cases[] = {{"Esc", false, 27}, {"Ctrl-C", false, 3}, {"Ctrl-Break", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PagerRun run(40);
    run.Push(K::kDown);
    if (c.is_break) {
      run.terminal.PushBreak();
    } else {
      run.terminal.PushKey(c.code);
    }
    // Two keys behind the leaving one. Both must still be queued afterwards, which proves that the
    // pager read no further.
    run.terminal.PushKey('x');
    run.Push(K::kDown);
    ASSERT_TRUE(run.View()) << "ended the run with status " << run.status;
    EXPECT_EQ(run.terminal.KeysLeft(), 2);
    EXPECT_EQ(TextArea(run.console.State().cells), Page(2, 19));
    EXPECT_FALSE(run.terminal.BreakCheckOn());
    EXPECT_FALSE(run.terminal.BreakCheckOn());
    EXPECT_EQ(run.console.ActiveWindow(), (vorn::Window{2, 4, 78, 22}));
    EXPECT_EQ(vorn::LineCount, 40);
  }
}

// A Ctrl-Break pressed before ViewFile starts is not taken as the pager's leaving key: View
// catches RunEnded with status 255, and the Esc in the queue does not turn that into a normal
// return.
TEST(PagerKeysTest, ABreakTypedBeforeThePagerStillEndsTheRun) {
  PagerRun run(5);
  run.terminal.PressBreak();
  run.terminal.PushKey(27);
  EXPECT_FALSE(run.View());
  EXPECT_EQ(run.status, 255);
}

// --- The empty file ---------------------------------------------------------

TEST(PagerEmptyFileTest, ShowsNothingAndEveryScrollKeyOnlySoundsTheBell) {
  PagerRun run(0);
  const vorn::CellGrid frame = run.console.State().cells;
  run.Push({K::kUp, K::kDown, K::kPgUp, K::kPgDn, K::kDown});
  run.terminal.PushKey(27);
  ASSERT_TRUE(run.View());  // a null head: GetLine must never be called
  const std::vector<Snapshot>& shots = run.Snapshots();
  ASSERT_EQ(shots.size(), 6u);
  for (std::size_t i = 0; i < shots.size(); ++i) {
    SCOPED_TRACE("snapshot " + std::to_string(i));
    EXPECT_EQ(TextArea(shots[i].cells), Rows({}));
    // Compares the whole grid, colours included, so clearing the empty text area must give the
    // very cells DrawScreen left there.
    EXPECT_EQ(shots[i].cells, frame);
    // Snapshot 0 precedes the first key, and each of the five keys adds one bell, so the index is
    // also the bell count.
    EXPECT_EQ(shots[i].bells, static_cast<int>(i));
    EXPECT_EQ(Cursor(shots[i]), std::make_pair(1, 1));
  }
  EXPECT_EQ(vorn::LineCount, 0);
  EXPECT_EQ(run.terminal.KeysLeft(), 0);
}

// --- What the pager starts from ----------------------------------------------

TEST(PagerStartTest, ClearsTheTextAreaAndWritesInTheColourItFinds) {
  PagerRun run(3);
  // Opens the window to the full screen so that the '#' marks also cover the cells around the text
  // area; the pager has to set its own window again.
  run.console.SetWindow(1, 1, 80, 25);
  run.console.TextAttribute = 0x4F;
  run.console.ClearWindow();
  // 79 characters, not 80: a full row would wrap by itself, and its line end would then leave an
  // empty row between the marked ones.
  for (int row = 0; row < 25; ++row) run.console.WriteText(std::string(79, '#') + "\r\n");
  // Differs both from the marks' 0x4F and from the frame's 0x0B, so the colour found below can
  // only be the one set here.
  run.console.TextAttribute = 0x1E;
  run.terminal.PushKey(27);
  ASSERT_TRUE(run.View());
  const vorn::CellGrid& cells = run.console.State().cells;
  EXPECT_EQ(TextArea(cells), Page(1, 3));
  for (int row = 4; row <= 22; ++row) {
    for (int column = 2; column <= 78; ++column) {
      EXPECT_EQ(int{cells[vorn::CellIndex(column, row)].attribute}, 0x1E) << column << "," << row;
    }
  }
  // Row 3 and columns 1 and 79 border the text area on three sides. The marks must survive there,
  // or the clearing reached past the window.
  EXPECT_EQ(vorn_test::RowText(cells, 3, 1, 10), std::string(10, '#'));
  EXPECT_EQ(vorn_test::RowText(cells, 10, 1, 1), "#");
  EXPECT_EQ(vorn_test::RowText(cells, 10, 79, 79), "#");
}

}  // namespace

namespace {

// A file as long as the line store allows: its last line is number 32,767,
// the largest a 16-bit line number holds, and the last page must still be
// written and left.
TEST(PagerFullFileTest, ReachesTheLastLineOfAFullFileAndComesBack) {
  constexpr int kLines = 32767;
  constexpr int kMovesToTheEnd = 1927;  // 18 + 17 x 1926 = 32,760, then 7 more
  PagerRun run(kLines);
  // One PgDn more than the way to the end needs; the extra one must find no line left and sound
  // the first bell.
  for (int i = 0; i < kMovesToTheEnd + 1; ++i) run.Push(K::kPgDn);
  // Down sounds the second bell, Up goes back one line, and the last PgDn has just that one line
  // to move by, which brings the final page back.
  run.Push({K::kDown, K::kUp, K::kPgDn});
  run.terminal.PushKey(27);
  ASSERT_TRUE(run.View());

  const std::vector<Snapshot>& shots = run.Snapshots();
  // 1,927 moves, the extra PgDn, three more keys and Esc make 1,932 key reads, so the constant
  // plus 5.
  ASSERT_EQ(shots.size(), static_cast<std::size_t>(kMovesToTheEnd + 5));
  // Snapshot 0 comes before the first move, so the index equals the number of moves made: here the
  // page after move 1,927.
  const Snapshot& at_end = shots[kMovesToTheEnd];
  EXPECT_EQ(TextArea(at_end.cells), Page(kLines - 17, kLines));
  EXPECT_EQ(at_end.bells, 0);
  EXPECT_EQ(shots[kMovesToTheEnd + 1].bells, 1);  // PgDn at the end
  EXPECT_EQ(shots[kMovesToTheEnd + 2].bells, 2);  // Down at the end
  EXPECT_EQ(TextArea(shots[kMovesToTheEnd + 3].cells), Page(kLines - 18, kLines - 1));
  EXPECT_EQ(TextArea(shots[kMovesToTheEnd + 4].cells), Page(kLines - 17, kLines));
  EXPECT_EQ(vorn::LineCount, kLines);
}

}  // namespace
