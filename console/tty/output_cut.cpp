#include "console/tty/output_cut.h"

namespace vorn {
namespace {

constexpr char kEsc = '\x1b';
// Longer than any sequence the renderer writes.
constexpr std::size_t kLongestSentSequence = 32;

// The end of the escape sequence that begins at `start`: after the final
// byte of a CSI sequence, or after the one byte that follows ESC otherwise.
std::size_t SequenceEnd(std::string_view out, std::size_t start) {
  std::size_t i = start + 1;
  if (i >= out.size()) return out.size();
  if (out[i] != '[') return i + 1;
  for (++i; i < out.size(); ++i) {
    auto b = static_cast<unsigned char>(out[i]);
    if (b >= 0x40 && b <= 0x7E) return i + 1;
  }
  return out.size();
}

}  // namespace

std::size_t WholeUnitEnd(std::string_view out, std::size_t at) {
  if (at >= out.size()) return out.size();
  // Inside a sequence: only its parameter and intermediate bytes and its
  // introducer lie between the ESC and the cut.
  for (std::size_t back = at; back > 0 && at - back < kLongestSentSequence;) {
    --back;
    auto b = static_cast<unsigned char>(out[back]);
    if (b == static_cast<unsigned char>(kEsc)) {
      std::size_t end = SequenceEnd(out, back);
      if (end > at) return end;
      break;
    }
    if (!((b >= 0x20 && b <= 0x3F) || b == '[')) break;
  }
  // Inside a character: its continuation bytes come first.
  std::size_t i = at;
  while (i < out.size() && (static_cast<unsigned char>(out[i]) & 0xC0) == 0x80) ++i;
  return i;
}

}  // namespace vorn
