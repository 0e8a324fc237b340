// The line-reading rules on a byte source: a line ends at CR or CR LF, a LF
// without a CR before it is an ordinary byte, and Ctrl-Z (26) ends the text.
// They read the line typed at the prompt; the loader applies the same rules
// to the file's blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "lines/bounded_string.h"

namespace vorn {

inline constexpr unsigned char kCarriageReturnByte = 13;
inline constexpr unsigned char kLineFeedByte = 10;
inline constexpr unsigned char kEndOfTextByte = 26;  // Ctrl-Z

// A sequential byte source read through a buffer of 128 bytes. Subclasses
// say where the buffer's next bytes come from; the rules below never depend
// on where a refill ends.
class TextSource {
 public:
  TextSource() = default;
  virtual ~TextSource() = default;
  TextSource(const TextSource&) = delete;
  TextSource& operator=(const TextSource&) = delete;

  // True when no byte is left or the next byte is Ctrl-Z; consumes nothing.
  bool AtEnd() { return !HasByte() || buffer_[pos_] == kEndOfTextByte; }

  // Reads into `out` (emptied first) until CR, Ctrl-Z, the physical end, or
  // `out` is full. CR and Ctrl-Z are left unread.
  template <std::size_t Capacity>
  void ReadText(BoundedString<Capacity>& out) {
    out.Clear();
    out.Length = static_cast<std::uint8_t>(ReadInto(std::span<char>(out.Data, Capacity)));
  }

  // Discards up to and including the next CR, and a LF right after it. Stops
  // before a Ctrl-Z and at the physical end.
  void SkipLine();

 protected:
  static constexpr std::size_t kBufferSize = 128;

  // Fills `buffer` with the source's next bytes and returns how many; 0
  // means the physical end, after which it is not called again. Failures do
  // not return (they end the run).
  virtual std::size_t Refill(std::span<unsigned char> buffer) = 0;

 private:
  std::size_t ReadInto(std::span<char> room);
  // Whether a byte is there to read, refilling the buffer when it is all
  // read; false at the physical end.
  bool HasByte() { return pos_ < end_ || RefillBuffer(); }
  bool RefillBuffer();

  std::size_t pos_ = 0;  // the next byte to read
  std::size_t end_ = 0;  // how many bytes the buffer holds
  bool exhausted_ = false;
  unsigned char buffer_[kBufferSize] = {};
};

}  // namespace vorn
