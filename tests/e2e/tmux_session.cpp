#include "tmux_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "console/tty/process_stat.h"

// POSIX leaves it to the program to declare environ; Start reads it to build the client's
// environment.
extern char** environ;

namespace vorn::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A process that has ended, reaped or not (a zombie no longer runs).
bool ProcessGone(pid_t pid) {
  if (std::optional<ProcessStat> stat = ReadProcessStat(pid)) {
    return stat->state == 'Z' || stat->state == 'X';
  }
  // Signal 0 delivers nothing and only tests for existence. ESRCH alone counts as gone, since
  // EPERM would mean the process exists under another user.
  return ::kill(pid, 0) == -1 && errno == ESRCH;
}

// Makes a captured row legible in an error message: ESC becomes \e and other control bytes become
// hex, so 0x07 shows as \x07. Bytes from 0x80 up pass through, which keeps UTF-8 text intact.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c == 0x1b) {
      out += "\\e";
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Columns a code point takes in tmux: 0 for the combining marks, 2 for the
// East Asian wide ranges and the emoji blocks, 1 for everything else
// (vorn's glyphs among them).
int GlyphWidth(char32_t c) {
  // Both ends are inclusive.
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kZero[] = {{0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
                                    {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
                                    {0xFE20, 0xFE2F}};
  static constexpr Range kWide[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
                                    {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
                                    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},
                                    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
                                    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
  for (const Range& r : kZero) {
    if (c >= r.first && c <= r.last) return 0;
  }
  for (const Range& r : kWide) {
    if (c >= r.first && c <= r.last) return 2;
  }
  return 1;
}

// Decodes one UTF-8 sequence at `text[i]`, advancing i; a malformed one is
// one byte of U+FFFD.
char32_t DecodeUtf8(std::string_view text, std::size_t& i, std::string& bytes) {
  // The cast matters because char may be signed, and a negative value would break the shifts and
  // comparisons below.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  // The lead byte's high bits give the number of continuation bytes. A stray continuation byte
  // such as 0xA9 matches no pattern and yields -1.
  int extra = lead < 0x80           ? 0
              : (lead >> 5) == 0x6  ? 1
              : (lead >> 4) == 0xE  ? 2
              : (lead >> 3) == 0x1E ? 3
                                    : -1;
  // The whole sequence has to fit in the text; one cut off at the end falls through to the
  // replacement character.
  if (extra >= 0 && i + static_cast<std::size_t>(extra) < text.size()) {
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 continuation bytes.
    // For C3 A9, 0xC3 gives 3, then 3 << 6 | 0x29 makes 0xE9.
    char32_t c = extra == 0 ? lead : static_cast<char32_t>(lead & (0x3F >> extra));
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      unsigned char b = byte(i + static_cast<std::size_t>(k));
      if ((b & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (b & 0x3F);
    }
    if (ok) {
      bytes.assign(text.substr(i, static_cast<std::size_t>(extra) + 1));
      i += static_cast<std::size_t>(extra) + 1;
      return c;
    }
  }
  // Advancing by a single byte lets decoding pick up again at the next valid lead byte, and
  // guarantees that the caller's loop makes progress.
  ++i;
  bytes = "\uFFFD";
  return 0xFFFD;
}

// The SGR parameters of one CSI ... m, each with its colon sub-parameters;
// -1 for an empty one.
using SgrParams = std::vector<std::vector<int>>;

// Splits on ';' and then on ':', so "1;38:5:9" becomes {1}, {38, 5, 9}. The result has at least
// one entry and no entry is empty, which is why callers may read [0] unchecked; an empty string
// gives a single {-1}.
SgrParams SplitParams(std::string_view params) {
  SgrParams out;
  std::vector<int> current{-1};
  for (char ch : params) {
    if (ch == ';') {
      out.push_back(current);
      current = {-1};
    } else if (ch == ':') {
      current.push_back(-1);
    } else if (ch >= '0' && ch <= '9') {
      int& v = current.back();
      v = (v < 0 ? 0 : v) * 10 + (ch - '0');
      // Clamping after each digit keeps the next multiplication by ten well inside int, however
      // long the number is.
      if (v > 1000000) v = 1000000;
    }
  }
  out.push_back(current);
  return out;
}

// 38/48/58 at params[i]: sets the colour (when the form is known) and
// moves i past what it used.
void ExtendedColour(const SgrParams& params, std::size_t& i, int& colour, std::uint32_t& rgb) {
  // Missing (-1) channels become 0 and large ones 255, so a channel cannot spill into its
  // neighbour's bits.
  auto channel = [](int v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  const std::vector<int>& p = params[i];
  // With colons, the whole colour sits in this one parameter, so i stays where it is and the
  // caller's loop steps to the next.
  if (p.size() > 1) {  // 38:5:N, 38:2:R:G:B or 38:2:SPACE:R:G:B
    if (p[1] == 5 && p.size() > 2 && p[2] >= 0 && p[2] <= 255) {
      colour = p[2];
    } else if (p[1] == 2 && p.size() >= 5) {
      std::size_t n = p.size();
      colour = -2;
      // Counting from the end handles both forms: 38:2:255:128:0 and 38:2::255:128:0 each give
      // 0xFF8000, whether or not the colour space field is there.
      rgb = channel(p[n - 3]) << 16 | channel(p[n - 2]) << 8 | channel(p[n - 1]);
    }
    return;
  }
  // Parameters past the end read as -1, so a truncated sequence needs no bounds checks below.
  auto at = [&](std::size_t k) { return k < params.size() ? params[k][0] : -1; };
  if (at(i + 1) == 5) {
    int n = at(i + 2);
    if (n >= 0 && n <= 255) colour = n;
    // Skips the 5 and the index; the caller's ++i then leaves the last one. For 38;5;196;1 that
    // makes the colour 196 and lets the 1 still set bold. An index out of range is skipped too,
    // with the colour left alone.
    i += 2;
  } else if (at(i + 1) == 2) {
    colour = -2;
    rgb = channel(at(i + 2)) << 16 | channel(at(i + 3)) << 8 | channel(at(i + 4));
    // Four parameters follow the 38 here: the 2 and three channels. Without the skip, the channel
    // values would be applied as attributes of their own.
    i += 4;
  } else {
    i += 1;
  }
}

void ApplySgr(std::string_view params, ScreenCell& pen) {
  SgrParams list = SplitParams(params);
  for (std::size_t i = 0; i < list.size(); ++i) {
    int n = list[i][0] < 0 ? 0 : list[i][0];
    if (n == 0) {
      pen = ScreenCell{};
    } else if (n == 1) {
      pen.bold = true;
    } else if (n == 2) {
      pen.dim = true;
    } else if (n == 3) {
      pen.italic = true;
    } else if (n == 4) {
      pen.underline = list[i].size() < 2 || list[i][1] != 0;  // 4:0 is "none"
    } else if (n == 5 || n == 6) {
      pen.blink = true;
    } else if (n == 7) {
      pen.reverse = true;
    } else if (n == 8) {
      pen.hidden = true;
    } else if (n == 9) {
      pen.strike = true;
    } else if (n == 21) {
      pen.underline = true;
    } else if (n == 22) {
      pen.bold = pen.dim = false;
    } else if (n == 23) {
      pen.italic = false;
    } else if (n == 24) {
      pen.underline = false;
    } else if (n == 25) {
      pen.blink = false;
    } else if (n == 27) {
      pen.reverse = false;
    } else if (n == 28) {
      pen.hidden = false;
    } else if (n == 29) {
      pen.strike = false;
    } else if (n >= 30 && n <= 37) {
      pen.fg = n - 30;
    } else if (n == 38) {
      ExtendedColour(list, i, pen.fg, pen.fg_rgb);
    } else if (n == 39) {
      pen.fg = -1;
    } else if (n >= 40 && n <= 47) {
      pen.bg = n - 40;
    } else if (n == 48) {
      ExtendedColour(list, i, pen.bg, pen.bg_rgb);
    } else if (n == 49) {
      pen.bg = -1;
    } else if (n == 58) {  // underline colour: read past it
      int ignored = -1;
      std::uint32_t ignored_rgb = 0;
      ExtendedColour(list, i, ignored, ignored_rgb);
    } else if (n >= 90 && n <= 97) {
      pen.fg = n - 90 + 8;
    } else if (n >= 100 && n <= 107) {
      pen.bg = n - 100 + 8;
    }
  }
}

// What the pane runs: the program, then a round trip to the terminal before
// the pane ends with the program's status. tmux throws away whatever output
// of a pane it has not yet processed when the pane's program ends, which
// can be all of a quick program's output on a busy machine. It answers the
// cursor position report only after everything written before it, so once
// the answer is read the program's last screen is drawn. The terminal's
// modes are put back as the program left them, and the shell's own
// messages ("Terminated") go nowhere.
constexpr const char* kRunAndSync =
    "exec 3>&2 2>/dev/null\n"
    "(exec \"$@\" 2>&3 3>&-); status=$?\n"
    "modes=$(stty -g)\n"
    "stty -icanon -echo min 0 time 10\n"
    "printf '\\033[6n'\n"
    "while c=$(dd bs=1 count=1 2>/dev/null) && [ -n \"$c\" ] && [ \"$c\" != R ]; do :; done\n"
    "stty \"$modes\"\n"
    "exit $status\n";

}  // namespace

TmuxScreen TmuxSession::ParseCapture(std::string_view capture, int cols, int rows) {
  TmuxScreen screen(static_cast<std::size_t>(rows),
                    std::vector<ScreenCell>(static_cast<std::size_t>(cols)));
  ScreenCell pen;
  int row = 0, col = 0;
  auto at = [&](int c) -> ScreenCell& {
    return screen[static_cast<std::size_t>(row)][static_cast<std::size_t>(c)];
  };
  auto fail = [&](const std::string& what) {
    throw std::runtime_error("capture-pane row " + std::to_string(row + 1) + ": " + what);
  };
  std::size_t i = 0;
  while (i < capture.size()) {
    unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == '\n') {
      ++row;
      col = 0;
      ++i;
      continue;
    }
    if (row >= rows) fail("more rows than the pane's " + std::to_string(rows));
    if (c == 0x1b) {
      if (i + 1 < capture.size() && capture[i + 1] == '[') {
        std::size_t end = i + 2;
        while (end < capture.size() && (capture[end] < 0x40 || capture[end] > 0x7e)) ++end;
        if (end >= capture.size()) break;
        std::string_view params = capture.substr(i + 2, end - i - 2);
        bool is_private = !params.empty() && params[0] >= '<' && params[0] <= '?';
        if (capture[end] == 'm' && !is_private) ApplySgr(params, pen);
        i = end + 1;
      } else if (i + 1 < capture.size() && capture[i + 1] == ']') {  // OSC: skip
        std::size_t end = i + 2;
        while (end < capture.size() && capture[end] != '\a' &&
               !(capture[end] == 0x1b && end + 1 < capture.size() && capture[end + 1] == '\\')) {
          ++end;
        }
        i = end + (end < capture.size() && capture[end] == 0x1b ? 2 : 1);
      } else {
        i += 2;
      }
      continue;
    }
    if (c < 0x20 || c == 0x7f) {
      ++i;
      continue;
    }
    std::string bytes;
    char32_t ch = DecodeUtf8(capture, i, bytes);
    int width = GlyphWidth(ch);
    if (width == 0) {
      // A combining mark joins the glyph before it.
      int k = col - 1;
      while (k > 0 && at(k).text.empty()) --k;
      if (k >= 0) at(k).text += bytes;
      continue;
    }
    if (col + width > cols) {
      std::size_t line_start = capture.rfind('\n', i - 1);
      line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
      std::size_t line_end = capture.find('\n', i);
      fail("wider than the pane's " + std::to_string(cols) +
           " columns: " + Printable(capture.substr(line_start, line_end - line_start)));
    }
    at(col) = pen;
    at(col).text = bytes;
    at(col).ch = ch;
    at(col).width = width;
    if (width == 2) {
      at(col + 1) = pen;
      at(col + 1).text = "";
      at(col + 1).ch = 0;
      at(col + 1).width = 0;
    }
    col += width;
  }
  for (std::vector<ScreenCell>& cells : screen) {
    for (ScreenCell& cell : cells) {
      cell.fg_default = cell.fg == -1;
      cell.bg_default = cell.bg == -1;
    }
  }
  return screen;
}

std::string TmuxSession::FindTmux(std::string_view search_path) {
  std::size_t start = 0;
  // The <= lets an empty last entry be examined: "/bin:" tries /bin/tmux and then ./tmux. An empty
  // search path likewise tries ./tmux once.
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string_view::npos) end = search_path.size();
    std::string dir(search_path.substr(start, end - start));
    // An empty entry means the current directory, as in PATH.
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/tmux";
    struct stat st {};
    // The file type is checked as well because a directory named tmux can also pass the execute
    // test.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

TmuxSession::Result TmuxSession::Tmux(const std::vector<std::string>& args,
                                      std::chrono::milliseconds timeout) const {
  std::vector<std::string> full = {tmux_, "-u", "-f", "/dev/null", "-S", socket_};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(full.size() + 1);
  // argv points into the strings of full, so full must not change until the spawn is done; the
  // same goes for envp and env.
  for (std::string& a : full) argv.push_back(a.data());
  argv.push_back(nullptr);
  // posix_spawn wants mutable char pointers and this method is const, so it works on a copy of
  // env_.
  std::vector<std::string> env = env_;
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2], err[2];
  // Close-on-exec keeps these descriptors out of the spawned client; the copies that dup2 puts on
  // 1 and 2 do not inherit the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error("pipe2 failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, tmux_.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // posix_spawn returns the error number itself, hence strerror(rc) and not errno.
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    throw std::runtime_error("cannot run " + tmux_ + ": " + std::strerror(rc));
  }
  // Non-blocking reads let drain return as soon as a pipe is empty; a blocking read could outlast
  // the deadline.
  for (int fd : {out[0], err[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  Result result;
  auto drain = [&](int fd, std::string& into) {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      // False covers both "nothing more for now" and a read error, so the pipe stays open for
      // another round.
      if (n <= 0) return n == 0;  // true at end of file
      into.append(buf, static_cast<std::size_t>(n));
    }
  };
  // Waits for the client's end rather than for the end of its output: the
  // server it starts holds the same descriptors for a moment.
  auto deadline = Clock::now() + timeout;
  bool out_open = true, err_open = true;
  int wstatus = 0;
  for (;;) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    ::poll(fds, 2, 5);
    // Both pipes are emptied on every round, because a client blocked on a full pipe would never
    // exit.
    if (out_open && drain(out[0], result.out)) out_open = false;
    if (err_open && drain(err[0], result.err)) err_open = false;
    pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      ::close(out[0]);
      ::close(err[0]);
      std::string what;
      for (const std::string& a : args) what += " " + a;
      throw std::runtime_error("tmux" + what + ": no answer within " +
                               std::to_string(timeout.count()) + " ms");
    }
  }
  // Picks up what the client wrote between the last drain and its exit.
  drain(out[0], result.out);
  drain(err[0], result.err);
  ::close(out[0]);
  ::close(err[0]);
  // Follows the shell's convention: a client ended by SIGKILL (9) gives 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

std::string TmuxSession::TmuxOk(const std::vector<std::string>& args) const {
  Result r = Tmux(args);
  if (r.status != 0) {
    std::string what;
    for (const std::string& a : args) what += " " + a;
    throw std::runtime_error("tmux" + what + " failed (status " + std::to_string(r.status) +
                             "): " + r.err);
  }
  return r.out;
}

std::unique_ptr<TmuxSession> TmuxSession::Start(std::vector<std::string> argv,
                                                const TmuxOptions& opts) {
  if (argv.empty()) throw std::invalid_argument("TmuxSession::Start: no program");
  std::unique_ptr<TmuxSession> s(new TmuxSession);
  s->cols_ = opts.cols;
  s->rows_ = opts.rows;

  std::string search = opts.search_path;
  if (search.empty()) {
    const char* path = std::getenv("PATH");
    search = path != nullptr ? path : "/usr/bin:/bin";
  }
  s->tmux_ = FindTmux(search);
  if (s->tmux_.empty()) {
    throw std::runtime_error("tmux not found in PATH (" + search +
                             "): the tmux end-to-end tests need it; `make test` installs it");
  }

  // A socket path must fit in sockaddr_un (108 bytes).
  std::filesystem::path base = std::filesystem::temp_directory_path();
  if (base.string().size() > 60) base = "/tmp";
  std::string pattern = (base / "vorn-tmux-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  }
  s->dir_ = pattern;
  s->socket_ = (s->dir_ / "sock").string();

  // The client's environment becomes the server's: a UTF-8 locale, and
  // nothing that points at another tmux or fixes the terminal's size.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view var(*e);
    std::string_view name = var.substr(0, var.find('='));
    if (name == "TMUX" || name == "TMUX_PANE" || name == "LINES" || name == "COLUMNS" ||
        name == "LANG" || name.substr(0, 3) == "LC_") {
      continue;
    }
    s->env_.emplace_back(var);
  }
  s->env_.push_back("LANG=C.UTF-8");
  s->env_.push_back("LC_ALL=C.UTF-8");

  std::string size = std::to_string(opts.cols) + "x" + std::to_string(opts.rows);
  // The options go first, so they hold before the program can end. An
  // empty remain-on-exit-format keeps tmux from writing "Pane is dead" over
  // the program's last screen.
  const std::pair<std::string, std::string> server_options[] = {
      {"remain-on-exit", "on"},
      {"remain-on-exit-format", ""},
      {"default-size", size},
      {"status", "off"},
  };
  std::vector<std::string> args;
  for (const auto& [name, value] : server_options) {
    args.insert(args.end(), {"set", "-g", name, value, ";"});
  }
  args.insert(args.end(), {"new-session", "-d", "-P", "-F", "#{pane_id} #{pane_pid} #{pid}", "-x",
                           std::to_string(opts.cols), "-y", std::to_string(opts.rows)});
  if (!opts.cwd.empty()) {
    args.push_back("-c");
    args.push_back(opts.cwd);
  }
  // A variable named without a value is taken out of the program's
  // environment by env(1), which runs it.
  std::vector<std::string> pane_env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  std::vector<std::string> program = {"/usr/bin/env"};
  for (const std::string& e : opts.env_extra) {
    if (e.find('=') != std::string::npos) {
      pane_env.push_back(e);
    } else {
      program.insert(program.end(), {"-u", e});
    }
  }
  for (const std::string& e : pane_env) {
    args.push_back("-e");
    args.push_back(e);
  }
  args.insert(args.end(), {"--", "/bin/sh", "-c", kRunAndSync, "tmux-pane"});
  args.insert(args.end(), program.begin(), program.end());
  args.insert(args.end(), argv.begin(), argv.end());
  std::istringstream ids(s->TmuxOk(args));
  ids >> s->pane_ >> s->pane_pid_ >> s->server_pid_;
  if (s->pane_.empty() || s->pane_[0] != '%' || s->server_pid_ <= 1) {
    throw std::runtime_error("tmux new-session: no pane reported");
  }

  // Only once a session exists: tmux 3.3a's server goes down when
  // window-size is set before.
  std::string actual = s->TmuxOk({"set", "-g", "window-size", "manual", ";", "display", "-p", "-t",
                                  s->pane_, "#{pane_width}x#{pane_height}"});
  if (actual != size + "\n") {
    throw std::runtime_error("tmux pane is " + actual + ", not " + size);
  }
  return s;
}

TmuxSession::~TmuxSession() {
  if (!socket_.empty()) {
    try {
      // A shorter timeout than the default, so a server that hangs does not hold up the end of a
      // test for long.
      Tmux({"kill-server"}, 2s);
    } catch (const std::exception&) {
      // Killed below.
    }
  }
  // One deadline covers both processes, so the waiting takes about a second in all and not a
  // second for each.
  auto deadline = Clock::now() + 1s;
  for (pid_t pid : {server_pid_, pane_pid_}) {
    if (pid <= 1) continue;
    while (!ProcessGone(pid) && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    if (!ProcessGone(pid)) ::kill(pid, SIGKILL);
  }
  if (!dir_.empty()) {
    std::error_code ignored;
    // Comes last, as the server's socket lives in this directory. The error_code form keeps the
    // destructor from throwing.
    std::filesystem::remove_all(dir_, ignored);
  }
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", pane_};
  args.insert(args.end(), keys.begin(), keys.end());
  TmuxOk(args);
}

void TmuxSession::Send(std::string_view bytes) {
  std::vector<std::string> args = {"send-keys", "-t", pane_, "-H"};
  for (char byte : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(byte));
    args.emplace_back(hex);
  }
  TmuxOk(args);
}

void TmuxSession::Capture() {
  // One client for both, the state first: when the pane was already dead,
  // the capture is its last screen.
  std::string out = TmuxOk({"display", "-p", "-t", pane_, "#{pane_dead}", ";", "capture-pane", "-p",
                            "-e", "-N", "-t", pane_});
  std::size_t eol = out.find('\n');
  if (eol == std::string::npos) throw std::runtime_error("tmux capture: no pane state");
  dead_ = out.substr(0, eol) == "1";
  // The first line is the dead flag and everything after it is the capture, so "0\nabc\n" leaves
  // "abc\n" to be parsed.
  raw_ = out.substr(eol + 1);
  screen_ = ParseCapture(raw_, cols_, rows_);
}

bool TmuxSession::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    Capture();
    if (done()) return true;
    if (dead_ || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

bool TmuxSession::WaitFor(const std::function<bool(const TmuxSession&)>& pred,
                          std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return pred(*this); }, timeout);
}

ScreenCell TmuxSession::Cell(int col, int row) const {
  if (row < 1 || row > rows_ || col < 1 || col > cols_) {
    throw std::out_of_range("cell " + std::to_string(col) + "," + std::to_string(row));
  }
  if (screen_.empty()) throw std::logic_error("TmuxSession: nothing captured yet");
  return screen_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)];
}

