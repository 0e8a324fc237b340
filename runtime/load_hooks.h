// What a long load calls back into from below the program flow: between
// the reads of the file, and while a read would wait, stops, a hang-up of
// the terminal and a break are acted on. The entry provides the hooks
// (app/main.cpp); without them a wait is for the file alone.
#pragma once

namespace vorn {

class LoadHooks {
 public:
  virtual ~LoadHooks() = default;

  // Between the reads of a long load.
  virtual void BetweenReads() {}
  // A read would wait: returns once `fd` has input (or its end), or
  // something may have to be acted on (a stop, a break), after acting on it.
  virtual void AwaitInput(int fd);
};

// The hooks in force from now on; null for the plain ones.
void SetLoadHooks(LoadHooks* hooks);
LoadHooks& CurrentLoadHooks();

}  // namespace vorn
