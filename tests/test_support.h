// Shared pieces of the console, frame, pager, line store and program tests:
// the end of a run turned into an exception, the run's globals as at the
// start, a scripted terminal that keeps what the screen showed each time a
// key was read, and readers for the console's cells.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen_state.h"
#include "console/terminal.h"
#include "headless_terminal.h"
#include "lines/line_list.h"
#include "runtime/run_end.h"
#include "runtime/run_hooks.h"
#include "scratch_dir.h"
#include "screen/pager.h"

namespace vorn_test {

// While it lives, the end of a run (a break, a fatal error) throws
// vorn::RunEnded with the exit status instead of ending the process.
class ExitTrap final : public vorn::RunHooks {
 public:
  ExitTrap() { vorn::SetRunHooks(this); }
  ~ExitTrap() override { vorn::SetRunHooks(nullptr); }
  ExitTrap(const ExitTrap&) = delete;
  ExitTrap& operator=(const ExitTrap&) = delete;
  [[noreturn]] void Exit(int status) override { throw vorn::RunEnded{status}; }
};

// The line store's and the pager's globals zero, and every node given back,
// as when the program starts.
inline void ResetRunGlobals() {
  vorn::ResetNodeMemory(0);
  vorn::ListHead = vorn::ListTail = nullptr;
  vorn::FileMissing = false;
  vorn::HeapMark = 0;
  vorn::FileName.Clear();
  vorn::LineCount = 0;
}

// The glyphs of screen row `row`, columns `first` to `last`.
inline std::string RowText(const vorn::CellGrid& cells, int row, int first = 1,
                           int last = vorn::kScreenColumns) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += static_cast<char>(cells[vorn::CellIndex(column, row)].glyph);
  }
  return text;
}

inline std::string RowText(const vorn::Console& console, int row, int first = 1,
                           int last = vorn::kScreenColumns) {
  return RowText(console.State().cells, row, first, last);
}

inline std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// What the screen held when the program asked for a key.
struct Snapshot {
  vorn::CellGrid cells;
  int cursor_column;  // screen position
  int cursor_row;
  int bells;  // sounded so far
};

// The scripted terminal, keeping a snapshot of the screen at every key read.
class RecordingTerminal final : public vorn::HeadlessTerminal {
 public:
  const std::vector<Snapshot>& Snapshots() const { return snapshots_; }

  vorn::KeyEvent ReadKey(const vorn::ScreenState& screen) override {
    snapshots_.push_back(Snapshot{screen.cells, screen.cursor_column, screen.cursor_row, Bells()});
    return HeadlessTerminal::ReadKey(screen);
  }

 private:
  std::vector<Snapshot> snapshots_;
};

}  // namespace vorn_test
