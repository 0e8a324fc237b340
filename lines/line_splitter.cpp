#include "lines/line_splitter.h"

#include <algorithm>
#include <cstring>

#include "lines/line_list.h"
#include "lines/text_source.h"

namespace vorn {
namespace {

const unsigned char* Find(const unsigned char* from, const unsigned char* end, unsigned char byte) {
  return static_cast<const unsigned char*>(
      std::memchr(from, byte, static_cast<std::size_t>(end - from)));
}

}  // namespace

bool LineSplitter::SplitPiece(std::span<const unsigned char> bytes) {
  const unsigned char* p = bytes.data();
  const unsigned char* end = p + bytes.size();
  // The text ends at the first Ctrl-Z.
  const unsigned char* eot = Find(p, end, kEndOfTextByte);
  if (eot != nullptr) end = eot;
  if (after_cr_ && p < end) {
    after_cr_ = false;
    if (*p == kLineFeedByte) ++p;
  }
  while (p < end) {
    // A byte left means a line: the node is taken at its first byte.
    LineNode* line = line_ != nullptr ? line_ : AppendLine(head_, tail_);
    const unsigned char* cr = Find(p, end, kCarriageReturnByte);
    const unsigned char* text_end = cr != nullptr ? cr : end;
    // A line keeps its first kLineCapacity bytes; the rest is passed over.
    std::size_t room = kLineCapacity - line->Text.Length;
    auto count = static_cast<std::size_t>(text_end - p);
    if (count > room) count = room;
    std::memcpy(line->Text.Data + line->Text.Length, p, count);
    line->Text.Length = static_cast<std::uint8_t>(line->Text.Length + count);
    if (cr == nullptr) {
      line_ = line;  // it goes on in the next block
      break;
    }
    line_ = nullptr;
    p = cr + 1;
    if (p == end) {
      after_cr_ = true;
    } else if (*p == kLineFeedByte) {
      ++p;
    }
  }
  return eot == nullptr;
}

bool LineSplitter::Split(std::span<const unsigned char> bytes) {
  // A large block goes in pieces, each searched for Ctrl-Z and then for CR
  // while it is still in the first-level cache.
  while (!bytes.empty()) {
    const std::span<const unsigned char> piece = bytes.first(std::min(bytes.size(), kPieceBytes));
    if (!SplitPiece(piece)) return false;
    bytes = bytes.subspan(piece.size());
  }
  return true;
}

}  // namespace vorn
