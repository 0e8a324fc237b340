#include "lines/text_source.h"

#include <cstdint>
#include <cstring>

namespace vorn {

std::span<const unsigned char> TextSource::NextBytes(std::size_t keep) {
  if (keep > 0) std::memmove(buffer_, bytes_ + end_ - keep, keep);
  return {buffer_, keep + Refill(std::span<unsigned char>(buffer_ + keep, kBufferSize - keep))};
}

std::size_t TextSource::Refill(std::span<unsigned char>) { return 0; }

bool TextSource::Refresh(std::size_t keep) {
  if (exhausted_) return false;
  std::span<const unsigned char> bytes = NextBytes(keep);
  bytes_ = bytes.data();
  pos_ = 0;
  end_ = bytes.size();
  if (end_ > keep) return true;
  exhausted_ = true;
  return false;
}

namespace {

// The length of the run of bytes before the first CR or Ctrl-Z, at most n.
std::size_t OrdinaryRun(const unsigned char* bytes, std::size_t n) {
  if (const void* cr = std::memchr(bytes, kCarriageReturnByte, n)) {
    n = static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - bytes);
  }
  if (const void* eot = std::memchr(bytes, kEndOfTextByte, n)) {
    n = static_cast<std::size_t>(static_cast<const unsigned char*>(eot) - bytes);
  }
  return n;
}

}  // namespace

std::size_t TextSource::ReadInto(std::span<char> room) {
  std::size_t stored = 0;
  while (stored < room.size() && Fill()) {
    // Copy the run of ordinary bytes that the buffer holds in one step.
    std::size_t limit = end_ - pos_;
    if (limit > room.size() - stored) limit = room.size() - stored;
    std::size_t run = OrdinaryRun(bytes_ + pos_, limit);
    std::memcpy(room.data() + stored, bytes_ + pos_, run);
    stored += run;
    pos_ += run;
    if (run < limit) break;  // stopped at CR or Ctrl-Z
  }
  return stored;
}

void TextSource::SkipLine() {
  while (Fill()) {
    std::size_t run = OrdinaryRun(bytes_ + pos_, end_ - pos_);
    pos_ += run;
    if (pos_ == end_) continue;  // the line goes on in the next refill
    if (bytes_[pos_] == kEndOfTextByte) return;
    ++pos_;  // the CR
    if (Fill() && bytes_[pos_] == kLineFeedByte) ++pos_;
    return;
  }
}

std::size_t TextSource::LineInBuffer(std::size_t capacity) {
  constexpr std::size_t kNotWhole = ~std::size_t{0};
  if (!Fill()) return kNotWhole;
  // With fewer bytes left than the longest text and its CR LF, the buffer
  // begins again at the line, so that they can be in it together.
  if (end_ - pos_ < capacity + 2 && (pos_ > 0 || end_ < kBufferSize)) Refresh(end_ - pos_);
  std::size_t limit = end_ - pos_;
  if (limit > capacity + 1) limit = capacity + 1;  // the text and its CR
  std::size_t run = OrdinaryRun(bytes_ + pos_, limit);
  return run < limit && bytes_[pos_ + run] == kCarriageReturnByte ? run : kNotWhole;
}

}  // namespace vorn
