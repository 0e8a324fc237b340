// Fuzz target: the key decoder on arbitrary terminal input.
//
// 1. Where the reads happen to split the input does not matter: fed in
//    pieces, the decoder gives the keys it gives for the same bytes fed at
//    once, as long as no Expire comes between; an Expire ends what came
//    before it, so the bytes after it decode as on a fresh decoder.
// 2. A complete key sequence is decoded as that key whatever came before it
//    and whatever follows: none of its bytes come out as characters, and
//    what came before ends as it would have on a time-out.
// 3. It never holds more than 64 bytes of an unfinished key.
//
// Input layout:
//   byte 0        n = byte 0 % 16, the number of piece bytes that follow
//   n bytes       pieces, used in turn, round again: bits 0-5 the piece's
//                 length (0 feeds nothing), bit 7 an Expire after it, bit 6
//                 taking the keys out after it
//   2 bytes       the key sequence of property 2 (an entry of kSequences,
//                 or one built from the byte) and where it goes in the input
//   the rest      the input

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/tty/key_decoder.h"
#include "fuzz_target.h"

namespace {

using vorn::Key;
using vorn::KeyDecoder;
using Bytes = std::span<const std::uint8_t>;
using Keys = std::vector<Key>;

constexpr std::size_t kMaxHeld = 64;

std::string HexOf(Bytes bytes) {
  std::string text;
  char hex[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned>(b));
    text += hex;
  }
  return text;
}

std::string KeysText(const Keys& keys) {
  std::string text;
  char one[16];
  for (const Key& k : keys) {
    std::snprintf(one, sizeof one, "(%u,%u) ", static_cast<unsigned>(k.code),
                  static_cast<unsigned>(k.scan));
    text += one;
  }
  return text.empty() ? "none" : text;
}

[[noreturn]] void Fail(const std::string& what, Bytes input, const Keys& got, const Keys& want) {
  std::fprintf(stderr, "key decoder fuzz: %s\n  input: %s\n  keys:     %s\n  expected: %s\n",
               what.c_str(), HexOf(input).c_str(), KeysText(got).c_str(), KeysText(want).c_str());
  std::abort();
}

void Drain(KeyDecoder& decoder, Keys& keys) {
  while (auto key = decoder.Next()) keys.push_back(*key);
}

void Feed(KeyDecoder& decoder, Bytes bytes, Bytes input) {
  decoder.Feed(bytes);
  if (decoder.PendingBytes() > kMaxHeld) {
    Fail("holds " + std::to_string(decoder.PendingBytes()) + " bytes", input, {}, {});
  }
}

// The keys of `bytes` fed at once to a fresh decoder; with `expire`, followed
// by what an Expire gives.
Keys Whole(Bytes bytes, bool expire, std::size_t* held = nullptr, bool* dropping = nullptr) {
  KeyDecoder decoder;
  Keys keys;
  Feed(decoder, bytes, bytes);
  Drain(decoder, keys);
  if (held != nullptr) *held = decoder.PendingBytes();
  if (expire) {
    if (auto key = decoder.Expire()) keys.push_back(*key);
  }
  // Dropping the rest of a sequence cut short: nothing held, yet a wait.
  if (dropping != nullptr)
    *dropping = decoder.PendingBytes() == 0 && decoder.GiveUpAt(std::nullopt).has_value();
  return keys;
}

struct Piece {
  std::size_t length;
  bool expire;
  bool drain;
};

// Whether an Expire now cuts a CSI or SS3 sequence short: the bytes held are
// always the last ones fed.
bool CutsASequence(Bytes fed, std::size_t held) {
  if (held < 2 || held > fed.size()) return false;
  Bytes tail = fed.subspan(fed.size() - held);
  return tail[0] == 0x1B && (tail[1] == '[' || tail[1] == 'O');
}

// How many leading bytes of `bytes` are the rest of a sequence cut short.
std::size_t RestOfCutSequence(Bytes bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x3F) ++i;
  if (i < bytes.size() && bytes[i] >= 0x40 && bytes[i] <= 0x7E) ++i;
  return i;
}

void CheckSplits(Bytes input, std::span<const Piece> pieces) {
  KeyDecoder decoder;
  Keys got, want;
  std::size_t at = 0, group = 0, next = 0;
  std::size_t idle = 0;  // pieces in a row that fed nothing
  while (at < input.size()) {
    Piece piece =
        pieces.empty() ? Piece{input.size(), false, false} : pieces[next++ % pieces.size()];
    std::size_t length = std::min(piece.length, input.size() - at);
    if (length == 0 && ++idle > pieces.size()) length = input.size() - at;  // all pieces empty
    if (length > 0) idle = 0;
    Feed(decoder, input.subspan(at, length), input);
    at += length;
    if (piece.drain) Drain(decoder, got);
    if (piece.expire) {
      // Keys already complete come first, as the terminal reads them.
      Drain(decoder, got);
      if (auto key = decoder.Expire()) got.push_back(*key);
      if (at <= group) {
        // Inside the rest of a cut sequence: the wait for it ran out, so
        // what follows is read afresh.
        group = at;
      } else {
        std::size_t held_then = 0;
        bool dropping = false;
        Keys part = Whole(input.subspan(group, at - group), true, &held_then, &dropping);
        want.insert(want.end(), part.begin(), part.end());
        group = at;
        if (dropping || CutsASequence(input.subspan(0, at), held_then)) {
          // The rest may come in later pieces; it is dropped wherever it falls.
          group += RestOfCutSequence(input.subspan(at));
        }
      }
    }
  }
  Drain(decoder, got);
  std::size_t held = 0;
  Keys part = Whole(input.subspan(group), false, &held);
  want.insert(want.end(), part.begin(), part.end());
  if (got != want) Fail("fed in pieces, the keys differ from those fed at once", input, got, want);
  if (decoder.PendingBytes() != held) {
    Fail("fed in pieces, it holds " + std::to_string(decoder.PendingBytes()) + " bytes, at once " +
             std::to_string(held),
         input, got, want);
  }
}

