// vorn and Debian's less side by side: the same text, the same 80 x 25 pty,
// the same libvterm read-back, in alternating runs, with the floor program
// (bench/floor.cpp, the least vorn's first page needs) and vorn on a
// terminal that never answers its question in the same runs.
// Writes the medians and the ratios (vorn / less, vorn / floor) as a
// Markdown table.
//
//   vorn_compare_less [--runs N] [--out FILE]
//
// Every step checks that the screen really shows what the step expects and
// stops the whole comparison when it does not, so a figure in the table is
// never taken from a screen that went wrong.
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lines/line_node.h"
#include "pty_harness.h"

namespace {

using vorn::testing::PtyOptions;
using vorn::testing::PtySession;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kSmallLines = 100;
constexpr int kLargeLines = 32767;
constexpr int kLineLength = 76;
constexpr int kBurstKeys = 1000;
// Where the Down and PgDn byte counts are taken, and where the burst near
// the end starts: pages vorn reaches with whole PgDn steps of 17 from line
// 1, so that both programs start from the same first line.
constexpr int kVornPageStep = 17;
constexpr int kMiddleSteps = 941;
constexpr int kMiddleTop = 1 + kVornPageStep * kMiddleSteps;  // 15,998
constexpr int kNearEndSteps = 1862;
constexpr int kNearEndTop = 1 + kVornPageStep * kNearEndSteps;  // 31,655
static_assert(kNearEndTop + kBurstKeys + 24 <= kLargeLines, "the burst must not reach the end");
constexpr auto kQuiet = 100ms;

// 31655 -> "31,655"
std::string Thousands(long long n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    std::size_t left = digits.size() - i;
    if (i > 0 && left % 3 == 0 && digits[i - 1] != '-') out += ',';
    out += digits[i];
  }
  return out;
}

// ---------------------------------------------------------------- the text

// Line n: "line n:" and then words picked by a generator seeded with n, cut
// to 76 characters. Every line differs from its neighbours, as in real text,
// so neither program can get away with rewriting a few digits.
std::string LineText(int n) {
  static constexpr std::string_view kWords[] = {
      "amber",   "basin",  "cedar",   "delta",   "ember",  "fjord",  "grove",
      "harbor",  "iris",   "juniper", "kestrel", "lagoon", "meadow", "north",
      "orchard", "pebble", "quarry",  "ridge",   "summit", "timber", "upland",
      "valley",  "willow", "yonder",  "zephyr",  "of",     "the",    "and"};
  std::string text = "line " + std::to_string(n) + ":";
  std::uint32_t state = static_cast<std::uint32_t>(n) * 2654435761u + 12345u;
  while (text.size() < kLineLength) {
    state = state * 1664525u + 1013904223u;
    text += ' ';
    text += kWords[(state >> 16) % std::size(kWords)];
  }
  text.resize(kLineLength);
  if (text.back() == ' ') text.back() = '.';
  return text;
}

// What identifies line n on a screen row; "line 18:" is not found in a row
// showing line 118 or 180.
std::string Tag(int n) { return "line " + std::to_string(n) + ":"; }

struct TextFile {
  std::string path;
  int lines = 0;
  std::uintmax_t bytes = 0;
};

TextFile WriteText(const std::filesystem::path& dir, const std::string& name, int lines,
                   std::string_view line_end) {
  TextFile file;
  file.path = (dir / name).string();
  file.lines = lines;
  std::ofstream out(file.path, std::ios::binary);
  for (int n = 1; n <= lines; ++n) out << LineText(n) << line_end;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.path);
  file.bytes = std::filesystem::file_size(file.path);
  return file;
}

// The same text twice: CR LF line ends for vorn, which reads lines ended by
// CR LF or CR; LF line ends for less, so that it shows the same lines and
// not a ^M at the end of each.
struct Corpus {
  std::filesystem::path dir;
  TextFile small_crlf, small_lf, large_crlf, large_lf;

  Corpus() {
    dir = std::filesystem::temp_directory_path() / ("vorn-compare-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    small_crlf = WriteText(dir, "small-crlf.txt", kSmallLines, "\r\n");
    small_lf = WriteText(dir, "small-lf.txt", kSmallLines, "\n");
    large_crlf = WriteText(dir, "large-crlf.txt", kLargeLines, "\r\n");
    large_lf = WriteText(dir, "large-lf.txt", kLargeLines, "\n");
  }
  ~Corpus() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  Corpus(const Corpus&) = delete;
  Corpus& operator=(const Corpus&) = delete;
};

// ------------------------------------------------------------- the viewers

// What differs between the two programs: how each is started, where its
// page stands on the screen, how far PgDn moves it, how it is left.
struct Viewer {
  std::string name;
  std::string program;
  std::vector<std::string> env;
  int first_row;   // screen row of the page's first line
  int page_lines;  // lines on a full page
  int page_step;   // lines PgDn moves the page
  std::string quit_key;
  bool takes_crlf;      // reads the CR LF copy of the text
  bool start_option;    // "+N" starts the page at line N
  bool moves;           // takes the keys that move the page
  bool answers = true;  // the terminal answers the program's questions
  // The screen is drawn to its end: the row below the page is there too.
  std::function<bool(const PtySession&)> bottom_drawn;

