// Turns the bytes a terminal sends for keys into the console's key codes:
// characters as themselves, Backspace as 8, the cursor, editing and function
// keys as 0 and a scan code. Unknown or broken sequences are swallowed whole.
// The terminal's answers to the program's questions come in among the keys,
// whole or in pieces; they are handed over on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>

#include "console/scan_codes.h"
#include "console/terminal.h"

namespace vorn {

// A cursor position report (CSI row ; column R).
struct CursorReport {
  int row = 0;
  int column = 0;
  friend bool operator==(const CursorReport&, const CursorReport&) = default;
};

// The two kinds of answer the program asks for: where the cursor is (which
// some terminals also send for a key: Shift-F3 as CSI 1 ; 2 R), and the
// device's attributes (CSI ? ... c, which no key sends).
enum class AnswerKind { kPosition, kAttributes };

struct TerminalAnswer {
  AnswerKind kind = AnswerKind::kPosition;
  CursorReport position{};  // for a position
  friend bool operator==(const TerminalAnswer&, const TerminalAnswer&) = default;
};

class KeyDecoder {
 public:
  void Feed(std::span<const std::uint8_t> bytes);
  // The next complete key, if any.
  std::optional<Key> Next();
  // Milliseconds to wait for more bytes before calling Expire, when the bytes
  // held so far could still become a longer key, or the rest of a sequence
  // given up is still being dropped; none otherwise.
  std::optional<int> WaitBudget() const;
  // No more bytes came in time: a lone Esc becomes the key 27, anything else
  // held is dropped (and the rest of a sequence cut short with it, should it
  // still come before the next wait runs out). `answer` says the bytes were
  // held as the start of an answer: only what could still finish that answer
  // is dropped then, so a key typed after a cut answer stays a key.
  std::optional<Key> Expire(bool answer = false);
  // Forgets every byte and key held (not the answers, nor those awaited).
  void Clear();
  bool HasKey() const { return !keys_.empty(); }
  std::size_t KeyCount() const { return keys_.size(); }
  // Keeps the first `count` keys and forgets the rest, and any unfinished one.
  void KeepKeys(std::size_t count);
  // How many bytes of an unfinished key are held.
  std::size_t PendingBytes() const { return pending_.size(); }

  // How many cursor positions are awaited, and whether device attributes
  // are: a cursor position report is an answer only while one is awaited,
  // and not the key it could also be (F3 with a modifier, on some
  // terminals). Device attributes are always an answer.
  void AwaitAnswers(int positions, bool attributes) {
    awaited_positions_ = positions;
    attributes_awaited_ = attributes;
  }
  // Whether the bytes held could begin an awaited answer (ESC alone, ESC [,
  // or the part of an answer that has come): they then wait for their rest
  // as long as the answer is waited for, not a key's moment.
  bool HoldsAnswerStart() const;
  // The next answer, in the order they came.
  std::optional<TerminalAnswer> NextAnswer();

 private:
  // What is being dropped of a sequence given up: the rest of a key (its
  // parameters and any final byte), or of an answer (only what an answer of
  // that kind holds), so that a key typed next is not taken for its end.
  enum class Dropping { kNothing, kKey, kPosition, kAttributes };

  void Decode();
  // Decodes one key at the front of pending_; returns the bytes it used, or
  // 0 when the front could still grow into a longer key.
  std::size_t DecodeOne(std::optional<Key>& key);
  // Drops the rest of a sequence that was given up as it comes in.
  std::size_t DropRest();
  // Takes an answer out of a CSI sequence, where it is one.
  bool ParseAnswer(std::string_view params, char final);

  std::string pending_;
  Dropping dropping_ = Dropping::kNothing;
  std::deque<Key> keys_;
  int awaited_positions_ = 0;
  bool attributes_awaited_ = false;
  std::deque<TerminalAnswer> answers_;
};

}  // namespace vorn
