#include "console/tty/terminal_output.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "console/tty/output_cut.h"
#include "console/tty/terminal_wait.h"
#include "runtime/run_end.h"

namespace vorn {

TerminalOutput::TerminalOutput(int fd, Renderer& renderer, RoomWait& wait,
                               signal_end::Record& record)
    : fd_(fd), renderer_(renderer), wait_(wait), record_(record) {
  owed_.reserve(256);
  PublishLeft();
}

void TerminalOutput::Failed(int error) {
  // What the terminal was sent up to here is what it holds.
  PublishLeft();
  // A terminal that has hung up ends the run as its hang-up signal does.
  if (error == EIO && terminal_wait::HungUp(fd_)) EndRun(kBreakStatus);
  FatalError(error, site::kConsoleWrite);
}

void TerminalOutput::Owe(std::string_view bytes, bool whole_unit) {
  // The signal handlers read the owed bytes of a cut character or sequence:
  // they change, and may move, only while the handlers wait.
  signal_end::EndingSignalsBlocked blocked;
  if (whole_unit) {
    owed_.insert(owed_unit_, bytes);
    owed_unit_ += bytes.size();
  } else {
    owed_.append(bytes);
  }
  record_.SetOwed(owed_.data(), owed_unit_);
}

void TerminalOutput::Paid(std::size_t bytes) {
  signal_end::EndingSignalsBlocked blocked;
  owed_.erase(0, bytes);
  owed_unit_ = bytes < owed_unit_ ? owed_unit_ - bytes : 0;
  record_.SetOwed(owed_.data(), owed_unit_);
}

std::size_t TerminalOutput::WriteOut(std::string_view bytes,
                                     std::optional<Clock::time_point> deadline, bool stoppable,
                                     RoomWait::Outcome& outcome) {
  std::size_t done = 0;
  outcome = RoomWait::Outcome::kRoom;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      written_ += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) Failed(n == 0 ? EIO : errno);
    outcome = wait_.WaitForRoom(deadline, stoppable);
    if (outcome != RoomWait::Outcome::kRoom) break;
  }
  return done;
}

bool TerminalOutput::PayOwed(std::optional<Clock::time_point> deadline, bool stoppable) {
  if (owed_.empty()) return true;
  RoomWait::Outcome outcome;
  // A copy: the handlers keep reading the owed bytes while they go out.
  const std::string owed = owed_;
  Paid(WriteOut(owed, deadline, stoppable, outcome));
  return owed_.empty();
}

std::size_t TerminalOutput::Write(std::string_view bytes, std::optional<Clock::time_point> deadline,
                                  bool stoppable, Rest rest) {
  if (!PayOwed(deadline, stoppable)) {
    if (rest == Rest::kOwed) Owe(bytes, /*whole_unit=*/false);
    return 0;
  }
  RoomWait::Outcome outcome;
  std::size_t sent = WriteOut(bytes, deadline, stoppable, outcome);
  if (sent < bytes.size()) {
    if (rest == Rest::kOwed) {
      Owe(bytes.substr(sent), /*whole_unit=*/false);
    } else {
      Owe(bytes.substr(sent, WholeUnitEnd(bytes, sent) - sent), /*whole_unit=*/true);
    }
  }
  return sent;
}

std::size_t TerminalOutput::WriteFrame(std::string_view bytes, std::size_t render_start,
                                       std::optional<Clock::duration> patience) {
  // How much of the render's own output the first `done` bytes hold.
  auto rendered = [&](std::size_t done) { return done > render_start ? done - render_start : 0; };
  std::optional<Clock::time_point> deadline;
  if (patience) deadline = Clock::now() + *patience;
  std::size_t done = 0;
  if (PayOwed(deadline, /*stoppable=*/true)) {
    {
      signal_end::EndingSignalsBlocked blocked;
      record_.SetFrame(bytes);
    }
    while (done < bytes.size()) {
      ssize_t n;
      int error;
      {
        // Signals wait while the bytes and where they leave the terminal
        // change together.
        signal_end::EndingSignalsBlocked blocked;
        n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        error = errno;
        if (n > 0) {
          done += static_cast<std::size_t>(n);
          written_ += static_cast<std::uint64_t>(n);
          record_.SetFrameSent(done);
          record_.SetLeft(renderer_.LeaveAfter(rendered(done)));
        }
      }
      if (n > 0) continue;
      if (n < 0 && error == EINTR) continue;
      if (n == 0 || error != EAGAIN) {
        {
          signal_end::EndingSignalsBlocked blocked;
          renderer_.Sent(rendered(done));
          record_.ClearFrame();
        }
        Failed(n == 0 ? EIO : error);
      }
      if (wait_.WaitForRoom(deadline, /*stoppable=*/true) != RoomWait::Outcome::kRoom) break;
    }
  }
  // A stop asked for, the terminal taken away, or the patience run out,
  // while the terminal reads nothing: the rest of this update is dropped,
  // but for the character or sequence it was cut in, which goes out before
  // anything else (and counts as sent); the screen is drawn whole once the
  // program holds the terminal again.
  if (done > 0 && done < bytes.size()) {
    std::size_t end = WholeUnitEnd(bytes, done);
    Owe(bytes.substr(done, end - done), /*whole_unit=*/true);
    done = end;
  }
  signal_end::EndingSignalsBlocked blocked;
  renderer_.Sent(rendered(done));
  record_.SetLeft(renderer_.Left());
  record_.ClearFrame();
  return done;
}

void TerminalOutput::Discard() {
  ::tcflush(fd_, TCOFLUSH);
  signal_end::EndingSignalsBlocked blocked;
  owed_.clear();
  owed_unit_ = 0;
  record_.SetOwed(nullptr, 0);
}

void TerminalOutput::PublishLeft() {
  signal_end::EndingSignalsBlocked blocked;
  record_.SetLeft(renderer_.Left());
}

void TerminalOutput::PublishNothingLeft() { record_.SetNothingLeft(); }

}  // namespace vorn