struct KnownSequence {
  std::string_view bytes;
  std::optional<Key> key;  // none: a terminal report, not a key
};

constexpr Key Ext(std::uint8_t scan) { return Key{0, scan}; }

// What terminals send for the keys the program knows, in their common forms.
const KnownSequence kSequences[] = {
    {"\x1b[A", Ext(72)},
    {"\x1b[B", Ext(80)},
    {"\x1b[C", Ext(77)},
    {"\x1b[D", Ext(75)},
    {"\x1bOA", Ext(72)},
    {"\x1bOB", Ext(80)},
    {"\x1b[1;5A", Ext(72)},
    {"\x1b[1;2B", Ext(80)},
    {"\x1b[5~", Ext(73)},
    {"\x1b[6~", Ext(81)},
    {"\x1b[5;5~", Ext(73)},
    {"\x1b[6^", Ext(81)},
    {"\x1b[H", Ext(71)},
    {"\x1b[F", Ext(79)},
    {"\x1b[1~", Ext(71)},
    {"\x1b[4~", Ext(79)},
    {"\x1b[2~", Ext(82)},
    {"\x1b[3~", Ext(83)},
    {"\x1bOP", Ext(59)},
    {"\x1b[11~", Ext(59)},
    {"\x1b[[A", Ext(59)},
    {"\x1b[[E", Ext(63)},
    {"\x1b[15~", Ext(63)},
    {"\x1b[17~", Ext(64)},
    {"\x1b[21~", Ext(68)},
    {"\x1b[23~", Ext(133)},
    {"\x1b[24~", Ext(134)},
    {"\x1b[Z", Ext(15)},
    {"\x1b[<0;10;5M", std::nullopt},
    {"\x1b[?1;2c", std::nullopt},
    {"\x1b[200~", std::nullopt},
};
constexpr std::size_t kKnown = sizeof kSequences / sizeof kSequences[0];

// A well-formed CSI or SS3 sequence made from `seed`: parameters, perhaps an
// intermediate byte, a final byte.
std::string BuiltSequence(std::uint8_t seed, std::uint8_t salt) {
  std::uint32_t state = std::uint32_t{seed} * 2654435761u + std::uint32_t{salt} + 1u;
  auto next = [&](std::uint32_t range) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % range;
  };
  std::string s = "\x1b";
  bool ss3 = next(4) == 0;
  s += ss3 ? 'O' : '[';
  std::uint32_t params = ss3 ? 0 : next(10);
  for (std::uint32_t i = 0; i < params; ++i) s += static_cast<char>(0x30 + next(16));
  if (!ss3 && next(4) == 0) s += static_cast<char>(0x20 + next(16));
  char final;
  do {
    final = static_cast<char>(0x40 + next(63));
  } while (final == '[' && s.size() == 2);  // "ESC [ [" begins the Linux console's F-keys
  s += final;
  return s;
}

void CheckEmbedded(Bytes input, std::uint8_t which, std::uint8_t where) {
  std::string sequence;
  std::optional<Key> known;
  bool is_known = which < kKnown * 4;  // most of the time a key of the table
  if (is_known) {
    sequence = kSequences[which % kKnown].bytes;
    known = kSequences[which % kKnown].key;
  } else {
    sequence = BuiltSequence(which, where);
  }
  Bytes seq(reinterpret_cast<const std::uint8_t*>(sequence.data()), sequence.size());

  Keys alone = Whole(seq, false);
  if (is_known) {
    Keys want;
    if (known) want.push_back(*known);
    if (alone != want) Fail("a key sequence gives the wrong key", seq, alone, want);
  } else if (alone.size() > 1 || (alone.size() == 1 && alone[0].code != 0)) {
    Fail("a sequence gives more than one extended key", seq, alone, {});
  }

  std::size_t split = input.empty() ? 0 : where % (input.size() + 1);
  Bytes before = input.first(split), after = input.subspan(split);
  std::vector<std::uint8_t> joined(before.begin(), before.end());
  joined.insert(joined.end(), seq.begin(), seq.end());
  joined.insert(joined.end(), after.begin(), after.end());

  Keys want = Whole(before, true);  // the sequence's ESC ends what came before
  want.insert(want.end(), alone.begin(), alone.end());
  std::size_t held_after = 0;
  Keys tail = Whole(after, false, &held_after);
  want.insert(want.end(), tail.begin(), tail.end());
  std::size_t held = 0;
  Keys got = Whole(joined, false, &held);
  if (got != want) {
    Fail("a key sequence inside other input is not decoded on its own", joined, got, want);
  }
  if (held != held_after) {
    Fail("holds other bytes after an embedded key sequence", joined, got, want);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes input(data, size);
  if (input.empty()) return 0;
  std::size_t count = input[0] % 16;
  if (input.size() < 3 + count) return 0;
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t b = input[1 + i];
    pieces.push_back(Piece{static_cast<std::size_t>(b & 0x3F), (b & 0x80) != 0, (b & 0x40) != 0});
  }
  std::uint8_t which = input[1 + count];
  std::uint8_t where = input[2 + count];
  Bytes rest = input.subspan(3 + count);

  CheckSplits(rest, pieces);
  CheckEmbedded(rest, which, where);
  return 0;
}
