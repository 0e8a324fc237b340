// The file being viewed: opened read-only by its name exactly as given and
// read front to back in blocks; a read that would wait, and the time between
// blocks, leave room for a stop, a break or a hang-up (the load hooks).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vorn {

class FileSource {
 public:
  // Against 16 KiB, a block of 64 KiB shows the longest file's first page
  // 0.04 ms sooner and holds 48 KiB more, and one of 8 KiB holds 8 KiB less
  // and is 0.14 ms later (medians of 201 and 301 runs in turn).
  static constexpr std::size_t kBlockBytes = std::size_t{16} * 1024;
  // A regular file of kLargeFileBytes or more is read in blocks of
  // kLargeBlockBytes. Where the store can hold it (32,767 lines at most),
  // its lines are long, and what a block costs weighs more than what a line
  // costs: LoadFile of 32,767 lines of 6 or 10 KiB read 16 KiB at a time
  // takes 1.2 to 1.3 times a bare read+memchr loop at its best block size,
  // and at 256 KiB about 1.1 times, the rest being the search for Ctrl-Z
  // and the nodes (bench: BM_LongLinesOverLoop; 128 KiB and 1 MiB came no
  // nearer). The block is all that grows, while the file is read, and is
  // given back at Close; a smaller file reads as before.
  static constexpr std::size_t kLargeBlockBytes = std::size_t{256} * 1024;
  static constexpr long long kLargeFileBytes = 8LL * 1024 * 1024;

  FileSource() = default;
  ~FileSource();
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Opens `name` for reading only. False, with nothing left open, when it
  // cannot be opened for any reason or names a directory.
  bool Open(std::string_view name);
  // The next bytes of the file, at most a block; none at its end. They
  // stay where they are until the next call. A failure ends the run with the
  // fatal error report.
  std::span<const unsigned char> ReadBlock();
  // Closes the file; a failure ends the run with the fatal error report.
  void Close();

 private:
  // Returns once a read will not wait, in the run hooks' wait meanwhile.
  void WaitReadable();
  void GiveBackLargeBlock();

  int fd_ = -1;
  bool regular_ = true;
  bool fifo_ = false;  // read without waiting: the waits are the slices
  bool ended_ = false;
  unsigned char* large_block_ = nullptr;  // mapped for a large file's load
};

}  // namespace vorn
