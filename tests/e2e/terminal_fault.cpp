// Preloaded into vorn by the end-to-end tests (LD_PRELOAD) to make the
// terminal fail as a terminal with a fault would: a read that brings the
// byte 0x1D (Ctrl-]) reports EIO, and with VORN_FAIL_WRITE_OF set, the first
// write to the terminal that holds those bytes reports EIO, once. With
// VORN_END_AS_EIO set, a read that finds the terminal's end reports EIO, as
// Linux does for a pseudo-terminal whose other side closed while its
// hang-up is still under way. With VORN_TERM_AFTER_WRITE_OF set, the first
// write to the terminal that holds those bytes is followed by a SIGTERM to
// the program, once: a signal that lands the moment a write has returned.
// With VORN_POLL_FAILS_AFTER_WRITE_OF set, every poll(2) from the first write
// to the terminal that holds those bytes on fails with ENOMEM, as on a
// system out of memory.
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

// Set once poll(2) is to fail.
bool g_polls_fail = false;

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int poll(struct pollfd* fds, nfds_t count, int timeout) {
  using Poll = int (*)(struct pollfd*, nfds_t, int);
  static Poll real = reinterpret_cast<Poll>(::dlsym(RTLD_NEXT, "poll"));
  if (g_polls_fail) {
    errno = ENOMEM;
    return -1;
  }
  return real(fds, count, timeout);
}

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
  const ssize_t written = real(fd, buffer, count);
  const char* poll_marker = ::getenv("VORN_POLL_FAILS_AFTER_WRITE_OF");
  if (written > 0 && poll_marker != nullptr && *poll_marker != '\0' && ::isatty(fd) &&
      std::string_view(static_cast<const char*>(buffer), static_cast<size_t>(written))
              .find(poll_marker) != std::string_view::npos) {
    g_polls_fail = true;
  }
  static bool raised = false;
  const char* term_marker = ::getenv("VORN_TERM_AFTER_WRITE_OF");
  if (!raised && written > 0 && term_marker != nullptr && *term_marker != '\0' && ::isatty(fd)) {
    std::string_view bytes(static_cast<const char*>(buffer), static_cast<size_t>(written));
    if (bytes.find(term_marker) != std::string_view::npos) {
      raised = true;
      const int saved_errno = errno;
      ::raise(SIGTERM);
      errno = saved_errno;
    }
  }
  return written;
}
