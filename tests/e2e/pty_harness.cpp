#include "pty_harness.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vorn::testing {

namespace {

// How long Send may take to hand its bytes to the terminal.
constexpr milliseconds kSendTimeout{5000};
// After the child is gone: how long to keep reading what it left behind.
// The normal end is the pty reporting that no slave is open any more and the
// pipes reaching end of file; these only bound a grandchild that keeps them.
constexpr milliseconds kDrainQuiet{200};
constexpr milliseconds kDrainMax{2000};
// Poll slice when the kernel offers no pidfd to wait on the child.
constexpr milliseconds kNoPidfdSlice{10};
// What the kernel may still hold of the program's output once it is gone,
// for how long a rate-limited reader takes to drain it.
constexpr std::size_t kMostLeftInThePty = std::size_t{64} * 1024;

// The questions counted, each as the program writes it.
struct CountedQuestion {
  std::string_view bytes;
  Question kind;
};
constexpr CountedQuestion kCountedQuestions[] = {
    {"\x1b[6n", Question::kCursor},
    {"\x1b[c", Question::kAttributes},
    {"\x1b[0c", Question::kAttributes},
    {"\x1b[5n", Question::kStatus},
};
constexpr std::size_t kLongestQuestion = 4;

// Reads errno itself, so it has to come right after the call that failed. Start sets errno by hand
// to report the child's error through it.
[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::runtime_error("PtySession: " + what + ": " + std::strerror(errno));
}

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  // Round up so a wait never returns just short of its deadline and spins.
  return static_cast<int>(std::min<long long>(left.count() + 1, 60'000));
}

}  // namespace

PtySession::PtySession(const PtyOptions& opts)
    : screen_(opts.rows, opts.cols, opts.utf8,
              [this](std::string_view answer, std::pair<int, int> cursor) {
                answers_.Made(answer, cursor, Clock::now());
              }),
      answers_(opts.terminal),
      downstream_(opts.terminal.link.delay),
      upstream_(opts.terminal.link.delay),
      rate_(opts.terminal.link.bytes_per_second) {}

std::unique_ptr<PtySession> PtySession::Start(std::vector<std::string> argv,
                                              const PtyOptions& opts) {
  if (argv.empty()) throw std::invalid_argument("PtySession: empty argv");
  if (opts.rows < 1 || opts.cols < 1 || opts.rows > 0xFFFF || opts.cols > 0xFFFF) {
    throw std::invalid_argument("PtySession: bad screen size");
  }
  std::unique_ptr<PtySession> s(new PtySession(opts));
  s->process_ = std::make_unique<PtyProcess>(std::move(argv), opts);
  return s;
}

std::size_t PtySession::ReadPty() {
  char buf[65536];
  std::size_t most = sizeof buf;
  if (read_limit_ > 0) most = std::min(most, read_limit_);
  rate_.Refill(Clock::now());
  most = std::min(most, rate_.Allowed());
  std::size_t got = 0;
  while (most > 0) {
    ssize_t n = ::read(process_->Master(), buf, most);
    if (n > 0) {
      auto len = static_cast<std::size_t>(n);
      std::string_view bytes(buf, len);
      output_.append(bytes);
      CountQuestions(bytes);
      downstream_.Put(std::string(bytes), Clock::now());
      rate_.Took(len);
      got += len;
      if (read_limit_ > 0 || rate_.Limited()) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EIO: no process has the slave open any more (only possible once
    // this session has let go of its own slave descriptor).
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) master_eof_ = true;
    break;
  }
  return got;
}

void PtySession::CountQuestions(std::string_view bytes) {
  // A question cut in two by the reads is counted with the read its end is in.
  const std::string text = question_tail_ + std::string(bytes);
  for (const CountedQuestion& question : kCountedQuestions) {
    for (std::size_t at = text.find(question.bytes); at != std::string::npos;
         at = text.find(question.bytes, at + 1)) {
      if (at + question.bytes.size() > question_tail_.size()) {
        ++asked_[static_cast<std::size_t>(question.kind)];
      }
    }
  }
  question_tail_ = text.substr(text.size() - std::min(text.size(), kLongestQuestion - 1));
}

void PtySession::Deliver() {
  // The program's output, as it reaches the terminal: what the terminal
  // answers to it is made as it reads the question.
  while (DelayLine::Chunk* chunk = downstream_.Due(Clock::now())) {
    screen_.Feed(chunk->bytes);
    downstream_.Pop();
  }
  const auto now = Clock::now();
  for (TerminalAnswers::Piece& piece : answers_.TakeDue(now)) {
    upstream_.Put(std::move(piece.bytes), piece.leaves, piece.ends);
  }
  while (DelayLine::Chunk* chunk = upstream_.Due(now)) {
    if (master_eof_) {
      upstream_.Pop();
      continue;
    }
    ssize_t n = ::write(process_->Master(), chunk->bytes.data(), chunk->bytes.size());
    if (n > 0) {
      chunk->bytes.erase(0, static_cast<std::size_t>(n));
      if (!chunk->bytes.empty()) continue;
      if (chunk->ends) answers_.Sent(*chunk->ends);
      upstream_.Pop();
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // The terminal's input is full: the rest goes once there is room.
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        while (!upstream_.Empty()) upstream_.Pop();
      }
      break;
    }
  }
}

std::size_t PtySession::PumpOnce(milliseconds timeout, bool want_write) {
  const bool child_running = process_->Running();
  int wait_ms = static_cast<int>(std::clamp<long long>(timeout.count(), 0, 60'000));
  if (child_running && process_->ExitFd() < 0) {
    wait_ms = std::min(wait_ms, static_cast<int>(kNoPidfdSlice.count()));
  }
  // What falls due wakes the wait; what is due on the line to the program
  // waits for room in the terminal's input.
  const auto now = Clock::now();
  rate_.Refill(now);
  const bool upstream_due = upstream_.NextDue() && *upstream_.NextDue() <= now;
  for (auto due : {downstream_.NextDue(), answers_.NextDue(),
                   upstream_due ? std::optional<Clock::time_point>{} : upstream_.NextDue(),
                   rate_.NextAllowed()}) {
    if (!due) continue;
    auto until = std::chrono::ceil<milliseconds>(*due - now).count();
    wait_ms = std::min(wait_ms, static_cast<int>(std::max<long long>(until, 0)));
  }

  pollfd fds[4];
  nfds_t nfds = 0;
  int master_i = -1, out_i = -1, err_i = -1;
  if (!master_eof_) {
    short events = rate_.NextAllowed() ? 0 : POLLIN;
    if (want_write || upstream_due) events = static_cast<short>(events | POLLOUT);
    master_i = static_cast<int>(nfds);
    fds[nfds++] = {process_->Master(), events, 0};
  }
  if (process_->StdoutPipe() >= 0) {
    out_i = static_cast<int>(nfds);
    fds[nfds++] = {process_->StdoutPipe(), POLLIN, 0};
  }
  if (process_->StderrPipe() >= 0) {
    err_i = static_cast<int>(nfds);
    fds[nfds++] = {process_->StderrPipe(), POLLIN, 0};
  }
  // Only there to wake the poll when the child exits; Reap below looks.
  if (child_running && process_->ExitFd() >= 0) fds[nfds++] = {process_->ExitFd(), POLLIN, 0};
  if (nfds == 0 && !child_running && downstream_.Empty()) return 0;  // nothing can arrive

  int ready = ::poll(fds, nfds, wait_ms);
  if (ready < 0 && errno != EINTR) ThrowErrno("poll");

  std::size_t got = 0;
  if (ready > 0 && master_i >= 0 && (fds[master_i].revents & ~POLLOUT) != 0) got = ReadPty();
  auto read_pipe = [&](int i, int& fd, std::string& sink) {
    if (ready <= 0 || i < 0 || fds[i].revents == 0) return;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        sink.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) CloseFd(fd);
      break;
    }
  };
  read_pipe(out_i, process_->StdoutPipe(), stdout_);
  read_pipe(err_i, process_->StderrPipe(), stderr_);
  Deliver();
  if (child_running) Reap();
  return got;
}

void PtySession::ReleaseAnswers() {
  answers_.Release(Clock::now());
  Deliver();
}

int PtySession::AnswersSent() const {
  int sent = 0;
  for (Question kind : kEveryQuestion) sent += answers_.Of(kind).sent;
  return sent;
}

void PtySession::Reap() {
  if (process_->Reap()) DrainAfterExit();
}

bool PtySession::CanChange() const {
  return !master_eof_ || process_->StdoutPipe() >= 0 || process_->StderrPipe() >= 0 ||
         process_->Running() || !downstream_.Empty();
}

void PtySession::DrainAfterExit() {
  // The session has let go of its slave descriptor: once no one else has it
  // open either, the master hands over what is still buffered and then
  // reports EIO. What is on the line still reaches the screen.
  const auto start = Clock::now();
  const auto most = kDrainMax + downstream_.Delay() + rate_.TimeFor(kMostLeftInThePty);
  auto last_data = start;
  while (CanChange()) {
    auto now = Clock::now();
    if (now - start >= most) break;
    if (downstream_.Empty() && now - last_data >= kDrainQuiet) break;
    std::size_t out_before = stdout_.size() + stderr_.size();
    std::size_t got = PumpOnce(kDrainQuiet, false);
    if (got > 0 || stdout_.size() + stderr_.size() != out_before) last_data = Clock::now();
  }
}

void PtySession::Send(std::string_view bytes) {
  // Behind what is on its way already, or over a link: on the line.
  Deliver();
  if (!upstream_.Empty() || upstream_.Delay() > milliseconds(0)) {
    upstream_.Put(std::string(bytes), Clock::now());
    Deliver();
    return;
  }
  auto deadline = Clock::now() + kSendTimeout;
  while (!bytes.empty()) {
    ssize_t n = ::write(process_->Master(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ThrowErrno("Send");
    if (Clock::now() >= deadline) {
      throw std::runtime_error("PtySession: Send timed out with " + std::to_string(bytes.size()) +
                               " bytes undelivered");
    }
    // The terminal's input is full: read output (the child may be blocked
    // writing its echo) until the master is writable again.
    PumpOnce(milliseconds(RemainingMs(deadline)), true);
  }
}

// Types one byte at a time and pumps for gap after each, so that the program can see, say, an
// escape sequence arrive in pieces.
void PtySession::SendSlowly(std::string_view bytes, milliseconds gap) {
  for (char c : bytes) {
    Send(std::string_view(&c, 1));
    Pump(gap);
  }
}

bool PtySession::WaitUntil(const std::function<bool()>& done, milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  PumpOnce(milliseconds(0), false);
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline || !CanChange()) return false;
    PumpOnce(milliseconds(RemainingMs(deadline)), false);
  }
}

bool PtySession::WaitFor(const std::function<bool(const PtySession&)>& pred, milliseconds timeout) {
  return WaitUntil([&] { return pred(*this); }, timeout);
}

bool PtySession::PollUntil(const std::function<bool()>& done, milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline || ExitStatus()) return done();
    Pump(5ms);
  }
}

