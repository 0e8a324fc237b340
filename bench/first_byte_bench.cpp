// From exec to the first byte vorn writes to its terminal: the time a user
// waits before anything shows. The prompt path (no argument) and a small file.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

#include "bench_text.h"

namespace {

// The file, named relative to the folder under $TMPDIR that main makes the
// working directory and removes.
vorn::bench::ScratchDir* g_scratch = nullptr;

const std::string& SmallFile() {
  static const std::string name = [] {
    g_scratch->Write("small.txt", 100, "\r\n");
    return std::string("small.txt");
  }();
  return name;
}

// Seconds from fork+exec to the first byte read from the pty, or -1.
double TimeToFirstByte(const char* argument) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return -1;
  if (pid == 0) {
    if (argument != nullptr) {
      ::execl(VORN_BINARY, VORN_BINARY, argument, static_cast<char*>(nullptr));
    } else {
      ::execl(VORN_BINARY, VORN_BINARY, static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  pollfd p{master, POLLIN, 0};
  double seconds = -1;
  if (::poll(&p, 1, 5000) > 0) {
    char byte;
    if (::read(master, &byte, 1) == 1) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(master);
  return seconds;
}

void Run(benchmark::State& state, const char* argument) {
  for (auto _ : state) {
    double seconds = TimeToFirstByte(argument);
    if (seconds < 0) {
      state.SkipWithError("no output from vorn");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_FirstByte_Prompt(benchmark::State& state) { Run(state, nullptr); }
void BM_FirstByte_SmallFile(benchmark::State& state) { Run(state, SmallFile().c_str()); }

BENCHMARK(BM_FirstByte_Prompt)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_FirstByte_SmallFile)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  vorn::bench::ScratchDir scratch("first-byte", true);
  g_scratch = &scratch;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
