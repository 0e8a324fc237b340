#include "lines/text_source.h"

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
#if defined(__SSE2__)
  // A bit for each of sixteen bytes that is CR or Ctrl-Z.
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCarriageReturnByte));
  const __m128i eot = _mm_set1_epi8(static_cast<char>(kEndOfTextByte));
  auto stops = [&](std::size_t at) -> std::uint64_t {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    return static_cast<std::uint16_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, eot))));
  };
  std::size_t at = 0;
  for (; at + 64 <= n; at += 64) {
    std::uint64_t found =
        stops(at) | stops(at + 16) << 16 | stops(at + 32) << 32 | stops(at + 48) << 48;
    if (found != 0) return at + static_cast<std::size_t>(std::countr_zero(found));
  }
  for (; at + 16 <= n; at += 16) {
    if (std::uint64_t found = stops(at))
      return at + static_cast<std::size_t>(std::countr_zero(found));
  }
  if (at == n) return n;
  if (n >= 16) {
    // The last sixteen bytes; those before `at` among them hold neither.
    std::uint64_t found = stops(n - 16);
    return found != 0 ? n - 16 + static_cast<std::size_t>(std::countr_zero(found)) : n;
  }
  for (; at < n; ++at) {
    if (bytes[at] == kCarriageReturnByte || bytes[at] == kEndOfTextByte) return at;
  }
  return n;
#else
  if (const void* cr = std::memchr(bytes, kCarriageReturnByte, n)) {
    n = static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - bytes);
  }
  if (const void* eot = std::memchr(bytes, kEndOfTextByte, n)) {
    n = static_cast<std::size_t>(static_cast<const unsigned char*>(eot) - bytes);
  }
  return n;
#endif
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
