// The file of hostile lines, which more than one test views: each line
// would change the terminal if it reached it as it is, and each comes with
// the glyphs the text area shows for it.
#pragma once

#include <iterator>
#include <string>
#include <string_view>

#include "vorn_session.h"

namespace vorn::testing {

// The hostile file, which both the hostile content and the locale tests view.
struct HostileLine {
  std::string_view bytes;
  std::string_view glyphs;  // what the text area shows
};

// Each line would change the terminal if it reached it as it is.
inline constexpr HostileLine kHostileLines[] = {
    // Title writes, ended by ST and by BEL (a bell, which draws nothing).
    {"\x1b]0;pwned\x1b\\title", "\u2190]0;pwned\u2190\\title"},
    {"\x1b]2;pwned\x07"
     "after",
     "\u2190]2;pwnedafter"},
    // The clipboard.
    {"\x1b]52;c;cHduZWQ=\x07", "\u2190]52;c;cHduZWQ="},
    // Clears and cursor moves.
    {"\x1b[2J\x1b[H\x1b[3J\x1b[10;10H", "\u2190[2J\u2190[H\u2190[3J\u2190[10;10H"},
    // Alternate screens, a hidden cursor.
    {"\x1b[?1049h\x1b[?47h\x1b[?1047h\x1b[?25l",
     "\u2190[?1049h\u2190[?47h\u2190[?1047h\u2190[?25l"},
    // Colours that would stay on for the rest of the row.
    {"\x1b[31;45;5mred\x1b[0m \x1b[38;5;196mx\x1b[7m",
     "\u2190[31;45;5mred\u2190[0m \u2190[38;5;196mx\u2190[7m"},
    // Reset, cursor save and restore, DCS, APC and PM strings.
    {"\x1b"
     "c\x1b"
     "7\x1b"
     "8\x1bP+q544e\x1b\\\x1b_apc\x1b\\\x1b^pm\x1b\\",
     "\u2190c\u21907\u21908\u2190P+q544e\u2190\\\u2190_apc\u2190\\\u2190^pm\u2190\\"},
    // Every C1 control, 0x80-0x9F.
    {"\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f"
     "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f",
     "\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec"
     "\u00c4\u00c5\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc\u00a2"
     "\u00a3\u00a5\u20a7\u0192"},
    // The 8-bit forms of CSI, OSC, ST and DCS.
    {"\x9b"
     "2J\x9d"
     "0;pwned\x9c\x9b?1049h\x90q\x9c",
     "\u00a22J\u00a50;pwned\u00a3\u00a2?1049h\u00c9q\u00a3"},
    // Broken UTF-8 (cut, overlong, a surrogate, past U+10FFFF, stray bytes)
    // and a well-formed "é": every byte is a glyph of its own.
    {"\xe2\x82x\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xf8\xfe\xc3\xa9\xc3",
     "\u0393\u00e9x\u2514\u00bb\u03c6\u00e1\u00c7\u2320\u00c9\u00c7\u00c7\u00b0\u25a0"
     "\u251c\u2310\u251c"},
    // C0 controls the console does not act on: ENQ, SO, SI, SOH, US, DEL.
    {"\x05\x0e\x0f\x01\x1f\x7f", "\u2663\u266b\u263c\u263a\u25bc\u2302"},
    // Sequences cut off by the line end.
    {"trailing\x1b", "trailing\u2190"},
    {"\x1b[", "\u2190["},
};
inline constexpr int kHostileCount = static_cast<int>(std::size(kHostileLines));

// The hostile lines, then "line 1" ... "line 20".
inline std::string HostileFile() {
  std::string text;
  for (const HostileLine& line : kHostileLines) text += std::string(line.bytes) + "\r\n";
  return text + NumberedLines(20);
}

}  // namespace vorn::testing