  const TextFile& FileFor(const Corpus& c, bool large) const {
    if (large) return takes_crlf ? c.large_crlf : c.large_lf;
    return takes_crlf ? c.small_crlf : c.small_lf;
  }
};

bool RowHas(const PtySession& s, int row, std::string_view text) {
  return s.RowText(row).find(text) != std::string::npos;
}

Viewer Vorn() {
  Viewer v;
  v.name = "vorn";
  v.program = VORN_BINARY;
  v.first_row = 4;  // the text area starts on row 4, inside the frame
  v.page_lines = 18;
  v.page_step = kVornPageStep;
  v.quit_key = "\x1b";
  v.takes_crlf = true;
  v.start_option = false;
  v.moves = true;
  // The frame's bottom edge with the key help, drawn after the text area.
  v.bottom_drawn = [](const PtySession& s) { return RowHas(s, 23, "PgDn - Scroll ]"); };
  return v;
}

// vorn's first screen from a program that does nothing else: it shows the
// first page and ends at any key.
Viewer Floor() {
  Viewer v = Vorn();
  v.name = "floor";
  v.program = VORN_FLOOR_BINARY;
  v.moves = false;
  return v;
}

// vorn on a terminal that never answers the question where its cursor is:
// the first page must not wait for the answer.
Viewer VornUnanswered() {
  Viewer v = Vorn();
  v.name = "vorn unanswered";
  v.moves = false;
  v.answers = false;
  return v;
}

Viewer Less() {
  Viewer v;
  v.name = "less";
  v.program = "less";
  // Plain less: no options from the environment, no input preprocessor, and
  // no history file written into the home directory on the way out.
  v.env = {"LESS", "LESSOPEN", "LESSCLOSE", "LESSHISTFILE=-"};
  v.first_row = 1;
  v.page_lines = 24;  // 25 rows, the last one for the prompt
  v.page_step = 24;
  v.quit_key = "q";
  v.takes_crlf = false;
  v.start_option = true;
  v.moves = true;
  // The prompt on row 25: the file's name at first, ":" after a command.
  v.bottom_drawn = [](const PtySession& s) { return !s.RowText(25).empty(); };
  return v;
}

// The page from line `top` is complete: its first and its last line where
// they belong, and the screen drawn below it.
bool PageShown(const PtySession& s, const Viewer& v, int top) {
  return RowHas(s, v.first_row, Tag(top)) &&
         RowHas(s, v.first_row + v.page_lines - 1, Tag(top + v.page_lines - 1)) &&
         v.bottom_drawn(s);
}

[[noreturn]] void Fail(const Viewer& v, const std::string& what, const PtySession& s) {
  throw std::runtime_error(v.name + ": " + what + "; the screen shows:\n" + s.ScreenText());
}

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A field of /proc/PID/status in KiB: VmHWM (the peak resident set) or
// RssAnon (the resident pages that no file backs).
double StatusKiB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1));
  }
  throw std::runtime_error("no " + field + " for pid " + std::to_string(pid));
}

// One program running on the pty.
class Run {
 public:
  Run(const Viewer& viewer, const TextFile& file, int top) : viewer_(viewer) {
    std::vector<std::string> argv{viewer.program};
    if (top > 1 && viewer.start_option) argv.push_back("+" + std::to_string(top));
    argv.push_back(file.path);
    PtyOptions options;
    options.env_extra = viewer.env;
    options.answer_queries = viewer.answers;
    started_ = Clock::now();
    session_ = PtySession::Start(std::move(argv), options);
  }

  PtySession& Session() { return *session_; }

  // Waits for the first byte the program writes to the terminal's screen
  // (not counting vorn's question where the cursor is, which it writes at
  // once and draws nothing); the time since the start.
  double WaitForFirstByte() {
    auto drawn = [](const PtySession& s) {
      std::string_view out = s.Output();
      if (out.starts_with("\x1b[6n")) out.remove_prefix(4);
      return !out.empty();
    };
    if (!session_->WaitFor(drawn, 10s)) {
      Fail(viewer_, "no output", *session_);
    }
    return Millis(Clock::now() - started_);
  }

  // Waits for the page from line `top`; the time since the start.
  double WaitForPage(int top, std::chrono::milliseconds timeout = 10s) {
    if (!session_->WaitFor([&](const PtySession& s) { return PageShown(s, viewer_, top); },
                           timeout)) {
      Fail(viewer_, "no page from line " + std::to_string(top), *session_);
    }
    double ms = Millis(Clock::now() - started_);
    // Cursor keys as a terminal sends them in the mode the program chose:
    // ESC O B once it has turned on application cursor keys (ESC [ ? 1 h).
    const std::string& out = session_->Output();
    std::size_t on = out.rfind("\x1b[?1h");
    std::size_t off = out.rfind("\x1b[?1l");
    if (on != std::string::npos) application_cursor_ = off == std::string::npos || off < on;
    return ms;
  }

  std::string DownKey() const { return application_cursor_ ? "\x1bOB" : "\x1b[B"; }
  static std::string PageDownKey() { return "\x1b[6~"; }