const std::string& TmuxSession::RawCapture() const { return raw_; }

std::string TmuxSession::Format(const std::string& format) const {
  std::string out = TmuxOk({"display", "-p", "-t", pane_, format});
  // Drops only the newline that display adds, so other trailing whitespace in the value survives.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool TmuxSession::AltScreen() const { return Format("#{alternate_on}") == "1"; }

std::pair<int, int> TmuxSession::Cursor() const {
  std::istringstream in(Format("#{cursor_x} #{cursor_y}"));
  int x = -1, y = -1;
  in >> x >> y;
  // tmux counts from 0, so the top left corner "0 0" becomes {1, 1}.
  return {x + 1, y + 1};
}

std::pair<int, int> TmuxSession::PaneSize() const {
  std::istringstream in(Format("#{pane_width} #{pane_height}"));
  int w = -1, h = -1;
  in >> w >> h;
  return {w, h};
}

std::optional<int> TmuxSession::ExitStatus() const {
  // "1 STATUS SIGNAL"; a pane can be dead (its terminal closed) a moment
  // before its program's status is known.
  std::string state = Format("#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}");
  std::size_t a = state.find(':'), b = state.rfind(':');
  if (state.substr(0, a) != "1" || a == b) return std::nullopt;
  std::string status = state.substr(a + 1, b - a - 1), signal = state.substr(b + 1);
  // For "1:0:" the colons are at 1 and 3, which leaves "0" between them and returns 0.
  if (!status.empty()) return std::stoi(status);
  // "1::15" has no status and gives 143. This concerns the pane's shell; when a signal ends the
  // program inside it, the shell normally exits with 128 plus the signal, which arrives as a plain
  // status.
  if (!signal.empty()) return 128 + std::stoi(signal);
  // The terminal is closed and the program not yet reaped. A program that
  // ends while tmux registers its pane with utmp can leave tmux without its
  // SIGCHLD, and the pane without a status for good; a SIGCHLD of our own
  // makes the server look again.
  ::kill(server_pid_, SIGCHLD);
  return std::nullopt;
}

std::optional<int> TmuxSession::WaitExit(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  std::optional<int> status;
  while (!(status = ExitStatus()) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  // Runs after a timeout as well, so the snapshot shows where the program was still waiting.
  Capture();
  return status;
}

}  // namespace vorn::testing
