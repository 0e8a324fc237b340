// Preloaded into vorn by the end-to-end tests (LD_PRELOAD) to make the
// system refuse memory as one short of it would: an anonymous mapping of
// exactly VORN_REFUSE_MAP_OF bytes fails with ENOMEM, and every other
// mapping is made. Each refusal is noted by creating the file that
// VORN_MAP_REFUSED_NOTE names, so that a test can tell its fault was met.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The size to refuse, from the environment; 0 for none. Looked up at each
// call: the sanitizers' runtime maps memory before the environment can be
// read, and what it found then must not stay.
size_t RefusedSize() {
  const char* value = ::getenv("VORN_REFUSE_MAP_OF");
  return value != nullptr ? static_cast<size_t>(::strtoull(value, nullptr, 10)) : size_t{0};
}

bool Refuses(void* address, size_t length, int flags) {
  if (address != nullptr || (flags & MAP_ANONYMOUS) == 0 || length != RefusedSize()) return false;
  if (const char* note = ::getenv("VORN_MAP_REFUSED_NOTE")) {
    const int fd = ::open(note, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  errno = ENOMEM;
  return true;
}

using Map = void* (*)(void*, size_t, int, int, int, off_t);
static_assert(sizeof(off_t) == sizeof(off64_t), "one mapping call for both");

void* MapUnlessRefused(Map real, void* address, size_t length, int protection, int flags, int fd,
                       off_t offset) {
  if (Refuses(address, length, flags)) return MAP_FAILED;
  return real(address, length, protection, flags, fd, offset);
}

}  // namespace

// The system's own declarations name the parameters otherwise.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd,
                      off_t offset) {
  static const Map real = reinterpret_cast<Map>(::dlsym(RTLD_NEXT, "mmap"));
  return MapUnlessRefused(real, address, length, protection, flags, fd, offset);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" void* mmap64(void* address, size_t length, int protection, int flags, int fd,
                        off64_t offset) {
  static const Map real = reinterpret_cast<Map>(::dlsym(RTLD_NEXT, "mmap64"));
  return MapUnlessRefused(real, address, length, protection, flags, fd, offset);
}
