// The one place the program sleeps: until the terminal has input or room for
// output, another descriptor has input, a signal handler has run, or a
// deadline passes. A signal that arrives just before the wait still ends it:
// the handlers write a byte to a pipe that every wait watches too.
#pragma once

#include <chrono>
#include <optional>

namespace vorn::terminal_wait {

using Clock = std::chrono::steady_clock;

// Makes the pipe the handlers write to; before the handlers are installed.
// False when it cannot be made.
bool Open();

// From a signal handler: wakes the wait now running, or the next one.
// Async-signal-safe.
void Wake();

// What a wait asks for.
struct Request {
  int fd = -1;         // the terminal; -1 for none
  bool input = false;  // wake when it has input
  bool room = false;   // wake when it takes output
  int other = -1;      // another descriptor with input to wake for; -1 none
  std::optional<Clock::time_point> deadline{};  // none: as long as it takes
};

// What ended it; several at once where several hold.
struct Ready {
  bool input = false;    // the terminal has input (or an end of input)
  bool room = false;     // the terminal takes output
  bool hung_up = false;  // the terminal has hung up
  bool other = false;    // the other descriptor has input, or its end
  bool signal = false;   // a handler ran since the last wait
  bool timed_out = false;
  int error = 0;  // the wait itself failed with this (EINTR is a signal)
};

// Sleeps until what `request` asks for holds, a handler has run since the
// last wait, or its deadline has passed. A wait a signal interrupted comes
// back as a signal, so that callers look at their flags and wait again; any
// other failure of the wait comes back as its error.
Ready Wait(const Request& request);

// What the terminal on `fd` has now (input, an end of input, a hang-up, a
// failure), without waiting; nothing else is looked at.
Ready Look(int fd);
inline bool HungUp(int fd) { return Look(fd).hung_up; }

}  // namespace vorn::terminal_wait
