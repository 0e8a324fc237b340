// What a test does to the terminal vorn runs on from outside, as another
// process could: sets its modes (a shell's line editor), hangs it up, and
// fills it until it takes no more (a terminal that stopped reading).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "keys.h"
#include "process_watch.h"
#include "pty_harness.h"

namespace vorn::testing {

// Sets the modes of the terminal that `pid` reads from, from outside, as a
// shell does while its job is stopped.
inline void SetModesOf(pid_t pid, const struct termios& modes) {
  std::string path = "/proc/" + std::to_string(pid) + "/fd/0";
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
  EXPECT_EQ(::tcsetattr(fd, TCSANOW, &modes), 0) << std::strerror(errno);
  ::close(fd);
}

// Hangs up the terminal that `pid` reads from, as a terminal going away
// does: its reads and writes fail from then on. 0 when done; the errno when
// this system does not allow it; -1, with a failure, when the terminal
// cannot be opened.
inline int HangUpTerminalOf(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/fd/0";
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << path << ": " << std::strerror(errno);
    return -1;
  }
  int error = ::ioctl(fd, TIOCVHANGUP) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// Fills the terminal's buffers without reading them: page keys one at a
// time, each waited for until vorn has written its page, until a page no
// longer goes out: vorn is then blocked writing to a terminal that reads
// nothing, in the middle of an update. False when it never blocks.
inline bool StallTerminal(PtySession& s, pid_t pid) {
  for (int i = 0; i < 400; ++i) {
    const long long before = BytesWritten(pid);
    s.SendWithoutReading(i % 2 == 0 ? kPageDown : "\x1b[5~");
    bool wrote = PollWithoutReading([&] { return BytesWritten(pid) != before; }, 200ms);
    // A page that is slow to come on a busy machine is no stall.
    if (!wrote && s.Unread() >= 4000) return true;
  }
  return false;
}

// What the emulator's end of a pty holds unread at most once the kernel has
// moved what was written on to it: its line discipline's buffer, a page
// less one byte. Past it the writer's end fills (some 20 KB in all).
inline constexpr std::size_t kReaderEndHolds = 4095;

// Writes NUL bytes (which show nothing) to the terminal `s` runs on until it
// takes no more: a terminal that has stopped reading, with its buffers full.
// The kernel moves what was written on to the emulator's end in a moment of
// its own, which makes room again: the writes go on until that end is full
// too. The bytes written, or -1 with a failure.
inline long FillTerminalOf(const PtySession& s) {
  std::string path = "/proc/" + std::to_string(s.Pid()) + "/fd/0";
  int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << path << ": " << std::strerror(errno);
    return -1;
  }
  const std::string nuls(256, '\0');
  long filled = 0;
  bool reader_end_full = false;
  for (;;) {
    ssize_t n = ::write(fd, nuls.data(), nuls.size());
    if (n > 0) {
      filled += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Full once more after the emulator's end is: nothing moves on now.
    if (reader_end_full) break;
    // Room comes as the kernel moves some on, which wakes no writer.
    const bool room = PollWithoutReading(
        [&] {
          pollfd out{fd, POLLOUT, 0};
          return s.Unread() >= kReaderEndHolds || ::poll(&out, 1, 0) == 1;
        },
        5s);
    if (!room) {
      ADD_FAILURE() << "the terminal takes no more with " << s.Unread() << " bytes unread";
      break;
    }
    reader_end_full = s.Unread() >= kReaderEndHolds;
  }
  ::close(fd);
  return filled;
}

}  // namespace vorn::testing
