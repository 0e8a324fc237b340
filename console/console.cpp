#include "console/console.h"

#include <algorithm>

#include "runtime/run_end.h"

namespace vorn {

Console::Console(Terminal& terminal) : terminal_(terminal) {
  // A terminal cannot tell what colour lies under its cursor, so the console
  // starts as the usual light grey on black, which it shows in the terminal's
  // own default colours.
  normal_attribute_ = kDefaultAttribute & 0x7F;
  TextAttribute = normal_attribute_;
  for (Cell& cell : state_.cells) cell = Cell{' ', normal_attribute_};
  // Output begins where the terminal's cursor is; the terminal is asked
  // where that is only before the first output that needs it, so a screen
  // drawn whole at once never waits for the answer.
  terminal_.SetBreakCheck(true);
}

void Console::LearnStartColumn() {
  if (!start_column_pending_) return;
  start_column_pending_ = false;
  state_.cursor_column = std::clamp(terminal_.StartColumn(), 1, kScreenColumns);
}

void Console::SetWindow(int left, int top, int right, int bottom) {
  if (!(1 <= left && left <= right && right <= kScreenColumns)) return;
  if (!(1 <= top && top <= bottom && bottom <= kScreenRows)) return;
  start_column_pending_ = false;
  window_ = Window{left, top, right, bottom};
  state_.cursor_column = left;
  state_.cursor_row = top;
}

void Console::ClearWindow() {
  start_column_pending_ = false;
  for (int row = window_.top; row <= window_.bottom; ++row) {
    for (int column = window_.left; column <= window_.right; ++column) {
      state_.cells[CellIndex(column, row)] = Cell{' ', TextAttribute};
    }
  }
  state_.cursor_column = window_.left;
  state_.cursor_row = window_.top;
  if (!state_.whole_screen && window_ == Window{}) {
    // From the first clear of the whole screen on, the console owns the
    // terminal's screen; what was written inline before is off the screen.
    state_.whole_screen = true;
    events_.inline_steps.clear();
  }
  CheckBreak();
}

void Console::MoveCursor(int column, int row) {
  int width = window_.right - window_.left + 1;
  int height = window_.bottom - window_.top + 1;
  if (column < 1 || column > width || row < 1 || row > height) return;
  start_column_pending_ = false;
  state_.cursor_column = window_.left + column - 1;
  state_.cursor_row = window_.top + row - 1;
}

int Console::CursorRow() const { return state_.cursor_row - window_.top + 1; }
int Console::CursorColumn() {
  LearnStartColumn();
  return state_.cursor_column - window_.left + 1;
}

void Console::SetForeground(int colour) {
  auto c = static_cast<unsigned>(colour);
  unsigned attribute = (TextAttribute & 0x70u) | (c & 0x0Fu) | (c >= 16 ? 0x80u : 0u);
  TextAttribute = static_cast<std::uint8_t>(attribute);
}

void Console::SetBackground(int colour) {
  auto c = static_cast<unsigned>(colour);
  TextAttribute = static_cast<std::uint8_t>((TextAttribute & 0x8Fu) | ((c & 7u) << 4));
}

void Console::UseNormalAttribute() { TextAttribute = normal_attribute_; }

void Console::Record(InlineStep::Kind kind, std::uint8_t glyph) {
  if (!state_.whole_screen) events_.inline_steps.push_back(InlineStep{kind, glyph, TextAttribute});
}

void Console::ScrollWindowUp() {
  for (int row = window_.top; row < window_.bottom; ++row) {
    for (int column = window_.left; column <= window_.right; ++column) {
      state_.cells[CellIndex(column, row)] = state_.cells[CellIndex(column, row + 1)];
    }
  }
  for (int column = window_.left; column <= window_.right; ++column) {
    state_.cells[CellIndex(column, window_.bottom)] = Cell{' ', TextAttribute};
  }
}

void Console::LineFeed() {
  Record(InlineStep::kLineFeed);
  MoveDown();
}

void Console::MoveDown() {
  if (state_.cursor_row < window_.bottom) {
    ++state_.cursor_row;
  } else {
    ScrollWindowUp();
  }
}

void Console::PutByte(std::uint8_t byte) {
  switch (byte) {
    case 7:
      ++events_.bells;
      return;
    case 8:
      if (state_.cursor_column > window_.left) {
        --state_.cursor_column;
        Record(InlineStep::kBackspace);
      }
      return;
    case 13:
      state_.cursor_column = window_.left;
      Record(InlineStep::kCarriageReturn);
      return;
    case 10:
      LineFeed();
      return;
    default:
      break;
  }
  state_.cells[CellIndex(state_.cursor_column, state_.cursor_row)] = Cell{byte, TextAttribute};
  Record(InlineStep::kGlyph, byte);
  if (state_.cursor_column < window_.right) {
    ++state_.cursor_column;
  } else {
    state_.cursor_column = window_.left;
    Record(InlineStep::kWrap);
    MoveDown();
  }
}

namespace {

bool Ordinary(char c) { return c != 7 && c != 8 && c != 10 && c != 13; }

}  // namespace

void Console::WriteText(std::string_view text) {
  LearnStartColumn();
  std::size_t i = 0;
  while (i < text.size()) {
    if (!state_.whole_screen || !Ordinary(text[i])) {
      PutByte(static_cast<std::uint8_t>(text[i++]));
      continue;
    }
    // A run of ordinary bytes up to the window's right edge goes straight
    // into the row's cells, as PutByte would put them one by one.
    auto room = static_cast<std::size_t>(window_.right) + 1 -
                static_cast<std::size_t>(state_.cursor_column);
    std::size_t run = 0;
    while (run < room && i + run < text.size() && Ordinary(text[i + run])) ++run;
    Cell* cell = &state_.cells[CellIndex(state_.cursor_column, state_.cursor_row)];
    for (std::size_t k = 0; k < run; ++k) {
      cell[k] = Cell{static_cast<std::uint8_t>(text[i + k]), TextAttribute};
    }
    i += run;
    state_.cursor_column += static_cast<int>(run);
    if (state_.cursor_column > window_.right) {
      state_.cursor_column = window_.left;
      LineFeed();
    }
  }
  CheckBreak();
}

void Console::WriteChar(char ch, int width) {
  LearnStartColumn();
  for (int i = 1; i < width; ++i) PutByte(' ');
  PutByte(static_cast<std::uint8_t>(ch));
  CheckBreak();
}

void Console::EndLine() {
  LearnStartColumn();
  PutByte(13);
  PutByte(10);
  CheckBreak();
}

void Console::Flush() {
  terminal_.Update(state_, events_);
  events_ = ScreenEvents{};
}

void Console::SetBreakCheck(bool on) {
  // The terminal keeps the switch: it is the one that tells a break from a key.
  terminal_.SetBreakCheck(on);
}

void Console::CheckBreak() {
  if (breaking_ || !terminal_.TakeBreak()) return;
  breaking_ = true;  // the lines below are output calls too
  scan_waiting_ = false;
  terminal_.DropWaitingKeys();
  LearnStartColumn();
  PutByte('^');
  PutByte('C');
  PutByte(13);
  PutByte(10);
  Flush();
  EndRun(kBreakStatus);
}

std::uint8_t Console::GetKey() {
  if (scan_waiting_) {
    scan_waiting_ = false;
    CheckBreak();
    return waiting_scan_;
  }
  for (;;) {
    // Everything asked for is shown before the wait; while keys are waiting
    // (typed ahead, or a burst) the drawing waits for them.
    if (!terminal_.KeyWaiting()) Flush();
    KeyEvent event = terminal_.ReadKey(state_);
    if (event.is_break) {
      CheckBreak();  // ends the run
      continue;      // a break already handled elsewhere
    }
    if (event.key.code == 0) {
      scan_waiting_ = true;
      waiting_scan_ = event.key.scan;
    }
    CheckBreak();
    return event.key.code;
  }
}

std::string Console::ReadLine() {
  // The line is edited in a buffer that keeps what was erased: the erasing
  // keys only shorten the line, so the restoring keys can bring the erased
  // characters back, and typing overwrites them.
  constexpr std::size_t kMaxLine = 126;
  std::string buffer;
  std::size_t length = 0;
  auto rub_out = [&] {
    --length;
    WriteText("\b \b");
  };
  auto restore = [&] {
    WriteChar(buffer[length]);
    ++length;
  };
  for (;;) {
    std::uint8_t key = GetKey();
    if (key == 0) {
      GetKey();  // an extended key edits nothing
      continue;
    }
    switch (key) {
      case 13:
        EndLine();
        return buffer.substr(0, length) + "\r\n";
      case 8:
      case 19:
        if (length > 0) rub_out();
        break;
      case 27:
      case 1:
        while (length > 0) rub_out();
        break;
      case 4:
        if (length < buffer.size()) restore();
        break;
      case 6:
        while (length < buffer.size()) restore();
        break;
      default:
        if (key >= 32 && length < kMaxLine) {
          if (length < buffer.size()) {
            buffer[length] = static_cast<char>(key);  // overwrites an erased one
          } else {
            buffer.push_back(static_cast<char>(key));
          }
          ++length;
          WriteChar(static_cast<char>(key));
        }
        break;
    }
  }
}

}  // namespace vorn
