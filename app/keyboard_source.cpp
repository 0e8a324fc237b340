/*
 * Serves a console line in buffer-sized pieces, reading another once it is used up.
 */
#include "app/keyboard_source.h"

#include <cstring>

#include "console/console.h"

namespace vorn {

std::size_t KeyboardSource::Refill(std::span<unsigned char> buffer) {
  if (served_ == line_.size()) {
    line_ = console_.ReadLine();
    served_ = 0;
  }
  std::size_t count = line_.size() - served_;
  // With 64 bytes of room, a 100-byte line goes out as 64, then 36.
  if (count > buffer.size()) count = buffer.size();
  std::memcpy(buffer.data(), line_.data() + served_, count);
  served_ += count;
  return count;
}

}  // namespace vorn
