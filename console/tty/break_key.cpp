/*
 * Holds a break in two stages, the flag raised outside and waiting_; TakeRaisedAsKey moves the
 * first into the second while the check is on.
 */
#include "console/tty/break_key.h"

#include "console/tty/signal_flags.h"

namespace vorn {
namespace {

class HandlersFlag final : public BreakKey::Raised {
 public:
  bool Take() override { return signal_flags::TakeBreak(); }
  bool Pending() override { return signal_flags::BreakPending(); }
};

}  // namespace

BreakKey::Raised& BreakKey::Handlers() {
  static HandlersFlag flag;
  return flag;
}

void BreakKey::SetCheck(bool on) { check_on_ = on; }

bool BreakKey::TakeRaisedAsKey() {
  if (!raised_.Take()) return false;
  if (check_on_) {
    waiting_ = true;
    return false;
  }
  return true;
}

bool BreakKey::Pending() { return waiting_ || raised_.Pending(); }

bool BreakKey::Take() {
  const bool taken = waiting_;
  waiting_ = false;
  return taken;
}

void BreakKey::Drop() {
  // The raised flag is cleared too, or the next TakeRaisedAsKey would bring the dropped break
  // back.
  raised_.Take();
  waiting_ = false;
}

}  // namespace vorn
