#include "console/tty/terminal_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace vorn::terminal_wait {
namespace {

// The pipe the handlers wake the waits through: both ends non-blocking, so a
// handler never waits on a full pipe (one byte waiting is as good as many).
int g_read_end = -1;
int g_write_end = -1;

void Drain() {
  char bytes[64];
  while (::read(g_read_end, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

bool Open() {
  if (g_read_end >= 0) return true;
  int ends[2];
  if (::pipe(ends) != 0) return false;
  for (int end : ends) {
    ::fcntl(end, F_SETFD, FD_CLOEXEC);
    ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
  }
  g_read_end = ends[0];
  g_write_end = ends[1];
  return true;
}

void Wake() {
  if (g_write_end < 0) return;
  int saved_errno = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(g_write_end, &byte, 1);
  errno = saved_errno;
}

Ready Wait(const Request& request) {
  pollfd fds[3];
  nfds_t count = 0;
  int terminal = -1, other = -1, pipe = -1;
  if (request.fd >= 0) {
    short events = 0;
    if (request.input) events = static_cast<short>(events | POLLIN);
    if (request.room) events = static_cast<short>(events | POLLOUT);
    terminal = static_cast<int>(count);
    fds[count++] = {request.fd, events, 0};
  }
  if (request.other >= 0) {
    other = static_cast<int>(count);
    fds[count++] = {request.other, POLLIN, 0};
  }
  if (g_read_end >= 0) {
    pipe = static_cast<int>(count);
    fds[count++] = {g_read_end, POLLIN, 0};
  }

  int timeout = -1;
  if (request.deadline) {
    auto left = *request.deadline - Clock::now();
    // Rounded up, so that a wait never ends a little before its deadline.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    timeout = ms <= 0 ? 0 : ms > 60'000 ? 60'000 : static_cast<int>(ms);
  }

  Ready ready;
  int n = ::poll(fds, count, timeout);
  if (n < 0) {
    // EINTR: a handler ran before it could write (or the pipe is missing).
    if (errno == EINTR) {
      ready.signal = true;
    } else {
      ready.error = errno;
    }
    return ready;
  }
  if (n == 0) {
    ready.timed_out = !request.deadline || Clock::now() >= *request.deadline;
    if (!ready.timed_out) ready.signal = true;  // the 60 s cap: look again
    return ready;
  }
  if (terminal >= 0) {
    short got = fds[terminal].revents;
    ready.hung_up = (got & POLLHUP) != 0;
    ready.input = (got & (POLLIN | POLLERR)) != 0 || (request.input && ready.hung_up);
    ready.room = (got & POLLOUT) != 0 || (request.room && (got & POLLERR) != 0);
  }
  if (other >= 0) ready.other = (fds[other].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  if (pipe >= 0 && fds[pipe].revents != 0) {
    Drain();
    ready.signal = true;
  }
  return ready;
}

Ready Look(int fd) {
  pollfd p{fd, POLLIN, 0};
  Ready ready;
  int n = ::poll(&p, 1, 0);
  if (n < 0) {
    if (errno != EINTR) ready.error = errno;
    return ready;
  }
  ready.hung_up = (p.revents & POLLHUP) != 0;
  ready.input = (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  ready.timed_out = n == 0;
  return ready;
}

}  // namespace vorn::terminal_wait
