// Every bound the program waits by stands once in runtime/patience.h and once
// in docs/terminal.md's table of bounds, with the same value: the two cannot
// drift apart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Milliseconds of "2.5 s" or "300 ms".
long Milliseconds(const std::string& number, const std::string& unit) {
  const double value = std::strtod(number.c_str(), nullptr);
  return std::lround(unit == "s" ? value * 1000 : value);
}

// The bounds as runtime/patience.h gives them: `kName{N}` in milliseconds.
std::map<std::string, long> InTheCode(const std::string& text) {
  std::map<std::string, long> bounds;
  const std::regex bound(R"(inline constexpr milliseconds (k\w+)\{(\d+)\};)");
  for (std::sregex_iterator it(text.begin(), text.end(), bound), end; it != end; ++it) {
    bounds[(*it)[1]] = std::stol((*it)[2]);
  }
  return bounds;
}

// The bounds as the documentation's table gives them: rows whose first cell
// names a constant, their value the first duration in the second cell. A
// constant named twice is counted as -1.
std::map<std::string, long> InTheDocs(const std::string& text) {
  std::map<std::string, long> bounds;
  const std::regex row(R"(^\|\s*`(k\w+)`\s*\|([^|]*)\|)");
  const std::regex duration(R"((\d+(?:\.\d+)?)\s*(ms|s)\b)");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch cells;
    if (!std::regex_search(line, cells, row)) continue;
    const std::string name = cells[1];
    const std::string value = cells[2];
    std::smatch first;
    long ms = std::regex_search(value, first, duration) ? Milliseconds(first[1], first[2]) : 0;
    bounds[name] = bounds.count(name) != 0 ? -1 : ms;
  }
  return bounds;
}

TEST(PatienceDocTest, EveryBoundIsDocumentedOnceWithItsValue) {
  const auto code = InTheCode(ReadText(VORN_SOURCE_DIR "/runtime/patience.h"));
  const auto docs = InTheDocs(ReadText(VORN_SOURCE_DIR "/docs/terminal.md"));
  ASSERT_GE(code.size(), 10u) << "the bounds are read from runtime/patience.h";
  EXPECT_EQ(docs, code);
}

}  // namespace
