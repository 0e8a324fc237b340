// The failure-message helpers checked: a hex dump and an escaped line.
#include "byte_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn::testing {
namespace {

TEST(ByteText, HexDumpAndEscaped) {
  EXPECT_EQ(HexDump("\033[1;1HABCDEFGHIJ\n"),
            "00000000  1b 5b 31 3b 31 48 41 42 43 44 45 46 47 48 49 4a  |.[1;1HABCDEFGHIJ|\n"
            "00000010  0a" +
                std::string(47, ' ') + "|.|\n");
  EXPECT_EQ(HexDump(""), "");
  EXPECT_EQ(Escaped("\033[A\r\n\x01\\\xC3\xA9z"), "\\e[A\\r\\n\\x01\\\\\\xc3\\xa9z");
}

}  // namespace
}  // namespace vorn::testing
