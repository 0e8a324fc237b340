// A key held on a slow link: vorn, less and most in turn on an 80 x 25 pty
// whose reader takes the program's output into libvterm at no more than a
// given rate, as a serial line or a slow remote link would. The file has
// 32,767 lines; one key goes out every 50 ms for 5 s. Measured: the time
// from the last key to the final screen (the page all the keys lead to,
// once nothing on the screen changes any more), and how many lines behind
// that page the screen was at the last key. Writes its tables into
// docs/performance.md between their marker lines.
//
//   vorn_slow_link [--runs N] [--patience SECONDS] [--out FILE] [--only PROGRAM]
//
// --only runs one of the programs (vorn, less or most), for a quick look
// while tuning: its figures go to the standard error, no table is written.
//
// A program whose screen has not settled `patience` seconds after the last
// key is recorded as later than that. A case is not run again for a program
// that was late or took more than 10 s. What is measured is HeldKey, below.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_text.h"
#include "doc_tables.h"
#include "pty_harness.h"

namespace {

using vorn::bench::Fixed;
using vorn::bench::Median;
using vorn::bench::Thousands;
using vorn::testing::PtyOptions;
using vorn::testing::PtySession;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kLines = 32767;
constexpr int kKeys = 100;  // one every 50 ms for 5 s
constexpr auto kKeyGap = 50ms;
// The reader wakes this often and takes what the rate allows since; it
// saves up no more than kMostSaved of unused time, as a line that was idle
// carries nothing over.
constexpr auto kTick = 5ms;
constexpr double kMostSaved = 0.02;  // seconds
// The screen has settled once nothing has come for this long.
constexpr auto kSettled = 500ms;
// A case that takes longer than this to settle is run once: its time is the
// link's, and varies little.
constexpr double kRunOnceAfter = 10;  // seconds

struct Pager {
  std::string name;
  std::vector<std::string> argv;  // the file's name follows
  std::vector<std::string> env;
  int first_row;   // the screen row of the page's first line
  int page_lines;  // lines on a page
  int page_step;   // lines PgDn moves the page
  bool crlf;       // reads the CR LF copy of the text
};

// The programs with the options that make them comparable: their own
// defaults, with nothing from the environment.
std::vector<Pager> Pagers() {
  return {
      {"vorn", {VORN_BINARY}, {}, 4, 18, 17, true},
      {"less", {"less"}, {"LESS", "LESSOPEN", "LESSCLOSE", "LESSHISTFILE=-"}, 1, 24, 24, false},
      {"most", {"most"}, {"MOST_INITFILE=/dev/null"}, 1, 23, 23, false},
  };
}

// Whether vorn met its target in a case, from the three medians (seconds).
using Target = bool (*)(double vorn, double less, double most);

struct Case {
  std::string key_name;
  bool page_down;
  double rate;  // bytes a second the reader takes
  std::string target;
  Target met;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases{
      {"PgDn", true, 9600, "≤ 0.4 s, < ½ × the better of less and most",
       [](double vorn, double less, double most) {
         return vorn <= 0.4 && vorn < std::min(less, most) / 2;
       }},
      {"PgDn", true, 2400, "≤ 1.5 s", [](double vorn, double, double) { return vorn <= 1.5; }},
      {"Down", false, 2400, "no later than less",
       [](double vorn, double less, double) { return vorn <= less; }},
  };
  return cases;
}

// The first line of the page on the screen: from the first row that shows
// "line N:", N less the rows above it on the page; 0 when none does.
int TopLine(const PtySession& s, const Pager& p) {
  for (int row = p.first_row; row < p.first_row + p.page_lines; ++row) {
    std::string text = s.RowText(row);
    std::size_t at = text.find("line ");
    if (at == std::string::npos) continue;
    int n = std::atoi(text.c_str() + at + 5);
    if (n > 0 && text.find(vorn::bench::Tag(n), at) == at) return n - (row - p.first_row);
  }
  return 0;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// What the reader at the far end of the link takes: as much of what the
// program wrote as the rate allows since it last looked.
class Link {
 public:
  Link(PtySession& session, double rate) : session_(session), rate_(rate) {}

  // Reads what the rate allows now; true when bytes came.
  bool Take() {
    auto now = Clock::now();
    allowed_ = std::min(allowed_ + rate_ * Seconds(now - last_), rate_ * kMostSaved);
    last_ = now;
    if (allowed_ < 1) return false;
    std::size_t before = session_.OutputSize();
    session_.SetReadLimit(static_cast<std::size_t>(allowed_));
    session_.Pump(0ms);
    std::size_t got = session_.OutputSize() - before;
    allowed_ -= static_cast<double>(got);
    return got > 0;
  }

 private:
  PtySession& session_;
  double rate_;
  double allowed_ = 0;  // bytes
  Clock::time_point last_ = Clock::now();
};

struct Sample {
  std::optional<double> seconds;  // none: not settled within the patience
  int behind = 0;                 // lines, at the last key
};

// One program, one held key: the first page drawn at full speed, then the
// keys on the slow link, then the wait for the final screen.
Sample HeldKey(const Pager& p, const Case& c, const std::string& file, double patience) {
  std::vector<std::string> argv = p.argv;
  argv.push_back(file);
  PtyOptions options;
  options.env_extra = p.env;
  auto session = PtySession::Start(argv, options);
  auto fail = [&](const std::string& what) {
    throw std::runtime_error(p.name + ", held " + c.key_name + ": " + what +
                             "; the screen shows:\n" + session->ScreenText());
  };
  if (!session->WaitFor([&](const PtySession& s) { return TopLine(s, p) == 1; }, 10s) ||
      !session->WaitForQuiet(200ms, 10s)) {
    fail("no first page");
  }
  // Cursor keys as a terminal sends them in the mode the program chose.
  const std::string& out = session->Output();
  std::size_t on = out.rfind("\x1b[?1h");
  std::size_t off = out.rfind("\x1b[?1l");
  bool application = on != std::string::npos && (off == std::string::npos || off < on);
  const std::string key = c.page_down ? "\x1b[6~" : application ? "\x1bOB" : "\x1b[B";
  const int final_top = 1 + kKeys * (c.page_down ? p.page_step : 1);
  session->ClearOutputLog();

  Link link(*session, c.rate);
  const auto start = Clock::now();
  Clock::time_point last_key, last_change, last_byte;
  std::string screen = session->ScreenText();
  Sample sample;
  for (int sent = 0;;) {
    auto now = Clock::now();
    if (sent < kKeys && now >= start + sent * kKeyGap) {
      if (session->SendWithoutReading(key) != key.size()) fail("the keys did not go in");
      if (++sent == kKeys) {
        last_key = last_change = last_byte = now;
        sample.behind = final_top - TopLine(*session, p);
      }
    }
    if (link.Take()) {
      last_byte = now;
      std::string shown = session->ScreenText();
      if (shown != screen) {
        screen = std::move(shown);
        last_change = now;
      }
    }
    if (sent == kKeys) {
      if (now - last_byte >= kSettled && session->Unread() == 0) {
        if (TopLine(*session, p) != final_top) fail("not the page from " + Thousands(final_top));
        sample.seconds = Seconds(last_change - last_key);
        break;
      }
      if (Seconds(now - last_key) > patience) break;
    }
    std::this_thread::sleep_for(kTick);
  }
  return sample;  // the session's end kills what is left of the program
}

struct Report {
  int runs = 0;
  double patience = 0;
  std::map<std::pair<std::size_t, std::string>, std::vector<Sample>> samples;  // (case, pager)
};

// Seconds to settle, a late one counted as the patience.
std::vector<double> SecondsOf(const std::vector<Sample>& samples, double patience) {
  std::vector<double> seconds;
  seconds.reserve(samples.size());
  for (const Sample& s : samples) seconds.push_back(s.seconds ? *s.seconds : patience);
  return seconds;
}

std::string CellText(const std::vector<Sample>& samples, double patience) {
  std::vector<double> seconds = SecondsOf(samples, patience);
  std::vector<double> behind;
  behind.reserve(samples.size());
  for (const Sample& s : samples) behind.push_back(s.behind);
  const bool late = !samples.front().seconds;
  std::string text = (late ? "> " : "") + Fixed(Median(seconds), 2) + " s";
  if (samples.size() > 1) {
    auto [lo, hi] = std::minmax_element(seconds.begin(), seconds.end());
    text += " (" + Fixed(*lo, 2) + " – " + Fixed(*hi, 2) + ")";
  }
  const auto lines = static_cast<long long>(Median(behind));
  return text + ", " + Thousands(lines) + (lines == 1 ? " line" : " lines") + " behind";
}

std::string Table(const Report& r) {
  std::ostringstream out;
  out << "| Held key, link | vorn | less | most | vorn's target | result |\n"
      << "|---|---|---|---|---|---|\n";
  for (std::size_t i = 0; i < Cases().size(); ++i) {
    const Case& c = Cases()[i];
    out << "| " << c.key_name << ", " << Thousands(static_cast<long long>(c.rate)) << " B/s";
    std::map<std::string, double> median;
    for (const Pager& p : Pagers()) {
      const std::vector<Sample>& samples = r.samples.at({i, p.name});
      median[p.name] = Median(SecondsOf(samples, r.patience));
      out << " | " << CellText(samples, r.patience);
    }
    const bool met = c.met(median["vorn"], median["less"], median["most"]);
    out << " | " << c.target << " | " << (met ? "pass" : "**miss**") << " |\n";
  }
  return out.str();
}

std::string SettingTable(const Report& r, double seconds) {
  auto version = [](const std::string& command) {
    return "`" + vorn::bench::FirstLineOf(command + " </dev/null 2>&1") + "`";
  };
  std::ostringstream out;
  out << "| | This run |\n|---|---|\n"
      << "| Machine | " << vorn::bench::MachineText() << " |\n"
      << "| vorn | " << VORN_VERSION << ", CMake Release build, g++ " << __VERSION__ << " |\n"
      << "| less | " << version("less --version") << " |\n"
      << "| most | " << version("most --version") << " |\n"
      << "| Runs | " << r.runs << " of each program and key, medians; patience "
      << Fixed(r.patience, 0) << " s after the last key; the whole run took " << Fixed(seconds, 0)
      << " s |\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  Report report;
  report.runs = 3;
  report.patience = 30;
  std::string out_path = VORN_PERFORMANCE_DOC;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      report.runs = std::atoi(argv[++i]);
    } else if (arg == "--patience" && i + 1 < argc) {
      report.patience = std::atof(argv[++i]);
    } else if (arg == "--out" && i + 1 < argc) {
      out_path = std::filesystem::absolute(argv[++i]).string();
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::cerr << "usage: " << argv[0]
                << " [--runs N] [--patience SECONDS] [--out FILE] [--only PROGRAM]\n";
      return 2;
    }
  }
  if (report.runs < 1 || report.patience <= 0) {
    std::cerr << "vorn_slow_link: --runs needs 1 or more, --patience more than 0\n";
    return 2;
  }

