/*
 * Sorts the locale settings into three verdicts and, separately, judges a pair of cursor reports
 * by arithmetic alone, with no terminal input or output here.
 */
#include "console/tty/charset_choice.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace vorn::charset_choice {

Locale OfLocale(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* value = nullptr;
  for (const char* candidate : {lc_all, lc_ctype, lang}) {
    if (candidate != nullptr && *candidate != '\0') {
      value = candidate;
      break;
    }
  }
  if (value == nullptr) return Locale::kSilent;
  std::string_view locale(value);
  std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return Locale::kSilent;
  std::string_view codeset = locale.substr(dot + 1);
  // Without an '@', find gives npos and substr keeps everything; "UTF-8@euro" becomes "UTF-8".
  codeset = codeset.substr(0, codeset.find('@'));
  std::string lower;
  for (char c : codeset) {
    if (c != '-' && c != '_') {
      lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  // A dot with nothing after it, as in "en_US.", ends here as kOther, not kSilent.
  return lower == "utf8" ? Locale::kUtf8 : Locale::kOther;
}

Locale OfEnvironment() {
  return OfLocale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

bool AnswerSaysAscii(const CursorReport& before, const CursorReport& after, int columns) {
  // At 80 columns, going from row 3, column 80 to row 4, column 2 gives 80 + 2 - 80 = 2.
  int advance = (after.row - before.row) * columns + after.column - before.column;
  return advance == 2;
}

}  // namespace vorn::charset_choice
