// The table of answer kinds: each kind's answers in the forms terminals send
// them, a key's look-alike taken for an answer only while one is awaited,
// and the handler's scanner reading answers out of keys exactly as the key
// decoder does, cancelled sequences and all.
#include "console/tty/answer_kinds.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/tty/key_decoder.h"

namespace {

using vorn::AnswerCounts;
using vorn::AnswerKind;
using vorn::CursorReport;
using vorn::TerminalAnswer;
namespace answer_kinds = vorn::answer_kinds;

// An attributes answer keeps none of its parameters, so the long list, the short one and the
// secondary form below all compare equal to this one value.
const TerminalAnswer kAttributes{AnswerKind::kAttributes, {}};
// Row comes first, in the order of the report itself: the parameters "12;34" are row 12, column
// 34.
TerminalAnswer Position(int row, int column) {
  return TerminalAnswer{AnswerKind::kPosition, CursorReport{row, column}};
}
// The counts stand in the order attributes, position, as the cases {1, 0} and {0, 1} further down
// rely on.
constexpr AnswerCounts kNone{0, 0};
constexpr AnswerCounts kBoth{1, 1};

TEST(AnswerKindsTest, EachKindIsAskedAndEndsAsItsRowSays) {
  EXPECT_EQ(answer_kinds::Question(AnswerKind::kAttributes), "\x1b[c");
  EXPECT_EQ(answer_kinds::Question(AnswerKind::kPosition), "\x1b[6n");
  for (const answer_kinds::Kind& kind : answer_kinds::All()) {
    // Addresses are compared, not contents: the lookup by kind must give back the very row the
    // walk is on, so a row out of its kind's place fails here.
    EXPECT_EQ(&answer_kinds::Of(kind.kind), &kind) << kind.name;
  }
}

TEST(AnswerKindsTest, AnswersReadInEveryFormTerminalsSendThem) {
  // The parameters are the text between "ESC [" and the final byte. Attributes are taken even with
  // nothing awaited, while a position needs one awaited, because Shift-F3 sends the same bytes.
  // The malformed cases run with both kinds awaited, so only their form can be what refuses them.
  struct Case {
    const char* what;
    std::string params;
    char final;
    AnswerCounts awaited;
    std::optional<TerminalAnswer> answer;
  } cases[] = {
      {"xterm's attributes", "?64;1;2;6;9;15;16;17;18;21;22;28", 'c', kNone, kAttributes},
      {"kitty's, a semicolon last", "?62;", 'c', kNone, kAttributes},
      {"secondary attributes in their place", ">0;95;0", 'c', kNone, kAttributes},
      {"attributes without the marker", "1;2", 'c', kNone, kAttributes},
      {"attributes with a letter in them", "?1;a", 'c', kBoth, std::nullopt},
      {"a position awaited", "12;34", 'R', kBoth, Position(12, 34)},
      {"a position not awaited: the key Shift-F3", "1;2", 'R', kNone, std::nullopt},
      {"a position of one number", "12", 'R', kBoth, std::nullopt},
      {"a position without its column", "12;", 'R', kBoth, std::nullopt},
      {"a position without its row", ";3", 'R', kBoth, std::nullopt},
      {"a position with a marker", "?12;3", 'R', kBoth, std::nullopt},
      {"a position of three numbers", "1;2;3", 'R', kBoth, std::nullopt},
      {"another final byte", "1;2", 'A', kBoth, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(answer_kinds::Read(c.params, c.final, c.awaited), c.answer);
  }
}

TEST(AnswerKindsTest, WhatCouldStillGrowIntoAnAwaitedAnswer) {
  // One bit for each kind, so a single result can name several kinds at once, and 0 means the
  // parameters can no longer lead to an awaited answer.
  constexpr unsigned kDa = 1u << vorn::IndexOf(AnswerKind::kAttributes);
  constexpr unsigned kCpr = 1u << vorn::IndexOf(AnswerKind::kPosition);
  // Attributes count here only once their marker has come and only while awaited: "?1;" gives
  // their bit with both awaited and 0 with none. A position may have no marker and no second
  // semicolon, so "12;3" still gives its bit and "12;3;" gives 0.
  struct Case {
    std::string params;
    AnswerCounts awaited;
    unsigned kinds;
  } cases[] = {
      {"", kBoth, kCpr},   {"?", kBoth, kDa},     {"?1;", kBoth, kDa}, {">0;9", kBoth, kDa},
      {"12", kBoth, kCpr}, {"12;3", kBoth, kCpr}, {"12;3;", kBoth, 0}, {"?1;", kNone, 0},
      {"12;", {1, 0}, 0},  {"12;", {0, 1}, kCpr}, {"1~", kBoth, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(answer_kinds::CouldBecome(c.params, c.awaited), c.kinds);
  }
}

// The answers in `stream`, as the handler's scanner reads them.
std::vector<TerminalAnswer> Scanned(const std::string& stream) {
  // One scanner serves the whole stream, since a sequence spans many calls and its answer comes
  // out only at the byte that completes it.
  answer_kinds::Scanner scanner;
  std::vector<TerminalAnswer> answers;
  for (char c : stream) {
    if (auto answer = scanner.Feed(c)) answers.push_back(*answer);
  }
  return answers;
}

// The same, as the key decoder reads them with every kind awaited.
std::vector<TerminalAnswer> Decoded(const std::string& stream) {
  vorn::KeyDecoder decoder;
  // Eight of each is more than a stream below holds, so a position is read as an answer and not as
  // a key up to the stream's end.
  decoder.AwaitAnswers({8, 8});
  decoder.Feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(stream.data()),
                                             stream.size()));
  decoder.Expire();
  std::vector<TerminalAnswer> answers;
  while (auto answer = decoder.NextAnswer()) answers.push_back(*answer);
  return answers;
}

TEST(AnswerKindsTest, TheHandlersScannerReadsAnswersAsTheKeyDecoderDoes) {
  // The literal is split after \x18 because a hex escape takes in every hex digit that follows,
  // and "c" is one. In the cancelled streams the leftover bytes, such as "8R" after the carriage
  // return, must not count as an answer, and a complete sequence after them must still be read.
  struct Case {
    const char* what;
    std::string stream;
    std::vector<TerminalAnswer> answers;
  } cases[] = {
      {"keys around two answers", "ab\x1b[?1;2cx\x1b[3;4Ry", {kAttributes, Position(3, 4)}},
      {"a cursor key between them", "\x1b[A\x1b[?6c\x1bOB\x1b[5;6R", {kAttributes, Position(5, 6)}},
      {"CAN cancels an answer begun",
       "\x1b[?1;2\x18"
       "c\x1b[1;1R",
       {Position(1, 1)}},
      {"SUB too", "\x1b[7;8\x1aR", {}},
      {"any control byte", "\x1b[7;\r8R", {}},
      {"ESC begins it again", "\x1b[?1\x1b[9;9R", {Position(9, 9)}},
      {"intermediate bytes make it none", "\x1b[?1 c\x1b[1;2 R", {}},
      {"a key's final byte ends it", "\x1b[5~\x1b[?1c", {kAttributes}},
      {"too long for an answer", "\x1b[?" + std::string(70, '1') + "c\x1b[2;2R", {Position(2, 2)}},
      {"SS3 is no answer", "\x1bOR\x1b[?1c", {kAttributes}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both readers are held to the same written list rather than to each other, so a mistake they
    // share fails too.
    EXPECT_EQ(Scanned(c.stream), c.answers);
    EXPECT_EQ(Decoded(c.stream), c.answers);
  }
}

}  // namespace
