// Turns the bytes a terminal sends for keys into the console's key codes:
// characters as themselves, Backspace as 8, the cursor, editing and function
// keys as 0 and a scan code. Unknown or broken sequences are swallowed whole.
// The terminal's answers to the program's questions come in among the keys,
// whole or in pieces; they are handed over on their own. It also keeps the
// time a key begun waits for its rest.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>

#include "console/scan_codes.h"
#include "console/terminal.h"
#include "console/tty/answer_kinds.h"

namespace vorn {

class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;

  // The bytes read at `now` (the time matters only to GiveUpAt).
  void Feed(std::span<const std::uint8_t> bytes, Clock::time_point now = Clock::time_point{});
  // The next complete key, if any.
  std::optional<Key> Next();

  // When what is held is given up if no more bytes come: a moment after the
  // held bytes last grew (a lone Esc waits less than a sequence begun, and the
  // rest of a sequence given up is dropped for as long as a sequence waits),
  // or, where they could begin an answer awaited, `answer_deadline` (the
  // answer's own bound, when there is one). None when nothing is held.
  std::optional<Clock::time_point> GiveUpAt(std::optional<Clock::time_point> answer_deadline) const;
  // Gives up what is held once GiveUpAt has come (see Expire), a lone Esc
  // becoming the key 27 after the keys before it. True when it did.
  bool GiveUpIfDue(Clock::time_point now, std::optional<Clock::time_point> answer_deadline);
  // Gives up what is held now: a lone Esc becomes the key 27, anything else
  // held is dropped (and the rest of a sequence cut short with it, should it
  // still come before the next wait runs out). Bytes that were held as the
  // start of an answer drop only what could still finish that answer, so a
  // key typed after a cut answer stays a key.
  std::optional<Key> Expire(Clock::time_point now = Clock::time_point{});

  // Forgets every byte and key held (not the answers, nor those awaited).
  void Clear();
  bool HasKey() const { return !keys_.empty(); }
  std::size_t KeyCount() const { return keys_.size(); }
  // Keeps the first `count` keys and forgets the rest, and any unfinished one.
  void KeepKeys(std::size_t count);
  // How many bytes of an unfinished key are held.
  std::size_t PendingBytes() const { return pending_.size(); }

  // How many answers of each kind are awaited: bytes a key can also send (a
  // cursor position report, which F3 with a modifier looks like on some
  // terminals) are an answer only while one is awaited; an answer no key
  // looks like is one always.
  void AwaitAnswers(const AnswerCounts& awaited);
  // Whether the bytes held could begin an awaited answer (ESC alone, ESC [,
  // or the part of an answer that has come): they then wait for their rest
  // as long as the answer is waited for, not a key's moment.
  bool HoldsAnswerStart() const;
  // The next answer, in the order they came.
  std::optional<TerminalAnswer> NextAnswer();

 private:
  void Decode();
  // Decodes one key at the front of pending_; returns the bytes it used, or
  // 0 when the front could still grow into a longer key.
  std::size_t DecodeOne(std::optional<Key>& key);
  // Drops the rest of a sequence that was given up as it comes in.
  std::size_t DropRest();
  // The kind whose answer the held bytes plainly are, begun.
  std::optional<AnswerKind> AnswerBegun() const;

  std::string pending_;
  // What is being dropped of a sequence given up: the rest of a key (its
  // parameters and any final byte), or of an answer of `dropping_kind_`
  // (only what such an answer holds), so a key typed next is not taken for
  // its end.
  enum class Dropping { kNothing, kKey, kAnswer } dropping_ = Dropping::kNothing;
  AnswerKind dropping_kind_ = AnswerKind::kPosition;
  std::deque<Key> keys_;
  AnswerCounts awaited_{};
  std::deque<TerminalAnswer> answers_;
  // Since when the held bytes are held as they are, and whether they were
  // held as the start of an answer meanwhile.
  Clock::time_point held_since_{};
  bool held_as_answer_ = false;
};

}  // namespace vorn
