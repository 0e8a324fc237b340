#include "console/tty/signal_end.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "console/tty/output_cut.h"
#include "console/tty/terminal_modes.h"
#include "runtime/patience.h"
#include "runtime/patient_write.h"

namespace vorn::signal_end {
namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the handlers read the record lock-free");

std::atomic<int> g_let_go{0};

// Where the terminal was left (a leave::From), or -1: nothing to put back.
std::atomic<int> g_leave_from{-1};
// How many answers of each kind the terminal owes the program, and for how
// many milliseconds they are waited for.
std::atomic<int> g_answers_owed[kAnswerKinds] = {};
std::atomic<int> g_answer_patience_ms{0};

// The rest of a character or sequence an update was cut in, owed before
// anything else; and the update in flight. Only changed with the ending
// signals blocked.
const char* volatile g_owed = nullptr;
volatile std::size_t g_owed_size = 0;
const char* volatile g_frame = nullptr;
volatile std::size_t g_frame_size = 0;
volatile std::size_t g_frame_sent = 0;

// The signals a fault raises (and abort). Never blocked: one raised by a
// fault while blocked would end the program at once, the terminal not put back.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// The rest of the character or sequence an update was cut in, then the
// leave sequence. A terminal that takes nothing for a moment has stopped
// reading: what it holds of the update is dropped to make room.
void WriteLeave(int fd) {
  constexpr int kPatienceMs = static_cast<int>(patience::kSignalEnd.count());
  bool flushed = false;
  const char* owed = g_owed;
  const std::size_t owed_size = g_owed_size;
  if (owed != nullptr && owed_size > 0) {
    if (WriteForAtMost(fd, owed, owed_size, kPatienceMs) < owed_size) {
      ::tcflush(fd, TCOFLUSH);
      flushed = true;
    }
  }
  const char* frame = g_frame;
  const std::size_t frame_size = g_frame_size;
  const std::size_t frame_sent = g_frame_sent;
  if (!flushed && frame != nullptr && frame_sent < frame_size) {
    std::string_view bytes(frame, frame_size);
    std::size_t end = WholeUnitEnd(bytes, frame_sent);
    std::size_t rest = end - frame_sent;
    if (WriteForAtMost(fd, frame + frame_sent, rest, kPatienceMs) < rest) {
      ::tcflush(fd, TCOFLUSH);
    }
  }
  const int from = g_leave_from.load();
  if (from < 0) return;
  const std::string_view leave = leave::Sequence(static_cast<leave::From>(from));
  if (WriteForAtMost(fd, leave.data(), leave.size(), kPatienceMs) < leave.size()) {
    // Every part of it is a reset that may come twice, and the ESC that
    // begins it ends whatever sequence the dropped bytes had begun.
    ::tcflush(fd, TCOFLUSH);
    WriteForAtMost(fd, leave.data(), leave.size(), 0);
  }
}

// Milliseconds on a clock that only goes forward. Async-signal-safe.
long long NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads and drops what the terminal sends for up to `patience_ms`, until
// the answers owed have come, so that none is left for the shell. Keys
// typed meanwhile go with them. Async-signal-safe.
void AbsorbAnswers(int fd, long long patience_ms) {
  int owed[kAnswerKinds];
  int total = 0;
  for (std::size_t k = 0; k < kAnswerKinds; ++k) total += owed[k] = g_answers_owed[k].load();
  answer_kinds::Scanner scanner;
  const long long deadline = NowMs() + patience_ms;
  while (total > 0) {
    // Looked at after keys too: keys that never stop coming end it as well.
    const long long left = deadline - NowMs();
    if (left <= 0) return;
    char bytes[256];
    ssize_t n = ::read(fd, bytes, sizeof bytes);
    if (n > 0) {
      for (ssize_t i = 0; i < n && total > 0; ++i) {
        auto answer = scanner.Feed(bytes[i]);
        if (answer && owed[IndexOf(answer->kind)] > 0) {
          --owed[IndexOf(answer->kind)];
          --total;
        }
      }
      continue;
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;  // gone
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return;
  }
}

}  // namespace

void Record::SetLeft(leave::From from) { g_leave_from = static_cast<int>(from); }

void Record::SetNothingLeft() { g_leave_from = -1; }

void Record::SetOwed(const char* bytes, std::size_t size) {
  g_owed = bytes;
  g_owed_size = size;
}

void Record::SetFrame(std::string_view bytes) {
  g_frame = bytes.data();
  g_frame_size = bytes.size();
  g_frame_sent = 0;
}

void Record::SetFrameSent(std::size_t bytes) { g_frame_sent = bytes; }

void Record::ClearFrame() {
  g_frame = nullptr;
  g_frame_size = 0;
  g_frame_sent = 0;
}

void Record::SetAnswersOwed(const AnswerCounts& owed, std::chrono::milliseconds patience) {
  g_answer_patience_ms = static_cast<int>(patience.count());
  for (std::size_t k = 0; k < kAnswerKinds; ++k) g_answers_owed[k] = owed[k];
}

bool IsFault(int signal) {
  for (int fault : kFaultSignals) {
    if (signal == fault) return true;
  }
  return false;
}

sigset_t AllButFaults() {
  sigset_t set;
  sigfillset(&set);
  for (int fault : kFaultSignals) sigdelset(&set, fault);
  return set;
}

EndingSignalsBlocked::EndingSignalsBlocked() {
  const sigset_t block = AllButFaults();
  ::sigprocmask(SIG_BLOCK, &block, &previous_);
}

EndingSignalsBlocked::~EndingSignalsBlocked() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void LetGoAtOnce() {
  const int fd = terminal_modes::Fd();
  if (fd < 0 || g_let_go.exchange(1) != 0) return;
  // The terminal may be the shell's by now (a job continued in the
  // background): then nothing of it is the program's to put back.
  if (!terminal_modes::InForeground()) return;
  WriteLeave(fd);
  // Answers still owed get as long as any end gives them: a terminal that
  // answers late (ssh over a slow link, a busy machine) must not leave one
  // for the shell. One that never answers costs this once in a run: it is
  // asked nothing more once its first question is given up.
  AbsorbAnswers(fd, g_answer_patience_ms.load());
  // At once, not after draining, for the same reason as above.
  terminal_modes::RestoreUserModes();
}

}  // namespace vorn::signal_end