  // Brings the page to line `top` (1 + a number of PgDn steps) when the
  // program could not be started there.
  void GoTo(int top) {
    if (viewer_.start_option || top == 1) {
      WaitForPage(top);
    } else {
      WaitForPage(1);
      int steps = (top - 1) / viewer_.page_step;
      if (1 + steps * viewer_.page_step != top) {
        throw std::logic_error("line " + std::to_string(top) + " is not a PgDn stop");
      }
      std::string keys;
      for (int i = 0; i < steps; ++i) keys += PageDownKey();
      session_->Send(keys);
      if (!session_->WaitFor([&](const PtySession& s) { return PageShown(s, viewer_, top); },
                             60s)) {
        Fail(viewer_, "no page from line " + std::to_string(top) + " after PgDn", *session_);
      }
    }
    Settle();
  }

  // Waits until the program has been silent for a while, then forgets what
  // it wrote so far.
  void Settle() {
    if (!session_->WaitForQuiet(kQuiet, 10s)) Fail(viewer_, "never quiet", *session_);
    session_->ClearOutputLog();
  }

  // Sends `keys` and waits for the page from line `top`: the milliseconds
  // until it is complete on the screen, and then the bytes written from the
  // keys until the program has been quiet for a while.
  std::pair<double, double> Keys(const std::string& keys, int top,
                                 std::chrono::milliseconds timeout) {
    session_->ClearOutputLog();
    auto sent = Clock::now();
    session_->Send(keys);
    if (!session_->WaitFor([&](const PtySession& s) { return PageShown(s, viewer_, top); },
                           timeout)) {
      Fail(viewer_, "no page from line " + std::to_string(top) + " after the keys", *session_);
    }
    double ms = Millis(Clock::now() - sent);
    if (!session_->WaitForQuiet(kQuiet, 10s)) Fail(viewer_, "never quiet", *session_);
    double bytes = static_cast<double>(session_->OutputSize());
    if (!PageShown(*session_, viewer_, top)) {
      Fail(viewer_, "the page from line " + std::to_string(top) + " did not stay", *session_);
    }
    return {ms, bytes};
  }

  double PeakResident() const { return StatusKiB(session_->Pid(), "VmHWM"); }
  double AnonymousResident() const { return StatusKiB(session_->Pid(), "RssAnon"); }

  void Quit() {
    session_->Send(viewer_.quit_key);
    auto status = session_->WaitExit(5s);
    if (!status) Fail(viewer_, "did not end after its quit key", *session_);
    if (*status != 0) Fail(viewer_, "ended with status " + std::to_string(*status), *session_);
  }

 private:
  const Viewer& viewer_;
  Clock::time_point started_;
  std::unique_ptr<PtySession> session_;
  bool application_cursor_ = false;
};

// ------------------------------------------------------------ measurements

enum Id {
  kFirstByteSmall,
  kFirstByteLarge,
  kFirstPageSmall,
  kFirstPageLarge,
  kDownBytes,
  kPageDownBytes,
  kBurstTop,
  kBurstEnd,
  kBurstTopBytes,
  kBurstEndBytes,
  kPeakSmall,
  kPeakAfterFirstPage,
  kPeakAfterBurst,
  kAnonymousSmall,
  kAnonymousLarge,
};

struct Measure {
  Id id;
  std::string label;
  const char* unit;
  double target;        // the most vorn / less may be; 0 when there is none
  bool floor;           // measured for the floor program too
  double floor_target;  // the most vorn / floor may be; 0 when there is none
};

const std::vector<Measure>& Measures() {
  static const std::vector<Measure> measures = [] {
    const std::string middle = Thousands(kMiddleTop);
    const std::string near_end = Thousands(kNearEndTop);
    const std::string large = Thousands(kLargeLines);
    const std::string burst = Thousands(kBurstKeys);
    return std::vector<Measure>{
        {kFirstByteSmall, "Exec to first byte, " + Thousands(kSmallLines) + "-line file", "ms", 0,
         true, 0},
        {kFirstByteLarge, "Exec to first byte, " + large + "-line file", "ms", 0, true, 0},
        {kFirstPageSmall, "Exec to complete first page, " + Thousands(kSmallLines) + "-line file",
         "ms", 0.7, true, 0},
        {kFirstPageLarge, "Exec to complete first page, " + large + "-line file", "ms", 1.5, true,
         1.15},
        {kDownBytes, "Bytes written for one Down, from line " + middle, "bytes", 1.1, false, 0},
        {kPageDownBytes, "Bytes written for one PgDn, from line " + Thousands(kMiddleTop + 1),
         "bytes", 0, false, 0},
        {kBurstTop, burst + " Down keys in one write, from line 1", "ms", 0.25, false, 0},
        {kBurstEnd, burst + " Down keys in one write, from line " + near_end, "ms", 0.25, false, 0},
        {kBurstTopBytes, "Bytes written for the burst from line 1", "bytes", 0, false, 0},
        {kBurstEndBytes, "Bytes written for the burst from line " + near_end, "bytes", 0, false, 0},
        {kPeakSmall,
         "Peak RSS (VmHWM), " + Thousands(kSmallLines) + "-line file, at the first page", "KiB",
         0.8, true, 0},
        {kPeakAfterFirstPage, "Peak RSS (VmHWM), " + large + "-line file, at the first page", "KiB",
         0, true, 0},
        {kPeakAfterBurst,
         "Peak RSS (VmHWM), " + large + "-line file, after the burst from line " + near_end, "KiB",
         0, false, 0},
        {kAnonymousSmall,
         "Anonymous memory (RssAnon), " + Thousands(kSmallLines) + "-line file, at the first page",
         "KiB", 0, true, 0},
        {kAnonymousLarge, "Anonymous memory (RssAnon), " + large + "-line file, at the first page",
         "KiB", 0, true, 0},
    };
  }();
  return measures;
}

