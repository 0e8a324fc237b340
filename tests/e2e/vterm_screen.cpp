#include "vterm_screen.h"

#include <vterm.h>

#include <cstdint>
#include <stdexcept>

namespace vorn::testing {
namespace {

// Longest unterminated OSC held back from libvterm (see Feed).
constexpr std::size_t kMaxHeldOsc = 65536;

void AppendUtf8(std::string& out, char32_t cp) {
  auto put = [&out](unsigned v) { out.push_back(static_cast<char>(v)); };
  auto u = static_cast<unsigned>(cp);
  if (u < 0x80) {
    put(u);
  } else if (u < 0x800) {
    put(0xC0 | (u >> 6));
    put(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    put(0xE0 | (u >> 12));
    put(0x80 | ((u >> 6) & 0x3F));
    put(0x80 | (u & 0x3F));
  } else {
    put(0xF0 | (u >> 18));
    put(0x80 | ((u >> 12) & 0x3F));
    put(0x80 | ((u >> 6) & 0x3F));
    put(0x80 | (u & 0x3F));
  }
}

int ColorIndex(const VTermColor& c, bool is_default) {
  if (is_default) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;
}

std::uint32_t ColorRgb(const VTermColor& c) {
  if (!VTERM_COLOR_IS_RGB(&c)) return 0;
  return std::uint32_t{c.rgb.red} << 16 | std::uint32_t{c.rgb.green} << 8 | c.rgb.blue;
}

}  // namespace

// libvterm calls back into the screen through these.
struct VtermHooks {
  static int SetTermProp(VTermProp prop, VTermValue* val, void* user) {
    auto* s = static_cast<VtermScreen*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        s->cursor_visible_ = val->boolean != 0;
        break;
      case VTERM_PROP_ALTSCREEN:
        s->alt_screen_ = val->boolean != 0;
        break;
      case VTERM_PROP_TITLE:
        s->title_ = val->string != nullptr ? val->string : "";
        break;
      default:
        break;
    }
    return 1;
  }
  // A row scrolled off the top of the normal screen, into the history.
  static int PushLine(int cols, const VTermScreenCell* cells, void* user) {
    std::string text;
    for (int col = 0; col < cols; ++col) {
      if (cells[col].chars[0] == static_cast<std::uint32_t>(-1)) continue;
      if (cells[col].chars[0] == 0) {
        text += ' ';
        continue;
      }
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cells[col].chars[i] != 0; ++i) {
        AppendUtf8(text, static_cast<char32_t>(cells[col].chars[i]));
      }
    }
    text.erase(text.find_last_not_of(' ') + 1);
    static_cast<VtermScreen*>(user)->scrollback_.push_back(std::move(text));
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<VtermScreen*>(user)->bells_;
    return 1;
  }
  // The emulator's answer to a question it has just read (cursor position,
  // device attributes, ...): libvterm hands each over whole.
  static void Output(const char* s, std::size_t len, void* user) {
    auto* screen = static_cast<VtermScreen*>(user);
    if (screen->answered_) screen->answered_(std::string_view(s, len), screen->Cursor());
  }
  static const VTermScreenCallbacks* Callbacks() {
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks c{};
      c.settermprop = &SetTermProp;
      c.bell = &Bell;
      c.sb_pushline = &PushLine;
      return c;
    }();
    return &callbacks;
  }
};

VtermScreen::VtermScreen(int rows, int cols, bool utf8, AnswerCallback answered)
    : answered_(std::move(answered)) {
  vt_ = vterm_new(rows, cols);
  if (vt_ == nullptr) throw std::runtime_error("VtermScreen: vterm_new failed");
  vterm_set_utf8(vt_, utf8 ? 1 : 0);
  utf8_ = utf8;
  vterm_output_set_callback(vt_, &VtermHooks::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, VtermHooks::Callbacks(), this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vt_); }

