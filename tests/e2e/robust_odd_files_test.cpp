// The real vorn on a pseudo-terminal, given files that are no plain text:
// /dev/null, input that never ends, executables, and names that are folders,
// symlink loops or files it may not read.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "e2e_support.h"

namespace vorn::testing {
namespace {

TEST(RobustOddFiles, DevNullViewsAsAnEmptyFile) {
  auto s = StartVorn({"/dev/null"});
  ASSERT_TRUE(Shows(*s, ExpectedScreen("/dev/null")));
  int bells = s->BellCount();
  s->Send(kPageDown);
  EXPECT_TRUE(s->WaitFor([&](const PtySession& p) { return p.BellCount() > bells; }));
  ASSERT_TRUE(Shows(*s, ExpectedScreen("/dev/null")));
  LeaveToTheExitScreen(*s);
}

// A FIFO with the test's own end open for writing as long as it lives.
class Fifo {
 public:
  // "fifo" in `dir`.
  Fifo(const TempDir& dir, bool open_writer) : path_((dir.Path() / "fifo").string()) {
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0) << std::strerror(errno);
    if (open_writer) {
      // Read-write: opening does not wait for a reader.
      fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      EXPECT_GE(fd_, 0) << std::strerror(errno);
      std::string_view lines = "line 1\r\nline 2\r\n";
      EXPECT_EQ(::write(fd_, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    }
  }
  ~Fifo() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

 private:
  std::string path_;
  int fd_ = -1;
};

TEST(RobustOddFiles, InputThatNeverEndsLoadsUntilCtrlC) {
  struct Case {
    const char* what;
    const char* path;  // or "fifo" in the test's directory
    bool fifo_writer;
  } cases[] = {
      {"/dev/zero", "/dev/zero", false},
      {"a FIFO whose writer stays silent", nullptr, true},
      {"a FIFO with no writer", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::optional<Fifo> fifo;
    if (c.path == nullptr) fifo.emplace(dir, c.fifo_writer);
    auto s = StartVorn({c.path != nullptr ? c.path : "fifo"}, In(dir));
    ASSERT_TRUE(s->PollUntil([&] { return InRawMode(*s); }));
    // Still loading a while later: nothing drawn, still running.
    s->Pump(300ms);
    ASSERT_FALSE(s->ExitStatus().has_value()) << "ended with " << *s->ExitStatus();
    EXPECT_EQ(s->ScreenText().find("VORN"), std::string::npos);

    s->Send(kCtrlC);
    EXPECT_EQ(s->WaitExit(), 255);
    EXPECT_EQ(s->RowText(1), "^C");
    EXPECT_TRUE(WellFormedRun(*s));
    ExpectModesRestored(*s);
  }
}

TEST(RobustOddFiles, BinaryFilesPageInsideTheFrame) {
  std::filesystem::path binary = VornBinary();
  std::ifstream in(binary, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 10000u);
  // The executable ends its text at its first Ctrl-Z; without them it is
  // hundreds of lines of every other byte.
  std::string without_ctrl_z = bytes;
  std::erase(without_ctrl_z, '\x1a');
  TempDir dir;
  dir.Write("stripped", without_ctrl_z);
  struct Case {
    std::string directory, name;
    bool pages;
  } cases[] = {
      {binary.parent_path().string(), binary.filename().string(), false},
      {dir.Path().string(), "stripped", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = StartVorn({c.name}, PtyOptions{.cwd = c.directory});
    ExpectedScreen frame(c.name);
    ASSERT_TRUE(Shows(*s, frame, /*any_text=*/true));
    for (int press = 1; press <= 4; ++press) {
      std::string before = s->ScreenText();
      s->Send(kPageDown);
      if (c.pages) {
        EXPECT_TRUE(s->WaitFor([&](const PtySession& p) { return p.ScreenText() != before; }))
            << "PgDn " << press << " moved nothing";
      }
      ASSERT_TRUE(Shows(*s, frame, /*any_text=*/true)) << "after PgDn " << press;
    }
    LeaveToTheExitScreen(*s);
    EXPECT_EQ(s->Title(), "");
    EXPECT_TRUE(WellFormedRun(*s));
    ExpectModesRestored(*s);
  }
}

TEST(RobustOddFiles, NamesThatCannotBeReadAreNotFound) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path() / "folder");
  std::filesystem::create_symlink("loop", dir.Path() / "loop");
  dir.Write("locked.txt", "secret\r\n");
  ASSERT_EQ(::chmod((dir.Path() / "locked.txt").c_str(), 0), 0);
  // Root reads anything: the locked file is opened as nobody then.
  bool root = ::geteuid() == 0;
  bool can_drop = std::filesystem::exists("/usr/bin/setpriv");
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);

  for (const char* name : {"folder", "loop", "locked.txt"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<PtySession> s;
    PtyOptions options{.cwd = dir.Path().string()};
    if (std::string_view(name) == "locked.txt" && root) {
      if (!can_drop) {
        std::printf("skipping the locked file: running as root without setpriv\n");
        continue;
      }
      s = PtySession::Start({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                             VornBinary(), name},
                            options);
    } else {
      s = StartVorn({name}, options);
    }
    EXPECT_EQ(s->WaitExit(), 0);
    EXPECT_EQ(s->RowText(1), std::string(" file ") + name + " not found");
    EXPECT_EQ(s->RowText(2), "");
    ExpectModesRestored(*s);
  }
}

}  // namespace
}  // namespace vorn::testing
