// Preloaded into vorn by the end-to-end tests (LD_PRELOAD) to make the
// terminal fail as a terminal with a fault would: a read that brings the
// byte 0x1D (Ctrl-]) reports EIO, and with VORN_FAIL_WRITE_OF set, the first
// write to the terminal that holds those bytes reports EIO, once.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string_view>

// The system's own declarations name the parameters otherwise.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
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

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static Write real = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
  static bool failed = false;
  const char* marker = ::getenv("VORN_FAIL_WRITE_OF");
  if (!failed && marker != nullptr && *marker != '\0' && ::isatty(fd)) {
    std::string_view bytes(static_cast<const char*>(buffer), count);
    if (bytes.find(marker) != std::string_view::npos) {
      failed = true;
      errno = EIO;
      return -1;
    }
  }
  return real(fd, buffer, count);
}
