// The real vorn started on a pseudo-terminal: the name it takes from its
// arguments, a name that cannot be opened, the terminal it draws on
// whatever its standard streams are, and no terminal at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e_support.h"

namespace vorn::testing {
namespace {

TEST(Start, ANameThatCannotBeOpenedIsNotFound) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path() / "folder");
  for (const char* name : {"missing.txt", "folder", "missing/deeper"}) {
    auto s = StartVorn({name}, In(dir));
    EXPECT_EQ(s->WaitExit(), 0) << name;
    EXPECT_EQ(s->RowText(1), std::string(" file ") + name + " not found") << name;
    EXPECT_EQ(s->Cursor(), std::make_pair(1, 2));
    ExpectModesRestored(*s);
  }
}

TEST(Start, TheFirstArgumentCutTo40IsTheName) {
  std::string name(50, 'n');
  auto s = StartVorn({name, "ignored"});
  EXPECT_EQ(s->WaitExit(), 0);
  EXPECT_EQ(s->RowText(1), " file " + name.substr(0, 40) + " not found");
}

TEST(Start, ScreenAndKeysUseTheTerminalWhateverStandardInputAndOutputAre) {
  TempDir dir;
  dir.Write("two.txt", NumberedLines(2));
  auto s = StartVorn(
      {"two.txt"},
      PtyOptions{.cwd = dir.Path().string(), .stdin_from_devnull = true, .capture_stdout = true});
  ASSERT_TRUE(Shows(*s, ExpectedScreen("two.txt").Page(1, 2)));
  LeaveToTheExitScreen(*s);
  EXPECT_EQ(s->CapturedStdout(), "");
}

TEST(Start, WithNoTerminalItSaysSoOnStandardErrorAndFails) {
  auto s = StartVorn({"x"}, PtyOptions{.new_session_with_ctty = false, .capture_stderr = true});
  auto status = s->WaitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  EXPECT_NE(s->CapturedStderr().find("vorn: no terminal"), std::string::npos)
      << s->CapturedStderr();
}

}  // namespace
}  // namespace vorn::testing
