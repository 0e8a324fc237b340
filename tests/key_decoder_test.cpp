// The key decoder: the bytes a terminal sends for each key, whole and split
// across reads at every byte, and how long it waits for the rest of a key.
#include "console/tty/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace vorn {
// Keys print as their code, or as "ext" and the scan code.
inline void PrintTo(const Key& key, std::ostream* os) {
  if (key.code == 0) {
    *os << "ext " << int{key.scan};
  } else {
    *os << "code " << int{key.code};
  }
}
}  // namespace vorn

namespace {

using namespace std::string_literals;
using vorn::Key;
using vorn::KeyDecoder;

Key C(int code) { return Key{static_cast<std::uint8_t>(code), 0}; }
Key X(int scan) { return Key{0, static_cast<std::uint8_t>(scan)}; }

constexpr int kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71, kEnd = 79, kPgUp = 73,
              kPgDn = 81, kIns = 82, kDel = 83;
constexpr int kF1 = 59, kF11 = 133, kF12 = 134;

void Feed(KeyDecoder& decoder, const std::string& bytes,
          KeyDecoder::Clock::time_point now = KeyDecoder::Clock::time_point{}) {
  decoder.Feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size()),
               now);
}

// The answers owed: cursor positions, and whether device attributes are.
vorn::AnswerCounts Owed(int positions, bool attributes) {
  vorn::AnswerCounts owed{};
  owed[vorn::IndexOf(vorn::AnswerKind::kPosition)] = positions;
  owed[vorn::IndexOf(vorn::AnswerKind::kAttributes)] = attributes ? 1 : 0;
  return owed;
}

void Drain(KeyDecoder& decoder, std::vector<Key>& keys) {
  while (auto key = decoder.Next()) keys.push_back(*key);
}

// Feeds the pieces one read at a time, taking the keys after each, and lets
// the wait run out at the end, as the terminal does when no more bytes come.
std::vector<Key> Decode(const std::vector<std::string>& pieces) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (const std::string& piece : pieces) {
    Feed(decoder, piece);
    Drain(decoder, keys);
  }
  if (auto key = decoder.Expire()) keys.push_back(*key);
  Drain(decoder, keys);
  EXPECT_EQ(decoder.PendingBytes(), 0u);
  return keys;
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<Key> keys;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class KeyDecoderTableTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(KeyDecoderTableTest, InOneRead) { EXPECT_EQ(Decode({GetParam().bytes}), GetParam().keys); }

TEST_P(KeyDecoderTableTest, SplitInTwoReadsAtEveryByte) {
  const std::string& bytes = GetParam().bytes;
  for (std::size_t split = 1; split < bytes.size(); ++split) {
    SCOPED_TRACE("split after byte " + std::to_string(split));
    EXPECT_EQ(Decode({bytes.substr(0, split), bytes.substr(split)}), GetParam().keys);
  }
}

