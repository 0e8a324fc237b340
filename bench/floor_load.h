// The least that loading a file into line nodes can cost, for the floor
// program and the micro-benchmarks: read(2) in 64 KiB blocks, each CR found
// with memchr, each line's text copied into the next 89-byte node and
// linked, the nodes' pages backed as the line store backs them.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "lines/line_node.h"
#include "lines/page_region.h"

namespace vorn::floor {

inline constexpr std::size_t kBlockBytes = 64 * 1024;
inline constexpr std::size_t kMaxLines = 32767;
inline constexpr std::size_t kRegionBytes = kMaxLines * sizeof(LineNode);

// Reads the file open on `fd` into nodes in `region` (from
// ReserveRegion(kRegionBytes)) and returns how many. A line ends at CR, and
// at CR LF; nothing else of the rules is kept, and the lines past the
// 32,767th are left out.
inline std::size_t LoadLines(int fd, LineNode* region) {
  static unsigned char block[kBlockBytes];
  std::size_t lines = 0;
  std::size_t backed = 0;  // nodes whose pages are backed
  LineNode* line = nullptr;
  bool after_cr = false;
  ssize_t n;
  while ((n = ::read(fd, block, kBlockBytes)) > 0) {
    const unsigned char* p = block;
    const unsigned char* end = block + n;
    if (after_cr && *p == '\n') ++p;
    after_cr = false;
    while (p < end) {
      if (line == nullptr) {
        if (lines == kMaxLines) return lines;
        if (lines == backed) {
          // As the node memory backs its pages: an eighth as many nodes as
          // there are, at least a page's worth and at most 64 KiB, in one call.
          constexpr std::size_t kLeast = 4096 / sizeof(LineNode);
          constexpr std::size_t kMost = 64 * 1024 / sizeof(LineNode);
          std::size_t upto = std::min(kMaxLines, lines + std::clamp(lines / 8, kLeast, kMost));
          BackPages(region + backed, (upto - backed) * sizeof(LineNode));
          backed = upto;
        }
        line = region + lines;
        line->Text.Length = 0;
        line->Next = nullptr;
        if (lines > 0) region[lines - 1].Next = line;
        ++lines;
      }
      auto* cr = static_cast<const unsigned char*>(
          std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
      const unsigned char* text_end = cr != nullptr ? cr : end;
      std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(text_end - p),
                                                kLineCapacity - line->Text.Length);
      std::memcpy(line->Text.Data + line->Text.Length, p, count);
      line->Text.Length = static_cast<std::uint8_t>(line->Text.Length + count);
      if (cr == nullptr) break;
      line = nullptr;
      p = cr + 1;
      if (p == end) {
        after_cr = true;
      } else if (*p == '\n') {
        ++p;
      }
    }
  }
  return lines;
}

}  // namespace vorn::floor