void PtySession::Settle() { WaitForQuiet(50ms, 1s); }

bool PtySession::WaitForQuiet(milliseconds quiet, milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  auto last_data = Clock::now();
  for (;;) {
    auto now = Clock::now();
    if (now - last_data >= quiet) return true;
    if (now >= deadline) return false;
    auto until = std::min(deadline, last_data + quiet);
    if (PumpOnce(milliseconds(RemainingMs(until)), false) > 0) last_data = Clock::now();
  }
}

void PtySession::Pump(milliseconds duration) {
  auto deadline = Clock::now() + duration;
  do {
    PumpOnce(milliseconds(RemainingMs(deadline)), false);
    if (!CanChange()) return;
  } while (Clock::now() < deadline);
}

std::size_t PtySession::Unread() const {
  int n = 0;
  if (::ioctl(process_->Master(), FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<std::size_t>(n);
}

void PtySession::Resize(int rows, int cols) {
  process_->Resize(rows, cols);
  screen_.Resize(rows, cols);
}

std::size_t PtySession::SendWithoutReading(std::string_view bytes) const {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::write(process_->Master(), bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the terminal's input is full
    }
  }
  return sent;
}

std::optional<int> PtySession::WaitExitWithoutReading(milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (!process_->Running()) return process_->ExitStatus();
    if (process_->Reap()) {
      DrainAfterExit();  // reads what the child left
      return process_->ExitStatus();
    }
    if (Clock::now() >= deadline) return std::nullopt;
    ::usleep(2000);
  }
}

std::optional<int> PtySession::WaitExit(milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  Reap();
  while ((process_->Running() || !downstream_.Empty()) && Clock::now() < deadline) {
    PumpOnce(milliseconds(RemainingMs(deadline)), false);
  }
  return process_->ExitStatus();
}

}  // namespace vorn::testing
