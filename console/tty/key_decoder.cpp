#include "console/tty/key_decoder.h"

#include <algorithm>

#include "console/tty/cp437.h"
#include "runtime/patience.h"

namespace vorn {
namespace {

constexpr std::uint8_t kEsc = key::kEsc;
// A longer sequence is dropped.
constexpr std::size_t kLongestKeyOrAnswer = answer_kinds::kLongestSequence;

Key Extended(std::uint8_t scan) { return Key{0, scan}; }

// The first number of a sequence's parameters ("5;3" gives 5), or 0.
int FirstParameter(std::string_view params) {
  int value = 0;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > 1000) break;
  }
  return value;
}

// Cursor keys and F1-F4, whose final byte names the key in both CSI and SS3
// forms, with or without modifiers.
std::optional<Key> ByFinal(char final) {
  switch (final) {
    case 'A':
      return Extended(scan::kUp);
    case 'B':
      return Extended(scan::kDown);
    case 'C':
      return Extended(scan::kRight);
    case 'D':
      return Extended(scan::kLeft);
    case 'H':
      return Extended(scan::kHome);
    case 'F':
      return Extended(scan::kEnd);
    case 'P':
      return Extended(scan::kF1);
    case 'Q':
      return Extended(scan::kF1 + 1);
    case 'R':
      return Extended(scan::kF1 + 2);
    case 'S':
      return Extended(scan::kF1 + 3);
    default:
      return std::nullopt;
  }
}

// The "CSI n ~" keys (and the same with rxvt's ^ and @ finals).
std::optional<Key> ByNumber(int n) {
  switch (n) {
    case 1:
    case 7:
      return Extended(scan::kHome);
    case 2:
      return Extended(scan::kInsert);
    case 3:
      return Extended(scan::kDelete);
    case 4:
    case 8:
      return Extended(scan::kEnd);
    case 5:
      return Extended(scan::kPageUp);
    case 6:
      return Extended(scan::kPageDown);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return Extended(static_cast<std::uint8_t>(scan::kF1 + (n - 11)));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return Extended(static_cast<std::uint8_t>(scan::kF1 + 5 + (n - 17)));
    case 23:
      return Extended(scan::kF11);
    case 24:
      return Extended(scan::kF12);
    default:
      return std::nullopt;
  }
}

std::optional<Key> Csi(std::string_view params, char final) {
  if (!params.empty() && params[0] >= 0x3C) return std::nullopt;  // a report, not a key
  if (final == '~' || final == '^' || final == '@') return ByNumber(FirstParameter(params));
  if (final == 'Z') return Extended(15);  // Shift-Tab
  return ByFinal(final);
}

std::size_t Utf8Length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `byte` may stand at `index` (1-based after the lead) of a UTF-8
// sequence led by `lead`, excluding overlong forms and surrogates.
bool Continues(std::uint8_t lead, std::size_t index, std::uint8_t byte) {
  if (byte < 0x80 || byte > 0xBF) return false;
  if (index != 1) return true;
  if (lead == 0xE0) return byte >= 0xA0;
  if (lead == 0xED) return byte < 0xA0;
  if (lead == 0xF0) return byte >= 0x90;
  if (lead == 0xF4) return byte < 0x90;
  return true;
}

}  // namespace

void KeyDecoder::Feed(std::span<const std::uint8_t> bytes, Clock::time_point now) {
  if (bytes.empty()) return;
  // An answer is sent whole, but may come in pieces; keys typed after it
  // come after all of it. A started answer that this read cannot go on with
  // was cut off on its way: it is dropped, and the read is keys.
  if (auto kind = AnswerBegun(); kind && awaited_[IndexOf(*kind)] > 0) {
    const answer_kinds::Kind& k = answer_kinds::Of(*kind);
    const char next = static_cast<char>(bytes[0]);
    if (!k.continues(next) && next != k.final) pending_.clear();
  }
  const std::size_t before = pending_.size();
  pending_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Decode();
  if (pending_.empty() || pending_.size() != before) {
    held_since_ = now;
    held_as_answer_ = false;
  }
  held_as_answer_ = held_as_answer_ || HoldsAnswerStart();
}

std::optional<Key> KeyDecoder::Next() {
  if (keys_.empty()) return std::nullopt;
  Key key = keys_.front();
  keys_.pop_front();
  return key;
}

