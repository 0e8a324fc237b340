#include "runtime/run_hooks.h"

#include <cstdlib>

namespace vorn {
namespace {

RunHooks g_plain;
RunHooks* g_hooks = &g_plain;
unsigned g_setting = 0;

}  // namespace

void RunHooks::Exit(int status) {
  std::_Exit(status);  // nothing is buffered that must be flushed
}

void SetRunHooks(RunHooks* hooks) {
  g_hooks = hooks != nullptr ? hooks : &g_plain;
  ++g_setting;
}

unsigned RunHooksSetting() { return g_setting; }

RunHooks& CurrentRunHooks() { return *g_hooks; }

}  // namespace vorn
