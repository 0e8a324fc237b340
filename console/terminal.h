// What the console needs of a device: show the screen and its events, read
// keys, and tell a break typed at the keyboard. The real one is the user's
// terminal (tty/); tests script one.
#pragma once

#include <cstdint>

#include "console/screen_state.h"

namespace vorn {

// One key as the console delivers it: `code` is a character code, or 0 for
// an extended key whose scan code is `scan`.
struct Key {
  std::uint8_t code = 0;
  std::uint8_t scan = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

struct KeyEvent {
  bool is_break = false;  // Ctrl-Break while the break check was on
  Key key;
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Brings the device up to date with `screen` and shows `events`.
  virtual void Update(const ScreenState& screen, const ScreenEvents& events) = 0;
  // Whether a whole key (or a break) has come in; takes in what the device
  // has received so far, and never waits.
  virtual bool KeyWaiting() = 0;
  // Waits for the next key. The console has brought the device up to date
  // before; should the device need it drawn again meanwhile (resized,
  // continued after a stop), it shows `screen`.
  virtual KeyEvent ReadKey(const ScreenState& screen) = 0;
  // Drops every key typed but not yet read.
  virtual void DropWaitingKeys() = 0;
  // Whether a break was typed while the break check was on; taking it clears it.
  virtual bool TakeBreak() = 0;
  // With the check on, Ctrl-Break (the terminal's Ctrl-C) is a break; off, it
  // is the key code 3.
  virtual void SetBreakCheck(bool on) = 0;
  // The column the device's cursor stood in when the console started, where
  // the device can tell (it may take a moment to answer); 1 otherwise.
  virtual int StartColumn() { return 1; }
};

}  // namespace vorn