std::optional<KeyDecoder::Clock::time_point> KeyDecoder::GiveUpAt(
    std::optional<Clock::time_point> answer_deadline) const {
  if (pending_.empty()) {
    // The rest of a sequence given up is waited for as long as any piece,
    // and no longer: a key typed later is a key again.
    if (dropping_ != Dropping::kNothing) return held_since_ + patience::kSequence;
    return std::nullopt;
  }
  if (answer_deadline && HoldsAnswerStart()) return *answer_deadline;
  const bool lone_escape = pending_.size() == 1 && static_cast<std::uint8_t>(pending_[0]) == kEsc;
  return held_since_ + (lone_escape ? patience::kEscape : patience::kSequence);
}

bool KeyDecoder::GiveUpIfDue(Clock::time_point now,
                             std::optional<Clock::time_point> answer_deadline) {
  auto at = GiveUpAt(answer_deadline);
  if (!at || now < *at) return false;
  if (auto key = Expire(now)) keys_.push_back(*key);
  return true;
}

std::optional<Key> KeyDecoder::Expire(Clock::time_point now) {
  if (pending_.empty()) {
    dropping_ = Dropping::kNothing;  // the rest of a given-up sequence never came
    return std::nullopt;
  }
  bool lone_escape = pending_.size() == 1 && static_cast<std::uint8_t>(pending_[0]) == kEsc;
  // A sequence cut short: whatever of it still comes is not typing either.
  if (auto kind = AnswerBegun(); kind && held_as_answer_) {
    dropping_ = Dropping::kAnswer;
    dropping_kind_ = *kind;
  } else if (pending_.size() >= 2 && static_cast<std::uint8_t>(pending_[0]) == kEsc &&
             (pending_[1] == '[' || pending_[1] == 'O')) {
    dropping_ = Dropping::kKey;
  }
  pending_.clear();
  held_since_ = now;
  held_as_answer_ = false;
  if (lone_escape) return Key{27, 0};
  return std::nullopt;
}

void KeyDecoder::AwaitAnswers(const AnswerCounts& awaited) {
  awaited_ = awaited;
  held_as_answer_ = held_as_answer_ || HoldsAnswerStart();
}

std::optional<AnswerKind> KeyDecoder::AnswerBegun() const {
  if (pending_.size() < 3 || static_cast<std::uint8_t>(pending_[0]) != kEsc || pending_[1] != '[') {
    return std::nullopt;
  }
  const std::string_view params = std::string_view(pending_).substr(2);
  for (const answer_kinds::Kind& kind : answer_kinds::All()) {
    if (kind.begun(params)) return kind.kind;
  }
  return std::nullopt;
}

bool KeyDecoder::HoldsAnswerStart() const {
  if (pending_.empty() || static_cast<std::uint8_t>(pending_[0]) != kEsc) return false;
  if (pending_.size() == 1 || pending_ == "\x1b[") {
    return std::any_of(awaited_.begin(), awaited_.end(), [](int n) { return n > 0; });
  }
  if (pending_[1] != '[') return false;
  return answer_kinds::CouldBecome(std::string_view(pending_).substr(2), awaited_) != 0;
}

void KeyDecoder::Clear() { KeepKeys(0); }

void KeyDecoder::KeepKeys(std::size_t count) {
  if (keys_.size() > count) keys_.resize(count);
  pending_.clear();
  dropping_ = Dropping::kNothing;
  held_as_answer_ = false;
}

