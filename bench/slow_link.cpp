// A key held on a slow link: vorn, less and most in turn on an 80 x 25 pty
// whose terminal reads the program's output at no more than a given rate, as
// a serial line or a slow remote link would, and, on the links with delay,
// gets it a fixed time after it was written, while the keys and the
// terminal's answers take as long back (a round trip of twice that). The
// file has 32,767 lines; one key goes out every 50 ms for 5 s. Measured:
// the time from the last key to the final screen (the page all the keys
// lead to, once nothing on the screen changes any more), how many lines
// behind that page the screen was at the last key, and how many of the
// keys' states the terminal showed a second while they came. Writes its
// tables into docs/performance.md between their marker lines.
//
//   vorn_slow_link [--runs N] [--patience SECONDS] [--out FILE] [--only PROGRAM] [--case TEXT]
//
// --only runs one of the programs (vorn, less or most), and --case the
// cases whose name ("PgDn, 9,600 B/s, 100 ms round trip") holds the text, for
// a quick look while tuning: the figures go to the standard error, no table
// is written.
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
// The terminal is looked at this often; it reads what the link's rate
// allows since, saving up no more than a moment of unused time, as a line
// that was idle carries nothing over (the harness's link).
constexpr auto kTick = 5ms;
// The screen has settled once it has not changed for this long, with
// nothing left on the line or in the pty.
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

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Case {
  std::string key_name;
  bool page_down;
  double rate;                        // bytes a second the terminal reads
  std::chrono::milliseconds one_way;  // each way; the round trip is twice it
};

// The cases: the links without delay that the first rows measured, then
// every link with a round trip of 100 and 300 ms.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = [] {
    std::vector<Case> all{
        {"PgDn", true, 9600, 0ms},
        {"PgDn", true, 2400, 0ms},
        {"Down", false, 2400, 0ms},
    };
    for (auto one_way : {50ms, 150ms}) {
      for (double rate : {2400.0, 9600.0, 57600.0}) {
        all.push_back({"PgDn", true, rate, one_way});
        all.push_back({"Down", false, rate, one_way});
      }
    }
    return all;
  }();
  return cases;
}

// What one of vorn's frames for the key is, at most (the questions with
// it): a page's rows, or a line's.
double FrameBytes(const Case& c) { return c.page_down ? 2000 : 160; }

// The link carries every key's state: a frame every key's gap fits its rate.
bool Carries(const Case& c) { return FrameBytes(c) / Seconds(kKeyGap) <= c.rate; }

// The link's round trip and one frame's time on it, seconds, and the
// benchmark's own look at the screen (every kTick) twice: once for the key,
// once for the screen.
double RoundTripAndFrame(const Case& c) {
  return 2 * Seconds(c.one_way) + FrameBytes(c) / c.rate + 2 * Seconds(kTick);
}

// vorn's targets for a case, as a sentence, and whether its medians (the
// time to settle, seconds; the states a second) met them.
std::string Target(const Case& c) {
  if (c.one_way == 0ms) {
    if (c.page_down && c.rate == 9600) return "≤ 0.4 s, < ½ × the better of less and most";
    if (c.page_down) return "≤ 1.5 s";
    return "≤ 1.1 × the better of less and most";
  }
  std::string target = "≤ 1.1 × the better of less and most, ≤ a round trip and a frame (" +
                       Fixed(RoundTripAndFrame(c), 3) + " s)";
  if (Carries(c)) target += ", ≥ 15 states a second";
  return target;
}

bool Met(const Case& c, double vorn, double less, double most, double vorn_states) {
  const double best = std::min(less, most);
  if (c.one_way == 0ms) {
    if (c.page_down && c.rate == 9600) return vorn <= 0.4 && vorn < best / 2;
    if (c.page_down) return vorn <= 1.5;
    return vorn <= 1.1 * best;
  }
  return vorn <= 1.1 * best && vorn <= RoundTripAndFrame(c) && (!Carries(c) || vorn_states >= 15);
}

