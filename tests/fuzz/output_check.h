// Checks that bytes written to the user's terminal hold nothing but what the
// renderer itself means to send: well-formed UTF-8 text and a small set of
// control sequences. Whatever a viewed file contains, none of it may reach
// the terminal as a control (a title or clipboard string, a screen switch, a
// cursor move of its own).
//
// Header-only, standard library only, so the fuzz targets and the end-to-end
// tests can share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::testing {

enum class OutputMode {
  kWholeScreen,  // the program draws the whole screen: escape sequences and BEL only
  kInline,       // output before that (and the hand-back): CR, LF and BS as well
};

struct OutputFault {
  std::size_t offset = 0;  // of the first byte at fault
  std::string what;
};

namespace output_check_detail {

inline constexpr char kEsc = '\x1b';

// The CSI sequences the renderer may send: "ESC [" parameters (digits and
// ';') and one of these final bytes. Cursor position, the cursor up a row
// and to a column, colours, scroll region, scrolling, inserting and deleting
// lines, and erasing within a line.
inline constexpr std::string_view kCsiFinals = "HAGmrSTLMKX";
// Sequences allowed only with exactly these parameters: line wrap, clearing
// the screen, synchronized updates, the cursor hidden and shown, and the
// questions where the cursor is and what the terminal is.
inline constexpr std::string_view kExactCsi[] = {"?7l",  "?7h",  "2J", "?2026h", "?2026l",
                                                 "?25l", "?25h", "6n", "c"};

// Screen switches and cursor saves are allowed only as the whole phrases the
// program sends them in: entering the alternate screen (alternate scroll
// saved and set first), leaving it (and scroll put back), resetting the
// scrolling region with the cursor kept, and the question whether the
// terminal takes UTF-8 (asked on the alternate screen). Each leaves no
// scroll region set.
inline constexpr std::string_view kPhrases[] = {
    "\x1b[?1007s\x1b[?1007h\x1b[?1049h",
    "\x1b[r\x1b[?1049l\x1b[?1007r",
    "\x1b"
    "7\x1b[r\x1b"
    "8",
    "\x1b[6n\x1b[?1049h\x1b[6n\x1b"
    "7\xC3\xA9\x1b[6n\x1b"
    "8\x1b[2X\x1b[?1049l",
};
inline constexpr std::size_t kMaxParameters = 16;

inline bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

inline std::string Hex(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, no
// stray or missing continuation bytes. Returns the sequence length, 0 when
// the bytes at `at` are not a well-formed character.
inline std::size_t DecodeUtf8(std::string_view s, std::size_t at, char32_t& out) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  std::uint8_t lead = byte(at);
  if (lead < 0x80) {
    out = lead;
    return 1;
  }
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;  // a continuation byte, C0, C1 or F5-FF as a lead
  }
  if (at + length > s.size()) return 0;
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    std::uint8_t b = byte(at + i);
    std::uint8_t lo = i == 1 ? low : 0x80;
    std::uint8_t hi = i == 1 ? high : 0xBF;
    if (b < lo || b > hi) return 0;
    c = (c << 6) | (b & 0x3Fu);
  }
  out = c;
  return length;
}

