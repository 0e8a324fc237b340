// The keyboard as a text source: each refill is one edited line typed at the
// console, with its line end, so the line-reading rules read a typed answer
// exactly as they read a file.
#pragma once

#include <string>

#include "lines/text_source.h"

namespace vorn {

class Console;

class KeyboardSource final : public TextSource {
 public:
  explicit KeyboardSource(Console& console) : console_(console) {}

 protected:
  std::size_t Refill(std::span<unsigned char> buffer) override;

 private:
  Console& console_;
  std::string line_;
  std::size_t served_ = 0;
};

}  // namespace vorn
