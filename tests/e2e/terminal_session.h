// What a test reads of a terminal's screen and does to it, whichever terminal
// the program runs in: the pty harness's own (libvterm) or tmux. The frame
// and manners checks are written against this, so they run on both.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vorn::testing {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// One character cell of a terminal's screen.
struct ScreenCell {
  std::string text = " ";    // UTF-8 of the cell (with any combining marks);
                             // " " for an empty cell, "" for the right half
                             // of a double-width character
  char32_t ch = U' ';        // first code point; U' ' when empty, 0 for the
                             // right half of a double-width character
  int width = 1;             // 1, 2 for a double-width character, 0 for its
                             // right half
  bool fg_default = true;    // the terminal's default foreground
  bool bg_default = true;    // the terminal's default background
  int fg = -1;               // palette index 0-255; -1 default; -2 direct RGB
  int bg = -1;               // same as fg
  std::uint32_t fg_rgb = 0;  // 0xRRGGBB when fg is -2
  std::uint32_t bg_rgb = 0;  // 0xRRGGBB when bg is -2
  bool bold = false;
  bool dim = false;  // tmux only: libvterm has no faint text
  bool italic = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;  // in libvterm also flipped while the whole screen
                         // is in reverse video (DECSCNM, CSI ? 5 h)
  bool hidden = false;   // tmux only
  bool strike = false;
};

class TerminalSession {
 public:
  TerminalSession() = default;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  virtual ~TerminalSession() = default;

  // The screen as last read; coordinates are 1-based, column first. Cell
  // throws std::out_of_range outside the screen.
  virtual int Rows() const = 0;
  virtual int Cols() const = 0;
  virtual ScreenCell Cell(int col, int row) const = 0;
  virtual std::pair<int, int> Cursor() const = 0;  // (col, row)
  virtual bool AltScreen() const = 0;              // the alternate screen is shown

  // Types `bytes` at the terminal's keyboard, exactly these bytes.
  virtual void Send(std::string_view bytes) = 0;
  // Reads the terminal until `done` holds (looked at first, then after each
  // read) or `timeout` passes; whether it held. Gives up before the
  // timeout once the screen cannot change any more.
  virtual bool WaitUntil(const std::function<bool()>& done, milliseconds timeout = 5s) = 0;
  // Takes in what the terminal still has on its way to the screen, so that a
  // screen that matched once is the one that stays.
  virtual void Settle() = 0;
  // Exit status, or 128+signal when a signal ended the program; nullopt on
  // timeout. Once it is there, the screen shows all the program wrote.
  virtual std::optional<int> WaitExit(milliseconds timeout = 5s) = 0;
  virtual std::optional<int> ExitStatus() const = 0;  // without waiting

  // Read-back built on Cell; RowText throws std::out_of_range off the screen.
  std::string RowCells(int row) const;  // every column's text, untrimmed
  std::string RowText(int row) const;   // trailing blanks trimmed
  std::string ScreenText() const;       // trimmed rows joined by '\n'
  // Waits until `text` appears on screen row `row`, or anywhere.
  bool WaitForText(int row, std::string_view text, milliseconds timeout = 5s);
  bool WaitForScreenText(std::string_view text, milliseconds timeout = 5s);
};

}  // namespace vorn::testing
