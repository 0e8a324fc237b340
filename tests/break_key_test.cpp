// The break, in one place: the interrupt key raised by the kernel or read as
// its byte is a break while the check is on and the key Ctrl-C while it is
// off; one that came while the check was on stays a break; one dropped is
// gone, raised or read.
#include "console/tty/break_key.h"

#include <gtest/gtest.h>

namespace {

using vorn::BreakKey;

// The handler's flag, set by the test.
struct FakeRaised final : BreakKey::Raised {
  bool raised = false;
  bool Take() override {
    bool taken = raised;
    raised = false;
    return taken;
  }
  bool Pending() override { return raised; }
};

struct BreakKeyFixture : ::testing::Test {
  FakeRaised raised;
  BreakKey key{raised};
};

TEST_F(BreakKeyFixture, RaisedWhileTheCheckIsOnItIsABreakAndOffTheKeyCtrlC) {
  raised.raised = true;
  EXPECT_TRUE(key.Pending());
  EXPECT_FALSE(key.TakeRaisedAsKey());
  EXPECT_TRUE(key.Waiting());
  EXPECT_TRUE(key.Take());
  EXPECT_FALSE(key.Take()) << "taken once";

  key.SetCheck(false);
  raised.raised = true;
  EXPECT_TRUE(key.TakeRaisedAsKey());
  EXPECT_FALSE(key.Waiting());
  EXPECT_FALSE(key.Pending());
}

TEST_F(BreakKeyFixture, OneThatCameWhileTheCheckWasOnStaysABreakOnceItIsOff) {
  raised.raised = true;
  EXPECT_FALSE(key.TakeRaisedAsKey());  // taken in before the switch
  key.SetCheck(false);
  EXPECT_TRUE(key.Take());
  // Read as its byte, likewise.
  key.SetCheck(true);
  key.Read();
  key.SetCheck(false);
  EXPECT_TRUE(key.Pending());
  EXPECT_TRUE(key.Take());
}

TEST_F(BreakKeyFixture, ADroppedBreakIsGoneRaisedOrRead) {
  key.Read();
  raised.raised = true;
  key.Drop();
  EXPECT_FALSE(key.Pending());
  EXPECT_FALSE(key.TakeRaisedAsKey());
  EXPECT_FALSE(key.Take());
}

}  // namespace
