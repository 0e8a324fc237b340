// The line store: what a file's bytes yield as lines, wherever the loader's
// blocks and the prompt's refills end; GetLine on loaded lists and on lists
// linked any other way; the node memory's limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lines/file_source.h"
#include "lines/line_list.h"
#include "lines/line_splitter.h"
#include "lines/text_source.h"
#include "runtime/run_end.h"
#include "test_support.h"

namespace vorn {
namespace {

using Lines = std::vector<std::string>;

// Bytes handed out in pieces of a chosen size, so a test can put the read
// boundaries anywhere.
class PiecewiseSource final : public TextSource {
 public:
  PiecewiseSource(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}

 protected:
  std::size_t Refill(std::span<unsigned char> buffer) override {
    std::size_t n = std::min({piece_, buffer.size(), bytes_.size() - pos_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, buffer.begin());
    pos_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t pos_ = 0;
};

// Every line of the source, read with ReadText and SkipLine.
Lines ReadAll(TextSource& source) {
  Lines lines;
  while (!source.AtEnd()) {
    LineText text;
    source.ReadText(text);
    source.SkipLine();
    lines.emplace_back(text.View());
  }
  return lines;
}

// The lines of a list, from head.
Lines ListedLines(const LineNode* head) {
  Lines lines;
  for (const LineNode* node = head; node != nullptr; node = node->Next) {
    lines.emplace_back(node->Text.View());
  }
  return lines;
}

// The lines the loader's splitter makes of `bytes` handed to it in pieces of
// `piece` bytes, as blocks of the file would be.
Lines SplitInPieces(std::string_view bytes, std::size_t piece) {
  LineNode* head = nullptr;
  LineNode* tail = nullptr;
  NodePosition mark = CurrentNodePosition();
  LineSplitter splitter(head, tail);
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    std::string_view block = bytes.substr(at, piece);
    if (!splitter.Split({reinterpret_cast<const unsigned char*>(block.data()), block.size()})) {
      break;
    }
  }
  Lines lines = ListedLines(head);
  ResetNodeMemory(mark);
  return lines;
}

class LineStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { vorn_test::ResetRunGlobals(); }
  void TearDown() override { vorn_test::ResetRunGlobals(); }
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    dir_.Write(name, bytes);
    return name;
  }
  Lines Load(const std::string& path) {
    FileName.Assign(path);
    LoadFile(ListHead, ListTail);
    for (const LineNode* node = ListHead; node != nullptr; node = node->Next) {
      if (node->Next == nullptr) {
        EXPECT_EQ(node, ListTail);
      }
    }
    return ListedLines(ListHead);
  }

