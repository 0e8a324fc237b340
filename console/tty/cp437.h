// The glyph of each byte: code page 437, with the graphic forms of the
// control bytes 1-31 and 127; bytes 0 and 255 show as blanks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorn {

// The Unicode character shown for `glyph`.
char32_t Cp437ToUnicode(std::uint8_t glyph);
// The same as UTF-8 (one to three bytes).
std::string_view Cp437ToUtf8(std::uint8_t glyph);
// A printable ASCII stand-in for the glyph.
char Cp437ToAscii(std::uint8_t glyph);
// The byte whose glyph is `ch`, for keys typed as Unicode characters; the
// printable ASCII range maps to itself. None for a character outside the page.
std::optional<std::uint8_t> UnicodeToCp437(char32_t ch);

}  // namespace vorn
