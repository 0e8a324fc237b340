/*
 * Tells a terminal's answers from keys in CSI sequences with a table of test functions, one row a
 * kind. Read tries the rows on a whole sequence, CouldBecome on one still short of its final byte;
 * both take the counts of answers awaited, since a position can look like a key. Scanner keeps its
 * state between bytes and hands the collected parameters to Read.
 */
#include "console/tty/answer_kinds.h"

#include "console/scan_codes.h"

namespace vorn::answer_kinds {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool DigitOrSemicolon(char c) { return IsDigit(c) || c == ';'; }

bool AllDigitsOrSemicolons(std::string_view text) {
  for (char c : text) {
    if (!DigitOrSemicolon(c)) return false;
  }
  return true;
}

// Device attributes: a private marker, then numbers and semicolons in any
// number (kitty ends them with a semicolon). Terminals that leave the
// marker out send numbers alone, which begin like a cursor key with a
// modifier: only the whole answer tells.
bool AttributesMarker(char c) { return c == '?' || c == '>' || c == '='; }

bool AttributesSoFar(std::string_view params) {
  return !params.empty() && AttributesMarker(params[0]) && AllDigitsOrSemicolons(params.substr(1));
}

// The marker is optional here, unlike in AttributesSoFar, because Read has already matched the
// final byte: ?1;2 and 1;2 both read as attributes.
bool ReadAttributes(std::string_view params, TerminalAnswer& answer) {
  if (!params.empty() && AttributesMarker(params[0])) params.remove_prefix(1);
  if (!AllDigitsOrSemicolons(params)) return false;
  answer = TerminalAnswer{AnswerKind::kAttributes, {}};
  return true;
}

// A cursor position: two numbers and the semicolon between them.
bool PositionSoFar(std::string_view params) {
  std::size_t semicolon = params.find(';');
  if (semicolon == std::string_view::npos) return AllDigitsOrSemicolons(params);
  return AllDigitsOrSemicolons(params.substr(0, semicolon)) &&
         params.find(';', semicolon + 1) == std::string_view::npos &&
         AllDigitsOrSemicolons(params.substr(semicolon + 1));
}

// Digits alone, such as 12, are not enough here, though PositionSoFar takes them; 12; is, as a
// number stands before its semicolon.
bool PositionBegun(std::string_view params) {
  std::size_t semicolon = params.find(';');
  return semicolon != std::string_view::npos && semicolon > 0 && PositionSoFar(params);
}

bool ReadPosition(std::string_view params, TerminalAnswer& answer) {
  int numbers[2] = {0, 0};
  int which = 0;
  bool digits = false;
  for (char c : params) {
    if (IsDigit(c)) {
      // Digits past the limit are dropped, so a number ends at 999999 at most and a long run
      // cannot overflow the int.
      if (numbers[which] < 100000) numbers[which] = numbers[which] * 10 + (c - '0');
      digits = true;
    } else if (c == ';' && which == 0 && digits) {
      which = 1;
      digits = false;
    } else {
      return false;
    }
  }
  // 24;80 gives row 24 and column 80; 24 has no semicolon and 24; no second number, so both are
  // refused.
  if (which != 1 || !digits) return false;
  answer = TerminalAnswer{AnswerKind::kPosition, CursorReport{numbers[0], numbers[1]}};
  return true;
}

// Of indexes this table by the enum's value, so the rows must stand in the order of AnswerKind.
constexpr std::array<Kind, kAnswerKinds> kKinds{{
    {AnswerKind::kAttributes, "attributes", kAttributesQuestion, 'c', /*key_alike=*/false,
     AttributesSoFar, AttributesSoFar, DigitOrSemicolon, ReadAttributes},
    {AnswerKind::kPosition, "position", kPositionQuestion, 'R', /*key_alike=*/true, PositionSoFar,
     PositionBegun, DigitOrSemicolon, ReadPosition},
}};

}  // namespace

const std::array<Kind, kAnswerKinds>& All() { return kKinds; }

const Kind& Of(AnswerKind kind) { return kKinds[IndexOf(kind)]; }

bool Awaited(const Kind& kind, const AnswerCounts& awaited) {
  return !kind.key_alike || awaited[IndexOf(kind.kind)] > 0;
}

std::optional<TerminalAnswer> Read(std::string_view params, char final,
                                   const AnswerCounts& awaited) {
  for (const Kind& kind : kKinds) {
    TerminalAnswer answer;
    if (kind.final == final && Awaited(kind, awaited) && kind.read(params, answer)) return answer;
  }
  return std::nullopt;
}

unsigned CouldBecome(std::string_view params, const AnswerCounts& awaited) {
  unsigned kinds = 0;
  for (const Kind& kind : kKinds) {
    // Stricter than Awaited: a kind with a count of 0 gets no bit, even attributes. With one of
    // each awaited, the parameters 12 set only the position's bit, giving 2.
    if (awaited[IndexOf(kind.kind)] > 0 && kind.so_far(params)) kinds |= 1u << IndexOf(kind.kind);
  }
  return kinds;
}

std::optional<TerminalAnswer> Scanner::Feed(char byte) {
  const auto b = static_cast<unsigned char>(byte);
  if (static_cast<std::uint8_t>(byte) == key::kEsc) {
    state_ = State::kEscape;
    return std::nullopt;
  }
  switch (state_) {
    case State::kText:
      return std::nullopt;
    case State::kEscape:
      state_ = byte == '[' ? State::kParams : State::kText;
      size_ = 0;
      return std::nullopt;
    case State::kParams:
    case State::kSkipping:
      break;
  }
  if (b < 0x20 || b > 0x7E) {
    // A control byte (CAN and SUB among them) cancels the sequence.
    state_ = State::kText;
    return std::nullopt;
  }
  if (b >= 0x40) {
    const bool whole = state_ == State::kParams;
    state_ = State::kText;
    if (!whole) return std::nullopt;
    constexpr AnswerCounts kEvery{1, 1};
    return Read(std::string_view(params_.data(), size_), byte, kEvery);
  }
  // Only 0x30 to 0x3F gets in, as final bytes have returned above; the size test keeps a 65th byte
  // from being written past the 64 of room.
  if (state_ == State::kParams && b >= 0x30 && size_ < params_.size()) {
    params_[size_++] = byte;
  } else {
    // Intermediate bytes, or too long: no answer, but read to its end.
    state_ = State::kSkipping;
  }
  return std::nullopt;
}

}  // namespace vorn::answer_kinds
