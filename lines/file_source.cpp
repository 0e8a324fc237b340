#include "lines/file_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "runtime/load_hooks.h"
#include "runtime/run_end.h"

namespace vorn {
namespace {

// One block buffer serves the one file a run loads; it lives outside the
// object so a FileSource stays small.
unsigned char g_block[FileSource::kBlockBytes];

// A break typed, or the terminal hanging up, can end a load that never
// finishes (a FIFO, /dev/zero).
void PollInterrupt() { CurrentLoadHooks().BetweenReads(); }

}  // namespace

FileSource::~FileSource() {
  GiveBackLargeBlock();
  if (fd_ >= 0) ::close(fd_);
}

bool FileSource::Open(std::string_view name) {
  // The name goes to open(2) byte for byte; a NUL inside it could only
  // shorten it to another name, so such a name cannot be opened.
  if (name.find('\0') != std::string_view::npos) return false;
  std::string path(name);
  // Without waiting: the open of a FIFO that has no writer yet would wait
  // for one for ever, where nothing (not a hang-up) could end it. The wait
  // comes before the first read instead, in the program's own wait, as for
  // any read.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return false;
  }
  fifo_ = S_ISFIFO(info.st_mode);
  // Anything else is read as it would have been opened: waiting.
  if (!fifo_) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  fd_ = fd;
  regular_ = S_ISREG(info.st_mode);
  ended_ = false;
  // A large file gets a block of its own for the load, on a page's boundary
  // (read(2) copies into one on a cache line's boundary 5 to 8 % faster
  // than 16 or 32 bytes past one, in blocks of 256 KiB). Where the system
  // refuses the memory, the usual block serves.
  if (regular_ && info.st_size >= kLargeFileBytes && large_block_ == nullptr) {
    void* block = ::mmap(nullptr, kLargeBlockBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block != MAP_FAILED) large_block_ = static_cast<unsigned char*>(block);
  }
  return true;
}

void FileSource::GiveBackLargeBlock() {
  if (large_block_ == nullptr) return;
  ::munmap(large_block_, kLargeBlockBytes);
  large_block_ = nullptr;
}

void FileSource::WaitReadable() {
  // A regular file is always ready. A pipe or a device may keep a read
  // waiting for ever (a FIFO without a writer, or whose writer writes
  // nothing): the wait is the program's own, in which a break or a hang-up
  // of the terminal is still seen. A FIFO whose writers have all gone is
  // ready: at its end.
  if (regular_) return;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, 0);
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) return;  // the read reports it
    CurrentLoadHooks().AwaitInput(fd_);
    PollInterrupt();
  }
}

std::span<const unsigned char> FileSource::ReadBlock() {
  if (ended_ || fd_ < 0) return {};
  PollInterrupt();
  WaitReadable();
  unsigned char* block = large_block_ != nullptr ? large_block_ : g_block;
  const std::size_t size = large_block_ != nullptr ? kLargeBlockBytes : kBlockBytes;
  ssize_t n;
  for (;;) {
    n = ::read(fd_, block, size);
    if (n >= 0) break;
    if (errno == EINTR) {
      PollInterrupt();
    } else if (errno == EAGAIN && fifo_) {
      WaitReadable();  // a writer is there, but has written nothing yet
    } else {
      break;
    }
  }
  if (n < 0) FatalError(errno, site::kFileRead);
  if (n == 0) ended_ = true;
  return {block, static_cast<std::size_t>(n)};
}

void FileSource::Close() {
  GiveBackLargeBlock();
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  // On Linux the descriptor is gone even when close reports EINTR; only a
  // real failure is one.
  if (::close(fd) != 0 && errno != EINTR) FatalError(errno, site::kFileClose);
}

}  // namespace vorn
