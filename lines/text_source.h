// The line-reading rules on a byte source: a line ends at CR or CR LF, a LF
// without a CR before it is an ordinary byte, and Ctrl-Z (26) ends the text.
// The same rules read the file being loaded and the line typed at a prompt.
#pragma once

#include <cstddef>
#include <span>

#include "lines/bounded_string.h"

namespace vorn {

inline constexpr unsigned char kCarriageReturnByte = 13;
inline constexpr unsigned char kLineFeedByte = 10;
inline constexpr unsigned char kEndOfTextByte = 26;  // Ctrl-Z

// A sequential byte source read through a small buffer. Subclasses say how the
// buffer is refilled; the rules below never depend on where a refill starts.
class TextSource {
 public:
  virtual ~TextSource() = default;

  // True when no byte is left or the next byte is Ctrl-Z; consumes nothing.
  bool AtEnd();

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
  // Fills `buffer` with the next bytes and returns how many; 0 means the
  // physical end. Failures do not return (they end the run).
  virtual std::size_t Refill(std::span<unsigned char> buffer) = 0;

  static constexpr std::size_t kBufferSize = 128;

 private:
  std::size_t ReadInto(std::span<char> room);
  // Makes a byte available; false at the physical end.
  bool Fill();

  unsigned char buffer_[kBufferSize] = {};
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool exhausted_ = false;
};

}  // namespace vorn
