// How the terminal changes hands, on a system faked step by step: a stop
// hands the screen back first and stops after, once however often it was
// asked for meanwhile; nothing is handed back where nothing could continue;
// where that cannot be told the kernel decides; a continue in the background
// touches nothing until the foreground.
#include "console/tty/foreground.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace {

using vorn::Foreground;
using vorn::job_control::Continuable;

// Records every step, in order.
class FakeSystem final : public Foreground::System, public Foreground::Steps {
 public:
  std::vector<std::string> log;
  bool in_foreground = true;
  Continuable continuable = Continuable::kYes;
  int stop_signal = 0;
  bool continued = false;
  bool stops = true;  // false: the kernel throws a stop away
  // Where the program is once continued.
  bool foreground_after_stop = true;
  // Run during the hand-back: what arrives while it waits for the terminal.
  std::function<void()> during_hand_back;
  // The interrupt key's break, and whether it is typed while stopped.
  bool break_pending = false;
  bool break_while_stopped = false;

  bool InForeground() override { return in_foreground; }
  bool ReenterRawModes() override {
    if (!in_foreground) return false;
    log.push_back("raw");
    return true;
  }
  void RestoreUserModes() override { log.push_back("user modes"); }
  Continuable CanBeContinued() override { return continuable; }
  void StopGroup() override { Stopped("stop group"); }
  void StopSelf(int signal) override { Stopped("stop self " + std::to_string(signal)); }
  int TakeStopSignal() override {
    int signal = stop_signal;
    stop_signal = 0;
    return signal;
  }
  bool StopSignalPending() override { return stop_signal != 0; }
  bool TakeContinue() override {
    bool taken = continued;
    continued = false;
    return taken;
  }
  bool BreakPending() override { return break_pending; }
  void DropBreak() override { break_pending = false; }
  void PutScreenBackForStop(std::optional<std::size_t> keep_keys) override {
    log.push_back(keep_keys ? "hand back (key, " + std::to_string(*keep_keys) + " kept)"
                            : "hand back");
    if (during_hand_back) during_hand_back();
  }
  void Reclaimed() override { log.push_back("taken back"); }

 private:
  void Stopped(const std::string& what) {
    log.push_back(what);
    if (!stops) return;
    if (break_while_stopped) break_pending = true;
    continued = true;
    in_foreground = foreground_after_stop;
  }
};

struct ForegroundFixture : ::testing::Test {
  FakeSystem system;
  Foreground foreground{system, system};
};

TEST_F(ForegroundFixture, TheSuspendKeyHandsTheScreenBackThenStopsTheGroupThenTakesItBack) {
  foreground.SuspendTyped(2);
  EXPECT_TRUE(foreground.StopAsked());
  EXPECT_TRUE(foreground.Act());
  EXPECT_EQ(system.log, (std::vector<std::string>{"hand back (key, 2 kept)", "user modes",
                                                  "stop group", "raw", "taken back"}));
  EXPECT_TRUE(foreground.Holding());
  EXPECT_FALSE(foreground.StopAsked());
}

TEST_F(ForegroundFixture, AStopSignalStopsTheProgramAloneWithItsOwnSignal) {
  system.stop_signal = SIGTTOU;
  EXPECT_TRUE(foreground.StopAsked());
  EXPECT_TRUE(foreground.Act());
  EXPECT_EQ(system.log, (std::vector<std::string>{"hand back", "user modes",
                                                  "stop self " + std::to_string(SIGTTOU), "raw",
                                                  "taken back"}));
}

TEST_F(ForegroundFixture, StopsAskedForDuringTheHandBackAreThatSameStop) {
  // The suspend key again and a SIGTSTP from outside, while the hand-back
  // waits for the terminal.
  system.during_hand_back = [&] {
    foreground.SuspendTyped(2);
    system.stop_signal = SIGTSTP;
  };
  foreground.SuspendTyped(2);
  foreground.Act();
  EXPECT_EQ(system.log, (std::vector<std::string>{"hand back (key, 2 kept)", "user modes",
                                                  "stop group", "raw", "taken back"}));
  system.log.clear();
  EXPECT_FALSE(foreground.StopAsked());
  EXPECT_FALSE(foreground.Act());
  EXPECT_TRUE(system.log.empty());
}