using Samples = std::map<Id, std::vector<double>>;

// One run of every measurement for one program.
void MeasureOnce(const Viewer& v, const Corpus& corpus, Samples& samples) {
  {
    Run run(v, v.FileFor(corpus, false), 1);
    samples[kFirstByteSmall].push_back(run.WaitForFirstByte());
    samples[kFirstPageSmall].push_back(run.WaitForPage(1));
    run.Settle();
    samples[kPeakSmall].push_back(run.PeakResident());
    samples[kAnonymousSmall].push_back(run.AnonymousResident());
    run.Quit();
  }
  {
    Run run(v, v.FileFor(corpus, true), 1);
    samples[kFirstByteLarge].push_back(run.WaitForFirstByte());
    samples[kFirstPageLarge].push_back(run.WaitForPage(1));
    run.Settle();
    samples[kPeakAfterFirstPage].push_back(run.PeakResident());
    samples[kAnonymousLarge].push_back(run.AnonymousResident());
    if (!v.moves) {
      run.Quit();
      return;  // the floor shows the first page and nothing more
    }
    std::string burst;
    for (int i = 0; i < kBurstKeys; ++i) burst += run.DownKey();
    auto [ms, bytes] = run.Keys(burst, 1 + kBurstKeys, 30s);
    samples[kBurstTop].push_back(ms);
    samples[kBurstTopBytes].push_back(bytes);
    run.Quit();
  }
  {
    Run run(v, v.FileFor(corpus, true), kMiddleTop);
    run.GoTo(kMiddleTop);
    samples[kDownBytes].push_back(run.Keys(run.DownKey(), kMiddleTop + 1, 10s).second);
    samples[kPageDownBytes].push_back(
        run.Keys(Run::PageDownKey(), kMiddleTop + 1 + v.page_step, 10s).second);
    run.Quit();
  }
  {
    Run run(v, v.FileFor(corpus, true), kNearEndTop);
    run.GoTo(kNearEndTop);
    std::string burst;
    for (int i = 0; i < kBurstKeys; ++i) burst += run.DownKey();
    auto [ms, bytes] = run.Keys(burst, kNearEndTop + kBurstKeys, 60s);
    samples[kBurstEnd].push_back(ms);
    samples[kBurstEndBytes].push_back(bytes);
    samples[kPeakAfterBurst].push_back(run.PeakResident());
    run.Quit();
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// -------------------------------------------------------------- the report

std::string Trim(std::string s) {
  s.erase(0, s.find_first_not_of(" \t\r\n"));
  s.erase(s.find_last_not_of(" \t\r\n") + 1);
  return s;
}

std::string FirstLineOf(const std::string& command) {
  std::string line;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[512];
    if (std::fgets(buf, sizeof buf, pipe) != nullptr) line = buf;
    ::pclose(pipe);
  }
  line = Trim(line);
  return line.empty() ? "unknown" : line;
}

std::string CpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.starts_with("model name")) return Trim(line.substr(line.find(':') + 1));
  }
  return "unknown";
}

std::string Format(double value, const char* unit) {
  char buf[64];
  if (std::string_view(unit) == "ms") {
    std::snprintf(buf, sizeof buf, "%.2f ms", value);
  } else {
    std::snprintf(buf, sizeof buf, "%.0f %s", value, unit);
  }
  return buf;
}

std::string Spread(const std::vector<double>& values, const char* unit) {
  auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  return Format(*lo, unit) + " – " + Format(*hi, unit);
}

std::string Escaped(std::string_view keys) {
  std::string out;
  for (char c : keys) {
    if (c == '\x1b') {
      out += "ESC ";
    } else {
      out += c;
      out += ' ';
    }
  }
  return Trim(out);
}

// The hand-written section between these two lines is kept as it is when
// the file is written again.
constexpr std::string_view kKeptBegin =
    "<!-- Written by hand from here to the marker below; kept as it is when this file is "
    "generated again. -->";
constexpr std::string_view kKeptEnd = "<!-- End of the part written by hand. -->";