  try {
    std::string document = vorn::bench::ReadText(
        std::filesystem::exists(out_path) ? out_path : std::string(VORN_PERFORMANCE_DOC));
    auto started = Clock::now();
    // Named relative to the scratch folder, the working directory: vorn
    // keeps 40 bytes of a name.
    vorn::bench::ScratchDir dir("slow-link", true);
    dir.Write("crlf.txt", kLines, "\r\n");
    dir.Write("lf.txt", kLines, "\n");
    for (int run = 1; run <= report.runs; ++run) {
      for (std::size_t i = 0; i < Cases().size(); ++i) {
        const Case& c = Cases()[i];
        std::cerr << "run " << run << "/" << report.runs << ", " << c.key_name << " at " << c.rate
                  << " B/s:";
        for (const Pager& p : Pagers()) {
          if (!only.empty() && p.name != only) continue;
          std::vector<Sample>& samples = report.samples[{i, p.name}];
          // Once late, or slow, not run again.
          if (!samples.empty() &&
              (!samples.front().seconds || *samples.front().seconds > kRunOnceAfter)) {
            continue;
          }
          samples.push_back(HeldKey(p, c, p.crlf ? "crlf.txt" : "lf.txt", report.patience));
          const Sample& s = samples.back();
          std::cerr << " " << p.name << " " << (s.seconds ? Fixed(*s.seconds, 2) + " s" : "late")
                    << std::flush;
        }
        std::cerr << "\n";
      }
    }
    // One program alone makes no table.
    if (!only.empty()) return 0;
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    vorn::bench::ReplaceTable(document, "slow-link", Table(report));
    vorn::bench::ReplaceTable(document, "slow-link-setting", SettingTable(report, seconds));
    vorn::bench::WriteText(out_path, document);
    std::cout << Table(report) << "\nwritten to " << out_path << "\n";
  } catch (const std::exception& e) {
    std::cerr << "\nvorn_slow_link: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
