// The line store: what a file's bytes yield as lines, wherever the read
// buffer's boundaries fall; GetLine's walk; the node memory's limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lines/file_source.h"
#include "lines/line_list.h"
#include "lines/text_source.h"
#include "runtime/run_end.h"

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

Lines ReadAll(TextSource& source) {
  Lines lines;
  while (!source.AtEnd()) {
    LineText text;
    source.ReadText(text);
    lines.emplace_back(text.View());
    source.SkipLine();
  }
  return lines;
}

[[noreturn]] void ThrowOnExit(int status) { throw RunEnded{status}; }

class LineStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetExitHandler(ThrowOnExit);
    dir_ = std::filesystem::temp_directory_path() /
           ("vorn-lines-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // Names are given relative to the test's directory: FileName holds 40 bytes.
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    Reset();
  }
  void TearDown() override {
    Reset();
    SetExitHandler(nullptr);
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }
  static void Reset() {
    ResetNodeMemory(0);
    ListHead = ListTail = nullptr;
    FileMissing = false;
    HeapMark = 0;
    FileName.Clear();
  }
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return name;
  }
  Lines Load(const std::string& path) {
    FileName.Assign(path);
    LoadFile(ListHead, ListTail);
    Lines lines;
    for (const LineNode* node = ListHead; node != nullptr; node = node->Next) {
      lines.emplace_back(node->Text.View());
      if (node->Next == nullptr) {
        EXPECT_EQ(node, ListTail);
      }
    }
    return lines;
  }

  std::filesystem::path dir_;
  std::filesystem::path old_cwd_;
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
  };
  return cases;
}

class FileYields : public LineStoreTest, public ::testing::WithParamInterface<YieldCase> {};

TEST_P(FileYields, ThroughLoadFile) {
  const YieldCase& c = GetParam();
  EXPECT_EQ(Load(WriteFile("f", c.bytes)), c.lines);
  EXPECT_FALSE(FileMissing);
}

TEST_P(FileYields, WhereverTheReadBoundariesFall) {
  const YieldCase& c = GetParam();
  for (std::size_t piece : {1u, 2u, 3u, 7u, 79u, 80u, 81u, 127u, 128u}) {
    PiecewiseSource source(c.bytes, piece);
    EXPECT_EQ(ReadAll(source), c.lines) << "pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FileYields, ::testing::ValuesIn(YieldCases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(LineStoreTest, CannotOpenSetsFileMissing) {
  std::filesystem::create_directory(dir_ / "sub");
  WriteFile("locked", "secret\r\n");
  ::chmod((dir_ / "locked").c_str(), 0);
  std::vector<std::string> names = {"absent", "sub", "", "absent/deeper", "sub/", "."};
  if (::geteuid() != 0) names.push_back("locked");  // root reads anything
  for (const std::string& name : names) {
    Reset();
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
  Reset();
  EXPECT_TRUE(Load("*").empty());
  EXPECT_TRUE(FileMissing);
}

TEST_F(LineStoreTest, NothingIsWrittenOrCreated) {
  std::string path = WriteFile("keep", "one\r\ntwo\r\n");
  auto before = std::filesystem::last_write_time(path);
  Load(path);
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
  EXPECT_EQ(std::filesystem::file_size(path), 10u);
  Reset();
  Load("new");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "new"));
}

TEST_F(LineStoreTest, GetLineWalksAndClamps) {
  Load(WriteFile("f", "first\r\nsecond\r\nlast\r\n"));
  struct {
    std::int16_t n;
    const char* text;
  } cases[] = {{-5, "first"}, {0, "first"}, {1, "first"},   {2, "second"},
               {3, "last"},   {4, "last"},  {32767, "last"}};
  for (const auto& c : cases) EXPECT_EQ(GetLine(ListHead, c.n).View(), c.text) << c.n;
}

TEST_F(LineStoreTest, HeapMarkIsWhereTheFirstNodeWasTaken) {
  TakeNode();
  TakeNode();
  Load(WriteFile("f", "a\r\nb\r\n"));
  EXPECT_EQ(HeapMark, 2u);
  EXPECT_EQ(CurrentNodePosition(), 4u);
  ResetNodeMemory(HeapMark);
  EXPECT_EQ(CurrentNodePosition(), 2u);
}

TEST_F(LineStoreTest, NodesAreContiguous) {
  Load(WriteFile("f", "a\r\nb\r\nc\r\n"));
  ASSERT_NE(ListHead, nullptr);
  EXPECT_EQ(ListHead->Next, ListHead + 1);
  EXPECT_EQ(ListHead->Next->Next, ListHead + 2);
}

TEST_F(LineStoreTest, The32767thNodeFitsThe32768thIsError203) {
  for (std::size_t i = 0; i < kMaxNodes; ++i) TakeNode();
  try {
    TakeNode();
    FAIL() << "a 32,768th node was taken";
  } catch (const RunEnded& end) {
    EXPECT_EQ(end.status, 203);
  }
}

TEST_F(LineStoreTest, GigabyteLineStoresOnly80Bytes) {
  // A long single line through the real file path: /dev/zero cut by a pipe
  // would never end, so a sparse file stands in (8 MiB of NULs).
  std::string path = "sparse";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 8 * 1024 * 1024, SEEK_SET);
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
