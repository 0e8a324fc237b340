#include "runtime/patient_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace vorn {

std::size_t WriteForAtMost(int fd, const char* bytes, std::size_t size, int patience_ms) {
  // Slices, not a clock: nothing here but write and poll, which a handler
  // may call.
  constexpr int kSliceMs = 10;
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && patience_ms > 0) {
      pollfd p{fd, POLLOUT, 0};
      const int slice = patience_ms < kSliceMs ? patience_ms : kSliceMs;
      patience_ms -= slice;
      ::poll(&p, 1, slice);
      continue;
    }
    break;  // full, or gone
  }
  return done;
}

}  // namespace vorn