// The hand-written section of `document`, its markers left out; empty when
// there is none.
std::string KeptSection(const std::string& document) {
  std::size_t begin = document.find(kKeptBegin);
  if (begin == std::string::npos) return "";
  begin += kKeptBegin.size();
  if (begin < document.size() && document[begin] == '\n') ++begin;
  std::size_t end = document.find(kKeptEnd, begin);
  if (end == std::string::npos) return "";
  return document.substr(begin, end - begin);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Report {
  int runs = 0;
  Samples vorn, less, floor, unanswered;
  std::string vorn_down, less_down;
  const Corpus* corpus = nullptr;
  double seconds = 0;
  std::string kept;  // the hand-written section
};

std::string Table(const Report& r, bool with_spread) {
  std::ostringstream out;
  if (!with_spread) {
    out << "| Measurement | vorn | less | floor | vorn / less | vorn / floor | target | result |\n"
        << "|---|---:|---:|---:|---:|---:|---|---|\n";
  } else {
    out << "| Measurement | vorn, min – max | less, min – max | floor, min – max |\n"
        << "|---|---:|---:|---:|\n";
  }
  auto ratio_text = [](double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ratio);
    return std::string(text);
  };
  for (const Measure& m : Measures()) {
    const auto& v = r.vorn.at(m.id);
    const auto& l = r.less.at(m.id);
    if (with_spread) {
      out << "| " << m.label << " | " << Spread(v, m.unit) << " | " << Spread(l, m.unit) << " | "
          << (m.floor ? Spread(r.floor.at(m.id), m.unit) : "–") << " |\n";
      continue;
    }
    double vm = Median(v), lm = Median(l);
    double fm = m.floor ? Median(r.floor.at(m.id)) : 0;
    double ratio = lm > 0 ? vm / lm : 0;
    double floor_ratio = fm > 0 ? vm / fm : 0;
    std::string target;
    bool pass = true;
    if (m.target > 0) {
      char text[32];
      std::snprintf(text, sizeof text, "≤ %.2g × less", m.target);
      target = text;
      pass = pass && ratio <= m.target;
    }
    if (m.floor_target > 0) {
      char text[32];
      std::snprintf(text, sizeof text, "≤ %.3g × floor", m.floor_target);
      target += (target.empty() ? "" : ", ") + std::string(text);
      pass = pass && floor_ratio <= m.floor_target;
    }
    out << "| " << m.label << " | " << Format(vm, m.unit) << " | " << Format(lm, m.unit) << " | "
        << (m.floor ? Format(fm, m.unit) : "–") << " | " << ratio_text(ratio) << " | "
        << (m.floor ? ratio_text(floor_ratio) : "–") << " | " << (target.empty() ? "–" : target)
        << " | "
        << (target.empty() ? "(no target)"
            : pass         ? "pass"
                           : "**miss**")
        << " |\n";
  }
  return out.str();
}

