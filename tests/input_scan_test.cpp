// Where a read holds the keys the program acts on itself: the suspend key
// wherever it falls, Ctrl-C as the break only where the kernel is given no
// interrupt key (the keys after a break go with it), and both dropped while
// the terminal is handed back.
#include "console/tty/input_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace input_scan = vorn::input_scan;
using Act = input_scan::Act;

// Each run of keys and what followed it, as "keys|act".
std::vector<std::string> Pieces(const std::string& read, const input_scan::Rules& rules) {
  std::vector<std::string> pieces;
  input_scan::Split(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(read.data()),
                                    read.size()),
      rules, [&](std::span<const std::uint8_t> keys, Act act) {
        const char* acts[] = {"", "suspend", "break", "drop"};
        pieces.push_back(std::string(keys.begin(), keys.end()) + "|" + acts[static_cast<int>(act)]);
      });
  return pieces;
}

TEST(InputScanTest, TheKeysTheProgramActsOnItselfAreTakenOutOfTheRead) {
  constexpr int kCtrlZ = 26;
  struct Case {
    const char* what;
    std::string read;
    input_scan::Rules rules;
    std::vector<std::string> pieces;
  } cases[] = {
      {"plain keys", "ab", {kCtrlZ, false, false}, {"ab|"}},
      {"the suspend key between keys",
       "a\x1a"
       "b\x1a",
       {kCtrlZ, false, false},
       {"a|suspend", "b|suspend", "|"}},
      {"no suspend key", "a\x1a", {-1, false, false}, {"a\x1a|"}},
      {"Ctrl-C is a key where the kernel has it",
       "a\x03"
       "b",
       {kCtrlZ, false, false},
       {"a\x03"
        "b|"}},
      {"Ctrl-C read as the break: the keys after it go",
       "a\x03"
       "b\x1a",
       {kCtrlZ, true, false},
       {"a|break"}},
      {"handing back, both are dropped and the rest read",
       "a\x1a"
       "b\x03"
       "c",
       {kCtrlZ, true, true},
       {"a|drop", "b|drop", "c|"}},
      {"handing back, Ctrl-C even where the kernel has it",
       "\x03",
       {kCtrlZ, false, true},
       {"|drop", "|"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Pieces(c.read, c.rules), c.pieces);
  }
}

}  // namespace
