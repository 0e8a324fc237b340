// The real vorn on a pseudo-terminal, suspended and continued: by Ctrl-Z and
// the stop signals under a job-control parent, by an uncatchable stop, and
// with no job control around at all. Stopped, the terminal is handed back;
// continued, it is taken again and the screen drawn whole.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "robust_support.h"

namespace vorn::testing {
namespace {

// The fields of /proc/PID/stat after the command name: the state letter
// ('T' stopped) first, then the parent's pid; empty when unreadable.
std::vector<std::string> ProcessStat(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t paren = text.rfind(')');
  std::vector<std::string> fields;
  if (paren == std::string::npos) return fields;
  std::istringstream rest(text.substr(paren + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

char ProcessState(pid_t pid) {
  std::vector<std::string> fields = ProcessStat(pid);
  return fields.empty() ? '?' : fields[0][0];
}

// After a stop and a continue: the keys page on, and Esc leaves to the exit
// screen with the terminal's modes as they were.
void ExpectPagesOnAndLeaves(PtySession& s) {
  s.Send(kPageDown);
  ASSERT_TRUE(Shows(s, ExpectedScreen("forty.txt").Page(18, 35)));
  s.Send(kEsc);
  EXPECT_EQ(s.WaitExit(), 0);
  ExpectExitScreen(s);
  ExpectModesRestored(s);
}

// The helper that plays a shell with job control (job_parent.cpp): without
// a parent of that kind nothing started on the pty could stop.
const char* JobParentBinary() { return VORN_JOB_PARENT; }

// vorn started as a job of the job-control parent, which is the session's
// own process.
class VornJob {
 public:
  VornJob(const TempDir& dir, std::vector<std::string> arguments) {
    pid_file_ = (dir.Path() / "job.pid").string();
    arguments.insert(arguments.begin(), {JobParentBinary(), pid_file_, VornBinary()});
    session_ = PtySession::Start(arguments, PtyOptions{.cwd = dir.Path().string()});
    PollUntil(*session_, [&] {
      std::ifstream in(pid_file_);
      return static_cast<bool>(in >> pid_);
    });
  }
  ~VornJob() {
    // A job left stopped by a failed test. Its parent reaps it only when it
    // ends, so while the pid has that parent it is still the job's.
    if (pid_ <= 0) return;
    std::vector<std::string> fields = ProcessStat(pid_);
    if (fields.size() > 1 && fields[1] == std::to_string(session_->Pid())) {
      ::kill(pid_, SIGKILL);
    }
  }
  VornJob(const VornJob&) = delete;
  VornJob& operator=(const VornJob&) = delete;

  PtySession& operator*() { return *session_; }
  PtySession* operator->() { return session_.get(); }
  pid_t Pid() const { return pid_; }
  void Kill(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
  }

 private:
  std::string pid_file_;
  std::unique_ptr<PtySession> session_;
  pid_t pid_ = -1;
};

struct StopCase {
  const char* what;
  bool at_prompt;
  const char* typed;  // the key that stops it, or
  int signal;         // the signal sent to it
};

const StopCase kStopCases[] = {
    {"Ctrl-Z in the pager", false, kCtrlZ, 0},
    {"SIGTSTP in the pager", false, nullptr, SIGTSTP},
    {"SIGTTIN in the pager", false, nullptr, SIGTTIN},
    {"SIGTTOU in the pager", false, nullptr, SIGTTOU},
    {"Ctrl-Z at the prompt", true, kCtrlZ, 0},
    {"SIGTSTP at the prompt", true, nullptr, SIGTSTP},
};

TEST(RobustSuspend, StopsWithTheTerminalHandedBackAndComesBackWhole) {
  for (const StopCase& c : kStopCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("forty.txt", NumberedLines(40));
    VornJob s(dir,
              c.at_prompt ? std::vector<std::string>{} : std::vector<std::string>{"forty.txt"});
    ASSERT_GT(s.Pid(), 0);
    if (c.at_prompt) {
      ASSERT_TRUE(s->WaitForText(1, kPrompt));
      s->Send("forty");
      ASSERT_TRUE(s->WaitForText(1, "view : forty"));
    } else {
      ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
    }

    s->ClearOutputLog();
    if (c.typed != nullptr) {
      s->Send(c.typed);
    } else {
      s.Kill(c.signal);
    }
    ASSERT_TRUE(PollUntil(*s, [&] { return ProcessState(s.Pid()) == 'T'; }))
        << "state " << ProcessState(s.Pid());
    ExpectModesRestored(*s);
    EXPECT_FALSE(s->ExitStatus().has_value());
    s->Pump(0ms);
    EXPECT_TRUE(NoText(s->Output()));
    if (!c.at_prompt) {
      EXPECT_NE(s->Output().find("\x1b[?7h"), std::string::npos) << "line wrap not back on";
    }

    s->ClearOutputLog();
    s.Kill(SIGCONT);
    ASSERT_TRUE(PollUntil(*s, [&] { return ProcessState(s.Pid()) != 'T' && InRawMode(*s); }));
    if (c.at_prompt) {
      // Typing goes on where it stopped.
      s->Send(".txt");
      ASSERT_TRUE(s->WaitForText(1, "view : forty.txt"));
      s->Send("\r");
      ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
    } else {
      ASSERT_TRUE(WaitForRepaint(*s)) << "not drawn again whole";
      ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
    }
    ExpectPagesOnAndLeaves(*s);
    EXPECT_TRUE(WellFormedRun(*s, OutputMode::kInline));
  }
}

// Sets the modes of the terminal that `pid` reads from, from outside.
void SetModesOf(pid_t pid, const struct termios& modes) {
  std::string path = "/proc/" + std::to_string(pid) + "/fd/0";
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
  EXPECT_EQ(::tcsetattr(fd, TCSANOW, &modes), 0) << std::strerror(errno);
  ::close(fd);
}

TEST(RobustSuspend, ContinuedAfterAnUncatchableStopTakesTheTerminalBackWhole) {
  TempDir dir;
  dir.Write("forty.txt", NumberedLines(40));
  VornJob s(dir, {"forty.txt"});
  ASSERT_GT(s.Pid(), 0);
  ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
  s.Kill(SIGSTOP);
  ASSERT_TRUE(PollUntil(*s, [&] { return ProcessState(s.Pid()) == 'T'; }));
  // As a shell does while its job is stopped: its own modes back.
  SetModesOf(s.Pid(), s->InitialModes());
  s->ClearOutputLog();
  s.Kill(SIGCONT);
  ASSERT_TRUE(PollUntil(*s, [&] { return InRawMode(*s); }));
  ASSERT_TRUE(WaitForRepaint(*s)) << "not drawn again whole";
  ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
  ExpectPagesOnAndLeaves(*s);
}

TEST(RobustSuspend, WithNoJobControlAroundCtrlZNeitherStopsNorEndsTheRun) {
  // Started straight on the pty, the program's group is orphaned: nobody
  // could continue it, so Ctrl-Z does nothing at all, at the prompt and in
  // the pager: nothing is written and the terminal keeps the program's modes.
  TempDir dir;
  dir.Write("forty.txt", NumberedLines(40));
  for (bool at_prompt : {true, false}) {
    SCOPED_TRACE(at_prompt ? "at the prompt" : "in the pager");
    auto s = at_prompt ? StartVorn({}, PtyOptions{.cwd = dir.Path().string()})
                       : StartVorn({"forty.txt"}, PtyOptions{.cwd = dir.Path().string()});
    if (at_prompt) {
      ASSERT_TRUE(s->WaitForText(1, kPrompt));
    } else {
      ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
    }
    const struct termios raw = s->CurrentModes();
    s->ClearOutputLog();
    s->Send(kCtrlZ);
    s->Pump(300ms);
    EXPECT_EQ(s->Output(), "");
    EXPECT_NE(ProcessState(s->Pid()), 'T');
    EXPECT_TRUE(PtySession::ModesEqual(raw, s->CurrentModes()))
        << PtySession::ModesDiff(raw, s->CurrentModes());
    if (at_prompt) {
      s->Send("forty.txt\r");
      ASSERT_TRUE(Shows(*s, ExpectedScreen("forty.txt").Page(1, 18)));
    }
    ExpectPagesOnAndLeaves(*s);
  }
}

}  // namespace
}  // namespace vorn::testing
