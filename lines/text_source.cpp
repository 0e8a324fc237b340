#include "lines/text_source.h"

#include <cstring>

namespace vorn {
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

bool TextSource::RefillBuffer() {
  if (exhausted_) return false;
  pos_ = 0;
  end_ = Refill(std::span<unsigned char>(buffer_, kBufferSize));
  if (end_ > 0) return true;
  exhausted_ = true;
  return false;
}

std::size_t TextSource::ReadInto(std::span<char> room) {
  std::size_t stored = 0;
  while (stored < room.size() && HasByte()) {
    // Copy the run of ordinary bytes that the buffer holds in one step.
    std::size_t limit = end_ - pos_;
    if (limit > room.size() - stored) limit = room.size() - stored;
    std::size_t run = OrdinaryRun(buffer_ + pos_, limit);
    std::memcpy(room.data() + stored, buffer_ + pos_, run);
    stored += run;
    pos_ += run;
    if (run < limit) break;  // stopped at CR or Ctrl-Z
  }
  return stored;
}

void TextSource::SkipLine() {
  while (HasByte()) {
    std::size_t run = OrdinaryRun(buffer_ + pos_, end_ - pos_);
    pos_ += run;
    if (pos_ == end_) continue;  // the line goes on in the next refill
    if (buffer_[pos_] == kEndOfTextByte) return;
    ++pos_;  // the CR
    if (HasByte() && buffer_[pos_] == kLineFeedByte) ++pos_;
    return;
  }
}

}  // namespace vorn