std::string LinkName(const Case& c) {
  std::string name = Thousands(static_cast<long long>(c.rate)) + " B/s";
  if (c.one_way > 0ms) name += ", " + std::to_string(2 * c.one_way.count()) + " ms round trip";
  return name;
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

struct Sample {
  std::optional<double> seconds;  // none: not settled within the patience
  int behind = 0;                 // lines, at the last key
  double states = 0;              // pages shown a second while the keys came
};

// One program, one held key: the first page, then the keys, then the wait
// for the final screen.
Sample HeldKey(const Pager& p, const Case& c, const std::string& file, double patience) {
  std::vector<std::string> argv = p.argv;
  argv.push_back(file);
  PtyOptions options;
  options.env_extra = p.env;
  options.terminal = vorn::testing::profiles::OverALink(c.one_way, c.rate);
  auto session = PtySession::Start(argv, options);
  auto fail = [&](const std::string& what) {
    throw std::runtime_error(p.name + ", held " + c.key_name + ": " + what +
                             "; the screen shows:\n" + session->ScreenText());
  };
  if (!session->WaitFor([&](const PtySession& s) { return TopLine(s, p) == 1; }, 20s) ||
      !session->WaitForQuiet(300ms, 20s)) {
    fail("no first page");
  }
  session->Pump(std::chrono::milliseconds(4 * c.one_way.count()));  // what is on the line
  // Cursor keys as a terminal sends them in the mode the program chose.
  const std::string& out = session->Output();
  std::size_t on = out.rfind("\x1b[?1h");
  std::size_t off = out.rfind("\x1b[?1l");
  bool application = on != std::string::npos && (off == std::string::npos || off < on);
  const std::string key = c.page_down ? "\x1b[6~" : application ? "\x1bOB" : "\x1b[B";
  const int final_top = 1 + kKeys * (c.page_down ? p.page_step : 1);

  const auto start = Clock::now();
  Clock::time_point last_key, last_change;
  std::string screen = session->ScreenText();
  int top = TopLine(*session, p);
  int states = 0;  // pages the terminal showed while the keys came
  Sample sample;
  for (int sent = 0;;) {
    auto now = Clock::now();
    if (sent < kKeys && now >= start + sent * kKeyGap) {
      session->Send(key);
      if (++sent == kKeys) {
        last_key = last_change = now;
        sample.behind = final_top - TopLine(*session, p);
      }
    }
    session->Pump(0ms);
    std::string shown = session->ScreenText();
    if (shown != screen) {
      screen = std::move(shown);
      last_change = now;
      const int shown_top = TopLine(*session, p);
      if (shown_top != top && shown_top != 0) {
        top = shown_top;
        if (sent < kKeys || now - last_key < kKeyGap) ++states;
      }
    }
    if (sent == kKeys) {
      if (now - last_change >= kSettled && session->Unread() == 0 &&
          session->OutputOnTheLine() == 0) {
        if (TopLine(*session, p) != final_top) fail("not the page from " + Thousands(final_top));
        sample.seconds = Seconds(last_change - last_key);
        sample.states = states / Seconds(last_key - start + kKeyGap);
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

std::string CellText(const std::vector<Sample>& samples, double patience, bool with_states) {
  std::vector<double> seconds = SecondsOf(samples, patience);
  std::vector<double> behind, states;
  behind.reserve(samples.size());
  for (const Sample& s : samples) {
    behind.push_back(s.behind);
    states.push_back(s.states);
  }
  const bool late = !samples.front().seconds;
  std::string text = (late ? "> " : "") + Fixed(Median(seconds), 2) + " s";
  if (samples.size() > 1) {
    auto [lo, hi] = std::minmax_element(seconds.begin(), seconds.end());
    text += " (" + Fixed(*lo, 2) + " – " + Fixed(*hi, 2) + ")";
  }
  const auto lines = static_cast<long long>(Median(behind));
  text += ", " + Thousands(lines) + (lines == 1 ? " line" : " lines") + " behind";
  if (with_states) text += ", " + Fixed(Median(states), 1) + " states/s";
  return text;
}

// The table of the links without delay, or of those with.
std::string Table(const Report& r, bool delayed) {
  std::ostringstream out;
  out << "| Held key, link | vorn | less | most | vorn's target | result |\n"
      << "|---|---|---|---|---|---|\n";
  for (std::size_t i = 0; i < Cases().size(); ++i) {
    const Case& c = Cases()[i];
    if ((c.one_way > 0ms) != delayed) continue;
    out << "| " << c.key_name << ", " << LinkName(c);
    std::map<std::string, double> median;
    double vorn_states = 0;
    for (const Pager& p : Pagers()) {
      const std::vector<Sample>& samples = r.samples.at({i, p.name});
      median[p.name] = Median(SecondsOf(samples, r.patience));
      if (p.name == "vorn") {
        std::vector<double> states;
        for (const Sample& s : samples) states.push_back(s.states);
        vorn_states = Median(states);
      }
      out << " | " << CellText(samples, r.patience, delayed);
    }
    const bool met = Met(c, median["vorn"], median["less"], median["most"], vorn_states);
    out << " | " << Target(c) << " | " << (met ? "pass" : "**miss**") << " |\n";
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
  std::string only_case;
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
    } else if (arg == "--case" && i + 1 < argc) {
      only_case = argv[++i];
    } else {
      std::cerr << "usage: " << argv[0]
                << " [--runs N] [--patience SECONDS] [--out FILE] [--only PROGRAM] [--case TEXT]\n";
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
        if (!only_case.empty() &&
            (c.key_name + ", " + LinkName(c)).find(only_case) == std::string::npos) {
          continue;
        }
        std::cerr << "run " << run << "/" << report.runs << ", " << c.key_name << ", "
                  << LinkName(c) << ":";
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
          std::cerr << " " << p.name << " " << (s.seconds ? Fixed(*s.seconds, 3) + " s" : "late")
                    << " (" << Fixed(s.states, 1) << " states/s)" << std::flush;
        }
        std::cerr << "\n";
      }
    }
    // One program or case alone makes no table.
    if (!only.empty() || !only_case.empty()) return 0;
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    vorn::bench::ReplaceTable(document, "slow-link", Table(report, /*delayed=*/false));
    vorn::bench::ReplaceTable(document, "slow-link-delay", Table(report, /*delayed=*/true));
    vorn::bench::ReplaceTable(document, "slow-link-setting", SettingTable(report, seconds));
    vorn::bench::WriteText(out_path, document);
    std::cout << Table(report, false) << "\n"
              << Table(report, true) << "\nwritten to " << out_path << "\n";
  } catch (const std::exception& e) {
    std::cerr << "\nvorn_slow_link: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
