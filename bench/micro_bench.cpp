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
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench_text.h"
#include "console/console.h"
#include "console/tty/key_decoder.h"
#include "console/tty/renderer.h"
#include "floor_load.h"
#include "headless_terminal.h"
#include "lines/line_list.h"
#include "lines/page_region.h"
#include "screen/frame.h"
#include "screen/pager.h"
#include "test_support.h"

namespace vorn {
namespace {

constexpr int kFullFile = 32767;

// The benchmarks' files, named relative to the folder under $TMPDIR that
// main makes the working directory and removes.
bench::ScratchDir* g_scratch = nullptr;

std::string Written(const std::string& name, int lines, std::size_t length) {
  g_scratch->Write(name, lines, "\r\n", length);
  return name;
}

// 32,767 lines of 80 characters, the most lines the store holds.
const std::string& FullFile() {
  static const std::string path = Written("full.txt", kFullFile, 80);
  return path;
}

void LoadFull() {
  vorn_test::ResetRunGlobals();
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
  vorn_test::ResetRunGlobals();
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

// Files far past the size from which the loader reads in bigger blocks:
// 32,767 lines of 10 KiB (335 MB) and of 6 KiB (201 MB), CR LF included.
const std::string& LongLineFile(std::size_t line_bytes) {
  static std::map<std::size_t, std::string> paths;
  std::string& path = paths[line_bytes];
  if (path.empty()) {
    path = Written("long-" + std::to_string(line_bytes) + ".txt", kFullFile, line_bytes - 2);
    // Written out to the disk now, not by the kernel in the middle of the timings.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ::fsync(fd);
    ::close(fd);
  }
  return path;
}

// The least that reading a file into lines can cost: read(2) into one block
// of `block` bytes after another, each CR found with memchr.
// The block is on a page's boundary: the system copies into it faster than
// at an offset of 16 or 32 bytes.
double ReadMemchrSeconds(const std::string& path, std::size_t block) {
  alignas(4096) static unsigned char buffer[std::size_t{1} << 20];
  auto start = Clock::now();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::size_t lines = 0;
  ssize_t n;
  while ((n = ::read(fd, buffer, block)) > 0) {
    const unsigned char* p = buffer;
    const unsigned char* end = p + n;
    while ((p = static_cast<const unsigned char*>(
                std::memchr(p, '\r', static_cast<std::size_t>(end - p)))) != nullptr) {
      ++lines;
      ++p;
    }
  }
  ::close(fd);
  double seconds = Seconds(Clock::now() - start);
  if (lines != kFullFile) std::abort();
  return seconds;
}

double LoadSeconds(const std::string& path) {
  vorn_test::ResetRunGlobals();
  FileName.Assign(path);
  auto start = Clock::now();
  LoadFile(ListHead, ListTail);
  double seconds = Seconds(Clock::now() - start);
  if (CountNodes(ListHead) != kFullFile) std::abort();
  return seconds;
}

// LoadFile of a file of long lines against the read+memchr loop in blocks
// of 16 KiB to 1 MiB, all in turn, 21 rounds: the medians in ms, and
// over_loop, LoadFile's over the best loop's.
void BM_LongLinesOverLoop(benchmark::State& state) {
  const std::string& path = LongLineFile(static_cast<std::size_t>(state.range(0)));
  constexpr std::size_t kBlocks[] = {16, 64, 128, 256, 1024};
  std::vector<double> load;
  std::map<std::size_t, std::vector<double>> loop;
  for (auto _ : state) {
    for (int round = 0; round < 21; ++round) {
      if (round % 2 == 0) load.push_back(LoadSeconds(path));
      for (std::size_t kib : kBlocks) loop[kib].push_back(ReadMemchrSeconds(path, kib * 1024));
      if (round % 2 == 1) load.push_back(LoadSeconds(path));
    }
  }
  double best = 0;
  for (std::size_t kib : kBlocks) {
    double ms = Median(loop[kib]) * 1000;
    state.counters["loop_" + std::to_string(kib) + "k_ms"] = ms;
    if (best == 0 || ms < best) best = ms;
  }
  state.counters["load_ms"] = Median(load) * 1000;
  state.counters["over_loop"] = Median(load) * 1000 / best;
  vorn_test::ResetRunGlobals();
}
BENCHMARK(BM_LongLinesOverLoop)
    ->ArgName("line_bytes")
    ->Arg(10240)
    ->Arg(6144)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The part of LoadFile that is the node region: 32,767 nodes taken from
// memory given back before each run, each written whole.
void BM_NodeRegionFirstWrite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    vorn_test::ResetRunGlobals();
    state.ResumeTiming();
    for (int i = 0; i < kFullFile; ++i) {
      LineNode* node = NewNode();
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
  for (int n = 1; n <= 18; ++n) lines.push_back(bench::LineText(n));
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
      console.WriteText(bench::LineText(n));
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

int main(int argc, char** argv) {
  vorn::bench::ScratchDir scratch("micro-bench", true);
  vorn::g_scratch = &scratch;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
