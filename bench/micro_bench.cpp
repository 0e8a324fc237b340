// The hot paths: loading a full file (and what the floor's load of the same
// bytes into the same pages costs), GetLine, key decoding, the console's text
// writing, the renderer's diff and the pager's key loop on a long file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/tty/key_decoder.h"
#include "console/tty/renderer.h"
#include "floor_load.h"
#include "headless_terminal.h"
#include "lines/line_list.h"
#include "lines/page_region.h"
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

// Line n of a text whose lines differ from their neighbours as real text's
// do: "line n:" and words picked by a generator seeded with n, 76 bytes.
std::string BenchLine(int n) {
  static constexpr std::string_view kWords[] = {"amber", "basin", "cedar",  "delta", "ember",
                                                "fjord", "grove", "harbor", "iris",  "of",
                                                "the",   "and",   "ridge",  "timber"};
  std::string text = "line " + std::to_string(n) + ":";
  std::uint32_t seed = static_cast<std::uint32_t>(n) * 2654435761u + 12345u;
  while (text.size() < 76) {
    seed = seed * 1664525u + 1013904223u;
    text += ' ';
    text += kWords[(seed >> 16) % std::size(kWords)];
  }
  text.resize(76);
  return text;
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

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The floor's load (bench/floor_load.h) of the full file into a region of
// its own, fresh as in a new process; only the load is timed.
double FloorLoadSeconds() {
  auto* region = static_cast<LineNode*>(ReserveRegion(floor::kRegionBytes));
  int fd = ::open(FullFile().c_str(), O_RDONLY | O_CLOEXEC);
  auto start = Clock::now();
  std::size_t lines = floor::LoadLines(fd, region);
  double seconds = Seconds(Clock::now() - start);
  ::close(fd);
  if (lines != kFullFile) std::abort();
  ::munmap(region, floor::kRegionBytes);
  return seconds;
}

// LoadFile of the full file into node memory given back first, so that its
// pages are written for the first time, as in a new process; only the load
// is timed.
double LoadFileSeconds() {
  ResetStore();
  FileName.Assign(FullFile());
  auto start = Clock::now();
  LoadFile(ListHead, ListTail);
  return Seconds(Clock::now() - start);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_FloorLoad(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(FloorLoadSeconds());
}
BENCHMARK(BM_FloorLoad)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadFile(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(LoadFileSeconds());
}
BENCHMARK(BM_LoadFile)->UseManualTime()->Unit(benchmark::kMillisecond);

// LoadFile and the floor's load in turn, 201 times each, so that both see
// the machine as it is: over_floor is LoadFile's median over the floor's.
void BM_LoadFileOverFloor(benchmark::State& state) {
  std::vector<double> load, bare;
  for (auto _ : state) {
    for (int i = 0; i < 201; ++i) {
      if (i % 2 == 0) load.push_back(LoadFileSeconds());
      bare.push_back(FloorLoadSeconds());
      if (i % 2 == 1) load.push_back(LoadFileSeconds());
    }
  }
  state.counters["load_ms"] = Median(load) * 1000;
  state.counters["floor_ms"] = Median(bare) * 1000;
  state.counters["over_floor"] = Median(load) / Median(bare);
}
BENCHMARK(BM_LoadFileOverFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

// The part of LoadFile that is the node region: 32,767 nodes taken from
// memory given back before each run, each written whole.
void BM_NodeRegionFirstWrite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ResetStore();
    state.ResumeTiming();
    for (int i = 0; i < kFullFile; ++i) {
      LineNode* node = TakeNode();
      node->Text.Length = 1;
      node->Next = node + 1;
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_NodeRegionFirstWrite)->Unit(benchmark::kMillisecond);

// The node region's pages as they are first written, one byte a page: left
// to come at one fault each, or backed 64 KiB at a time ahead of the writes.
void BM_FreshPages(benchmark::State& state) {
  constexpr std::size_t kBytes = kMaxNodes * sizeof(LineNode);
  const bool backed = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto* region = static_cast<unsigned char*>(ReserveRegion(kBytes));
    state.ResumeTiming();
    for (std::size_t at = 0; at < kBytes; at += 64 * 1024) {
      std::size_t bytes = std::min<std::size_t>(64 * 1024, kBytes - at);
      if (backed) BackPages(region + at, bytes);
      for (std::size_t page = 0; page < bytes; page += 4096) region[at + page] = 1;
    }
    benchmark::ClobberMemory();
    state.PauseTiming();
    ReleasePages(region, kBytes);
    ::munmap(region, kBytes);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FreshPages)->ArgName("backed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// GetLine(n) on the full file, from the first line to the last.
void BM_GetLine(benchmark::State& state) {
  LoadFull();
  auto n = static_cast<std::int16_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(GetLine(ListHead, n));
}
BENCHMARK(BM_GetLine)->Arg(1)->Arg(500)->Arg(16000)->Arg(kFullFile)->Unit(benchmark::kNanosecond);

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

// A page as the pager writes it: the text area cleared and 18 lines of 76
// ordinary characters written, each ended with CR LF.
void BM_WriteTextPage(benchmark::State& state) {
  HeadlessTerminal terminal;
  Console console(terminal);
  FileNameText name("bench.txt");
  DrawScreen(console, name);
  console.SetWindow(2, 4, 78, 22);
  std::vector<std::string> lines;
  for (int n = 1; n <= 18; ++n) lines.push_back(BenchLine(n));
  for (auto _ : state) {
    console.ClearWindow();
    for (const std::string& line : lines) {
      console.WriteText(line);
      console.EndLine();
    }
    benchmark::DoNotOptimize(console.State().cells[0]);
  }
}
BENCHMARK(BM_WriteTextPage);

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

// The renderer alone, on the screens of two pages drawn in the frame, a line
// apart (from one to the other is a Down, and back an Up) or 17 (a PgDn and
// a PgUp). bytes is what one such move writes.
void BM_RenderMove(benchmark::State& state) {
  const int step = static_cast<int>(state.range(0));
  HeadlessTerminal terminal;
  Console console(terminal);
  FileNameText name("bench.txt");
  DrawScreen(console, name);
  console.SetWindow(2, 4, 78, 22);
  ScreenState pages[2];
  for (int page = 0; page < 2; ++page) {
    console.ClearWindow();
    for (int n = 1 + page * step; n < 1 + page * step + 18; ++n) {
      console.WriteText(BenchLine(n));
      console.EndLine();
    }
    pages[page] = console.State();
  }
  Renderer renderer;
  std::string out;
  renderer.Render(pages[0], ScreenEvents{}, out);
  std::size_t bytes = 0;
  int next = 1;
  for (auto _ : state) {
    out.clear();
    renderer.Render(pages[next], ScreenEvents{}, out);
    bytes = out.size();
    next = 1 - next;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderMove)->ArgName("lines")->Arg(1)->Arg(17);

// 5,000 Up and Down keys through the pager on a full file of 80-character
// lines: at the top (the Ups there only ring the bell), and at the end,
// after the PgDn keys that lead there. Every key counts, those PgDn keys
// included; the work for a key should not depend on where the page is.
void BM_PagerBurst(benchmark::State& state) {
  LoadFull();
  const bool at_end = state.range(0) != 0;
  const int page_downs = at_end ? kFullFile / 17 + 1 : 0;
  for (auto _ : state) {
    HeadlessTerminal terminal;
    Console console(terminal);
    console.ClearWindow();  // the whole screen is the program's, as after the frame
    console.TextAttribute = 0x0B;
    for (int i = 0; i < page_downs; ++i) terminal.PushExtended(81);
    for (int i = 0; i < 5000; ++i) terminal.PushExtended(i % 2 == 0 ? 80 : 72);
    terminal.PushKey(27);
    ViewFile(console, ListHead);
    benchmark::DoNotOptimize(console.State().cells[0]);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * (page_downs + 5000));
}
BENCHMARK(BM_PagerBurst)->ArgName("at_end")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorn

BENCHMARK_MAIN();
