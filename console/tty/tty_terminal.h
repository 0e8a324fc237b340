// The user's terminal behind the console: the controlling terminal, whatever
// standard input and output are, in raw mode; the screen shown through the
// renderer with one write per update; keys read through the key decoder;
// stops, continues and resizes handled between the program's own steps.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "console/terminal.h"
#include "console/tty/key_decoder.h"
#include "console/tty/renderer.h"

namespace vorn {

class TtyTerminal final : public Terminal {
 public:
  // Opens /dev/tty and takes it into raw mode. When the locale names no
  // character set, asks the terminal whether it takes UTF-8. Null, with a
  // reason, when the process has no terminal.
  static std::unique_ptr<TtyTerminal> Open(std::string& reason);
  ~TtyTerminal() override;

  void Update(const ScreenState& screen, const ScreenEvents& events) override;
  bool KeyWaiting() override;
  KeyEvent ReadKey(const ScreenState& screen) override;
  void DropWaitingKeys() override;
  bool TakeBreak() override;
  void SetBreakCheck(bool on) override;
  int StartColumn() const override { return start_column_; }

  // For long work between key reads (loading a file): acts on stops and
  // continues, and ends the run as a hang-up does when the terminal is gone.
  void PollWhileBusy();

  // Hands the terminal back (colours, wrap, modes) at the end of the run.
  void Finish();

 private:
  explicit TtyTerminal(int fd);
  void WriteAll(std::string_view bytes);
  bool InputWaiting();
  void ReadAvailable();
  // Asks the terminal where its cursor is around a test character, to tell
  // UTF-8 from an 8-bit character set and to learn the starting column.
  void ProbeCharacterSet();
  // Acts on the flags the signal handlers set; true when the screen must be
  // drawn again whole.
  bool HandleSignals();
  void StopFor(int signal);
  void TakeBack();
  void ReadSize();
  void UpdateLeaveSequence();

  int fd_;
  Renderer renderer_;
  KeyDecoder decoder_;
  std::string out_;
  std::string_view leave_;
  bool pending_break_ = false;
  int start_column_ = 1;
  std::chrono::steady_clock::time_point last_hang_up_check_{};
};

}  // namespace vorn