std::string Document(const Report& r) {
  const Corpus& c = *r.corpus;
  auto med = [&](const Samples& samples, Id id) { return Median(samples.at(id)); };
  auto fixed = [](double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return std::string(buf);
  };
  const std::string large = Thousands(kLargeLines);
  const std::string middle = Thousands(kMiddleTop);
  const std::string near_end = Thousands(kNearEndTop);
  const std::string burst = Thousands(kBurstKeys);
  utsname system{};
  ::uname(&system);

  std::ostringstream out;
  out << "# Performance: vorn next to less\n\n"
      << "Generated by `bench/run_compare.sh` (the program is `bench/compare_less.cpp`), "
         "all but the section *Measured one change at a time*, which is written by hand and "
         "which the program keeps as it finds it between its two marker lines. Do not edit "
         "the rest by hand. The figures come from one run of the script on the machine "
         "named under *Setting*. Other work on the machine at the same time moves the "
         "timings, so compare ratios rather than milliseconds between machines.\n\n"
      << "## Results\n\n"
      << "Medians of " << r.runs << " runs of each program. The ratios are vorn's median over "
      << "less's and over the floor's; a target is the most a ratio may be. The floor "
         "(`bench/floor.cpp`) is the least vorn's first page needs, as a program of its own "
         "linked as vorn is: exec, the terminal put in raw mode, the whole file read in 64 "
         "KiB blocks with memchr into 89-byte nodes whose pages are backed as vorn backs "
         "them, and vorn's first screen in one write; it takes no keys, so it has no figures "
         "for the moves. Rows without a target are there to explain the others.\n\n"
      << Table(r, false) << "\n"
      << "Spread over the " << r.runs << " runs:\n\n"
      << Table(r, true) << "\n";

  // vorn against itself: where in the file a burst starts, and what a line
  // costs in memory.
  double burst_growth = med(r.vorn, kBurstEnd) / med(r.vorn, kBurstTop);
  double less_burst_growth = med(r.less, kBurstEnd) / med(r.less, kBurstTop);
  double vorn_growth = med(r.vorn, kPeakAfterFirstPage) - med(r.vorn, kPeakSmall);
  double anon_growth = med(r.vorn, kAnonymousLarge) - med(r.vorn, kAnonymousSmall);
  constexpr int kMoreLines = kLargeLines - kSmallLines;
  constexpr double kNodeBytes = sizeof(vorn::LineNode);
  double per_line = vorn_growth * 1024 / kMoreLines;
  double anon_per_line = anon_growth * 1024 / kMoreLines;
  double node_kib = kNodeBytes * kMoreLines / 1024;
  out << "vorn against itself:\n\n"
      << "| Measurement | vorn | less | target | result |\n"
      << "|---|---:|---:|---:|---|\n"
      << "| The burst from line " << near_end << " over the burst from line 1 | "
      << fixed(burst_growth, 2) << " | " << fixed(less_burst_growth, 2) << " | ≤ 1.5 | "
      << (burst_growth <= 1.5 ? "pass" : "**miss**") << " |\n"
      << "| Peak RSS of the " << large << "-line file above the " << kSmallLines
      << "-line file's, a line | " << fixed(per_line, 1) << " bytes | – | ≤ "
      << fixed(kNodeBytes, 0) << " bytes (a node) | "
      << (per_line <= kNodeBytes ? "pass" : "**miss**") << " |\n"
      << "| Anonymous memory (RssAnon) of the " << large << "-line file above the " << kSmallLines
      << "-line file's, a line | " << fixed(anon_per_line, 1)
      << " bytes | – | – | (counted in whole pages; the nodes alone are " << fixed(kNodeBytes, 0)
      << " bytes a line) |\n";
  // The question where the cursor is goes out at the start; only the prompt
  // and the reports wait for its answer.
  for (Id page : {kFirstPageSmall, kFirstPageLarge}) {
    const double over = med(r.unanswered, page) / med(r.vorn, page);
    out << "| First page of the " << (page == kFirstPageSmall ? Thousands(kSmallLines) : large)
        << "-line file on a terminal that never answers vorn's question, over one that "
           "answers | "
        << fixed(over, 2) << " | – | ≤ 1.1 | " << (over <= 1.1 ? "pass" : "**miss**") << " |\n";
  }
  out << "\n";

  // What the figures say, with the numbers they rest on.
  double less_growth = med(r.less, kPeakAfterBurst) - med(r.less, kPeakSmall);
  double base_gap = med(r.vorn, kPeakSmall) - med(r.less, kPeakSmall);
  double load = med(r.vorn, kFirstByteLarge) - med(r.vorn, kFirstByteSmall);
  out << "## Reading the figures\n\n"
      << "- **Memory.** vorn reads the whole file into memory before it draws, one node of "
      << fixed(kNodeBytes, 0)
      << " bytes per line (80 bytes of room for the text, its length and the link, "
         "packed). less keeps no copy of the whole text, so with the "
      << large << "-line file no ratio to less can be reached: from its first page of the "
      << kSmallLines << "-line file to line " << Thousands(kNearEndTop + kBurstKeys + 23)
      << " of the " << large << "-line file less's peak grows by " << fixed(less_growth, 0)
      << " KiB, while vorn's peak grows by " << Thousands(static_cast<long long>(vorn_growth + 0.5))
      << " KiB from the " << kSmallLines << "-line file to the " << large << "-line file, "
      << fixed(per_line, 1) << " bytes a line. Of that, "
      << Thousands(static_cast<long long>(node_kib + 0.5)) << " KiB are the nodes of the "
      << Thousands(kMoreLines) << " more lines, " << fixed(kNodeBytes, 0)
      << " bytes each and nothing more a line; vorn's anonymous memory "
         "(RssAnon) grows by "
      << Thousands(static_cast<long long>(anon_growth + 0.5))
      << " KiB, the nodes and the part of the 16 KiB block the file is read in that the "
         "short file leaves untouched. "
      << (vorn_growth >= anon_growth ? "The other " + fixed(vorn_growth - anon_growth, 0) +
                                           " KiB are pages of program code"
                                     : "Pages of program code came to " +
                                           fixed(anon_growth - vorn_growth, 0) + " KiB fewer")
      << ": the kernel maps them 64 KiB at a time, and how many varies from run to run. With the "
      << kSmallLines << "-line file vorn's peak is " << fixed(std::abs(base_gap), 0) << " KiB "
      << (base_gap < 0 ? "below" : "above") << " less's.\n"
      << "- **The first page of a long file** waits for the whole file to be read; less "
         "reads only what its first page needs, so its time hardly depends on the file's "
         "length ("
      << Format(med(r.less, kFirstPageSmall), "ms") << " and "
      << Format(med(r.less, kFirstPageLarge), "ms") << "; vorn "
      << Format(med(r.vorn, kFirstPageSmall), "ms") << " and "
      << Format(med(r.vorn, kFirstPageLarge), "ms")
      << "). vorn writes its whole first screen in one write once the file is read, so its "
         "first byte comes "
      << Format(med(r.vorn, kFirstPageSmall) - med(r.vorn, kFirstByteSmall), "ms")
      << " before the page is complete for the harness (the time libvterm takes over "
         "it); the long file's first byte comes "
      << Format(load, "ms")
      << " after the short file's, which is what reading its 32,667 more lines into nodes "
         "costs. Where that time goes is under *Measured one change at a time*.\n"
      << "- **Against the floor.** The floor does the same work for the first page with "
         "nothing of vorn around it: "
      << Format(med(r.floor, kFirstPageSmall), "ms") << " and "
      << Format(med(r.floor, kFirstPageLarge), "ms")
      << " to the complete first page of the two files, so reading the long file's 32,667 more "
         "lines into nodes costs the floor "
      << Format(med(r.floor, kFirstPageLarge) - med(r.floor, kFirstPageSmall), "ms") << " and vorn "
      << Format(med(r.vorn, kFirstPageLarge) - med(r.vorn, kFirstPageSmall), "ms")
      << ". The floor's peak with the long file is " << fixed(med(r.floor, kPeakAfterFirstPage), 0)
      << " KiB, less's " << fixed(med(r.less, kPeakAfterFirstPage), 0) << " KiB.\n"
      << "- **Bursts.** vorn brings the terminal up to date only when no key is waiting, so "
         "a burst is drawn about once: "
      << fixed(med(r.vorn, kBurstTopBytes), 0) << " bytes for all " << burst << " keys, against "
      << fixed(med(r.less, kBurstTopBytes) / kBurstKeys, 0)
      << " bytes per key from less. What remains is the pager's own work, which every key "
         "does in full whether or not it is drawn: it clears the text area and writes all 18 "
         "lines again, each fetched with GetLine, which finds a line of a loaded file by its "
         "position. From line 1 the burst takes "
      << fixed(med(r.vorn, kBurstTop) * 1000 / kBurstKeys, 1) << " µs a key; from line " << near_end
      << ", " << fixed(med(r.vorn, kBurstEnd) * 1000 / kBurstKeys, 1)
      << " µs a key. less, whose work for a key does not depend on where it is in the "
         "file either, takes "
      << fixed(med(r.less, kBurstTop) * 1000 / kBurstKeys, 1) << " and "
      << fixed(med(r.less, kBurstEnd) * 1000 / kBurstKeys, 1) << " µs a key.\n"
      << "- **Bytes per move.** The renderer compares the new screen with what the terminal "
         "shows and moves the rows that stay on the page with the terminal's scrolling "
         "region, so one Down writes the one new line and a few sequences around it. After "
         "a PgDn only one row of the old page stays, and the rest is written cell by cell "
         "where it differs, through short runs of unchanged cells where that is shorter "
         "than moving the cursor.\n\n";

  out << kKeptBegin << "\n" << r.kept << kKeptEnd << "\n\n";

  out << "## How it is measured\n\n"
      << "Both programs run in the same harness (`tests/e2e/pty_harness.h`): a fresh pty of "
         "80 columns by 25 rows in the modes a shell leaves, `TERM=xterm-256color`, "
         "`LANG` and `LC_ALL` `C.UTF-8`, and libvterm interpreting everything the program "
         "writes. The harness is single-threaded: it reads the program's output, feeds it "
         "to libvterm and looks at the screen after every chunk it reads, so each timing "
         "includes the time the harness takes over the output, the same per byte for both "
         "programs.\n\n"
      << "- **Programs.** `vorn FILE`, and plain `less FILE` with `LESS`, `LESSOPEN` and "
         "`LESSCLOSE` unset (and `LESSHISTFILE=-`, so that quitting writes no history "
         "file).\n"
      << "- **Text.** Lines of exactly " << kLineLength
      << " characters: `line N:` followed by words that a generator seeded with N picks, so "
         "that every line differs from its neighbours. vorn reads a copy with CR LF line "
         "ends (it takes CR LF or CR as the line end and a LF alone as a character); less "
         "reads a copy with LF line ends and the same text, so that both show the same "
         "lines (given the CR LF copy, less would show `^M` at the end of each). "
      << kSmallLines << " lines: " << Thousands(static_cast<long long>(c.small_crlf.bytes))
      << " bytes with CR LF, " << Thousands(static_cast<long long>(c.small_lf.bytes))
      << " with LF. " << large
      << " lines: " << Thousands(static_cast<long long>(c.large_crlf.bytes))
      << " bytes with CR LF, " << Thousands(static_cast<long long>(c.large_lf.bytes))
      << " with LF.\n"
      << "- **Pages.** vorn shows 18 lines on rows 4 to 21 of its frame and PgDn moves them "
         "17 lines; less shows 24 lines on rows 1 to 24 with its prompt on row 25, and PgDn "
         "moves them 24 lines. The page from line T is *complete* when, on the screen as "
         "libvterm has it, vorn's row 4 holds `line T:`, its row 21 `line T+17:` and its row "
         "23 the frame's bottom edge with the key help (`PgDn - Scroll ]`, drawn after the "
         "text area); for less, row 1 holds `line T:`, row 24 `line T+23:` and row 25 is not "
         "blank (the prompt: the file's name at first, `:` after a command).\n"
      << "- **Exec to first byte, and to complete first page.** From the harness call that "
         "starts the program (pty set-up, fork, exec) to the first moment the harness has "
         "read and interpreted output from the program that draws on the screen (vorn's "
         "question where the cursor is, written at once, is not counted), and to the first "
         "moment the page from line 1 is complete, in the same session.\n"
      << "- **Bytes for one Down and for one PgDn.** The program starts at line " << middle
      << ": less as `less +" << kMiddleTop << " FILE`, vorn with " << kMiddleSteps
      << " PgDn keys sent at once (1 + 17 × " << kMiddleSteps << " = " << middle
      << "). Once it has been quiet for 100 ms the output log is cleared, one Down is sent, "
         "the page from line "
      << Thousands(kMiddleTop + 1)
      << " awaited, and the bytes written since the key are counted once 100 ms have passed "
         "without output; then the same for one PgDn. Nothing is subtracted: less's count "
         "includes its prompt and what it echoes while it collects the key's bytes.\n"
      << "- **Keys.** Each program gets the bytes an xterm sends in the mode the program has "
         "put it in. vorn leaves the cursor keys in their normal mode, so its Down is `"
      << Escaped(r.vorn_down)
      << "`; less turns on application cursor keys (`ESC [ ? 1 h`) as it starts, and in "
         "that mode an xterm sends Down as `"
      << Escaped(r.less_down)
      << "` (less takes `ESC [ B` there as an unknown command and rings the bell). PgDn is "
         "`ESC [ 6 ~` for both.\n"
      << "- **" << burst << " Down keys in one write.** " << burst << " Down keys ("
      << Thousands(3 * kBurstKeys)
      << " bytes) written to the pty at once, timed from that write to the first moment the "
         "page from line T + "
      << burst << " is complete. From line 1: in the session of the first page of the " << large
      << "-line file, once the program has been quiet for 100 ms. From line " << near_end << ", "
      << Thousands(kLargeLines - kNearEndTop + 1)
      << " lines before the end: less started as `less +" << kNearEndTop
      << " FILE`, vorn brought there with " << Thousands(kNearEndSteps)
      << " PgDn keys; the burst goes out once the program has been quiet for 100 ms. The "
         "bytes rows count what the program writes from the burst until it has been quiet "
         "for 100 ms.\n"
      << "- **Peak RSS.** `VmHWM` from `/proc/PID/status`, read once the program has been "
         "quiet for 100 ms, just before its quit key (`Esc` for vorn and the floor, `q` for "
         "less): after "
         "the burst from line "
      << near_end
      << ", when each program has been through most of the file; and, in a "
         "session of its own, at the first page, with nothing read past it but what the "
         "program reads at the start (for vorn, the whole file). `RssAnon` from the same file "
         "at the same moment as the peak at the first page: the resident pages no file "
         "backs, without the program's and the libraries' code.\n"
      << "- **Order.** " << r.runs
      << " runs; in each, every measurement above for one program, then for the next, each "
         "of vorn, less, the floor and vorn on a terminal that never answers its question "
         "first in turn (the last two only as far as their first pages). Before the first run each "
         "program is started once on each file, untimed, "
         "so that all find the files and their own binaries in the page cache. Every step checks "
         "the screen it waits for and stops "
         "the comparison when the screen is wrong, so no figure comes from a screen that "
         "went wrong.\n\n";

  out << "## Setting\n\n"
      << "- Machine: " << CpuModel() << ", " << ::sysconf(_SC_NPROCESSORS_ONLN)
      << " processors online (`nproc`); " << system.sysname << " " << system.release << " "
      << system.machine << ".\n"
      << "- vorn " << VORN_VERSION << ", CMake Release build (`-O3 -DNDEBUG`), g++ " << __VERSION__
      << ".\n"
      << "- less: `" << FirstLineOf("less --version 2>/dev/null")
      << "` (first line of `less --version`).\n"
      << "- libvterm " << FirstLineOf("pkg-config --modversion vterm 2>/dev/null")
      << " reads both screens back.\n"
      << "- N = " << r.runs << " runs of each program; the whole comparison took "
      << static_cast<int>(r.seconds + 0.5) << " s.\n"
      << "- Reproduce: `bench/run_compare.sh` from the repository (`RUNS=N` sets the number "
         "of runs). As root it first installs less, and the packages the build needs, when "
         "they are missing; then it builds the Release build in `build/compare` (`BUILD_DIR` sets "
         "another) and runs "
         "`vorn_compare_less`, which writes this file.\n";
  return out.str();
}

