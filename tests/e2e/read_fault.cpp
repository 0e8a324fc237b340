// Preloaded into vorn by the end-to-end tests (LD_PRELOAD) to make a read of
// the terminal fail: a read from a terminal that brings the byte 0x1D
// (Ctrl-]) reports EIO instead, as a terminal with a fault would.
#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  using Read = ssize_t (*)(int, void*, size_t);
  static Read real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
  ssize_t n = real(fd, buffer, count);
  if (n > 0 && ::isatty(fd) && ::memchr(buffer, 0x1D, static_cast<size_t>(n)) != nullptr) {
    errno = EIO;
    return -1;
  }
  return n;
}
