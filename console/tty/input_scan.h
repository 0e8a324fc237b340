// Where a read of the terminal holds the keys the program acts on itself
// before any key decoding: the suspend key (the program stops itself) and,
// where the kernel is given no interrupt key, Ctrl-C as the break. While the
// terminal is being handed back both are read and dropped: typed for the
// shell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "console/scan_codes.h"

namespace vorn::input_scan {

struct Rules {
  int suspend_key = -1;     // the byte, or -1 for none
  bool break_byte = false;  // Ctrl-C read as a byte is the break
  bool handing_back = false;
};

// What comes after a run of keys.
enum class Act { kNone, kSuspend, kBreak, kDrop };

// Calls `each(keys, act)` for every run of keys in `bytes` and what follows
// it; the last run is followed by kNone. A break ends the read: the keys
// typed after it go with it, as they would with the kernel's interrupt key.
template <typename Each>
void Split(std::span<const std::uint8_t> bytes, const Rules& rules, Each&& each) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int byte = bytes[i];
    const bool breaks = byte == key::kCtrlC && (rules.handing_back || rules.break_byte);
    if (byte != rules.suspend_key && !breaks) continue;
    const Act act = rules.handing_back ? Act::kDrop : breaks ? Act::kBreak : Act::kSuspend;
    each(bytes.subspan(start, i - start), act);
    if (act == Act::kBreak) return;
    start = i + 1;
  }
  each(bytes.subspan(start), Act::kNone);
}

}  // namespace vorn::input_scan