TEST_P(KeyDecoderTableTest, OneByteAtATime) {
  std::vector<std::string> pieces;
  for (char c : GetParam().bytes) pieces.emplace_back(1, c);
  EXPECT_EQ(Decode(pieces), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoderTableTest,
    ::testing::Values(
        // Characters and control keys.
        DecodeCase{"Letter", "a", {C('a')}},
        DecodeCase{"Text", "Hi 1~[O", {C('H'), C('i'), C(' '), C('1'), C('~'), C('['), C('O')}},
        DecodeCase{"Enter", "\r", {C(13)}}, DecodeCase{"BackspaceDel", "\x7f", {C(8)}},
        DecodeCase{"BackspaceCtrlH", "\b", {C(8)}}, DecodeCase{"Tab", "\t", {C(9)}},
        DecodeCase{
            "CtrlLetters", "\x01\x03\x04\x06\x13\x1a", {C(1), C(3), C(4), C(6), C(19), C(26)}},
        DecodeCase{"NulIsExtendedThree", "\0"s, {X(3)}}, DecodeCase{"LoneEsc", "\x1b", {C(27)}},
        // Cursor keys, both forms.
        DecodeCase{"CsiCursorKeys",
                   "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F",
                   {X(kUp), X(kDown), X(kRight), X(kLeft), X(kHome), X(kEnd)}},
        DecodeCase{"Ss3CursorKeys",
                   "\x1bOA\x1bOB\x1bOC\x1bOD\x1bOH\x1bOF",
                   {X(kUp), X(kDown), X(kRight), X(kLeft), X(kHome), X(kEnd)}},
        DecodeCase{"TildeKeys",
                   "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~",
                   {X(kHome), X(kIns), X(kDel), X(kEnd), X(kPgUp), X(kPgDn), X(kHome), X(kEnd)}},
        DecodeCase{"PgUpAlone", "\x1b[5~", {X(kPgUp)}},
        DecodeCase{"PgDnAlone", "\x1b[6~", {X(kPgDn)}},
        DecodeCase{"WithModifiers",
                   "\x1b[1;5A\x1b[1;2B\x1b[1;3C\x1b[1;6D\x1b[5;5~\x1b[6;2~\x1b[3;5~",
                   {X(kUp), X(kDown), X(kRight), X(kLeft), X(kPgUp), X(kPgDn), X(kDel)}},
        // Function keys.
        DecodeCase{
            "Ss3F1ToF4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {X(kF1), X(kF1 + 1), X(kF1 + 2), X(kF1 + 3)}},
        DecodeCase{"CsiF1ToF5",
                   "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
                   {X(kF1), X(kF1 + 1), X(kF1 + 2), X(kF1 + 3), X(kF1 + 4)}},
        DecodeCase{"CsiF6ToF12",
                   "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
                   {X(kF1 + 5), X(kF1 + 6), X(kF1 + 7), X(kF1 + 8), X(kF1 + 9), X(kF11), X(kF12)}},
        DecodeCase{"LinuxConsoleF1ToF5",
                   "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
                   {X(kF1), X(kF1 + 1), X(kF1 + 2), X(kF1 + 3), X(kF1 + 4)}},
        DecodeCase{"FunctionKeysWithModifiers",
                   "\x1b[1;5P\x1b[15;2~\x1b[24;5~",
                   {X(kF1), X(kF1 + 4), X(kF12)}},
        // Characters typed as UTF-8 give their code page byte.
        DecodeCase{"AccentedLetter", "\xC3\xA9", {C(130)}},
        DecodeCase{"Word", "caf\xC3\xA9!", {C('c'), C('a'), C('f'), C(130), C('!')}},
        DecodeCase{"MoreOfThePage",
                   "\xC3\x87\xC3\xBC\xC2\xA3\xC3\x9F\xCF\x80\xC2\xBD",
                   {C(128), C(129), C(156), C(225), C(227), C(171)}},
        DecodeCase{
            "ThreeByteGlyphs", "\xE2\x96\x91\xE2\x89\xA5\xE2\x95\x94", {C(176), C(242), C(201)}},
        DecodeCase{"OutsideThePage",
                   "a\xE2\x82\xAC"
                   "b\xF0\x9F\x98\x80"
                   "c",
                   {C('a'), C('b'), C('c')}},
        // Broken bytes and unknown sequences are swallowed.
        DecodeCase{"StrayContinuation",
                   "\x80\xBF"
                   "a",
                   {C('a')}},
        DecodeCase{"CutUtf8",
                   "\xC3"
                   "a\xE2\x96"
                   "b",
                   {C('a'), C('b')}},
        DecodeCase{"NeverInUtf8", "\xFF\xFE\xC0\xAF\xF5\x80", {}},
        DecodeCase{"Surrogate",
                   "\xED\xA0\x80"
                   "z",
                   {C('z')}},
        DecodeCase{"CutUtf8AtTheEnd", "x\xE2\x96", {C('x')}},
        DecodeCase{"UnknownTildeKeys", "\x1b[99~\x1b[25~\x1b[200~\x1b[0~", {}},
        DecodeCase{"TerminalReports", "\x1b[?1;2c\x1b[>0;1;0c\x1b[<0;10;5M", {}},
        DecodeCase{"PrivateMarkersAreNoKeys", "\x1b[?5~\x1b[>1A\x1b[=3H\x1b[<1;2P", {}},
        DecodeCase{"WithIntermediate", "\x1b[1 q\x1b[2$~", {}},
        DecodeCase{"UnknownSs3", "\x1bOM\x1bOj", {}},
        DecodeCase{"UnknownLinuxConsole", "\x1b[[Z", {}},
        DecodeCase{"CutSequenceAtTheEnd", "\x1b[1;5", {}},
        DecodeCase{"CutSs3AtTheEnd", "\x1bO", {}},
        DecodeCase{"AltLetterIsEscThenTheLetter", "\x1bxq", {C(27), C('x'), C('q')}},
        // Keys mixed with text, and sequences that start again.
        DecodeCase{"AmongText", "a\x1b[Ab\x1bOBc", {C('a'), X(kUp), C('b'), X(kDown), C('c')}},
        DecodeCase{"BackToBack", "\x1b[A\x1b[B\x1b[5~\x1bOP", {X(kUp), X(kDown), X(kPgUp), X(kF1)}},
        DecodeCase{"RestartedSequence", "\x1b[\x1b[A", {X(kUp)}},
        DecodeCase{"EscEsc", "\x1b\x1b", {C(27), C(27)}},
        DecodeCase{"EscThenQ", "\x1bq", {C(27), C('q')}},
        DecodeCase{"EscThenDigitAndSpace",
                   "\x1b"
                   "5\x1b ",
                   {C(27), C('5'), C(27), C(' ')}},
        DecodeCase{"EscThenTypedUtf8",
                   "\x1b\xc3"
                   "\xa9",
                   {C(27), C(130)}},
        DecodeCase{"EscThenSequence", "\x1b\x1b[B", {C(27), X(kDown)}},
        DecodeCase{"EscThenControlKey", "\x1b\r\x1b\x7f", {C(27), C(13), C(27), C(8)}}),
    [](const ::testing::TestParamInfo<DecodeCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(KeyDecoderTest, ALongUnknownSequenceSplitAcrossReadsIsStillSwallowed) {
  // A sequence too long to be a key is dropped when it has held 32 bytes;
  // the rest of it, arriving in a later read, must not come out as typing.
  const std::string sequence = "\x1b[" + std::string(40, '1') + "~";
  EXPECT_EQ(Decode({sequence}), std::vector<Key>{});
  for (std::size_t split = 2; split < sequence.size(); split += 8) {
    SCOPED_TRACE("split after byte " + std::to_string(split));
    EXPECT_EQ(Decode({sequence.substr(0, split), sequence.substr(split)}), std::vector<Key>{});
  }
}

TEST(KeyDecoderTest, HeldBytesAreGivenUpAMomentAfterTheyLastGrew) {
  using std::chrono::milliseconds;
  const KeyDecoder::Clock::time_point t0{milliseconds(1000)};
  KeyDecoder decoder;
  EXPECT_EQ(decoder.GiveUpAt(std::nullopt), std::nullopt);

  // A lone Esc waits a short moment; a key begun longer, from its last byte.
  Feed(decoder, "\x1b", t0);
  EXPECT_EQ(decoder.GiveUpAt(std::nullopt), t0 + milliseconds(50));
  EXPECT_FALSE(decoder.GiveUpIfDue(t0 + milliseconds(49), std::nullopt));
  EXPECT_FALSE(decoder.HasKey());
  auto at = t0;
  for (const std::string& more : {"["s, "1"s, ";"s, "5"s}) {
    at += milliseconds(10);
    Feed(decoder, more, at);
    EXPECT_EQ(decoder.GiveUpAt(std::nullopt), at + milliseconds(400)) << more;
  }
  Feed(decoder, "A", at);
  EXPECT_EQ(decoder.GiveUpAt(std::nullopt), std::nullopt);  // a key waits, nothing is held
  EXPECT_EQ(decoder.Next(), std::optional<Key>(X(kUp)));

  for (const std::string& started : {"\x1bO"s, "\x1b[["s, "\xE2\x96"s, "\xC3"s}) {
    SCOPED_TRACE(started);
    KeyDecoder fresh;
    Feed(fresh, started, t0);
    EXPECT_EQ(fresh.GiveUpAt(std::nullopt), t0 + milliseconds(400));
  }

  // Bytes that could begin an answer owed wait as long as the answer;
  // others do not.
  KeyDecoder owed;
  owed.AwaitAnswers(Owed(1, false));
  const auto answer_bound = t0 + milliseconds(2500);
  Feed(owed, "\x1b[12;", t0);
  EXPECT_EQ(owed.GiveUpAt(answer_bound), answer_bound);
  EXPECT_FALSE(owed.GiveUpIfDue(t0 + milliseconds(2000), answer_bound));
  EXPECT_TRUE(owed.GiveUpIfDue(answer_bound, answer_bound));
  EXPECT_EQ(owed.PendingBytes(), 0u);
  Feed(owed, "\x1bOx", t0);
  EXPECT_EQ(owed.GiveUpAt(answer_bound), std::nullopt);  // SS3 x: a key, done
}

TEST(KeyDecoderTest, ALoneEscGivenUpIsTheKeyAfterTheKeysBeforeIt) {
  const KeyDecoder::Clock::time_point t0{std::chrono::seconds(1)};
  KeyDecoder decoder;
  Feed(decoder, "a\x1b", t0);
  EXPECT_TRUE(decoder.GiveUpIfDue(t0 + std::chrono::milliseconds(50), std::nullopt));
  std::vector<Key> keys;
  Drain(decoder, keys);
  EXPECT_EQ(keys, (std::vector<Key>{C('a'), C(27)}));
}

TEST(KeyDecoderTest, ExpireGivesEscForALoneEscAndDropsAStartedKey) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.Expire(), std::nullopt);

  Feed(decoder, "\x1b");
  EXPECT_EQ(decoder.Expire(), std::optional<Key>(C(27)));
  EXPECT_EQ(decoder.PendingBytes(), 0u);
  EXPECT_EQ(decoder.GiveUpAt(std::nullopt), std::nullopt);

  Feed(decoder, "\x1b[1;");
  EXPECT_EQ(decoder.Expire(), std::nullopt);
  EXPECT_EQ(decoder.PendingBytes(), 0u);
  // The rest of the sequence, arriving late over a slow link, is not typing.
  Feed(decoder, "5A");
  EXPECT_EQ(decoder.Next(), std::nullopt);
  Feed(decoder, "b");
  EXPECT_EQ(decoder.Next(), std::optional<Key>(C('b')));

  // Dropping the rest lasts one more wait: a key typed after it is a key.
  Feed(decoder, "\x1b[1;");
  EXPECT_EQ(decoder.Expire(), std::nullopt);
  EXPECT_TRUE(decoder.GiveUpAt(std::nullopt).has_value());
  EXPECT_EQ(decoder.Expire(), std::nullopt);
  EXPECT_EQ(decoder.GiveUpAt(std::nullopt), std::nullopt);
  Feed(decoder, "c");
  EXPECT_EQ(decoder.Next(), std::optional<Key>(C('c')));
}

TEST(KeyDecoderTest, ClearForgetsKeysAndHeldBytes) {
  KeyDecoder decoder;
  Feed(decoder, "ab\x1b[");
  EXPECT_TRUE(decoder.HasKey());
  decoder.Clear();
  EXPECT_FALSE(decoder.HasKey());
  EXPECT_EQ(decoder.PendingBytes(), 0u);
  Feed(decoder, "A");
  EXPECT_EQ(decoder.Next(), std::optional<Key>(C('A')));
}

}  // namespace

namespace {

std::vector<vorn::CursorReport> Reports(KeyDecoder& decoder) {
  std::vector<vorn::CursorReport> reports;
  while (auto answer = decoder.NextAnswer()) {
    EXPECT_EQ(answer->kind, vorn::AnswerKind::kPosition);
    reports.push_back(answer->position);
  }
  return reports;
}

TEST(KeyDecoderReportTest, AnAwaitedAnswerIsAReportAndTheKeysAroundItKeepTheirOrder) {
  // Keys typed before and after the answer, which comes in two reads.
  KeyDecoder decoder;
  decoder.AwaitAnswers(Owed(1, false));
  Feed(decoder, "a\x1b[1");
  Feed(decoder, "2;34Rb\x1b[B");
  std::vector<Key> keys;
  Drain(decoder, keys);
  EXPECT_EQ(keys, (std::vector<Key>{C('a'), C('b'), X(kDown)}));
  EXPECT_EQ(Reports(decoder), (std::vector<vorn::CursorReport>{{12, 34}}));
}

TEST(KeyDecoderReportTest, WithNoAnswerAwaitedTheSameBytesAreAKey) {
  // Shift-F3 on xterm, which a report looks like; and once the answers
  // awaited have come, the next one is a key again.
  KeyDecoder decoder;
  Feed(decoder, "\x1b[1;2R");
  decoder.AwaitAnswers(Owed(1, false));
  Feed(decoder, "\x1b[3;4R\x1b[5;6R");
  std::vector<Key> keys;
  Drain(decoder, keys);
  EXPECT_EQ(keys, (std::vector<Key>{X(kF1 + 2), X(kF1 + 2)}));
  EXPECT_EQ(Reports(decoder), (std::vector<vorn::CursorReport>{{3, 4}}));
}

TEST(KeyDecoderReportTest, DroppingTheKeysKeepsTheAnswers) {
  KeyDecoder decoder;
  decoder.AwaitAnswers(Owed(2, false));
  Feed(decoder, "x\x1b[7;8Ryz");
  const std::size_t kept = 1;
  decoder.KeepKeys(kept);
  Feed(decoder, "\x1b[9;10R");
  std::vector<Key> keys;
  Drain(decoder, keys);
  EXPECT_EQ(keys, (std::vector<Key>{C('x')}));
  EXPECT_EQ(Reports(decoder), (std::vector<vorn::CursorReport>{{7, 8}, {9, 10}}));
}

}  // namespace

namespace {

std::vector<vorn::TerminalAnswer> Answers(KeyDecoder& decoder) {
  std::vector<vorn::TerminalAnswer> answers;
  while (auto answer = decoder.NextAnswer()) answers.push_back(*answer);
  return answers;
}

const vorn::TerminalAnswer kAttributes{vorn::AnswerKind::kAttributes, {}};

TEST(KeyDecoderAnswerTest, AnAnswerInTwoReadsIsOneAnswerWhereverItIsSplit) {
  // Device attributes are an answer unasked (xterm's runs past the longest
  // key; no key is sent as CSI ? ... c); a cursor position while one is
  // awaited, also when only its final byte comes in the second read.
  const vorn::TerminalAnswer position{vorn::AnswerKind::kPosition, {12, 34}};
  struct Case {
    std::string answer;
    int positions;
    vorn::TerminalAnswer want;
  } cases[] = {
      {"\x1b[?1;2c", 0, kAttributes},    {"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", 0, kAttributes},
      {"\x1b[>0;95;0c", 0, kAttributes}, {"\x1b[1;2c", 0, kAttributes},
      {"\x1b[?62;c", 0, kAttributes},    {"\x1b[12;34R", 1, position},
  };
  for (const Case& c : cases) {
    for (bool attributes_owed : {false, true}) {
      SCOPED_TRACE(::testing::PrintToString(c.answer) +
                   (attributes_owed ? ", attributes owed" : ""));
      for (std::size_t split = 1; split < c.answer.size(); ++split) {
        KeyDecoder decoder;
        decoder.AwaitAnswers(Owed(c.positions, attributes_owed));
        Feed(decoder, "a" + c.answer.substr(0, split));
        Feed(decoder, c.answer.substr(split) + "b");
        std::vector<Key> keys;
        Drain(decoder, keys);
        EXPECT_EQ(keys, (std::vector<Key>{C('a'), C('b')})) << "split after " << split;
        EXPECT_EQ(Answers(decoder), std::vector<vorn::TerminalAnswer>{c.want})
            << "split after " << split;
      }
    }
  }
}

TEST(KeyDecoderAnswerTest, WhatCouldBeginAnAwaitedAnswerIsHeldAsOne) {
  struct Case {
    std::string held;
    int positions;
    bool attributes;
    bool as_answer;
  } cases[] = {
      {"\x1b", 1, false, true},    {"\x1b", 0, true, true},       {"\x1b", 0, false, false},
      {"\x1b[", 1, false, true},   {"\x1b[12;", 1, false, true},  {"\x1b[12;", 0, true, false},
      {"\x1b[?1;", 0, true, true}, {"\x1b[?1;", 1, false, false}, {"\x1bO", 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.held) + " positions " + std::to_string(c.positions) +
                 (c.attributes ? " attributes" : ""));
    KeyDecoder decoder;
    decoder.AwaitAnswers(Owed(c.positions, c.attributes));
    Feed(decoder, c.held);
    EXPECT_EQ(decoder.HoldsAnswerStart(), c.as_answer);
  }
}

TEST(KeyDecoderAnswerTest, AKeyTypedAfterACutOffAnswerIsAKey) {
  // The answer stopped short of its final byte, and the next read is what
  // the user typed: it cannot go on with the answer.
  struct Case {
    std::string cut;
    int positions;
    bool attributes;
  } cases[] = {{"\x1b[2;1", 1, false}, {"\x1b[2;", 1, false}, {"\x1b[?1;2", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.cut));
    KeyDecoder decoder;
    decoder.AwaitAnswers(Owed(c.positions, c.attributes));
    Feed(decoder, c.cut);
    Feed(decoder, "small");
    std::vector<Key> keys;
    Drain(decoder, keys);
    EXPECT_EQ(keys, (std::vector<Key>{C('s'), C('m'), C('a'), C('l'), C('l')}));
    EXPECT_TRUE(Answers(decoder).empty());
  }
  // Its end, coming in a later read, still makes it whole.
  KeyDecoder decoder;
  decoder.AwaitAnswers(Owed(1, false));
  Feed(decoder, "\x1b[2;1");
  Feed(decoder, "7Rx");
  std::vector<Key> keys;
  Drain(decoder, keys);
  EXPECT_EQ(keys, std::vector<Key>{C('x')});
  ASSERT_EQ(Answers(decoder).size(), 1u);
}

