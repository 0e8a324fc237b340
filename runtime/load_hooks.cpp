/*
 * Keeps the current hooks behind a pointer that is never null, so callers need no check.
 */
#include "runtime/load_hooks.h"

#include <poll.h>

namespace vorn {
namespace {

LoadHooks g_plain;
LoadHooks* g_hooks = &g_plain;

}  // namespace

void LoadHooks::AwaitInput(int fd) {
  // A caught signal also ends this wait, so WaitReadable polls again afterwards.
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, -1);
}

void SetLoadHooks(LoadHooks* hooks) { g_hooks = hooks != nullptr ? hooks : &g_plain; }

LoadHooks& CurrentLoadHooks() { return *g_hooks; }

}  // namespace vorn
