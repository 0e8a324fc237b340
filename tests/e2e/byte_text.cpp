/*
 * Turns raw bytes into printable text in a single pass, in rows of sixteen or as one escaped line,
 * with an empty result for empty input.
 */
#include "byte_text.h"

#include <cstdio>

namespace vorn::testing {

std::string HexDump(std::string_view bytes) {
  std::string out;
  char buf[32];
  for (std::size_t off = 0; off < bytes.size(); off += 16) {
    std::snprintf(buf, sizeof buf, "%08zx ", off);
    out += buf;
    std::string ascii;
    // Runs to sixteen even past the end: a last row of one byte gets 15 x 3 = 45 blanks, which
    // keeps its text column in line.
    for (std::size_t i = off; i < off + 16; ++i) {
      if (i < bytes.size()) {
        auto b = static_cast<unsigned char>(bytes[i]);
        std::snprintf(buf, sizeof buf, " %02x", b);
        out += buf;
        ascii += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
      } else {
        out += "   ";
      }
    }
    out += "  |" + ascii + "|\n";
  }
  return out;
}

std::string Escaped(std::string_view bytes) {
  std::string out;
  char buf[8];
  for (char ch : bytes) {
    // A plain char may be signed, which would make 0xC3 negative instead of 195.
    auto b = static_cast<unsigned char>(ch);
    switch (b) {
      case 0x1B:
        out += "\\e";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      // Doubled, so that a backslash in the data can't be mistaken for the start of an escape.
      case '\\':
        out += "\\\\";
        break;
      default:
        if (b < 0x20 || b >= 0x7F) {
          std::snprintf(buf, sizeof buf, "\\x%02x", b);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

}  // namespace vorn::testing