TEST(KeyDecoderAnswerTest, AnAnswerCutOffAndGivenUpSwallowsNothingTypedAfterIt) {
  // A cursor position that never gets its R: held as the start of the
  // answer, given up when the answer is, and what is typed next is typing.
  using std::chrono::milliseconds;
  const KeyDecoder::Clock::time_point t0{milliseconds(1000)};
  for (bool next_read_first : {true, false}) {
    SCOPED_TRACE(next_read_first ? "typed before the give-up" : "typed after it");
    KeyDecoder decoder;
    decoder.AwaitAnswers(Owed(1, false));
    Feed(decoder, "\x1b[5;1", t0);
    if (next_read_first) {
      Feed(decoder, "abc", t0 + milliseconds(100));
    } else {
      const auto bound = t0 + milliseconds(2500);
      EXPECT_FALSE(decoder.GiveUpIfDue(bound - milliseconds(1), bound));
      decoder.AwaitAnswers(Owed(0, false));  // given up
      EXPECT_TRUE(decoder.GiveUpIfDue(bound, std::nullopt));
      Feed(decoder, "abc", bound);
    }
    std::vector<Key> keys;
    Drain(decoder, keys);
    EXPECT_EQ(keys, (std::vector<Key>{C('a'), C('b'), C('c')}));
  }
}

