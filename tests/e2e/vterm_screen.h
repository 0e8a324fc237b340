// The emulated terminal's screen: libvterm fed the program's output, and
// read back cell by cell, with the cursor, the modes a program sets on the
// screen (alternate screen, cursor shown, title, pen), the bells and the
// rows scrolled into the history. What it answers to a question it reads
// goes to the answer callback, as it is read.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal_session.h"

struct VTerm;
struct VTermScreen;

namespace vorn::testing {

class VtermScreen {
 public:
  // An answer the emulator makes, with the cursor (col, row) where it is then.
  using AnswerCallback = std::function<void(std::string_view answer, std::pair<int, int> cursor)>;

  // false `utf8`: an 8-bit terminal (every byte is one character, and
  // 0x80-0x9F are C1 controls).
  VtermScreen(int rows, int cols, bool utf8, AnswerCallback answered);
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;
  ~VtermScreen();

  // Interprets the program's output, as far as it came.
  void Feed(std::string_view bytes);
  void Resize(int rows, int cols);

  // Coordinates are 1-based, column first; Cell throws std::out_of_range
  // outside the screen.
  ScreenCell Cell(int col, int row) const;
  int Rows() const;
  int Cols() const;
  std::pair<int, int> Cursor() const;  // (col, row)
  bool CursorVisible() const { return cursor_visible_; }
  bool AltScreen() const { return alt_screen_; }
  // The colours written in now are the terminal's own defaults, with no
  // blink, reverse, bold or underline.
  bool PenIsDefault() const;
  const std::string& Title() const { return title_; }  // last OSC 0/2 title
  // The rows the normal screen scrolled off its top, oldest first, each
  // without its trailing blanks.
  const std::vector<std::string>& Scrollback() const { return scrollback_; }
  int Bells() const { return bells_; }

 private:
  friend struct VtermHooks;

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  AnswerCallback answered_;
  std::string held_osc_;   // an unterminated OSC, see Feed
  std::string held_utf8_;  // a character cut in two by the reads, see Feed
  bool utf8_;
  std::string title_;
  std::vector<std::string> scrollback_;
  bool cursor_visible_ = true;
  bool alt_screen_ = false;
  int bells_ = 0;
};

}  // namespace vorn::testing
