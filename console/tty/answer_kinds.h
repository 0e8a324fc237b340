// The kinds of answer the program asks the terminal for, in one table: each
// kind's question, the final byte of its answer, how its parameters read and
// whether a key can look like it. Everything that asks, waits for, decodes or
// drops an answer goes through the table, so a new kind is one row. Plain
// functions on fixed data, safe in a signal handler.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorn {

// A cursor position report (CSI row ; column R).
struct CursorReport {
  int row = 0;
  int column = 0;
  friend bool operator==(const CursorReport&, const CursorReport&) = default;
};

// The device's attributes (CSI ? ... c, which no key sends; some terminals
// answer CSI > ... c or CSI ... c), and where the cursor is (which some
// terminals also send for a key: Shift-F3 as CSI 1 ; 2 R).
enum class AnswerKind : std::uint8_t { kAttributes, kPosition };
inline constexpr std::size_t kAnswerKinds = 2;
inline constexpr std::size_t IndexOf(AnswerKind kind) { return static_cast<std::size_t>(kind); }

struct TerminalAnswer {
  AnswerKind kind = AnswerKind::kPosition;
  CursorReport position{};  // for a position
  friend bool operator==(const TerminalAnswer&, const TerminalAnswer&) = default;
};

// How many answers of each kind are awaited.
using AnswerCounts = std::array<int, kAnswerKinds>;

namespace answer_kinds {

// No key or answer is longer than this (the longest, a terminal's device
// attributes, run to some forty bytes): a longer sequence is none.
inline constexpr std::size_t kLongestSequence = 64;

// The questions' bytes, as the table's rows give them.
inline constexpr std::string_view kAttributesQuestion = "\x1b[c";
inline constexpr std::string_view kPositionQuestion = "\x1b[6n";

struct Kind {
  AnswerKind kind;
  std::string_view name;      // for the trace
  std::string_view question;  // what asks for it
  char final;                 // the answer's final byte
  // A key can be sent in the same form: such bytes are an answer only while
  // one of the kind is awaited, and a key otherwise.
  bool key_alike;
  // Whether `params` (the bytes between CSI and the final byte) could still
  // grow into this kind's answer; whether they are plainly its answer begun,
  // no key's (so that a read that cannot go on with them shows it was cut
  // off); and whether `byte` can come next in them.
  bool (*so_far)(std::string_view params);
  bool (*begun)(std::string_view params);
  bool (*continues)(char byte);
  // The answer held by whole parameters, or false when they are not one.
  bool (*read)(std::string_view params, TerminalAnswer& answer);
};

// The table, in the order the kinds are numbered.
const std::array<Kind, kAnswerKinds>& All();
const Kind& Of(AnswerKind kind);
inline std::string_view Question(AnswerKind kind) { return Of(kind).question; }

// Whether a kind counts as awaited in `awaited`: a kind no key looks like is
// always an answer.
bool Awaited(const Kind& kind, const AnswerCounts& awaited);

// The answer a whole CSI sequence (its parameters and final byte, with no
// intermediate bytes) is, of a kind awaited.
std::optional<TerminalAnswer> Read(std::string_view params, char final,
                                   const AnswerCounts& awaited);

// The kinds awaited whose answer `params` (of a CSI sequence still without
// its final byte) could still grow into, as a bit a kind.
unsigned CouldBecome(std::string_view params, const AnswerCounts& awaited);

// Reads answers byte by byte out of what the terminal sends, keys among
// them, as the key decoder reads CSI sequences: ESC [ parameters, then the
// final byte; CAN, SUB or any other control byte cancels a sequence begun,
// and ESC begins a new one. For the end by signal, which takes in the
// answers owed without the decoder: no allocation, fixed room.
class Scanner {
 public:
  // The answer `byte` completes, of any kind (every answer owed is taken in
  // there, whatever a key could look like).
  std::optional<TerminalAnswer> Feed(char byte);

 private:
  enum class State : std::uint8_t { kText, kEscape, kParams, kSkipping };
  State state_ = State::kText;
  std::array<char, kLongestSequence> params_{};
  std::size_t size_ = 0;
};

}  // namespace answer_kinds
}  // namespace vorn
