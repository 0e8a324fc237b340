// A write that waits for room a bounded time at most, for a reader that may
// have stopped reading (a terminal over a stalled link). Async-signal-safe,
// so that a signal handler putting the terminal back may use it.
#pragma once

#include <cstddef>

namespace vorn {

// Writes as much of `bytes` to `fd` (non-blocking) as it takes within about
// `patience_ms`, waiting for room in slices; returns how much went out.
std::size_t WriteForAtMost(int fd, const char* bytes, std::size_t size, int patience_ms);

}  // namespace vorn
