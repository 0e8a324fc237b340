// Turns the bytes a terminal sends for keys into the console's key codes:
// characters as themselves, Backspace as 8, the cursor, editing and function
// keys as 0 and a scan code. Unknown or broken sequences are swallowed whole.
// The terminal's answers to the cursor position questions the program asked
// come in among the keys; they are handed over on their own.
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

class KeyDecoder {
 public:
  // How long a lone Esc waits for the rest of a sequence, and how long a
  // sequence already begun waits for its end before it is dropped.
  static constexpr int kEscapeWaitMs = 50;
  static constexpr int kSequenceWaitMs = 400;

  void Feed(std::span<const std::uint8_t> bytes);
  // The next complete key, if any.
  std::optional<Key> Next();
  // Milliseconds to wait for more bytes before calling Expire, when the bytes
  // held so far could still become a longer key, or the rest of a sequence
  // given up is still being dropped; none otherwise.
  std::optional<int> WaitBudget() const;
  // No more bytes came in time: a lone Esc becomes the key 27, anything else
  // held is dropped (and the rest of a sequence cut short with it, should it
  // still come before the next wait runs out).
  std::optional<Key> Expire();
  // Forgets every byte and key held (not the reports, nor the answers awaited).
  void Clear();
  bool HasKey() const { return !keys_.empty(); }
  std::size_t KeyCount() const { return keys_.size(); }
  // Keeps the first `count` keys and forgets the rest, and any unfinished one.
  void KeepKeys(std::size_t count);
  // How many bytes of an unfinished key are held.
  std::size_t Held() const { return pending_.size(); }

  // `count` more answers to cursor position questions are awaited: until
  // they have come, CSI row ; column R is an answer, not the key it could
  // also be (F3 with a modifier, on some terminals).
  void ExpectReports(int count) { expected_reports_ += count; }
  // The next answer, in the order they came.
  std::optional<CursorReport> NextReport();

 private:
  void Decode();
  // Decodes one key at the front of pending_; returns the bytes it used, or
  // 0 when the front could still grow into a longer key.
  std::size_t DecodeOne(std::optional<Key>& key);
  // Drops the rest of a sequence that was given up (too long, or its wait
  // ran out) as it comes in, up to and including its final byte.
  std::size_t DropRest();

  // Takes a report out of a CSI sequence's parameters, where one is awaited.
  bool TakeReport(std::string_view params);

  std::string pending_;
  bool dropping_ = false;
  std::deque<Key> keys_;
  int expected_reports_ = 0;
  std::deque<CursorReport> reports_;
};

}  // namespace vorn
