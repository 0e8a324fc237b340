// Ctrl-Z, from the key to the stop, on a quiet machine and on a crowded
// one: vorn as the job of a job-control parent (tests/e2e/job_parent.cpp,
// which hands the terminal to its job and takes it back on a stop, as a
// shell does) on an 80 x 25 pty, once as the job itself and once under
// `sh -c`, next to `cat` stopped by the kernel's own suspend key. Each is
// stopped and brought back (the parent's fg) in turn; a stop is timed from
// the suspend key to every process of the job stopped, as /proc/PID/stat
// shows it. Then the same again with a crowd of more processes running:
// children of one helper, asleep until the run ends, each a process of its
// own in /proc. Writes its tables into docs/performance.md between their
// marker lines ("stop" and "stop-setting").
//
//   vorn_stop_bench [--runs N] [--crowd N] [--out FILE]
//
// --runs: stops of each job on each machine (15); --crowd: how many more
// processes (20,000). Run it as root, from the repository:
//
//   cmake -S . -B build/compare -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=ON
//   cmake --build build/compare --target vorn_stop_bench
//   build/compare/bench/vorn_stop_bench
//
// Before the crowd starts, the system's limits on processes are checked: a
// pid_max too small for the crowd is raised for the run (as root) and put
// back after it, and so is the limit on this user's processes (ulimit -u).
// The crowd is gone when the program ends, however it ends: its members
// wait on a pipe that only this program holds open, and their parent reaps
// them.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_text.h"
#include "console/tty/process_stat.h"
#include "doc_tables.h"
#include "pty_harness.h"

namespace {

using vorn::bench::Fixed;
using vorn::bench::Median;
using vorn::bench::Thousands;
using vorn::testing::PtySession;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kTargetRatio = 2;  // the crowded machine's median over the quiet one's
constexpr auto kPatience = 10s;     // for any one step

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The processes /proc lists.
int ProcessesListed() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) ++count;
  }
  return count;
}

// Every task the system runs now, threads included, as /proc/loadavg counts
// them: what pid_max and ulimit -u are measured against.
long TasksRunning() {
  std::ifstream in("/proc/loadavg");
  std::string field;
  for (int i = 0; i < 4 && in >> field; ++i) {
  }
  const std::size_t slash = field.find('/');
  return slash == std::string::npos ? 0 : std::atol(field.c_str() + slash + 1);
}

long ReadLong(const std::string& path) {
  std::ifstream in(path);
  long value = 0;
  in >> value;
  return value;
}

// Room for `more` processes: pid_max and this user's limit on processes
// raised where they are too small, and put back as they were at the end.
class ProcessRoom {
 public:
  explicit ProcessRoom(long more) {
    const long wanted = TasksRunning() + more + kSpare;
    old_pid_max_ = ReadLong(kPidMax);
    if (old_pid_max_ < wanted) {
      std::ofstream out(kPidMax);
      out << wanted;
      out.close();
      if (!out || ReadLong(kPidMax) < wanted) {
        throw std::runtime_error("pid_max is " + std::to_string(old_pid_max_) + ", too small for " +
                                 std::to_string(wanted) +
                                 " processes, and cannot be raised here (run as root)");
      }
      note_ += "pid_max raised from " + Thousands(old_pid_max_) + " to " + Thousands(wanted) +
               " for the run; ";
    } else {
      old_pid_max_ = 0;
    }
    ::getrlimit(RLIMIT_NPROC, &old_limit_);
    if (old_limit_.rlim_cur != RLIM_INFINITY && old_limit_.rlim_cur < static_cast<rlim_t>(wanted)) {
      rlimit raised = old_limit_;
      raised.rlim_cur = static_cast<rlim_t>(wanted);
      if (raised.rlim_max != RLIM_INFINITY && raised.rlim_max < raised.rlim_cur) {
        raised.rlim_max = raised.rlim_cur;
      }
      if (::setrlimit(RLIMIT_NPROC, &raised) != 0) {
        throw std::runtime_error("ulimit -u is " + std::to_string(old_limit_.rlim_cur) +
                                 ", too small for " + std::to_string(wanted) +
                                 " processes, and cannot be raised here (run as root)");
      }
      limit_raised_ = true;
      note_ += "ulimit -u raised from " + Thousands(static_cast<long long>(old_limit_.rlim_cur)) +
               " for the run; ";
    }
  }
  ~ProcessRoom() {
    if (limit_raised_) ::setrlimit(RLIMIT_NPROC, &old_limit_);
    if (old_pid_max_ > 0) std::ofstream(kPidMax) << old_pid_max_;
  }
  ProcessRoom(const ProcessRoom&) = delete;
  ProcessRoom& operator=(const ProcessRoom&) = delete;

