// The user's terminal behind the console: the controlling terminal, whatever
// standard input and output are, in raw mode; the screen shown through the
// renderer with one write per update; keys read through the key decoder.
#pragma once

#include <memory>
#include <string>

#include "console/terminal.h"
#include "console/tty/key_decoder.h"
#include "console/tty/renderer.h"

namespace vorn {

class TtyTerminal final : public Terminal {
 public:
  // Opens /dev/tty and takes it into raw mode. Null, with a reason, when the
  // process has no terminal.
  static std::unique_ptr<TtyTerminal> Open(std::string& reason);
  ~TtyTerminal() override;

  void Update(const ScreenState& screen, const ScreenEvents& events) override;
  bool KeyWaiting() override;
  KeyEvent ReadKey(const ScreenState& screen) override;
  void DropWaitingKeys() override;
  bool TakeBreak() override;
  void SetBreakCheck(bool on) override;

  // Hands the terminal back (modes, colours, wrap) at the end of the run.
  void Finish();

 private:
  explicit TtyTerminal(int fd);
  void WriteAll(const std::string& bytes);
  bool InputWaiting();
  void ReadAvailable();
  // Takes the resize and resume flags; true when the screen must be drawn
  // again whole.
  bool TakeSignals();
  void UpdateLeaveSequence();

  int fd_;
  Renderer renderer_;
  KeyDecoder decoder_;
  std::string out_;
  bool pending_break_ = false;
};

}  // namespace vorn
