#include "lines/text_source.h"

#include <cstring>

namespace vorn {

bool TextSource::Fill() {
  if (pos_ < end_) return true;
  if (exhausted_) return false;
  pos_ = 0;
  end_ = Refill(std::span<unsigned char>(buffer_, kBufferSize));
  if (end_ == 0) exhausted_ = true;
  return end_ > 0;
}

bool TextSource::AtEnd() {
  return !Fill() || buffer_[pos_] == kEndOfText;
}

std::size_t TextSource::ReadInto(std::span<char> room) {
  std::size_t stored = 0;
  while (stored < room.size() && Fill()) {
    // Copy the run of ordinary bytes that the buffer holds in one step.
    std::size_t run = 0;
    std::size_t limit = end_ - pos_;
    if (limit > room.size() - stored) limit = room.size() - stored;
    while (run < limit) {
      unsigned char c = buffer_[pos_ + run];
      if (c == kCarriageReturn || c == kEndOfText) break;
      ++run;
    }
    std::memcpy(room.data() + stored, buffer_ + pos_, run);
    stored += run;
    pos_ += run;
    if (run < limit) break;  // stopped at CR or Ctrl-Z
  }
  return stored;
}

void TextSource::SkipLine() {
  while (Fill()) {
    unsigned char c = buffer_[pos_];
    if (c == kEndOfText) return;
    ++pos_;
    if (c == kCarriageReturn) {
      if (Fill() && buffer_[pos_] == kLineFeed) ++pos_;
      return;
    }
  }
}

}  // namespace vorn
