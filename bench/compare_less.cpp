// vorn and Debian's less side by side: the same text, the same 80 x 25 pty,
// the same libvterm read-back, in alternating runs, with the floor program
// (bench/floor.cpp, the least vorn's first page needs) and vorn on a
// terminal that never answers its question in the same runs. Writes its
// tables (medians and ratios, the spread, vorn against itself, the setting)
// into docs/performance.md between their marker lines.
//
//   vorn_compare_less [--runs N] [--out FILE]
//
// Every step checks that the screen really shows what the step expects and
// stops the whole comparison when it does not, so a figure in the table is
// never taken from a screen that went wrong. What is measured is
// MeasureOnce, below.
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

#include "bench_text.h"
#include "doc_tables.h"
#include "lines/line_node.h"
#include "pty_harness.h"

namespace {

using vorn::bench::Fixed;
using vorn::bench::Median;
using vorn::bench::Tag;
using vorn::bench::TextFile;
using vorn::bench::Thousands;
using vorn::testing::PtyOptions;
using vorn::testing::PtySession;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kSmallLines = 100;
constexpr int kLargeLines = 32767;
constexpr int kBurstKeys = 1000;
// Where the Down and PgDn byte counts are taken, and where the burst near
// the end starts: pages vorn reaches with whole PgDn steps of 17 from line
// 1, so that both programs start from the same first line.
constexpr int kVornPageStep = 17;
constexpr int kMiddleTop = 1 + kVornPageStep * 941;    // 15,998
constexpr int kNearEndTop = 1 + kVornPageStep * 1862;  // 31,655
static_assert(kNearEndTop + kBurstKeys + 24 <= kLargeLines, "the burst must not reach the end");
constexpr auto kQuiet = 100ms;

// The same text twice: CR LF line ends for vorn, which reads lines ended by
// CR LF or CR; LF line ends for less, so that it shows the same lines and
// not a ^M at the end of each. Named relative to the scratch folder, which
// is the working directory.
struct Corpus {
  vorn::bench::ScratchDir dir{"compare", true};
  TextFile small_crlf = dir.Write("small-crlf.txt", kSmallLines, "\r\n");
  TextFile small_lf = dir.Write("small-lf.txt", kSmallLines, "\n");
  TextFile large_crlf = dir.Write("large-crlf.txt", kLargeLines, "\r\n");
  TextFile large_lf = dir.Write("large-lf.txt", kLargeLines, "\n");
};

// ------------------------------------------------------------- the viewers

// What differs between the programs: how each is started, where its page
// stands on the screen, how far PgDn moves it, how it is left.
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

  std::string FileFor(const Corpus& c, bool large) const {
    const TextFile& file =
        large ? (takes_crlf ? c.large_crlf : c.large_lf) : (takes_crlf ? c.small_crlf : c.small_lf);
    return std::filesystem::path(file.path).filename().string();
  }
};

bool RowHas(const PtySession& s, int row, std::string_view text) {
  return s.RowText(row).find(text) != std::string::npos;
}

Viewer Vorn() {
  // The text area starts on row 4, inside the frame; below it the frame's
  // bottom edge with the key help, drawn after the text area.
  return {
      "vorn", VORN_BINARY, {},
      4,      18,          kVornPageStep,
      "\x1b", true,        false,
      true,   true,        [](const PtySession& s) { return RowHas(s, 23, "PgDn - Scroll ]"); }};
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
  // Plain less: no options from the environment, no input preprocessor, and
  // no history file written into the home directory on the way out. 25
  // rows, the last one for the prompt: the file's name at first, ":" after
  // a command.
  return {"less", "less", {"LESS", "LESSOPEN", "LESSCLOSE", "LESSHISTFILE=-"},
          1,      24,     24,
          "q",    false,  true,
          true,   true,   [](const PtySession& s) { return !s.RowText(25).empty(); }};
}