  // Names are given relative to the test's directory: FileName holds 40 bytes.
  vorn_test::InScratchDir dir_;
  vorn_test::ExitTrap trap_;  // a fatal error or error 203 throws RunEnded
};

struct YieldCase {
  const char* name;
  std::string bytes;
  Lines lines;
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

const std::vector<YieldCase>& YieldCases() {
  static const std::vector<YieldCase> cases = {
      {"CrLfLines", "a\r\nb\r\n", {"a", "b"}},
      {"NoFinalLineEnd", "a\r\nb", {"a", "b"}},
      {"EmptyFile", "", {}},
      {"OnlyCrLf", "\r\n", {""}},
      {"EmptyLineAtEnd", "a\r\n\r\n", {"a", ""}},
      {"CrAloneEndsLines", "a\rb\r", {"a", "b"}},
      {"CrThenCrLf", "a\r\r\nb", {"a", "", "b"}},
      {"LfIsOrdinary", "a\nb\n", {"a\nb\n"}},
      {"LongLfOnlyFile", Repeat('\n', 200), {Repeat('\n', 80)}},
      {"LongLineCut", Repeat('x', 100) + "\r\nb", {Repeat('x', 80), "b"}},
      {"CtrlZEndsText",
       "a\r\nb\x1a"
       "c\r\n",
       {"a", "b"}},
      {"CtrlZFirst",
       "\x1a"
       "abc\r\n",
       {}},
      {"LfThenCr", "a\n\rb", {"a\n", "b"}},
      {"Exactly80", Repeat('y', 80) + "\r\n", {Repeat('y', 80)}},
      {"Exactly81", Repeat('y', 81) + "\r\n", {Repeat('y', 80)}},
      {"CtrlZInsideFirst80",
       "abc\x1a"
       "def\r\nghi\r\n",
       {"abc"}},
      {"CtrlZAfter80th",
       Repeat('z', 85) + "\x1a"
                         "tail\r\nmore\r\n",
       {Repeat('z', 80)}},
      {"CrLfAcrossTheBuffer", Repeat('q', 127) + "\r\nb", {Repeat('q', 80), "b"}},
      {"ControlBytesKept",
       std::string("\t\0\a\x1b[2J\x7f", 8) + "\r\n",
       {std::string("\t\0\a\x1b[2J\x7f", 8)}},
      {"HighBytesKept", "\xc9\xcd\xbb\xb0\xb1\xb2\xff\r\n", {"\xc9\xcd\xbb\xb0\xb1\xb2\xff"}},
      {"EndsBetweenCrAndLf", "a\r\nb\r", {"a", "b"}},
      // Only the LF right after a line's CR belongs to its end: a later LF
      // is text, also where a block ends after the CR and the LF comes blocks
      // later.
      {"BareLfAfterALineEndedByCr", "a\rb\nc\r\nd\ne", {"a", "b\nc", "d\ne"}},
      {"LinesAcrossTheBuffer",
       Repeat('a', 60) + "\r\n" + Repeat('b', 60) + "\r\n" + Repeat('c', 60) + "\r\n" +
           Repeat('d', 60),
       {Repeat('a', 60), Repeat('b', 60), Repeat('c', 60), Repeat('d', 60)}},
      {"LfFirstInTheSecondBuffer",
       Repeat('p', 80) + "\r\n" + Repeat('r', 44) + "\r\ns\r\n",
       {Repeat('p', 80), Repeat('r', 44), "s"}},
      {"LongLinesAcrossTheBuffer",
       Repeat('e', 130) + "\r\n" + Repeat('f', 90) + "\rg",
       {Repeat('e', 80), Repeat('f', 80), "g"}},
      {"CtrlZInTheSecondBuffer",
       Repeat('u', 70) + "\r\n" + Repeat('v', 70) +
           "\x1a"
           "w\r\n",
       {Repeat('u', 70), Repeat('v', 70)}},
  };
  return cases;
}

class FileYields : public LineStoreTest, public ::testing::WithParamInterface<YieldCase> {};

TEST_P(FileYields, ThroughLoadFile) {
  const YieldCase& c = GetParam();
  EXPECT_EQ(Load(WriteFile("f", c.bytes)), c.lines);
  EXPECT_FALSE(FileMissing);
}

TEST_P(FileYields, WhereverTheBlocksOrRefillsEnd) {
  const YieldCase& c = GetParam();
  for (std::size_t piece : {1u, 2u, 3u, 7u, 79u, 80u, 81u, 82u, 127u, 128u}) {
    EXPECT_EQ(SplitInPieces(c.bytes, piece), c.lines) << "blocks of " << piece;
    PiecewiseSource source(c.bytes, piece);
    EXPECT_EQ(ReadAll(source), c.lines) << "refills of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FileYields, ::testing::ValuesIn(YieldCases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The blocks a file is read in: a small file's, and a large one's.
struct Blocks {
  std::size_t bytes;
  std::size_t file_bytes;  // the file's size at least
};
constexpr Blocks kBlocks[] = {{FileSource::kBlockBytes, 0},
                              {FileSource::kLargeBlockBytes, FileSource::kLargeFileBytes}};

// The file is read in blocks and a line may begin in one block and end in
// the next: LoadFile must give the lines the rules give one step at a time,
// wherever a line and its end fall around a block's edge, in the blocks of a
// small file and in those of a large one (there a long last line makes the
// file large).
TEST_F(LineStoreTest, LoadFileGivesTheRulesLinesWhereverABlockEnds) {
  for (const Blocks& blocks : kBlocks) {
    const auto block = static_cast<long>(blocks.bytes);
    for (std::string_view end : {"\r\n", "\r"}) {
      for (int shift :
           {-200, -130, -129, -128, -127, -83, -82, -81, -80, -79, -3, -2, -1, 0, 1, 2}) {
        // Lines of 48 bytes, then one that ends (its CR) at the block's
        // size + shift.
        std::string bytes;
        const auto cr_at = static_cast<std::size_t>(block + shift);
        while (bytes.size() + 50 + 130 < cr_at) bytes += Repeat('y', 48) + std::string(end);
        bytes += Repeat('z', cr_at - bytes.size());
        bytes += std::string(end) + "after\r\n" + Repeat('w', 100) + std::string(end) + "last";
        if (bytes.size() < blocks.file_bytes)
          bytes += Repeat('p', blocks.file_bytes - bytes.size());
        ASSERT_EQ(bytes[cr_at], '\r');
        PiecewiseSource rules(bytes, 128);
        Lines want = ReadAll(rules);
        vorn_test::ResetRunGlobals();
        EXPECT_EQ(Load(WriteFile("f", bytes)), want)
            << "CR at the edge of a block of " << blocks.bytes << " + " << shift
            << (end.size() == 1 ? ", CR ends" : "");
      }
    }
  }
}

// Ctrl-Z ends the text for good: LoadFile reads no line from the blocks
// after the one that holds it, whether it is the file's first byte, the last
// byte of a block or the first of the next, and also right after a CR, in the
// blocks of a small file and in those of a large one.
TEST_F(LineStoreTest, LoadFileReadsNothingAfterCtrlZWhereverABlockEnds) {
  for (const Blocks& blocks : kBlocks) {
    const std::size_t block = blocks.bytes;
    for (std::size_t eot_at : {std::size_t{0}, block - 1, block, block + 1}) {
      for (bool after_cr : {false, true}) {
        if (after_cr && eot_at == 0) continue;
        std::string bytes;
        while (bytes.size() + 50 + 1 < eot_at) bytes += Repeat('y', 48) + "\r\n";
        bytes += Repeat('z', eot_at - bytes.size());
        if (after_cr) bytes.back() = '\r';
        bytes += '\x1a';
        // More than two blocks of lines after it, few enough for the store
        // if they were read.
        while (bytes.size() < std::max(eot_at + 2 * block + 1, blocks.file_bytes))
          bytes += "left" + Repeat('x', 1000) + "\r\n";
        ASSERT_EQ(bytes[eot_at], '\x1a');
        PiecewiseSource rules(bytes, 128);
        Lines want = ReadAll(rules);
        vorn_test::ResetRunGlobals();
        EXPECT_EQ(Load(WriteFile("f", bytes)), want)
            << "Ctrl-Z at " << eot_at << " in blocks of " << block
            << (after_cr ? ", right after a CR" : "");
      }
    }
  }
}

// Only a file of kLargeFileBytes or more is read in the large blocks, which
// take memory of their own while it loads.
TEST_F(LineStoreTest, OnlyALargeFileIsReadInLargeBlocks) {
  for (long long size : {FileSource::kLargeFileBytes - 1, FileSource::kLargeFileBytes}) {
    // Sparse: NUL bytes, which are text like any other.
    std::string name = WriteFile("f" + std::to_string(size), "");
    ASSERT_EQ(::truncate(name.c_str(), size), 0);
    FileSource source;
    ASSERT_TRUE(source.Open(name));
    EXPECT_EQ(source.ReadBlock().size(), size < FileSource::kLargeFileBytes
                                             ? FileSource::kBlockBytes
                                             : FileSource::kLargeBlockBytes)
        << size;
    source.Close();
  }
}

TEST_F(LineStoreTest, CannotOpenSetsFileMissing) {
  std::filesystem::create_directory(dir_.Path() / "sub");
  WriteFile("locked", "secret\r\n");
  ::chmod((dir_.Path() / "locked").c_str(), 0);
  std::vector<std::string> names = {"absent", "sub", "", "absent/deeper", "sub/", "."};
  if (::geteuid() != 0) names.push_back("locked");  // root reads anything
  for (const std::string& name : names) {
    vorn_test::ResetRunGlobals();
    EXPECT_TRUE(Load(name).empty()) << name;
    EXPECT_TRUE(FileMissing) << "'" << name << "'";
    EXPECT_EQ(ListHead, nullptr);
  }
}

TEST_F(LineStoreTest, NameIsOpenedExactlyAsGiven) {
  // Spaces, quotes, a glob and a tilde are bytes of the name, nothing more.
  std::string odd = " 'odd' *name ~ $HOME ";
  WriteFile(odd, "found\r\n");
  EXPECT_EQ(Load(odd), Lines{"found"});
  vorn_test::ResetRunGlobals();
  EXPECT_TRUE(Load("*").empty());
  EXPECT_TRUE(FileMissing);
  // A NUL inside a name does not end it there: no file has such a name.
  WriteFile("plain", "x\r\n");
  vorn_test::ResetRunGlobals();
  EXPECT_TRUE(Load(std::string("plain\0.txt", 10)).empty());
  EXPECT_TRUE(FileMissing);
}

TEST_F(LineStoreTest, NothingIsWrittenOrCreated) {
  std::string path = WriteFile("keep", "one\r\ntwo\r\n");
  auto before = std::filesystem::last_write_time(path);
  Load(path);
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
  EXPECT_EQ(std::filesystem::file_size(path), 10u);
  vorn_test::ResetRunGlobals();
  Load("new");
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "new"));
}

// Line n of the list from head as the walk defines it: start at head and,
// for i = 2..n, move to Next where there is one.
std::string WalkedLine(const LineNode* head, int n) {
  const LineNode* node = head;
  for (int i = 2; i <= n && node->Next != nullptr; ++i) node = node->Next;
  return std::string(node->Text.View());
}

// The line numbers worth asking a list of `length` lines for: below 1, the
// ends, the middle and past the end.
std::vector<int> AskedLines(int length) {
  std::vector<int> asked = {-32768, -1, 0, 1, 2, length / 2, length - 1, length, length + 1, 32767};
  std::erase_if(asked, [](int n) { return n > 32767; });
  return asked;
}

// Lines "1", "2", ... as a file with CR LF ends.
std::string NumberedLines(int count) {
  std::string bytes;
  for (int i = 1; i <= count; ++i) bytes += std::to_string(i) + "\r\n";
  return bytes;
}

class GetLineOnLoadedFile : public LineStoreTest, public ::testing::WithParamInterface<int> {};

TEST_P(GetLineOnLoadedFile, GivesLineNClampedToTheFileAndCountsItsLines) {
  const int length = GetParam();
  Load(WriteFile("f", NumberedLines(length)));
  ASSERT_EQ(CurrentNodePosition(), static_cast<std::size_t>(length));
  for (int n : AskedLines(length)) {
    int line = std::clamp(n, 1, length);
    EXPECT_EQ(GetLine(ListHead, static_cast<std::int16_t>(n)).View(), std::to_string(line)) << n;
    EXPECT_EQ(GetLine(ListHead, static_cast<std::int16_t>(n)).View(), WalkedLine(ListHead, n)) << n;
  }
  // Every line, from a head inside the list too. A loaded file's lines are
  // found by their place, so no lookup follows a link, and counting follows
  // only the last one: the walk would follow 536 million for the longest file.
  int wrong = 0;
  std::uint64_t steps = LinkSteps();
  for (int n = 1; n <= length; ++n) {
    wrong += GetLine(ListHead, static_cast<std::int16_t>(n)).View() != std::to_string(n);
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(LinkSteps() - steps, 0u) << "links followed by GetLine of every line";
  steps = LinkSteps();
  EXPECT_EQ(CountNodes(ListHead), length);
  EXPECT_EQ(LinkSteps() - steps, 1u) << "links followed by CountNodes";
  EXPECT_EQ(CountNodes(ListTail), 1);
  if (length >= 3) {
    EXPECT_EQ(CountNodes(ListHead + 2), length - 2);
    EXPECT_EQ(GetLine(ListHead + 2, 1).View(), "3");
    EXPECT_EQ(GetLine(ListHead + 2, static_cast<std::int16_t>(length - 2)).View(),
              std::to_string(length));
    EXPECT_EQ(GetLine(ListHead + 2, 32767).View(), std::to_string(length));
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, GetLineOnLoadedFile, ::testing::Values(1, 2, 3, 32767));

// Lists whose nodes are not linked in the order they lie in the region, each
// built by a step of its own: GetLine must give what the walk gives.
struct OtherList {
  const char* name;
  std::function<const LineNode*(std::vector<LineNode>& outside)> build;
};

void PrintTo(const OtherList& list, std::ostream* out) { *out << list.name; }

LineNode* Numbered(LineNode* node, int number) {
  node->Text.Assign(std::to_string(number));
  return node;
}

// Links nodes[order[0]] -> nodes[order[1]] -> ... and returns the first.
const LineNode* LinkInOrder(LineNode* nodes, std::initializer_list<int> order) {
  LineNode* previous = nullptr;
  for (int i : order) {
    if (previous != nullptr) previous->Next = &nodes[i];
    previous = &nodes[i];
  }
  previous->Next = nullptr;
  return &nodes[*order.begin()];
}

const std::vector<OtherList>& OtherLists() {
  static const std::vector<OtherList> lists = {
      {"RegionNodesLinkedBackwards",
       [](std::vector<LineNode>&) {
         LineNode* first = NewNode();
         for (int i = 0; i < 6; ++i) Numbered(i == 0 ? first : NewNode(), i + 1);
         return LinkInOrder(first, {5, 4, 3, 2, 1, 0});
       }},
      {"RegionNodesSkippingEveryOther",
       [](std::vector<LineNode>&) {
         LineNode* first = NewNode();
         for (int i = 0; i < 8; ++i) Numbered(i == 0 ? first : NewNode(), i + 1);
         return LinkInOrder(first, {0, 2, 4, 6, 1, 3, 5, 7});
       }},
      {"NodesOutsideTheRegion",
       [](std::vector<LineNode>& outside) {
         outside.resize(5);
         for (int i = 0; i < 5; ++i) Numbered(&outside[static_cast<std::size_t>(i)], i + 1);
         return LinkInOrder(outside.data(), {0, 3, 1, 4, 2});
       }},
      {"LoadedThenCutAndRelinkedByHand",
       [](std::vector<LineNode>&) {
         // The nodes given back are taken again and linked in another order
         // behind the nodes that stay.
         FileName.Assign("f");
         std::ofstream("f", std::ios::binary) << NumberedLines(10);
         LoadFile(ListHead, ListTail);
         ResetNodeMemory(HeapMark + 4);
         LineNode* again = NewNode();
         for (int i = 0; i < 6; ++i) Numbered(i == 0 ? again : NewNode(), 20 + i);
         ListHead[3].Next = &again[5];
         LinkInOrder(again, {5, 0, 4, 1, 3, 2});
         return static_cast<const LineNode*>(ListHead);
       }},
      {"AppendedAroundAStrayNode",
       [](std::vector<LineNode>&) {
         LineNode* head = nullptr;
         LineNode* tail = nullptr;
         for (int i = 0; i < 6; ++i) {
           if (i == 3) Numbered(NewNode(), 99)->Next = nullptr;
           Numbered(AppendLine(head, tail), i + 1);
         }
         return static_cast<const LineNode*>(head);
       }},
      {"TwoListsAppendedInTurn",
       [](std::vector<LineNode>&) {
         LineNode *head_a = nullptr, *tail_a = nullptr, *head_b = nullptr, *tail_b = nullptr;
         for (int i = 0; i < 4; ++i) {
           Numbered(AppendLine(head_a, tail_a), 10 + i);
           Numbered(AppendLine(head_b, tail_b), 20 + i);
         }
         return static_cast<const LineNode*>(head_a);
       }},
  };
  return lists;
}

class GetLineOnOtherList : public LineStoreTest, public ::testing::WithParamInterface<OtherList> {};

TEST_P(GetLineOnOtherList, GivesWhatTheWalkGivesAndCountsAsItDoes) {
  std::vector<LineNode> outside;
  const LineNode* head = GetParam().build(outside);
  int length = 0;
  for (const LineNode* node = head; node != nullptr; node = node->Next) ++length;
  for (int n = -2; n <= length + 2; ++n) {
    std::uint64_t steps = LinkSteps();
    EXPECT_EQ(GetLine(head, static_cast<std::int16_t>(n)).View(), WalkedLine(head, n)) << n;
    // Never more links than the walk follows.
    EXPECT_LE(LinkSteps() - steps, static_cast<std::uint64_t>(std::clamp(n, 1, length) - 1)) << n;
  }
  EXPECT_EQ(GetLine(head, 32767).View(), WalkedLine(head, 32767));
  std::uint64_t steps = LinkSteps();
  EXPECT_EQ(CountNodes(head), length);
  EXPECT_LE(LinkSteps() - steps, static_cast<std::uint64_t>(length));
}

TEST_F(LineStoreTest, AListOutsideTheRegionIsWalkedLinkByLink) {
  std::vector<LineNode> nodes(5);
  for (int i = 0; i < 5; ++i) Numbered(&nodes[static_cast<std::size_t>(i)], i + 1);
  const LineNode* head = LinkInOrder(nodes.data(), {0, 1, 2, 3, 4});
  std::uint64_t steps = LinkSteps();
  EXPECT_EQ(GetLine(head, 5).View(), "5");
  EXPECT_EQ(LinkSteps() - steps, 4u);
  EXPECT_EQ(GetLine(head, 9).View(), "5");
  EXPECT_EQ(LinkSteps() - steps, 8u);
  EXPECT_EQ(CountNodes(head), 5);
  EXPECT_EQ(LinkSteps() - steps, 13u);
}

INSTANTIATE_TEST_SUITE_P(Table, GetLineOnOtherList, ::testing::ValuesIn(OtherLists()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(LineStoreTest, HeapMarkIsWhereTheFirstNodeWasTaken) {
  NewNode();
  NewNode();
  Load(WriteFile("f", "a\r\nb\r\n"));
  EXPECT_EQ(HeapMark, 2u);
  EXPECT_EQ(CurrentNodePosition(), 4u);
  ResetNodeMemory(HeapMark);
  EXPECT_EQ(CurrentNodePosition(), 2u);
}

TEST_F(LineStoreTest, NodesAreContiguous) {
  Load(WriteFile("f", "a\r\nb\r\nc\r\n"));
  ASSERT_NE(ListHead, nullptr);
  // Copies of the links: a node is packed, and a reference to its link would
  // not be aligned.
  const LineNode* second = ListHead->Next;
  const LineNode* third = second->Next;
  EXPECT_EQ(second, ListHead + 1);
  EXPECT_EQ(third, ListHead + 2);
}

TEST_F(LineStoreTest, The32767thNodeFitsThe32768thIsError203) {
  for (std::size_t i = 0; i < kMaxNodes; ++i) NewNode();
  try {
    NewNode();
    FAIL() << "a 32,768th node was taken";
  } catch (const RunEnded& end) {
    EXPECT_EQ(end.status, 203);
  }
}

TEST_F(LineStoreTest, ALineOfMebibytesStoresOnly80Bytes) {
  // A long single line through the real file path, across many blocks: a
  // sparse file of 8 MiB of NULs, then a line end.
  std::string path = "sparse";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 8L * 1024 * 1024, SEEK_SET);
    std::fputs("\r\nend\r\n", f);
    std::fclose(f);
  }
  Lines lines = Load(path);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(80, '\0'));
  EXPECT_EQ(lines[1], "end");
  EXPECT_EQ(CurrentNodePosition(), 2u);
}

TEST(FatalErrorReport, Format) {
  EXPECT_EQ(FatalErrorReport(2, ErrorSite{0x0002, 0x0020}), "Runtime error 002 at 0002:0020.\r\n");
  EXPECT_EQ(FatalErrorReport(203, ErrorSite{0xBEEF, 0x00A0}),
            "Runtime error 203 at BEEF:00A0.\r\n");
}

}  // namespace
}  // namespace vorn
