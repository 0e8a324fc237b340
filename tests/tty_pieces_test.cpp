// Pieces of the terminal backend that decide from data alone: which glyphs a
// locale or the terminal's answer asks for, the glyph of each byte, and where
// an update to the terminal may be cut.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console/tty/charset_choice.h"
#include "console/tty/cp437.h"
#include "console/tty/key_decoder.h"
#include "console/tty/output_cut.h"
#include "console/tty/process_stat.h"

namespace {

using vorn::charset_choice::Locale;

TEST(CharsetChoiceTest, TheFirstLocaleVariableSetNamesTheCharacterSet) {
  struct Case {
    const char *lc_all, *lc_ctype, *lang;
    Locale want;
  } cases[] = {
      {nullptr, nullptr, "en_US.UTF-8", Locale::kUtf8},
      {nullptr, nullptr, "de_DE.utf8@euro", Locale::kUtf8},
      {"C.UTF-8", nullptr, "en_US.ISO-8859-1", Locale::kUtf8},
      {"", "en_US.ISO-8859-1", "C.UTF-8", Locale::kOther},
      {nullptr, nullptr, "ru_RU.KOI8-R", Locale::kOther},
      {nullptr, nullptr, nullptr, Locale::kSilent},
      {"", "", "", Locale::kSilent},
      {nullptr, nullptr, "C", Locale::kSilent},
      {nullptr, nullptr, "POSIX", Locale::kSilent},
      {nullptr, nullptr, "en_US", Locale::kSilent},
      {"C", nullptr, "en_US.UTF-8", Locale::kSilent},  // the first set decides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "-") + " " + (c.lc_ctype ? c.lc_ctype : "-") +
                 " " + (c.lang ? c.lang : "-"));
    EXPECT_EQ(vorn::charset_choice::OfLocale(c.lc_all, c.lc_ctype, c.lang), c.want);
  }
}

TEST(CharsetChoiceTest, TwoColumnsForTheTestCharacterMeanAnEightBitTerminal) {
  using vorn::charset_choice::AnswerSaysAscii;
  EXPECT_FALSE(AnswerSaysAscii({3, 10}, {3, 11}, 80));
  EXPECT_TRUE(AnswerSaysAscii({3, 10}, {3, 12}, 80));
  // At the last column the second glyph wraps to the next row.
  EXPECT_TRUE(AnswerSaysAscii({3, 79}, {4, 1}, 80));
  EXPECT_FALSE(AnswerSaysAscii({3, 10}, {3, 10}, 80));  // no answer moved
}

// The code page as a chart of its glyphs, sixteen bytes a row; bytes 0 and
// 255 show as blanks.
constexpr std::string_view kChart[16] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼", "►◄↕‼¶§▬↨↑↓→←∟↔▲▼",  " !\"#$%&'()*+,-./", "0123456789:;<=>?",
    "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno",  "pqrstuvwxyz{|}~⌂",
    "ÇüéâäàåçêëèïîìÄÅ", "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  "áíóúñÑªº¿⌐¬½¼¡«»",  "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧", "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  "αßΓπΣσµτΦΘΩδ∞φε∩",  "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ",
};

TEST(CodePageTest, EveryByteShowsAsItsGlyphAndTypingTheGlyphGivesTheByte) {
  for (int row = 0; row < 16; ++row) {
    SCOPED_TRACE("bytes from " + std::to_string(row * 16));
    std::string shown;
    for (int i = 0; i < 16; ++i) {
      shown += vorn::Cp437ToUtf8(static_cast<std::uint8_t>(row * 16 + i));
    }
    EXPECT_EQ(shown, kChart[row]);
    // A glyph of the upper half typed at the prompt is its byte in the name.
    if (row < 8) continue;
    vorn::KeyDecoder decoder;
    decoder.Feed(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(kChart[row].data()), kChart[row].size()));
    for (int i = 0; i < 16; ++i) {
      const int byte = row * 16 + i;
      const auto key = decoder.Next();
      ASSERT_TRUE(key.has_value()) << "byte " << byte;
      EXPECT_EQ(int{key->code}, byte == 255 ? ' ' : byte);
    }
  }
}

TEST(OutputCutTest, AnUpdateIsCutOnlyWhereAWholeCharacterOrSequenceBegins) {
  const std::string out =
      "ab\xe2\x95\x90\x1b[12;34Hc\x1b"
      "7d";
  struct Case {
    std::size_t at, want;
  } cases[] = {
      {0, 0},           {1, 1},   {2, 2},              // ASCII
      {3, 5},           {4, 5},   {5, 5},              // inside the three bytes of U+2550
      {6, 13},          {7, 13},  {10, 13}, {12, 13},  // inside the CSI, up to its final byte
      {13, 13},         {14, 14},                      // after it
      {15, 16},         {16, 16}, {17, 17},            // ESC 7, then a glyph
      {40, out.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(vorn::WholeUnitEnd(out, c.at), c.want);
  }
}

TEST(ProcessStatTest, TheFieldsAfterTheNameAreFoundWhateverTheNameHolds) {
  struct Case {
    const char* what;
    std::string_view text;
  } cases[] = {
      {"plain", "4242 (bash) S 4000 4242 4242 34816 4300 4194560"},
      {"a ')' and spaces", "4242 (a) b) S 9 (c)) S 4000 4242 4242 34816"},
      {"digits and a newline", "4242 (1 2\n3) S 4000 4242 4242 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto stat = vorn::ParseProcessStat(c.text);
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->state, 'S');
    EXPECT_EQ(stat->parent, 4000);
    EXPECT_EQ(stat->group, 4242);
    EXPECT_EQ(stat->session, 4242);
  }
  EXPECT_FALSE(vorn::ParseProcessStat("4242 (bash").has_value());
  EXPECT_FALSE(vorn::ParseProcessStat("4242 (bash) S").has_value());
}

TEST(ProcessStatTest, ThisProcessReadsAsItself) {
  auto stat = vorn::ReadProcessStat(::getpid());
  ASSERT_TRUE(stat.has_value());
  EXPECT_EQ(stat->parent, ::getppid());
  EXPECT_EQ(stat->group, ::getpgrp());
  EXPECT_EQ(stat->session, ::getsid(0));
}

}  // namespace
