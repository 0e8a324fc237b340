// vorn_floor FILE: the least that showing the first page of FILE costs, as a
// program of its own for the comparison to hold vorn against. It does what
// vorn's first page needs and nothing more: exec, the terminal put in raw
// mode, the whole file read into line nodes (bench/floor_load.h), and the
// first screen, in vorn's layout and colours, in one write. Any key ends it.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "floor_load.h"

namespace {

// The screen is built in here, as vorn builds its first one: about 2.6 KB.
char g_screen[8192];
std::size_t g_used = 0;

void Put(const char* text, std::size_t n) {
  std::memcpy(g_screen + g_used, text, n);
  g_used += n;
}
void Put(const char* text) { Put(text, std::strlen(text)); }
void PutTimes(const char* text, int times) {
  for (int i = 0; i < times; ++i) Put(text);
}
void MoveTo(int row) {
  char at[16];
  std::size_t n = 0;
  at[n++] = '\x1b';
  at[n++] = '[';
  if (row >= 10) at[n++] = static_cast<char>('0' + row / 10);
  at[n++] = static_cast<char>('0' + row % 10);
  at[n++] = 'H';
  Put(at, n);
}

void BuildScreen(const vorn::LineNode* lines, std::size_t count) {
  Put("\x1b[?2026h\x1b[?25l\x1b[?1049h\x1b[?7l\x1b[0m\x1b[H\x1b[2J\x1b[0;37;44m");
  PutTimes(" ", 80);
  MoveTo(2);
  PutTimes(" ", 34);
  Put("\x1b[0;91;44mVORN VIEWER\x1b[0;37;44m");
  PutTimes(" ", 35);
  MoveTo(3);
  Put("\x1b[0;96;40m\u2554");
  PutTimes("\u2550", 77);
  Put("\u2557 ");
  for (int row = 4; row <= 22; ++row) {
    MoveTo(row);
    Put("\u2551");
    std::size_t i = static_cast<std::size_t>(row - 4);
    std::size_t length = i < count && row < 22 ? lines[i].Text.Length : 0;
    if (length > 77) length = 77;
    if (length > 0) Put(lines[i].Text.Data, length);
    PutTimes(" ", 77 - static_cast<int>(length));
    Put("\u2551 ");
  }
  MoveTo(23);
  Put("\u255a");
  PutTimes("\u2550", 19);
  Put("[ <Esc> - Exit  \u2191\u2193 PgUp PgDn - Scroll ]");
  PutTimes("\u2550", 19);
  Put("\u255d ");
  MoveTo(24);
  Put("\x1b[0;37;44m");
  PutTimes(" ", 80);
  MoveTo(25);
  PutTimes(" ", 80);
  Put("\x1b[4;2H\x1b[?25h\x1b[?2026l");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return 1;
  termios saved{};
  if (::tcgetattr(tty, &saved) != 0) return 1;
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | BRKINT | ISTRIP | INLCR | IGNCR);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(tty, TCSANOW, &raw) != 0) return 1;
  winsize size{};
  ::ioctl(tty, TIOCGWINSZ, &size);

  int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  auto* region = static_cast<vorn::LineNode*>(vorn::ReserveRegion(vorn::floor::kRegionBytes));
  if (region == nullptr) return 1;
  std::size_t count = vorn::floor::LoadLines(fd, region);
  ::close(fd);

  BuildScreen(region, count);
  if (::write(tty, g_screen, g_used) < 0) return 1;
  char key;
  while (::read(tty, &key, 1) < 0) {
  }
  const char leave[] = "\x1b[?1049l\x1b[?7h\x1b[0m";
  if (::write(tty, leave, sizeof leave - 1) < 0) return 1;
  ::tcsetattr(tty, TCSANOW, &saved);
  return 0;
}
