// The text console: an 80 x 25 screen of glyph and attribute bytes, the
// window, the cursor and the text colour, with the operations the program
// draws and reads keys through. It shows itself on a Terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen_state.h"
#include "console/terminal.h"

namespace vorn {

class Console {
 public:
  // The console takes the screen as it finds it: the window is the whole
  // screen, TextAttribute is the normal attribute, the break check is on.
  explicit Console(Terminal& terminal);

  // Window and cursor.
  void SetWindow(int left, int top, int right, int bottom);
  void ClearWindow();
  void MoveCursor(int column, int row);  // relative to the window
  int CursorRow() const;                 // relative to the window
  int CursorColumn();                    // relative to the window

  // Colours.
  void SetForeground(int colour);
  void SetBackground(int colour);
  void UseNormalAttribute();
  std::uint8_t TextAttribute = kDefaultAttribute;
  std::uint8_t NormalAttribute() const { return normal_attribute_; }

  // Output.
  void WriteText(std::string_view text);
  void WriteChar(char ch, int width = 0);
  void EndLine();

  // Input.
  std::uint8_t GetKey();
  // One edited line typed at the keyboard, returned with its line end (CR LF).
  std::string ReadLine();

  void SetBreakCheck(bool on);

  // Brings the terminal up to date (before slow work, at the end of the run).
  void Flush();
  // The viewer's screen is done with: the next drawing of the whole screen
  // goes to the terminal's own screen, the one the program started on.
  void ReturnToNormalScreen() { events_.return_to_normal = true; }
  // Acts on a break typed while the check was on: waiting keys are dropped,
  // "^C" and a line end are written and the run ends with status 255.
  void CheckBreak();

  // The model as data, for whatever shows it or checks it: what Update hands
  // a terminal (the screen, and the events it has not been handed yet), and
  // the window the operations work in.
  const ScreenState& State() const { return state_; }
  const ScreenEvents& Pending() const { return events_; }
  Window ActiveWindow() const { return window_; }

 private:
  // The column the terminal's cursor stood in at the start, before the first
  // output or cursor read that depends on it.
  void LearnStartColumn();
  void PutByte(std::uint8_t byte);
  void LineFeed();
  void MoveDown();
  void ScrollWindowUp();
  void Record(InlineStep::Kind kind, std::uint8_t glyph = 0);

  Terminal& terminal_;
  ScreenState state_;
  ScreenEvents events_;
  Window window_;
  std::uint8_t normal_attribute_ = kDefaultAttribute;
  bool scan_waiting_ = false;
  std::uint8_t waiting_scan_ = 0;
  bool breaking_ = false;
  bool start_column_pending_ = true;
};

}  // namespace vorn