TEST_F(ForegroundFixture, ABreakTypedWhileStoppedIsDroppedAndOneFromBeforeStays) {
  // The kernel raises the interrupt key for the stopped program, typed at
  // the shell or before the shell had the terminal.
  for (bool before : {false, true}) {
    for (bool suspend_key : {true, false}) {
      SCOPED_TRACE(std::string(before ? "a break from before" : "none before") +
                   (suspend_key ? ", the suspend key" : ", a stop signal"));
      FakeSystem stopping;
      Foreground hands{stopping, stopping};
      stopping.break_pending = before;
      stopping.break_while_stopped = true;
      if (suspend_key) {
        hands.SuspendTyped(2);
      } else {
        stopping.stop_signal = SIGTSTP;
      }
      EXPECT_TRUE(hands.Act());
      EXPECT_EQ(stopping.break_pending, before);
    }
  }
}

TEST_F(ForegroundFixture, WhereNothingCouldContinueItAStopDoesNothing) {
  system.continuable = Continuable::kNo;
  foreground.SuspendTyped(2);
  foreground.Act();
  EXPECT_TRUE(system.log.empty());
  EXPECT_TRUE(foreground.Holding());
}

TEST_F(ForegroundFixture, TheKeysKeptAreThoseBeforeTheSuspendKeyOfTheStopThatHappens) {
  // A second key before the stop is acted on is the same stop; a stop that
  // could not happen leaves no mark for the next one.
  foreground.SuspendTyped(1);
  foreground.SuspendTyped(4);
  foreground.Act();
  EXPECT_EQ(system.log.front(), "hand back (key, 1 kept)");
  system.log.clear();
  system.continuable = Continuable::kNo;
  foreground.SuspendTyped(3);
  foreground.Act();
  EXPECT_TRUE(system.log.empty());
  system.continuable = Continuable::kYes;
  foreground.SuspendTyped(5);
  foreground.Act();
  ASSERT_FALSE(system.log.empty());
  EXPECT_EQ(system.log.front(), "hand back (key, 5 kept)");
}

TEST_F(ForegroundFixture, WhereThatCannotBeToldTheKernelDecides) {
  system.continuable = Continuable::kUnknown;
  system.stops = false;  // an orphaned group after all
  foreground.SuspendTyped(2);
  EXPECT_TRUE(foreground.Act());
  // Handed back for nothing: taken again at once, and drawn again.
  EXPECT_EQ(system.log, (std::vector<std::string>{"hand back (key, 2 kept)", "user modes",
                                                  "stop group", "raw", "taken back"}));
  EXPECT_TRUE(foreground.Holding());
}

TEST_F(ForegroundFixture, ContinuedInTheBackgroundItTouchesNothingUntilTheForeground) {
  system.foreground_after_stop = false;
  foreground.SuspendTyped(2);
  foreground.Act();
  EXPECT_EQ(system.log,
            (std::vector<std::string>{"hand back (key, 2 kept)", "user modes", "stop group"}));
  EXPECT_FALSE(foreground.Holding());
  EXPECT_FALSE(foreground.Act());
  // fg of a running job: no signal at all, only the foreground.
  system.in_foreground = true;
  EXPECT_TRUE(foreground.Act());
  EXPECT_EQ(system.log.back(), "taken back");
  EXPECT_TRUE(foreground.Holding());
}

TEST_F(ForegroundFixture, TakenAwayWithoutAStopItSaw) {
  // SIGSTOP, then bg and fg: nothing handed back, so nothing taken twice;
  // the continue brings a repaint.
  system.in_foreground = false;
  EXPECT_TRUE(foreground.StopAsked()) << "what is being written should stop short";
  EXPECT_FALSE(foreground.Act());
  EXPECT_FALSE(foreground.Holding());
  system.in_foreground = true;
  system.continued = true;
  EXPECT_TRUE(foreground.Act());
  EXPECT_EQ(system.log, (std::vector<std::string>{"raw", "taken back"}));
}

}  // namespace
