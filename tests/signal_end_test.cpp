// The end a signal handler writes, on a real pseudo-terminal: a child leads a
// session whose controlling terminal is the pty, as vorn does, and ends as a
// handler ends it, while the test plays the terminal. It writes the leave
// sequence, takes in the answers owed, kind by kind, however they come (a
// cancelled one is none, an answer of a kind not owed does not count), and
// gives the user's modes back only once the last one is in.
#include "console/tty/signal_end.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "console/tty/terminal_modes.h"

namespace {

using vorn::AnswerCounts;
using vorn::AnswerKind;
using vorn::IndexOf;
namespace signal_end = vorn::signal_end;
using Clock = std::chrono::steady_clock;

AnswerCounts Owed(int attributes, int positions) {
  AnswerCounts owed{};
  owed[IndexOf(AnswerKind::kAttributes)] = attributes;
  owed[IndexOf(AnswerKind::kPosition)] = positions;
  return owed;
}

// What `pid` has read so far, all descriptors together (/proc/PID/io), or -1
// once it is gone.
long long BytesRead(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/io";
  FILE* io = std::fopen(path.c_str(), "r");
  if (io == nullptr) return -1;
  long long read = -1;
  char line[128];
  while (std::fgets(line, sizeof line, io) != nullptr) {
    if (std::sscanf(line, "rchar: %lld", &read) == 1) break;
  }
  std::fclose(io);
  return read;
}

// Waits until `done` holds, 10 s at most.
template <typename Done>
bool Until(Done done) {
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (Clock::now() > give_up) return false;
    ::poll(nullptr, 0, 1);
  }
  return true;
}

struct Case {
  const char* what;
  AnswerCounts owed;
  std::vector<std::string> sent;  // by the terminal, each once the last is read
};

TEST(SignalEndTest, TheAnswersOwedAreTakenInKindByKindBeforeTheUserModesComeBack) {
  const Case cases[] = {
      {"one of each", Owed(1, 1), {"\x1b[?1;2c", "\x1b[3;4R"}},
      {"an answer of a kind not owed does not count", Owed(0, 1), {"\x1b[?6c", "\x1b[5;1R"}},
      {"a cancelled answer is none",
       Owed(1, 0),
       {"\x1b[?1;2\x18"
        "c",
        "\x1b[?6c"}},
      {"keys among them", Owed(2, 0), {"ab\x1b[?1c", "\x1b[A", "\x1b[>0;95;0c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios user{};
    ASSERT_EQ(::tcgetattr(slave, &user), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(master);
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      ::fcntl(slave, F_SETFL, ::fcntl(slave, F_GETFL) | O_NONBLOCK);
      if (!vorn::terminal_modes::Enter(slave)) ::_exit(2);
      signal_end::Record record;
      record.SetLeft(vorn::leave::From::kInline);
      record.SetAnswersOwed(c.owed, std::chrono::milliseconds(8000));
      [[maybe_unused]] auto n = ::write(ready[1], "r", 1);
      signal_end::LetGoAtOnce();
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // The leave sequence comes first.
    std::string shown;
    const std::string leave(vorn::leave::Sequence(vorn::leave::From::kInline));
    ASSERT_TRUE(Until([&] {
      char bytes[256];
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) {
        ssize_t got = ::read(master, bytes, sizeof bytes);
        if (got > 0) shown.append(bytes, static_cast<std::size_t>(got));
      }
      return shown.find(leave) != std::string::npos;
    })) << shown;
    int status = 0;
    bool exited = false;
    auto child_gone = [&] {
      if (!exited && ::waitpid(child, &status, WNOHANG) == child) exited = true;
      return exited;
    };
    // Each piece goes once the child has read all that came before it.
    const long long before = BytesRead(child);
    ASSERT_GE(before, 0);
    long long sent_so_far = 0;
    for (const std::string& sent : c.sent) {
      ASSERT_FALSE(child_gone()) << "ended before " << ::testing::PrintToString(sent);
      ASSERT_EQ(::write(master, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
      sent_so_far += static_cast<long long>(sent.size());
      ASSERT_TRUE(Until([&] { return BytesRead(child) >= before + sent_so_far || child_gone(); }));
    }
    ASSERT_TRUE(Until(child_gone));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, user.c_lflag) << "the user's modes";
    EXPECT_EQ(after.c_iflag, user.c_iflag);
    // What the shell would read next: in the user's line mode nothing of a
    // line without its end shows, so it is read raw.
    termios raw = after;
    ::cfmakeraw(&raw);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(slave, TCSANOW, &raw);
    char left[64];
    const ssize_t got = ::read(slave, left, sizeof left);
    EXPECT_LE(got, 0) << "left for the shell: "
                      << ::testing::PrintToString(
                             std::string(left, got > 0 ? static_cast<std::size_t>(got) : 0));
    ::close(master);
    ::close(slave);
  }
}

}  // namespace