std::optional<TerminalAnswer> KeyDecoder::NextAnswer() {
  if (answers_.empty()) return std::nullopt;
  TerminalAnswer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

std::size_t KeyDecoder::DropRest() {
  std::size_t i = 0;
  while (i < pending_.size()) {
    const char c = pending_[i];
    const auto b = static_cast<std::uint8_t>(c);
    const answer_kinds::Kind& kind = answer_kinds::Of(dropping_kind_);
    // Parameters (and, of a key, intermediates) go with it.
    const bool inside = dropping_ == Dropping::kKey ? b >= 0x20 && b <= 0x3F : kind.continues(c);
    if (inside) {
      ++i;
      continue;
    }
    const bool final = dropping_ == Dropping::kKey ? b >= 0x40 && b <= 0x7E : c == kind.final;
    if (final) ++i;  // the final byte ends it
    dropping_ = Dropping::kNothing;
    break;  // anything else is a key of its own
  }
  return i;
}

void KeyDecoder::Decode() {
  while (!pending_.empty()) {
    if (dropping_ != Dropping::kNothing) {
      pending_.erase(0, DropRest());
      continue;
    }
    std::optional<Key> key;
    std::size_t used = DecodeOne(key);
    if (used == 0) return;
    pending_.erase(0, used);
    if (key) keys_.push_back(*key);
  }
}

std::size_t KeyDecoder::DecodeOne(std::optional<Key>& key) {
  const std::string& p = pending_;
  auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(p[i]); };
  std::uint8_t b = at(0);

  if (b != kEsc) {
    if (b == 0) {
      key = Extended(3);  // Ctrl-@ is the extended key 0, 3
      return 1;
    }
    if (b == 127 || b == 8) {
      key = Key{8, 0};
      return 1;
    }
    if (b < 0x80) {
      key = Key{b, 0};
      return 1;
    }
    // A character typed as UTF-8 gives its code page byte, if it has one.
    std::size_t length = Utf8Length(b);
    if (length == 0) return 1;  // not a lead byte: dropped
    for (std::size_t i = 1; i < length; ++i) {
      if (i >= p.size()) return 0;            // the rest may still come
      if (!Continues(b, i, at(i))) return i;  // broken: drop what came so far
    }
    char32_t ch = b & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) ch = (ch << 6) | (at(i) & 0x3F);
    if (auto glyph = UnicodeToCp437(ch)) key = Key{*glyph, 0};
    return length;
  }

  if (p.size() < 2) return 0;
  std::uint8_t introducer = at(1);
  if (introducer == '[' || introducer == 'O') {
    std::size_t i = 2;
    if (introducer == '[' && i < p.size() && p[i] == '[') {
      // The Linux console's F1-F5: ESC [ [ A to E.
      if (p.size() < 4) return 0;
      char f = p[3];
      if (f >= 'A' && f <= 'E') {
        key = Extended(static_cast<std::uint8_t>(scan::kF1 + (f - 'A')));
        return 4;
      }
      return (at(3) >= 0x20 && at(3) < 0x7F) ? 4 : 3;
    }
    // Parameter bytes, then intermediate bytes, then the final byte. Any
    // mix of the two kinds is read to the final byte, so that a malformed
    // sequence is swallowed whole, however its bytes arrive.
    // No key is that long: past the limit the sequence is dropped, with
    // its rest, the same whether it came whole or in pieces.
    std::size_t end = std::min(p.size(), kLongestKeyOrAnswer);
    while (i < end && at(i) >= 0x30 && at(i) <= 0x3F) ++i;
    std::size_t params_end = i;
    while (i < end && at(i) >= 0x20 && at(i) <= 0x2F) ++i;
    std::size_t well_formed_end = i;
    while (i < end && at(i) >= 0x20 && at(i) <= 0x3F) ++i;
    if (i >= end) {
      if (i < kLongestKeyOrAnswer) return 0;  // the rest may still come
      dropping_ = Dropping::kKey;
      return i;
    }
    std::uint8_t final = at(i);
    if (final < 0x40 || final > 0x7E) return i;  // broken: drop it, keep the odd byte
    std::string_view params(p.data() + 2, params_end - 2);
    const bool plain = i == well_formed_end && i == params_end && introducer == '[';
    std::optional<TerminalAnswer> answer;
    if (plain) answer = answer_kinds::Read(params, static_cast<char>(final), awaited_);
    if (answer) {
      int& awaited = awaited_[IndexOf(answer->kind)];
      if (awaited > 0) --awaited;
      answers_.push_back(*answer);
    }
    if (i != well_formed_end || answer) {
      key = std::nullopt;  // malformed, or an answer
    } else if (introducer == '[') {
      key = (i == params_end) ? Csi(params, static_cast<char>(final)) : std::nullopt;
    } else {
      key = ByFinal(static_cast<char>(final));
    }
    return i + 1;
  }
  // Only '[' and 'O' begin a sequence: ESC before any other byte is the Esc
  // key, and that byte a key of its own.
  key = Key{27, 0};
  return 1;
}

}  // namespace vorn
