// The run's end through the run hooks: what the program had shown first (for
// a fatal report), then the screen put back, then the end, each once, even
// when a step fails and ends the run itself; hooks set anew start afresh.
#include "runtime/run_end.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/run_hooks.h"

namespace {

class RecordingHooks final : public vorn::RunHooks {
 public:
  RecordingHooks() { vorn::SetRunHooks(this); }
  ~RecordingHooks() override { vorn::SetRunHooks(nullptr); }
  RecordingHooks(const RecordingHooks&) = delete;
  RecordingHooks& operator=(const RecordingHooks&) = delete;

  std::vector<std::string> log;
  std::function<void()> while_showing;  // what ShowPending runs into

  void ShowPending() override {
    log.push_back("show");
    if (while_showing) while_showing();
  }
  void PutScreenBack() override { log.push_back("put back"); }
  [[noreturn]] void Exit(int status) override {
    log.push_back("exit " + std::to_string(status));
    throw vorn::RunEnded{status};
  }
};

// Runs `end` with standard output gone to /dev/null (the report goes there).
int StatusOf(const std::function<void()>& end) {
  const int saved = ::dup(STDOUT_FILENO);
  FILE* null = std::fopen("/dev/null", "w");
  ::dup2(::fileno(null), STDOUT_FILENO);
  int status = -1;
  try {
    end();
  } catch (const vorn::RunEnded& ended) {
    status = ended.status;
  }
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::fclose(null);
  return status;
}

TEST(RunEndTest, AFatalErrorShowsThenPutsTheScreenBackThenEnds) {
  RecordingHooks hooks;
  EXPECT_EQ(StatusOf([] { vorn::FatalError(5, vorn::site::kFileRead); }), 5);
  EXPECT_EQ(hooks.log, (std::vector<std::string>{"show", "put back", "exit 5"}));
}

TEST(RunEndTest, AFailureWhileShowingReportsItselfAndNothingComesTwice) {
  RecordingHooks hooks;
  hooks.while_showing = [] { vorn::FatalError(28, vorn::site::kConsoleWrite); };
  EXPECT_EQ(StatusOf([] { vorn::FatalError(203, vorn::site::kNodeMemory); }), 28);
  EXPECT_EQ(hooks.log, (std::vector<std::string>{"show", "put back", "exit 28"}));
}

TEST(RunEndTest, AnEndWithoutAnErrorOnlyPutsTheScreenBack) {
  RecordingHooks hooks;
  EXPECT_EQ(StatusOf([] { vorn::EndRun(255); }), 255);
  EXPECT_EQ(hooks.log, (std::vector<std::string>{"put back", "exit 255"}));
}

TEST(RunEndTest, HooksSetAnewStartWithNoStepDone) {
  {
    RecordingHooks first;
    StatusOf([] { vorn::FatalError(5, vorn::site::kFileRead); });
  }
  RecordingHooks second;
  EXPECT_EQ(StatusOf([] { vorn::FatalError(0, vorn::site::kFileClose); }), 1)
      << "a failure never ends with status 0";
  EXPECT_EQ(second.log, (std::vector<std::string>{"show", "put back", "exit 1"}));
}

}  // namespace
