// Preloaded into vorn by the end-to-end tests (LD_PRELOAD) to make the
// terminal fail as a terminal with a fault would: a read that brings the
// byte 0x1D (Ctrl-]) reports EIO, and with VORN_FAIL_WRITE_OF set, the first
// write to the terminal that holds those bytes reports EIO, once. With
// VORN_END_AS_EIO set, a read that finds the terminal's end reports EIO, as
// Linux does for a pseudo-terminal whose other side closed while its
// hang-up is still under way.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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
  // A hung-up terminal is a terminal no more for isatty: the end of any
  // character device counts.
  static const bool end_as_eio = ::getenv("VORN_END_AS_EIO") != nullptr;
  struct stat status {};
  if (n == 0 && count > 0 && end_as_eio && ::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode)) {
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