// The page from line `top` is complete: its first and its last line where
// they belong, and the screen drawn below it.
bool PageShown(const PtySession& s, const Viewer& v, int top) {
  return RowHas(s, v.first_row, Tag(top)) &&
         RowHas(s, v.first_row + v.page_lines - 1, Tag(top + v.page_lines - 1)) &&
         v.bottom_drawn(s);
}

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A field of /proc/PID/status in KiB: VmHWM (the peak resident set) or
// RssAnon (the resident pages that no file backs).
double StatusKiB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1));
  }
  throw std::runtime_error("no " + field + " for pid " + std::to_string(pid));
}

// One program running on the pty.
class Run {
 public:
  Run(const Viewer& viewer, const std::string& file, int top) : viewer_(viewer) {
    std::vector<std::string> argv{viewer.program};
    if (top > 1 && viewer.start_option) argv.push_back("+" + std::to_string(top));
    argv.push_back(file);
    PtyOptions options;
    options.env_extra = viewer.env;
    if (!viewer.answers) options.terminal = vorn::testing::profiles::Neither();
    started_ = Clock::now();
    session_ = PtySession::Start(std::move(argv), options);
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error(viewer_.name + ": " + what + "; the screen shows:\n" +
                             session_->ScreenText());
  }

  // Waits for the first byte the program writes to the terminal's screen
  // (not counting vorn's questions at its start, which it writes at once
  // and which draw nothing); the time since the start.
  double WaitForFirstByte() {
    auto drawn = [](const PtySession& s) {
      std::string_view out = s.Output();
      for (std::string_view question : {"\x1b[c", "\x1b[6n"}) {
        if (out.starts_with(question)) out.remove_prefix(question.size());
      }
      return !out.empty();
    };
    if (!session_->WaitFor(drawn, 10s)) Fail("no output");
    return Millis(Clock::now() - started_);
  }

