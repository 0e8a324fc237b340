// The file being viewed as a text source: opened read-only by its name exactly
// as given, read front to back in 16 KiB blocks: few system calls for a large
// file, and little memory beyond its lines. The 128-byte line buffer is each time the next piece of
// the block, in place.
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
  std::span<const unsigned char> NextBytes(std::size_t keep) override;

 private:
  static constexpr int kPollSliceMs = 100;

  // Reads the next block; the `left` bytes not yet handed out go before it.
  void ReadBlock(std::size_t left);
  // Returns once a read will not wait, calling the interrupt poll meanwhile.
  void WaitReadable();

  int fd_ = -1;
  std::size_t block_pos_ = 0;  // in the block buffer, from its start
  std::size_t block_end_ = 0;
  bool block_eof_ = false;
  bool regular_ = true;
};

}  // namespace vorn