  // What was raised, "" when nothing was.
  const std::string& Note() const { return note_; }

 private:
  static constexpr const char* kPidMax = "/proc/sys/kernel/pid_max";
  static constexpr long kSpare = 4096;  // for what else starts meanwhile

  long old_pid_max_ = 0;  // 0: not raised
  rlimit old_limit_{};
  bool limit_raised_ = false;
  std::string note_;
};

// `size` more processes, each asleep on a pipe this program alone can
// write to: they end, and their parent reaps them and ends, once it is
// closed (when the crowd is let go, or this program ends).
class Crowd {
 public:
  explicit Crowd(int size) {
    int ready[2];
    int hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) {
      throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    leader_ = ::fork();
    if (leader_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (leader_ == 0) Lead(size, ready, hold);
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    int started = 0;
    const bool told = ::read(ready[0], &started, sizeof started) == sizeof started;
    ::close(ready[0]);
    if (!told || started < size) {
      Release();
      throw std::runtime_error("only " + std::to_string(told ? started : 0) + " of " +
                               std::to_string(size) +
                               " more processes could be started (see pid_max, ulimit -u and "
                               "the pids controller of the cgroup)");
    }
  }
  ~Crowd() { Release(); }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

 private:
  // The crowd's parent: a session of its own, so that nothing typed at this
  // program's terminal reaches it; it starts the members, says how many
  // started, and reaps them once the pipe is closed.
  [[noreturn]] static void Lead(int size, const int ready[2], const int hold[2]) {
    ::close(ready[0]);
    ::close(hold[1]);
    ::setsid();
    int started = 0;
    for (; started < size; ++started) {
      const pid_t member = ::fork();
      if (member < 0) break;
      if (member == 0) {
        ::close(ready[1]);
        char byte = 0;
        while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
      }
    }
    (void)!::write(ready[1], &started, sizeof started);
    ::close(ready[1]);
    ::close(hold[0]);
    while (::wait(nullptr) > 0 || errno == EINTR) {
    }
    ::_exit(0);
  }

  void Release() {
    if (hold_ >= 0) ::close(hold_);
    hold_ = -1;
    if (leader_ > 0) {
      while (::waitpid(leader_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    leader_ = -1;
  }

  pid_t leader_ = -1;
  int hold_ = -1;
};

char StateOf(pid_t pid) {
  std::optional<vorn::ProcessStat> stat = vorn::ReadProcessStat(pid);
  return stat ? stat->state : '?';
}

// The terminal's foreground process group, as the process `pid` on it sees
// it (the eighth field of /proc/PID/stat); -1 where it cannot be read.
pid_t ForegroundOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t paren = text.rfind(')');
  if (paren == std::string::npos) return -1;
  std::istringstream fields(text.substr(paren + 1));
  std::string state;
  long parent = 0, group = 0, session = 0, terminal = 0, foreground = -1;
  fields >> state >> parent >> group >> session >> terminal >> foreground;
  return fields ? static_cast<pid_t>(foreground) : -1;
}

// The pids of the children of `pid`.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (long child = 0; in >> child;) children.push_back(static_cast<pid_t>(child));
  return children;
}

bool InRawMode(const PtySession& s) { return (s.CurrentModes().c_lflag & ICANON) == 0; }

// What is stopped, and how.
struct Job {
  std::string name;
  std::vector<std::string> argv;
  bool vorn;  // the viewer, whose stop has a target; otherwise cat
};

const std::vector<Job>& Jobs() {
  static const std::vector<Job> jobs{
      {"vorn, the job itself", {VORN_BINARY, "forty.txt"}, true},
      {"vorn under `sh -c`, in its job",
       {"/bin/sh", "-c", "\"$0\" forty.txt; :", VORN_BINARY},
       true},
      {"`cat`, stopped by the kernel", {"/bin/cat"}, false},
  };
  return jobs;
}

// One job of the job-control parent on a pty of its own, on its first
// page (vorn) or reading (cat), in the foreground.
class Running {
 public:
  explicit Running(const Job& job) : job_(job) {
    std::vector<std::string> argv{VORN_JOB_PARENT, "--shell", "job.pid"};
    argv.insert(argv.end(), job.argv.begin(), job.argv.end());
    session_ = PtySession::Start(argv);
    pid_t leader = 0;
    Until("no job started", [&] {
      std::ifstream in("job.pid");
      return static_cast<bool>(in >> leader);
    });
    std::filesystem::remove("job.pid");
    stopped_ = {leader};
    if (job.argv.front() == "/bin/sh") {
      // vorn is the shell's child; both stop, as the job.
      Until("no vorn under the shell", [&] { return ChildrenOf(leader).size() == 1; });
      stopped_.push_back(ChildrenOf(leader).front());
    }
    Back();
  }
  ~Running() {
    // The job ends first, then its parent with its status; what is left
    // then, the session's end kills.
    try {
      session_->Send(job_.vorn ? "\x1b" : "\x04");
      if (session_->WaitExit(kPatience)) return;
    } catch (const std::exception&) {
    }
    for (pid_t pid : stopped_) ::kill(pid, SIGKILL);
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  // The suspend key, and the time until the whole job is stopped.
  double Stop() {
    session_->Pump(0ms);
    const auto start = Clock::now();
    session_->Send("\x1a");
    Until("the job did not stop", [&] {
      return std::all_of(stopped_.begin(), stopped_.end(),
                         [](pid_t pid) { return StateOf(pid) == 'T'; });
    });
    const auto end = Clock::now();
    // The parent takes the terminal back once it has seen the stop; then
    // its fg, and the job at work again.
    Until("the parent did not take the terminal back",
          [&] { return ForegroundOf(session_->Pid()) == session_->Pid(); });
    ::kill(session_->Pid(), SIGUSR1);
    Back();
    return Seconds(end - start);
  }

 private:
  // In the foreground and at work: no process of the job stopped, and vorn
  // with its page drawn, its raw modes set and nothing more coming.
  void Back() {
    Until("the job did not come back", [&] {
      return std::none_of(stopped_.begin(), stopped_.end(),
                          [](pid_t pid) { return StateOf(pid) == 'T'; }) &&
             (!job_.vorn ||
              (InRawMode(*session_) && session_->AltScreen() &&
               session_->ScreenText().find(vorn::bench::Tag(1)) != std::string::npos));
    });
    if (!session_->WaitForQuiet(50ms, kPatience)) Fail("the job did not settle");
  }

  // Waits for `done`, reading the terminal and answering it meanwhile.
  template <typename Done>
  void Until(const std::string& what, Done done) {
    const auto deadline = Clock::now() + kPatience;
    while (!done()) {
      if (Clock::now() >= deadline || session_->ExitStatus()) Fail(what);
      session_->Pump(0ms);
      std::this_thread::sleep_for(100us);
    }
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error(job_.name + ": " + what + "; the screen shows:\n" +
                             session_->ScreenText());
  }

  const Job& job_;
  std::unique_ptr<PtySession> session_;
  std::vector<pid_t> stopped_;  // every process of the job
};

struct Machine {
  int listed = 0;                          // processes in /proc during the stops
  std::vector<std::vector<double>> stops;  // seconds, by job
};

// Every job started, stopped once untimed, then each stopped `runs` times
// in turn.
Machine Measure(int runs, const std::string& what) {
  Machine machine;
  std::vector<std::unique_ptr<Running>> running;
  for (const Job& job : Jobs()) {
    running.push_back(std::make_unique<Running>(job));
    running.back()->Stop();
  }
  machine.listed = ProcessesListed();
  machine.stops.resize(Jobs().size());
  for (int run = 1; run <= runs; ++run) {
    std::cerr << what << ", run " << run << "/" << runs << ":";
    for (std::size_t i = 0; i < running.size(); ++i) {
      machine.stops[i].push_back(running[i]->Stop());
      std::cerr << " " << Fixed(machine.stops[i].back() * 1000, 2) << " ms";
    }
    std::cerr << "\n";
  }
  return machine;
}

std::string Milliseconds(const std::vector<double>& seconds) {
  auto [lo, hi] = std::minmax_element(seconds.begin(), seconds.end());
  return Fixed(Median(seconds) * 1000, 2) + " ms (" + Fixed(*lo * 1000, 2) + " – " +
         Fixed(*hi * 1000, 2) + ")";
}

std::string Table(const Machine& quiet, const Machine& crowded, int crowd) {
  std::ostringstream out;
  out << "| Ctrl-Z to the whole job stopped | quiet machine | " << Thousands(crowd)
      << " more processes | crowded / quiet | target | result |\n"
      << "|---|---:|---:|---:|---|---|\n";
  for (std::size_t i = 0; i < Jobs().size(); ++i) {
    const Job& job = Jobs()[i];
    const double ratio = Median(crowded.stops[i]) / Median(quiet.stops[i]);
    out << "| " << job.name << " | " << Milliseconds(quiet.stops[i]) << " | "
        << Milliseconds(crowded.stops[i]) << " | " << Fixed(ratio, 2) << " | ";
    if (job.vorn) {
      out << "≤ " << Fixed(kTargetRatio, 0) << " × quiet | "
          << (ratio <= kTargetRatio ? "pass" : "**miss**") << " |\n";
    } else {
      out << "– | (no target) |\n";
    }
  }
  return out.str();
}

std::string SettingTable(const Machine& quiet, const Machine& crowded, int runs,
                         const std::string& note, double seconds) {
  std::ostringstream out;
  out << "| | This run |\n|---|---|\n"
      << "| Machine | " << vorn::bench::MachineText() << " |\n"
      << "| vorn | " << VORN_VERSION << ", CMake Release build, g++ " << __VERSION__ << " |\n"
      << "| Processes in /proc | " << Thousands(quiet.listed) << " quiet, "
      << Thousands(crowded.listed) << " crowded |\n"
      << "| Runs | " << runs << " stops of each job on each machine, the jobs in turn, medians "
      << "(min – max); " << note << "the whole run took " << Fixed(seconds, 0) << " s |\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  int crowd = 20000;
  std::string out_path = VORN_PERFORMANCE_DOC;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (arg == "--crowd" && i + 1 < argc) {
      crowd = std::atoi(argv[++i]);
    } else if (arg == "--out" && i + 1 < argc) {
      out_path = std::filesystem::absolute(argv[++i]).string();
    } else {
      std::cerr << "usage: " << argv[0] << " [--runs N] [--crowd N] [--out FILE]\n";
      return 2;
    }
  }
  if (runs < 1 || crowd < 1) {
    std::cerr << "vorn_stop_bench: --runs and --crowd need 1 or more\n";
    return 2;
  }

  try {
    std::string document = vorn::bench::ReadText(
        std::filesystem::exists(out_path) ? out_path : std::string(VORN_PERFORMANCE_DOC));
    const auto started = Clock::now();
    // Named relative to the scratch folder, the working directory: vorn
    // keeps 40 bytes of a name.
    vorn::bench::ScratchDir dir("stop", true);
    dir.Write("forty.txt", 40, "\r\n");
    const Machine quiet = Measure(runs, "quiet");
    Machine crowded;
    std::string note;
    {
      ProcessRoom room(crowd);
      note = room.Note();
      std::cerr << "starting " << crowd << " more processes\n";
      Crowd more(crowd);
      crowded = Measure(runs, Thousands(crowd) + " more");
    }
    const double seconds = Seconds(Clock::now() - started);
    vorn::bench::ReplaceTable(document, "stop", Table(quiet, crowded, crowd));
    vorn::bench::ReplaceTable(document, "stop-setting",
                              SettingTable(quiet, crowded, runs, note, seconds));
    vorn::bench::WriteText(out_path, document);
    std::cout << Table(quiet, crowded, crowd) << "\nwritten to " << out_path << "\n";
  } catch (const std::exception& e) {
    std::cerr << "\nvorn_stop_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
