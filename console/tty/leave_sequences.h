// The bytes that hand the terminal back to its user, one for each state the
// program can have left it in. Each begins by closing a synchronized update,
// which an update cut short may have left open (the terminal would show
// nothing new until its own timeout). Constants, so that a signal handler
// can write them.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorn::leave {

// Where the terminal was left, as far as handing it back goes.
enum class From : int {
  kInline = 0,      // output at the cursor: colours and line wrap back
  kDrawnWhole = 1,  // drawn cell by cell on the normal screen: also the
                    // cursor shown and no scrolling region
  kAlternate = 2,   // the alternate screen: also back to the normal one, with
                    // alternate scroll as the user had it
};

inline constexpr std::string_view kSequences[] = {
    "\x1b[?2026l\x1b[0m\x1b[?7h",
    // Resetting the scrolling region homes the cursor: it is saved around that.
    "\x1b[?2026l\x1b"
    "7\x1b[r\x1b"
    "8\x1b[0m\x1b[?7h\x1b[?25h",
    "\x1b[?2026l\x1b[r\x1b[?1049l\x1b[?1007r\x1b[0m\x1b[?7h\x1b[?25h",
};

inline constexpr std::string_view Sequence(From from) {
  return kSequences[static_cast<std::size_t>(from)];
}

}  // namespace vorn::leave
