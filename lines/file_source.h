// The file being viewed as a text source: opened read-only by its name exactly
// as given, read front to back through the 128-byte line buffer, which refills
// from a 64 KiB block read so a large file costs few system calls.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "lines/text_source.h"

namespace vorn {

// Called while a read waits or between large reads, so that a break typed at
// the keyboard can end a load that never finishes (a FIFO, /dev/zero).
using InterruptPoll = void (*)();
void SetInterruptPoll(InterruptPoll poll);
void PollInterrupt();

class FileSource final : public TextSource {
 public:
  FileSource() = default;
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Opens `name` for reading only. False, with nothing left open, when it
  // cannot be opened for any reason or names a directory.
  bool Open(std::string_view name);
  // Closes the file; a failure ends the run with the fatal error report.
  void Close();

 protected:
  std::size_t Refill(std::span<unsigned char> buffer) override;

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  static constexpr int kPollSliceMs = 100;

  // Returns once a read will not wait, calling the interrupt poll meanwhile.
  void WaitReadable();

  int fd_ = -1;
  std::size_t block_pos_ = 0;
  std::size_t block_end_ = 0;
  bool block_eof_ = false;
  bool regular_ = true;
  unsigned char* block_ = nullptr;
};

}  // namespace vorn
