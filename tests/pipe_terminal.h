// A pipe that stands in for a terminal that reads nothing until a test lets
// it, a wait for room that follows a script, and the output to them: for
// the tests of what goes out to the terminal.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "console/tty/renderer.h"
#include "console/tty/signal_end.h"
#include "console/tty/terminal_output.h"

namespace vorn::testing {

// A terminal that takes one page of output and shows what it took.
class PipeTerminal {
 public:
  PipeTerminal() {
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    read_end_ = ends[0];
    write_end_ = ends[1];
    ::fcntl(write_end_, F_SETPIPE_SZ, 4096);
  }
  ~PipeTerminal() {
    if (read_end_ >= 0) ::close(read_end_);
    if (write_end_ >= 0) ::close(write_end_);
  }
  int Fd() const { return write_end_; }
  // The terminal stops reading once it holds this much.
  void Fill() const {
    const std::string filler(4096, 'f');
    while (::write(write_end_, filler.data(), filler.size()) > 0) {
    }
    for (char c = 'f'; ::write(write_end_, &c, 1) > 0;) {
    }
  }
  // The terminal reads all it holds.
  void Read() {
    char bytes[8192];
    for (ssize_t n; (n = ::read(read_end_, bytes, sizeof bytes)) > 0;) {
      shown_.append(bytes, static_cast<std::size_t>(n));
    }
  }
  // What it took, past the filler.
  std::string Shown() const {
    std::size_t past = shown_.find_first_not_of('f');
    return past == std::string::npos ? "" : shown_.substr(past);
  }
  void CloseReader() {
    ::close(read_end_);
    read_end_ = -1;
  }

 private:
  int read_end_ = -1;
  int write_end_ = -1;
  std::string shown_;
};

// The wait for room, as scripted: each outcome in turn; past the script, the
// terminal reads what it holds and there is room.
class ScriptedWait final : public TerminalOutput::RoomWait {
 public:
  explicit ScriptedWait(PipeTerminal& terminal) : terminal_(terminal) {}
  std::deque<TerminalOutput::RoomWait::Outcome> script;
  int waits = 0;
  std::function<void()> during;  // run at each wait, before its outcome

  TerminalOutput::RoomWait::Outcome WaitForRoom(std::optional<TerminalOutput::Clock::time_point>,
                                                bool) override {
    ++waits;
    if (during) during();
    if (!script.empty()) {
      TerminalOutput::RoomWait::Outcome outcome = script.front();
      script.pop_front();
      return outcome;
    }
    terminal_.Read();
    return TerminalOutput::RoomWait::Outcome::kRoom;
  }

 private:
  PipeTerminal& terminal_;
};

// The output to a pipe terminal, with its scripted wait and the renderer
// and record it keeps up to date.
struct OutputOnAPipe {
  PipeTerminal terminal;
  ScriptedWait wait{terminal};
  Renderer renderer;
  signal_end::Record record;
  TerminalOutput output{terminal.Fd(), renderer, wait, record};
};

}  // namespace vorn::testing
