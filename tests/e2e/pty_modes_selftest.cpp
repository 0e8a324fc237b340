// The pty harness's modes checked against stty: the shell's modes at the
// start, and what a program changed, read back after it ends.
#include <gtest/gtest.h>
#include <termios.h>

#include <ostream>
#include <string>
#include <vector>

#include "selftest_programs.h"

namespace vorn::testing {
namespace {

TEST(PtyModes, StartsCooked) {
  auto s = PtySession::Start({"/bin/true"});
  termios t = s->InitialModes();
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  EXPECT_TRUE(t.c_lflag & ISIG);
  EXPECT_TRUE(t.c_lflag & IEXTEN);
  EXPECT_TRUE(t.c_oflag & OPOST);
  EXPECT_TRUE(t.c_oflag & ONLCR);
  EXPECT_TRUE(t.c_iflag & ICRNL);
  EXPECT_TRUE(t.c_iflag & IXON);
  EXPECT_EQ(t.c_cc[VINTR], 0x03);
  EXPECT_EQ(t.c_cc[VMIN], 1);
  ASSERT_EQ(s->WaitExit(), 0);
}

// One script and what it should do to the modes: `unchanged` is the expected verdict, and each
// entry of `diff_mentions` must occur somewhere in the diff text, which may say more.
struct ModesCase {
  const char* name;
  // Lets a failing case be reported by its name; without it googletest would fall back to dumping
  // the struct's bytes.
  friend void PrintTo(const ModesCase& c, std::ostream* os) { *os << c.name; }
  std::string script;
  bool unchanged;
  std::vector<std::string> diff_mentions;
};

class ModesTest : public ::testing::TestWithParam<ModesCase> {};

TEST_P(ModesTest, ReadBackAfterExit) {
  const ModesCase& m = GetParam();
  auto s = Sh(m.script);
  // The modes are read only after the script has ended, so they are what it left behind and not a
  // passing state.
  ASSERT_EQ(s->WaitExit(), 0) << s->ScreenText();
  termios before = s->InitialModes();
  termios after = s->CurrentModes();
  std::string diff = ModesDiff(before, after);
  EXPECT_EQ(ModesEqual(before, after), m.unchanged) << diff;
  // Checked apart from ModesEqual so that the two comparisons are held to the same answer, in the
  // changed cases as well as the unchanged ones.
  EXPECT_EQ(diff.empty(), m.unchanged) << diff;
  for (const std::string& word : m.diff_mentions) {
    EXPECT_NE(diff.find(word), std::string::npos) << word << " not in:\n" << diff;
  }
}

// The mentions follow ModesDiff's format, so "c_oflag: -OPOST" also requires OPOST to be the first
// change named for that word. RawAndRestored passes through raw mode and must still end with an
// empty diff. The names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    PtyModes, ModesTest,
    ::testing::Values(
        ModesCase{"Untouched", "true", true, {}},
        ModesCase{"RawAndRestored", "old=$(stty -g); stty raw -echo; stty \"$old\"", true, {}},
        ModesCase{"RawLeftBehind",
                  "stty raw -echo",
                  false,
                  {"c_lflag:", "-ICANON", "-ECHO", "-ISIG", "c_oflag: -OPOST", "-ICRNL"}},
        ModesCase{"ControlCharacterChanged", "stty intr '^a'", false, {"c_cc[VINTR]: 3 -> 1"}},
        ModesCase{"ReadTimeoutChanged",
                  "stty -icanon min 0 time 5",
                  false,
                  {"-ICANON", "c_cc[VMIN]: 1 -> 0", "c_cc[VTIME]: 0 -> 5"}}),
    [](const ::testing::TestParamInfo<ModesCase>& p) { return p.param.name; });

}  // namespace
}  // namespace vorn::testing
