// The hot paths: loading a full file, the GetLine walk, key decoding, the
// renderer's diff and the pager's key loop on a long file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "console/console.h"
#include "console/tty/key_decoder.h"
#include "console/tty/renderer.h"
#include "headless_terminal.h"
#include "lines/line_list.h"
#include "screen/frame.h"
#include "screen/pager.h"

namespace vorn {
namespace {

constexpr int kFullFile = 32767;

const std::string& FullFile() {
  static const std::string path = [] {
    std::string p = "/tmp/vorn-bench-" + std::to_string(::getpid()) + ".txt";
    std::ofstream out(p, std::ios::binary);
    std::string line(80, 'x');
    for (int i = 0; i < kFullFile; ++i) out << line << "\r\n";
    return p;
  }();
  return path;
}

void ResetStore() {
  ResetNodeMemory(0);
  ListHead = ListTail = nullptr;
  FileMissing = false;
}

void LoadFull() {
  ResetStore();
  FileName.Assign(FullFile());
  LoadFile(ListHead, ListTail);
}

void BM_LoadFile(benchmark::State& state) {
  for (auto _ : state) {
    LoadFull();
    benchmark::DoNotOptimize(ListTail);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFullFile * 82);
}
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond);

// GetLine(n) on the full file: a line near the top and the last line.
void BM_GetLine(benchmark::State& state) {
  LoadFull();
  auto n = static_cast<std::int16_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(GetLine(ListHead, n));
  state.counters["ns_per_link"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * (n - 1),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GetLine)->Arg(500)->Arg(kFullFile)->Unit(benchmark::kMicrosecond);

void BM_KeyDecoder(benchmark::State& state) {
  std::string input;
  for (int i = 0; i < 1000; ++i) input += (i % 3 == 0) ? "\x1b[B" : (i % 3 == 1) ? "\x1b[6~" : "q";
  KeyDecoder decoder;
  for (auto _ : state) {
    decoder.Feed(std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
    while (auto key = decoder.Next()) benchmark::DoNotOptimize(*key);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_KeyDecoder);

// One page moved by a line, as the pager's Down leaves it, rendered.
void BM_RendererScrollDiff(benchmark::State& state) {
  HeadlessTerminal terminal;
  Console console(terminal);
  FileNameText name("bench.txt");
  DrawScreen(console, name);
  console.SetWindow(2, 4, 78, 22);
  Renderer renderer;
  std::string out;
  int top = 1;
  renderer.Render(console.State(), console.Pending(), out);
  for (auto _ : state) {
    console.ClearWindow();
    for (int n = top; n < top + 18; ++n) {
      console.WriteText("line " + std::to_string(n) + " of the benchmark's text, long enough");
      console.EndLine();
    }
    ++top;
    out.clear();
    renderer.Render(console.State(), console.Pending(), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_RendererScrollDiff);

// 5,000 Down and Up keys at the end of a full file of 80-character lines,
// through the pager, after the PgDn keys that lead there.
void BM_PagerBurstAtEnd(benchmark::State& state) {
  LoadFull();
  for (auto _ : state) {
    state.PauseTiming();
    HeadlessTerminal terminal;
    Console console(terminal);
    console.ClearWindow();  // the whole screen is the program's, as after the frame
    console.TextAttribute = 0x0B;
    // Go to the end first, then the burst.
    for (int i = 0; i < kFullFile / 17 + 1; ++i) terminal.PushExtended(81);
    state.ResumeTiming();
    for (int i = 0; i < 5000; ++i) terminal.PushExtended(i % 2 == 0 ? 72 : 80);
    terminal.PushKey(27);
    ViewFile(console, ListHead);
    benchmark::DoNotOptimize(console.State().cells[0]);
  }
  // Every key counts, the PgDn keys that lead to the end included.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          (kFullFile / 17 + 1 + 5000));
}
BENCHMARK(BM_PagerBurstAtEnd)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vorn

BENCHMARK_MAIN();
