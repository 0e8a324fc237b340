// Which glyphs the terminal gets: UTF-8, or ASCII stand-ins for a terminal
// that takes 8-bit characters. A locale that names a character set decides;
// one that names none leaves it to the terminal's answer to a test character.
#pragma once

#include <string_view>

#include "console/tty/key_decoder.h"

namespace vorn::charset_choice {

enum class Locale { kUtf8, kOther, kSilent };

// What the locale says: the first of LC_ALL, LC_CTYPE and LANG that is set
// and not empty (null for an unset one). An unset, C or POSIX locale, or one
// without a codeset, is silent.
Locale OfLocale(const char* lc_all, const char* lc_ctype, const char* lang);
// The same, from the environment.
Locale OfEnvironment();

// The test, for a silent locale: where the cursor is, then on the alternate
// screen (so that the normal screen keeps every cell) where it is before and
// after the character é, which is one column in UTF-8 and two in an 8-bit
// set; é is erased again and the normal screen shown. Three cursor position
// reports answer it, in that order. On a terminal without an alternate
// screen only the cells é took are lost.
inline constexpr std::string_view kQuestion =
    "\x1b[6n\x1b[?1049h\x1b[6n\x1b"
    "7\xC3\xA9\x1b[6n\x1b"
    "8\x1b[2X\x1b[?1049l";

// Whether the answers before and after é say the terminal is 8-bit: it moved
// two columns (wrapping at `columns`).
bool AnswerSaysAscii(const CursorReport& before, const CursorReport& after, int columns);

}  // namespace vorn::charset_choice
