// The line-reading rules on a byte source: a line ends at CR or CR LF, a LF
// without a CR before it is an ordinary byte, and Ctrl-Z (26) ends the text.
// The same rules read the file being loaded and the line typed at a prompt.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>

#include "lines/bounded_string.h"

namespace vorn {

inline constexpr unsigned char kCarriageReturnByte = 13;
inline constexpr unsigned char kLineFeedByte = 10;
inline constexpr unsigned char kEndOfTextByte = 26;  // Ctrl-Z

// A sequential byte source read through a small buffer of at most 128 bytes.
// Subclasses say where the buffer's next bytes come from; the rules below
// never depend on where a refill starts.
class TextSource {
 public:
  TextSource() = default;
  virtual ~TextSource() = default;
  TextSource(const TextSource&) = delete;
  TextSource& operator=(const TextSource&) = delete;

  // True when no byte is left or the next byte is Ctrl-Z; consumes nothing.
  bool AtEnd() { return !Fill() || bytes_[pos_] == kEndOfTextByte; }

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

  // ReadText and then SkipLine. Where the buffer holds the line and its CR
  // (it begins again at the line when it ends before them) that is one pass,
  // and when it holds as many bytes as `out` has room for they are all
  // copied: the room past the text then holds the bytes that followed it.
  template <std::size_t Capacity>
  void ReadLine(BoundedString<Capacity>& out) {
    std::size_t length = LineInBuffer(Capacity);
    if (length > Capacity) {
      ReadText(out);
      SkipLine();
      return;
    }
    // A copy of a size known here is a few moves; one of the text's own
    // length would be a call.
    if (end_ - pos_ >= Capacity) {
      std::memcpy(out.Data, bytes_ + pos_, Capacity);
    } else {
      std::memcpy(out.Data, bytes_ + pos_, length);
    }
    out.Length = static_cast<std::uint8_t>(length);
    pos_ += length + 1;  // the text and its CR
    if (Fill() && bytes_[pos_] == kLineFeedByte) ++pos_;
  }

 protected:
  static constexpr std::size_t kBufferSize = 128;

  // The buffer's next bytes, at most kBufferSize of them: first the last
  // `keep` bytes of the buffer as it stands, which are still unread, then
  // as many new ones as the source has. No new bytes means the physical
  // end. The bytes must stay where they are until the next call. By default
  // the new bytes are the ones Refill puts into the source's own buffer; a
  // source that holds its bytes in memory already hands out a piece of that
  // memory instead, and nothing is copied.
  virtual std::span<const unsigned char> NextBytes(std::size_t keep);

  // Fills `buffer` with the next bytes and returns how many; 0 means the
  // physical end. Failures do not return (they end the run). Only called by
  // NextBytes as it is by default.
  virtual std::size_t Refill(std::span<unsigned char> buffer);

 private:
  std::size_t ReadInto(std::span<char> room);
  // The length of the text before the next CR when the buffer holds both,
  // and they are at most `capacity` bytes and not cut by a Ctrl-Z; more than
  // `capacity` otherwise.
  std::size_t LineInBuffer(std::size_t capacity);
  // Makes a byte available; false at the physical end.
  bool Fill() { return pos_ < end_ || Refresh(); }
  // Takes the source's next bytes behind the `keep` unread ones; false when
  // there are none.
  bool Refresh(std::size_t keep = 0);

  const unsigned char* bytes_ = nullptr;  // the buffer's bytes
  std::size_t pos_ = 0;                   // the next byte to read
  std::size_t end_ = 0;                   // how many bytes the buffer holds
  bool exhausted_ = false;
  unsigned char buffer_[kBufferSize] = {};
};

}  // namespace vorn