  // Waits for the page from line `top`; the time since the start.
  double WaitForPage(int top, std::chrono::milliseconds timeout = 10s) {
    if (!session_->WaitFor([&](const PtySession& s) { return PageShown(s, viewer_, top); },
                           timeout)) {
      Fail("no page from line " + std::to_string(top));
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
      if (1 + steps * viewer_.page_step != top) Fail(std::to_string(top) + " is not a PgDn stop");
      std::string keys;
      for (int i = 0; i < steps; ++i) keys += PageDownKey();
      session_->Send(keys);
      WaitForPage(top, 60s);
    }
    if (!session_->WaitForQuiet(kQuiet, 10s)) Fail("never quiet");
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
      Fail("no page from line " + std::to_string(top) + " after the keys");
    }
    double ms = Millis(Clock::now() - sent);
    if (!session_->WaitForQuiet(kQuiet, 10s)) Fail("never quiet");
    if (!PageShown(*session_, viewer_, top)) {
      Fail("the page from line " + std::to_string(top) + " did not stay");
    }
    return {ms, static_cast<double>(session_->OutputSize())};
  }

  // Once the program has been quiet for a while: a field of its
  // /proc/PID/status.
  double QuietStatus(const std::string& field) {
    if (!session_->WaitForQuiet(kQuiet, 10s)) Fail("never quiet");
    return StatusKiB(session_->Pid(), field);
  }

  void Quit() {
    session_->Send(viewer_.quit_key);
    auto status = session_->WaitExit(5s);
    if (!status) Fail("did not end after its quit key");
    if (*status != 0) Fail("ended with status " + std::to_string(*status));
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

using Samples = std::map<Id, std::vector<double>>;

// One run of every measurement for one program.
void MeasureOnce(const Viewer& v, const Corpus& corpus, Samples& samples) {
  auto add = [&](Id id, double value) { samples[id].push_back(value); };
  {
    Run run(v, v.FileFor(corpus, false), 1);
    add(kFirstByteSmall, run.WaitForFirstByte());
    add(kFirstPageSmall, run.WaitForPage(1));
    add(kPeakSmall, run.QuietStatus("VmHWM"));
    add(kAnonymousSmall, run.QuietStatus("RssAnon"));
    run.Quit();
  }
  std::string burst;
  {
    Run run(v, v.FileFor(corpus, true), 1);
    add(kFirstByteLarge, run.WaitForFirstByte());
    add(kFirstPageLarge, run.WaitForPage(1));
    add(kPeakAfterFirstPage, run.QuietStatus("VmHWM"));
    add(kAnonymousLarge, run.QuietStatus("RssAnon"));
    if (!v.moves) {
      run.Quit();
      return;  // the floor shows the first page and nothing more
    }
    for (int i = 0; i < kBurstKeys; ++i) burst += run.DownKey();
    auto [ms, bytes] = run.Keys(burst, 1 + kBurstKeys, 30s);
    add(kBurstTop, ms);
    add(kBurstTopBytes, bytes);
    run.Quit();
  }
  {
    Run run(v, v.FileFor(corpus, true), kMiddleTop);
    run.GoTo(kMiddleTop);
    add(kDownBytes, run.Keys(run.DownKey(), kMiddleTop + 1, 10s).second);
    add(kPageDownBytes, run.Keys(Run::PageDownKey(), kMiddleTop + 1 + v.page_step, 10s).second);
    run.Quit();
  }
  {
    Run run(v, v.FileFor(corpus, true), kNearEndTop);
    run.GoTo(kNearEndTop);
    auto [ms, bytes] = run.Keys(burst, kNearEndTop + kBurstKeys, 60s);
    add(kBurstEnd, ms);
    add(kBurstEndBytes, bytes);
    add(kPeakAfterBurst, run.QuietStatus("VmHWM"));
    run.Quit();
  }
}

// ------------------------------------------------------------------ tables

struct Measure {
  Id id;
  std::string label;
  const char* unit;
  double target;        // the most vorn / less may be; 0 when there is none
  bool floor;           // measured for the floor program too
  double floor_target;  // the most vorn / floor may be; 0 when there is none
};

const std::vector<Measure>& Measures() {
  const std::string small = Thousands(kSmallLines) + "-line file";
  const std::string large = Thousands(kLargeLines) + "-line file";
  const std::string burst = Thousands(kBurstKeys) + " Down keys in one write, from line ";
  const std::string near_end = Thousands(kNearEndTop);
  static const std::vector<Measure> measures{
      {kFirstByteSmall, "Exec to first byte, " + small, "ms", 0, true, 0},
      {kFirstByteLarge, "Exec to first byte, " + large, "ms", 0, true, 0},
      {kFirstPageSmall, "Exec to complete first page, " + small, "ms", 0.7, true, 0},
      {kFirstPageLarge, "Exec to complete first page, " + large, "ms", 1.5, true, 1.15},
      {kDownBytes, "Bytes written for one Down, from line " + Thousands(kMiddleTop), "bytes", 1.1,
       false, 0},
      {kPageDownBytes, "Bytes written for one PgDn, from line " + Thousands(kMiddleTop + 1),
       "bytes", 0, false, 0},
      {kBurstTop, burst + "1", "ms", 0.25, false, 0},
      {kBurstEnd, burst + near_end, "ms", 0.25, false, 0},
      {kBurstTopBytes, "Bytes written for the burst from line 1", "bytes", 0, false, 0},
      {kBurstEndBytes, "Bytes written for the burst from line " + near_end, "bytes", 0, false, 0},
      {kPeakSmall, "Peak RSS (VmHWM), " + small + ", at the first page", "KiB", 0.8, true, 0},
      {kPeakAfterFirstPage, "Peak RSS (VmHWM), " + large + ", at the first page", "KiB", 0, true,
       0},
      {kPeakAfterBurst, "Peak RSS (VmHWM), " + large + ", after the burst from line " + near_end,
       "KiB", 0, false, 0},
      {kAnonymousSmall, "Anonymous memory (RssAnon), " + small + ", at the first page", "KiB", 0,
       true, 0},
      {kAnonymousLarge, "Anonymous memory (RssAnon), " + large + ", at the first page", "KiB", 0,
       true, 0},
  };
  return measures;
}

struct Report {
  int runs = 0;
  Samples vorn, less, floor, unanswered;
};

std::string Format(double value, const char* unit) {
  return std::string_view(unit) == "ms" ? Fixed(value, 2) + " ms" : Fixed(value, 0) + " " + unit;
}

std::string Verdict(bool pass) { return pass ? "pass" : "**miss**"; }

// The medians, vorn's over less's and over the floor's, and the targets.
std::string ResultsTable(const Report& r) {
  std::ostringstream out;
  out << "| Measurement | vorn | less | floor | vorn / less | vorn / floor | target | result |\n"
      << "|---|---:|---:|---:|---:|---:|---|---|\n";
  for (const Measure& m : Measures()) {
    double vm = Median(r.vorn.at(m.id));
    double lm = Median(r.less.at(m.id));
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
        << (m.floor ? Format(fm, m.unit) : "–") << " | " << Fixed(ratio, 2) << " | "
        << (m.floor ? Fixed(floor_ratio, 2) : "–") << " | " << (target.empty() ? "–" : target)
        << " | " << (target.empty() ? "(no target)" : Verdict(pass)) << " |\n";
  }
  return out.str();
}

std::string SpreadTable(const Report& r) {
  auto spread = [](const std::vector<double>& values, const char* unit) {
    auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return Format(*lo, unit) + " – " + Format(*hi, unit);
  };
  std::ostringstream out;
  out << "| Measurement | vorn, min – max | less, min – max | floor, min – max |\n"
      << "|---|---:|---:|---:|\n";
  for (const Measure& m : Measures()) {
    out << "| " << m.label << " | " << spread(r.vorn.at(m.id), m.unit) << " | "
        << spread(r.less.at(m.id), m.unit) << " | "
        << (m.floor ? spread(r.floor.at(m.id), m.unit) : "–") << " |\n";
  }
  return out.str();
}

// Where in the file a burst starts, what a line costs in memory, and the
// first page on a terminal that never answers.
std::string SelfTable(const Report& r) {
  auto med = [](const Samples& samples, Id id) { return Median(samples.at(id)); };
  constexpr double kNodeBytes = sizeof(vorn::LineNode);
  constexpr double kMoreLines = kLargeLines - kSmallLines;
  const double burst = med(r.vorn, kBurstEnd) / med(r.vorn, kBurstTop);
  const double less_burst = med(r.less, kBurstEnd) / med(r.less, kBurstTop);
  const double peak =
      (med(r.vorn, kPeakAfterFirstPage) - med(r.vorn, kPeakSmall)) * 1024 / kMoreLines;
  const double anonymous =
      (med(r.vorn, kAnonymousLarge) - med(r.vorn, kAnonymousSmall)) * 1024 / kMoreLines;
  const std::string large = Thousands(kLargeLines) + "-line file";
  const std::string small = Thousands(kSmallLines) + "-line file";
  const std::string node = Fixed(kNodeBytes, 0) + " bytes";
  std::ostringstream out;
  out << "| Measurement | vorn | less | target | result |\n"
      << "|---|---:|---:|---:|---|\n"
      << "| The burst from line " << Thousands(kNearEndTop) << " over the burst from line 1 | "
      << Fixed(burst, 2) << " | " << Fixed(less_burst, 2) << " | ≤ 1.5 | " << Verdict(burst <= 1.5)
      << " |\n"
      << "| Peak RSS of the " << large << " above the " << small << "'s, a line | "
      << Fixed(peak, 1) << " bytes | – | ≤ " << node << " (a node) | "
      << Verdict(peak <= kNodeBytes) << " |\n"
      << "| Anonymous memory (RssAnon) of the " << large << " above the " << small
      << "'s, a line | " << Fixed(anonymous, 1)
      << " bytes | – | – | (counted in whole pages; the nodes alone are " << node << " a line) |\n";
  for (Id page : {kFirstPageSmall, kFirstPageLarge}) {
    const double over = med(r.unanswered, page) / med(r.vorn, page);
    out << "| First page of the " << (page == kFirstPageSmall ? small : large)
        << " on a terminal that never answers vorn's question, over one that answers | "
        << Fixed(over, 2) << " | – | ≤ 1.1 | " << Verdict(over <= 1.1) << " |\n";
  }
  return out.str();
}

std::string SettingTable(const Report& r, const Corpus& c, double seconds) {
  auto bytes = [](const TextFile& f) { return Thousands(static_cast<long long>(f.bytes)); };
  std::ostringstream out;
  out << "| | This run |\n|---|---|\n"
      << "| Machine | " << vorn::bench::MachineText() << " |\n"
      << "| vorn | " << VORN_VERSION << ", CMake Release build (`-O3 -DNDEBUG`), g++ "
      << __VERSION__ << " |\n"
      << "| less | `" << vorn::bench::FirstLineOf("less --version 2>/dev/null") << "` |\n"
      << "| libvterm | " << vorn::bench::FirstLineOf("pkg-config --modversion vterm 2>/dev/null")
      << " |\n"
      << "| Text | " << Thousands(kSmallLines) << " lines: " << bytes(c.small_crlf)
      << " bytes with CR LF, " << bytes(c.small_lf) << " with LF; " << Thousands(kLargeLines)
      << " lines: " << bytes(c.large_crlf) << " and " << bytes(c.large_lf) << " |\n"
      << "| Runs | " << r.runs << " of each program; the whole comparison took "
      << Fixed(seconds, 0) << " s |\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  std::string out_path = VORN_PERFORMANCE_DOC;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (arg == "--out" && i + 1 < argc) {
      out_path = std::filesystem::absolute(argv[++i]).string();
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
    // The document the tables go into: FILE as it is, or else the
    // repository's own.
    std::string document = vorn::bench::ReadText(
        std::filesystem::exists(out_path) ? out_path : std::string(VORN_PERFORMANCE_DOC));
    auto started = Clock::now();
    Corpus corpus;
    const Viewer vorn = Vorn(), less = Less(), floor = Floor(), unanswered = VornUnanswered();
    Report report;
    report.runs = runs;

    // Untimed: both files read once by each program, the binaries loaded.
    for (const Viewer* v : {&vorn, &less, &floor, &unanswered}) {
      for (bool large : {false, true}) {
        Run run(*v, v->FileFor(corpus, large), 1);
        run.WaitForPage(1);
        run.Quit();
      }
    }

    for (int i = 1; i <= runs; ++i) {
      std::cerr << "run " << i << "/" << runs << ":";
      // Each program first in turn, in one run of four.
      std::vector<std::pair<const Viewer*, Samples*>> order{{&vorn, &report.vorn},
                                                            {&less, &report.less},
                                                            {&floor, &report.floor},
                                                            {&unanswered, &report.unanswered}};
      std::rotate(order.begin(), order.begin() + (i - 1) % 4, order.end());
      for (auto [viewer, samples] : order) {
        std::cerr << " " << viewer->name << std::flush;
        MeasureOnce(*viewer, corpus, *samples);
      }
      std::cerr << "\n";
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

    vorn::bench::ReplaceTable(document, "results", ResultsTable(report));
    vorn::bench::ReplaceTable(document, "spread", SpreadTable(report));
    vorn::bench::ReplaceTable(document, "self", SelfTable(report));
    vorn::bench::ReplaceTable(document, "setting", SettingTable(report, corpus, seconds));
    vorn::bench::WriteText(out_path, document);
    std::cout << ResultsTable(report) << "\nwritten to " << out_path << "\n";
  } catch (const std::exception& e) {
    std::cerr << "\nvorn_compare_less: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