TEST(KeyDecoderAnswerTest, AnAnswerGivenUpDropsOnlyWhatCouldStillFinishIt) {
  // Held as the start of an answer until the answer was given up: of what
  // still comes, the answer's own bytes are dropped, a key is a key.
  KeyDecoder decoder;
  decoder.AwaitAnswers(Owed(1, false));
  Feed(decoder, "\x1b[2;1");
  decoder.AwaitAnswers(Owed(0, false));
  EXPECT_EQ(decoder.Expire(), std::nullopt);
  Feed(decoder, "7Rs");
  std::vector<Key> keys;
  Drain(decoder, keys);
  EXPECT_EQ(keys, std::vector<Key>{C('s')});
  // Not held as an answer, the same bytes are a key cut short, whose end is
  // dropped, final byte and all.
  KeyDecoder key;
  Feed(key, "\x1b[2;1");
  EXPECT_EQ(key.Expire(), std::nullopt);
  Feed(key, "7Rs");
  keys.clear();
  Drain(key, keys);
  EXPECT_EQ(keys, std::vector<Key>{C('s')});
  Feed(key, "\x1b[1;");
  EXPECT_EQ(key.Expire(), std::nullopt);
  Feed(key, "5As");
  keys.clear();
  Drain(key, keys);
  EXPECT_EQ(keys, std::vector<Key>{C('s')});
}

}  // namespace
