#include "lines/file_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/run_end.h"

namespace vorn {
namespace {

InterruptPoll g_interrupt_poll = nullptr;

// A 64 KiB block reads the longest file about 0.1 ms sooner and holds 48 KiB
// more memory, beyond one node a line (bench: BM_LoadFile, run_compare.sh).
constexpr std::size_t kBlockSize = 16 * 1024;
constexpr std::size_t kCarryRoom = 128;  // a line buffer's bytes

// One block buffer serves the one file a run loads; it lives outside the
// object so a FileSource stays small. Before the block itself there is room
// for the bytes of the last one that are still to be read.
unsigned char g_block[kCarryRoom + kBlockSize];

}  // namespace

void SetInterruptPoll(InterruptPoll poll) { g_interrupt_poll = poll; }

void PollInterrupt() {
  if (g_interrupt_poll != nullptr) g_interrupt_poll();
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileSource::Open(std::string_view name) {
  // The name goes to open(2) byte for byte; a NUL inside it could only
  // shorten it to another name, so such a name cannot be opened.
  if (name.find('\0') != std::string_view::npos) return false;
  std::string path(name);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == EINTR) PollInterrupt();  // a FIFO waiting for a writer
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  regular_ = S_ISREG(info.st_mode);
  block_pos_ = block_end_ = 0;
  block_eof_ = false;
  return true;
}

void FileSource::WaitReadable() {
  // A regular file is always ready. A pipe or a device may keep a read
  // waiting for ever (a FIFO whose writer writes nothing): wait in slices,
  // so that a break or a hang-up of the terminal is still seen.
  if (regular_) return;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, kPollSliceMs);
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) return;  // the read reports it
    PollInterrupt();
  }
}

void FileSource::Close() {
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  // On Linux the descriptor is gone even when close reports EINTR; only a
  // real failure is one.
  if (::close(fd) != 0 && errno != EINTR) FatalError(errno, site::kFileClose);
}

std::span<const unsigned char> FileSource::NextBytes(std::size_t keep) {
  static_assert(kCarryRoom >= kBufferSize);
  // The kept bytes are the last ones handed out, just before block_pos_.
  block_pos_ -= keep;
  std::size_t left = block_end_ - block_pos_;
  if (left == 0 || (keep > 0 && left < kBufferSize)) {
    if (!block_eof_ && fd_ >= 0) ReadBlock(left);
  }
  // The buffer is the next piece of the block, where it lies.
  std::size_t count = block_end_ - block_pos_;
  if (count > kBufferSize) count = kBufferSize;
  std::span<const unsigned char> bytes(g_block + block_pos_, count);
  block_pos_ += count;
  return bytes;
}

void FileSource::ReadBlock(std::size_t left) {
  // The block's last `left` bytes move to just before the new block, so
  // that they and what follows them lie together.
  std::memmove(g_block + kCarryRoom - left, g_block + block_pos_, left);
  PollInterrupt();
  WaitReadable();
  ssize_t n;
  do {
    n = ::read(fd_, g_block + kCarryRoom, kBlockSize);
    if (n < 0 && errno == EINTR) PollInterrupt();
  } while (n < 0 && errno == EINTR);
  if (n < 0) FatalError(errno, site::kFileRead);
  if (n == 0) block_eof_ = true;
  block_pos_ = kCarryRoom - left;
  block_end_ = kCarryRoom + static_cast<std::size_t>(n);
}

}  // namespace vorn