// libvterm 0.1.4 silently drops an OSC string (a window title) whose body
// arrives in two vterm_input_write calls, so an OSC still open at the end of
// a chunk is held back until its terminator has been read.
void VtermScreen::Feed(std::string_view bytes) {
  std::string joined;
  if (!held_osc_.empty() || !held_utf8_.empty()) {
    joined = std::move(held_osc_) + std::move(held_utf8_) + std::string(bytes);
    held_osc_.clear();
    held_utf8_.clear();
    bytes = joined;
  }
  if (utf8_) {
    // libvterm shows a character the reads cut in two as two replacement
    // characters: its first bytes wait for the rest, as a terminal's
    // decoder does.
    std::size_t lead = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
      const auto b = static_cast<unsigned char>(bytes[bytes.size() - back]);
      if ((b & 0xC0) == 0x80) continue;  // a continuation byte
      if (b >= 0xC0) lead = bytes.size() - back;
      break;
    }
    if (lead < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[lead]);
      const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      if (bytes.size() - lead < length) {
        held_utf8_ = std::string(bytes.substr(lead));
        bytes = bytes.substr(0, lead);
      }
    }
  }
  std::size_t open = bytes.rfind("\033]");
  if (open != std::string_view::npos) {
    // An OSC ends at BEL, at ESC plus one more byte (ST, or ESC starting a
    // new sequence, which aborts the string), or at CAN/SUB.
    bool ended = false;
    for (std::size_t i = open + 2; i < bytes.size() && !ended; ++i) {
      char c = bytes[i];
      ended = c == '\a' || c == '\x18' || c == '\x1a' || (c == '\033' && i + 1 < bytes.size());
    }
    if (!ended && bytes.size() - open <= kMaxHeldOsc) {
      held_osc_ = std::string(bytes.substr(open));
      bytes = bytes.substr(0, open);
    }
  }
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void VtermScreen::Resize(int rows, int cols) { vterm_set_size(vt_, rows, cols); }

ScreenCell VtermScreen::Cell(int col, int row) const {
  if (row < 1 || row > Rows() || col < 1 || col > Cols()) {
    throw std::out_of_range("VtermScreen: cell (" + std::to_string(col) + "," +
                            std::to_string(row) + ") is off the " + std::to_string(Cols()) + "x" +
                            std::to_string(Rows()) + " screen");
  }
  VTermScreenCell vc{};
  VTermPos pos{};
  pos.row = row - 1;
  pos.col = col - 1;
  vterm_screen_get_cell(screen_, pos, &vc);

  ScreenCell c;
  if (vc.chars[0] == static_cast<std::uint32_t>(-1)) {
    c.text.clear();
    c.ch = 0;
    c.width = 0;
  } else if (vc.chars[0] != 0) {
    c.text.clear();
    c.ch = static_cast<char32_t>(vc.chars[0]);
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i] != 0; ++i) {
      AppendUtf8(c.text, static_cast<char32_t>(vc.chars[i]));
    }
    c.width = static_cast<unsigned char>(vc.width);  // 0 to 2, held in a char
  } else {
    c.width = static_cast<unsigned char>(vc.width);  // 0 to 2, held in a char
  }
  c.fg_default = VTERM_COLOR_IS_DEFAULT_FG(&vc.fg);
  c.bg_default = VTERM_COLOR_IS_DEFAULT_BG(&vc.bg);
  c.fg = ColorIndex(vc.fg, c.fg_default);
  c.bg = ColorIndex(vc.bg, c.bg_default);
  c.fg_rgb = ColorRgb(vc.fg);
  c.bg_rgb = ColorRgb(vc.bg);
  c.bold = vc.attrs.bold != 0;
  c.italic = vc.attrs.italic != 0;
  c.blink = vc.attrs.blink != 0;
  c.reverse = vc.attrs.reverse != 0;
  c.underline = vc.attrs.underline != 0;
  c.strike = vc.attrs.strike != 0;
  return c;
}

int VtermScreen::Rows() const {
  int rows = 0, cols = 0;
  vterm_get_size(vt_, &rows, &cols);
  return rows;
}

int VtermScreen::Cols() const {
  int rows = 0, cols = 0;
  vterm_get_size(vt_, &rows, &cols);
  return cols;
}

std::pair<int, int> VtermScreen::Cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.col + 1, pos.row + 1};
}

bool VtermScreen::PenIsDefault() const {
  VTermState* state = vterm_obtain_state(vt_);
  VTermValue value{};
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
  if (!VTERM_COLOR_IS_DEFAULT_FG(&value.color)) return false;
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
  if (!VTERM_COLOR_IS_DEFAULT_BG(&value.color)) return false;
  for (VTermAttr attr : {VTERM_ATTR_BOLD, VTERM_ATTR_BLINK, VTERM_ATTR_REVERSE}) {
    vterm_state_get_penattr(state, attr, &value);
    if (value.boolean) return false;
  }
  vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &value);
  return value.number == 0;
}

}  // namespace vorn::testing
