// The command line rebuilt from the shell's arguments and split again at
// every byte of 32 or below.
#include <gtest/gtest.h>

#include <vector>

#include "app/command_line.h"

namespace vorn {
namespace {

struct Case {
  std::vector<const char*> arguments;
  std::optional<std::string_view> first;
};

TEST(CommandLine, FirstArgument) {
  const Case cases[] = {
      {{}, std::nullopt},
      {{"readme.txt", "second"}, "readme.txt"},
      {{"\"my", "file\""}, "\"my"},  // quotes group nothing
      {{"\"my file\""}, "\"my"},     // a space inside one argument splits it
      {{"  ", "\t"}, std::nullopt},  // only separators: no argument
      {{"\x01\x1f"
        "a\x7f"
        "b"},
       "a\x7f"
       "b"},  // control bytes separate, DEL does not
      {{"\xc3\xa9t\xc3\xa9"}, "\xc3\xa9t\xc3\xa9"},
      {{""}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string text = CommandLineText(c.arguments);
    EXPECT_EQ(FirstArgument(text), c.first) << "[" << text << "]";
  }
}

TEST(CommandLine, ArgumentsJoinedBySingleSpaces) {
  std::vector<const char*> arguments = {"a", "b c", "d"};
  EXPECT_EQ(CommandLineText(arguments), "a b c d");
}

}  // namespace
}  // namespace vorn