// The length of the escape sequence at `at` (which holds ESC) when it is one
// of the renderer's own; otherwise sets `what` and returns 0. `region` tells
// whether a scroll region is set, and follows the sequences that set it.
inline std::size_t MatchEscape(std::string_view s, std::size_t at, bool& region,
                               std::string& what) {
  if (at + 1 >= s.size()) {
    what = "ESC at the end of the output";
    return 0;
  }
  for (std::string_view phrase : kPhrases) {
    if (s.substr(at, phrase.size()) == phrase) {
      region = false;
      return phrase.size();
    }
  }
  switch (s[at + 1]) {
    case 'M':
      // Reverse index: scrolls a region down from its top row.
      if (region) return 2;
      what = "reverse index (ESC M) outside a scroll region";
      return 0;
    case ']':
      what = "OSC (ESC ]) sequence";
      return 0;
    case 'P':
      what = "DCS (ESC P) sequence";
      return 0;
    case '_':
      what = "APC (ESC _) sequence";
      return 0;
    case '^':
      what = "PM (ESC ^) sequence";
      return 0;
    case 'X':
      what = "SOS (ESC X) sequence";
      return 0;
    case '[':
      break;
    default:
      what = "ESC followed by a byte that starts no sequence of the renderer's";
      return 0;
  }
  std::size_t begin = at + 2;
  std::size_t i = begin;
  while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x30 &&
         static_cast<unsigned char>(s[i]) <= 0x3F) {
    ++i;
  }
  std::string_view params = s.substr(begin, i - begin);
  if (params.starts_with('?')) {
    // Private modes, several to a sequence: none may switch screens.
    std::string_view rest = params.substr(1);
    while (!rest.empty()) {
      std::size_t end = rest.find(';');
      std::string_view mode = rest.substr(0, end);
      if (mode == "1049" || mode == "1047" || mode == "47") {
        what = "alternate screen switch (private mode " + std::string(mode) + ")";
        return 0;
      }
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  if (i >= s.size()) {
    what = "CSI sequence cut off at the end of the output";
    return 0;
  }
  char final = s[i];
  std::string whole(params);
  whole += final;
  for (std::string_view exact : kExactCsi) {
    if (whole == exact) return i + 1 - at;
  }
  bool plain = params.size() <= kMaxParameters &&
               params.find_first_not_of("0123456789;") == std::string_view::npos;
  if (plain && kCsiFinals.find(final) != std::string_view::npos) {
    if (final == 'r') region = !params.empty();  // "ESC [ r" is the whole screen again
    return i + 1 - at;
  }
  what = "CSI sequence the renderer does not send: ESC [ " + whole;
  return 0;
}

}  // namespace output_check_detail

// The first fault in `out`, or none when every byte of it is either text
// (UTF-8 of printable characters) or part of the renderer's vocabulary: the
// sequences above, BEL, in inline mode CR, LF and BS, and between a sequence
// that sets a scroll region and the one that resets it, LF and reverse index
// (ESC M), which scroll the region.
inline std::optional<OutputFault> CheckTerminalOutput(std::string_view out, OutputMode mode) {
  namespace d = output_check_detail;
  bool region = false;
  std::size_t i = 0;
  while (i < out.size()) {
    if (out[i] == d::kEsc) {
      std::string what;
      std::size_t length = d::MatchEscape(out, i, region, what);
      if (length == 0) return OutputFault{i, what};
      i += length;
      continue;
    }
    char32_t c = 0;
    std::size_t length = d::DecodeUtf8(out, i, c);
    if (length == 0) return OutputFault{i, "malformed UTF-8"};
    if (d::IsControl(c)) {
      bool allowed = c == U'\a' || (c == U'\n' && region) ||
                     (mode == OutputMode::kInline && (c == U'\r' || c == U'\n' || c == U'\b'));
      if (!allowed) return OutputFault{i, "control character " + d::Hex(c)};
    }
    i += length;
  }
  return std::nullopt;
}

// The fault with the bytes around it in hex, for a failure message.
inline std::string DescribeFault(const OutputFault& fault, std::string_view out) {
  std::size_t from = fault.offset < 16 ? 0 : fault.offset - 16;
  std::size_t to = fault.offset + 16 < out.size() ? fault.offset + 16 : out.size();
  std::string text = fault.what + " at byte " + std::to_string(fault.offset) + " of " +
                     std::to_string(out.size()) + ":";
  for (std::size_t i = from; i < to; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, i == fault.offset ? " [%02X]" : " %02X",
                  static_cast<unsigned>(static_cast<unsigned char>(out[i])));
    text += hex;
  }
  return text;
}

}  // namespace vorn::testing
