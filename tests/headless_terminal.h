// A terminal without a device, for tests: keys come from a script (breaks
// among them), the console's cells are read straight from its screen, and
// what would have been sounded or written inline is counted and kept.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/terminal.h"

namespace vorn {

class HeadlessTerminal : public Terminal {
 public:
  // Thrown when the program waits for a key the script does not have.
  struct ScriptExhausted : std::runtime_error {
    ScriptExhausted() : std::runtime_error("the key script ran out") {}
  };

  void PushKey(std::uint8_t code) { script_.push_back({false, Key{code, 0}}); }
  void PushExtended(std::uint8_t scan) { script_.push_back({false, Key{0, scan}}); }
  void PushText(std::string_view text) {
    for (char c : text) PushKey(static_cast<std::uint8_t>(c));
  }
  // Ctrl-Break, as typed at the keyboard when the program reads it.
  void PushBreak() { script_.push_back({true, {}}); }
  // Ctrl-Break typed now, while the program is busy.
  void PressBreak() {
    if (break_check_) break_pending_ = true;
  }

  void Update(const ScreenState&, const ScreenEvents& events) override {
    ++updates_;
    bells_ += events.bells;
    for (const InlineStep& step : events.inline_steps) inline_log_.push_back(step);
  }

  // Each scripted key comes after the program has waited for it, as typed
  // by hand.
  bool KeyWaiting() override { return false; }

  KeyEvent ReadKey(const ScreenState&) override {
    if (script_.empty()) throw ScriptExhausted();
    KeyEvent event = script_.front();
    script_.pop_front();
    ++keys_read_;
    if (event.is_break) {
      if (break_check_) {
        break_pending_ = true;
        return event;
      }
      return KeyEvent{false, Key{3, 0}};  // with the check off it is Ctrl-C
    }
    return event;
  }

  void DropWaitingKeys() override {
    dropped_ += static_cast<int>(script_.size());
    script_.clear();
  }
  bool TakeBreak() override {
    bool taken = break_pending_;
    break_pending_ = false;
    return taken;
  }
  void SetBreakCheck(bool on) override { break_check_ = on; }
  int StartColumn() override {
    ++start_column_asks;
    return start_column;
  }

  // Where the device's cursor stands at the start, and how often the console
  // asked.
  int start_column = 1;
  int start_column_asks = 0;

  int Bells() const { return bells_; }
  int Updates() const { return updates_; }
  int KeysRead() const { return keys_read_; }
  int KeysLeft() const { return static_cast<int>(script_.size()); }
  int Dropped() const { return dropped_; }
  bool BreakCheckOn() const { return break_check_; }
  const std::deque<InlineStep>& InlineLog() const { return inline_log_; }
  // The glyphs written inline, with CR, LF and BS as themselves.
  std::string InlineText() const {
    std::string text;
    for (const InlineStep& step : inline_log_) {
      switch (step.kind) {
        case InlineStep::kGlyph:
          text += static_cast<char>(step.glyph);
          break;
        case InlineStep::kCarriageReturn:
          text += '\r';
          break;
        case InlineStep::kLineFeed:
          text += '\n';
          break;
        case InlineStep::kBackspace:
          text += '\b';
          break;
        case InlineStep::kWrap:
          text += "\r\n";
          break;
      }
    }
    return text;
  }

 private:
  std::deque<KeyEvent> script_;
  std::deque<InlineStep> inline_log_;
  bool break_check_ = true;
  bool break_pending_ = false;
  int bells_ = 0;
  int updates_ = 0;
  int keys_read_ = 0;
  int dropped_ = 0;
};

}  // namespace vorn