void PrintProgress(const std::string& text) { std::cerr << text << std::flush; }

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  std::string out_path = VORN_PERFORMANCE_DOC;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (arg == "--out" && i + 1 < argc) {
      out_path = argv[++i];
    } else {
      std::cerr << "usage: " << argv[0] << " [--runs N] [--out FILE]\n";
      return 2;
    }
  }
  if (runs < 1) {
    std::cerr << "vorn_compare_less: --runs needs a number of at least 1\n";
    return 2;
  }

  try {
    auto started = Clock::now();
    Corpus corpus;
    const Viewer vorn = Vorn();
    const Viewer less = Less();
    const Viewer floor = Floor();
    const Viewer unanswered = VornUnanswered();
    Report report;
    report.runs = runs;
    report.corpus = &corpus;
    // The hand-written section of the file about to be replaced, or else of
    // the repository's own.
    report.kept = KeptSection(ReadFile(out_path));
    if (report.kept.empty()) report.kept = KeptSection(ReadFile(VORN_PERFORMANCE_DOC));
    if (report.kept.empty()) {
      report.kept = "## Measured one change at a time\n\n(Nothing written yet.)\n";
    }

    // Untimed: both files read once by each program, the binaries loaded.
    for (const Viewer* v : {&vorn, &less, &floor, &unanswered}) {
      for (bool large : {false, true}) {
        Run run(*v, v->FileFor(corpus, large), 1);
        run.WaitForPage(1);
        if (v == &vorn) report.vorn_down = run.DownKey();
        if (v == &less) report.less_down = run.DownKey();
        run.Quit();
      }
    }

    for (int i = 1; i <= runs; ++i) {
      PrintProgress("run " + std::to_string(i) + "/" + std::to_string(runs) + ":");
      // Each program first in turn, in one run of four.
      std::vector<const Viewer*> order{&vorn, &less, &floor, &unanswered};
      std::rotate(order.begin(), order.begin() + (i - 1) % 4, order.end());
      for (const Viewer* v : order) {
        PrintProgress(" " + v->name);
        Samples& samples = v == &vorn    ? report.vorn
                           : v == &less  ? report.less
                           : v == &floor ? report.floor
                                         : report.unanswered;
        MeasureOnce(*v, corpus, samples);
      }
      PrintProgress("\n");
    }
    report.seconds = std::chrono::duration<double>(Clock::now() - started).count();

    std::string document = Document(report);
    std::ofstream file(out_path, std::ios::binary);
    file << document;
    file.close();
    if (!file) throw std::runtime_error("cannot write " + out_path);
    std::cout << Table(report, false) << "\nwritten to " << out_path << "\n";
  } catch (const std::exception& e) {
    std::cerr << "\nvorn_compare_less: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
