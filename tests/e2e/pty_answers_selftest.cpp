// The pty harness's terminal answers checked against standard tools (sh,
// printf, head, od): what each profile answers to each question, and the
// counts of questions and answers a test waits on.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

#include "every_profile.h"
#include "selftest_programs.h"

namespace vorn::testing {
namespace {

// How many of each kind of answer were made, sent and withheld.
struct Tally {
  int made = 0, sent = 0, withheld = 0;
};

// A program in raw modes that writes `questions` (as printf takes them) and
// then shows, as od does, the `count` bytes it reads.
std::unique_ptr<PtySession> Asking(const std::string& questions, std::size_t count,
                                   const TerminalProfile& profile) {
  // What it reads is shown from the top left, wherever the questions left
  // the cursor.
  return Sh("stty raw -echo; printf '" + questions + "'; head -c " + std::to_string(count) +
                " | (printf '\\033[H'; od -An -tx1 -w256 -v); exec sleep 30",
            PtyOptions{.cols = 200, .terminal = profile});
}

// Every question the program wrote has been answered or withheld, and no
// answer is still on its way.
bool AllAnswered(const PtySession& s) {
  for (Question kind : {Question::kCursor, Question::kAttributes, Question::kStatus}) {
    if (s.Answers(kind).made != s.Asked(kind)) return false;
  }
  return s.AnswersWaiting() == 0;
}

struct ProfileCase {
  const char* name;
  friend void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }
  TerminalProfile profile;
  std::string questions;
  std::string reads;  // what the program reads, as od shows it, before the Z typed last
  Tally cursor, attributes, status;
};

class ProfileTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileTest, TheProgramReadsWhatTheProfileAnswers) {
  const ProfileCase& c = GetParam();
  const std::string reads = c.reads.empty() ? "5a" : c.reads + " 5a";
  auto s = Asking(c.questions, (reads.size() + 1) / 3, c.profile);
  const int questions = c.cursor.made + c.attributes.made + c.status.made;
  ASSERT_TRUE(s->WaitFor([&](const PtySession& p) {
    return p.Asked(Question::kCursor) + p.Asked(Question::kAttributes) +
                   p.Asked(Question::kStatus) ==
               questions &&
           AllAnswered(p);
  })) << s->ScreenText();
  // Typed once every answer is in: what the program reads ends with it.
  s->Send("Z");
  EXPECT_TRUE(s->WaitForText(1, reads)) << s->ScreenText();
  EXPECT_EQ(s->RowText(1), " " + reads);
  for (auto [kind, want] :
       {std::pair{Question::kCursor, c.cursor}, std::pair{Question::kAttributes, c.attributes},
        std::pair{Question::kStatus, c.status}}) {
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_EQ(s->Asked(kind), want.made);
    EXPECT_EQ(s->Answers(kind).made, want.made);
    EXPECT_EQ(s->Answers(kind).sent, want.sent);
    EXPECT_EQ(s->Answers(kind).withheld, want.withheld);
  }
}

constexpr const char* kPosition34 = "1b 5b 33 3b 34 52";     // CSI 3 ; 4 R
constexpr const char* kAttributes = "1b 5b 3f 31 3b 32 63";  // CSI ? 1 ; 2 c
constexpr const char* kThreeQuestions = "\\033[3;4H\\033[6n\\033[c\\033[5n";

INSTANTIATE_TEST_SUITE_P(
    PtyAnswers, ProfileTest,
    ::testing::Values(
        ProfileCase{"BothAnswered",
                    profiles::AnswersBoth(),
                    kThreeQuestions,
                    std::string(kPosition34) + " " + kAttributes + " 1b 5b 30 6e",
                    {1, 1, 0},
                    {1, 1, 0},
                    {1, 1, 0}},
        ProfileCase{"TheCursorOnlyAndAStatusAsAPosition",
                    profiles::CursorOnly(),
                    kThreeQuestions,
                    std::string(kPosition34) + " " + kPosition34,
                    {1, 1, 0},
                    {1, 0, 1},
                    {1, 1, 0}},
        ProfileCase{"TheAttributesOnly",
                    profiles::AttributesOnly(),
                    kThreeQuestions,
                    kAttributes,
                    {1, 0, 1},
                    {1, 1, 0},
                    {1, 0, 1}},
        ProfileCase{
            "Neither", profiles::Neither(), kThreeQuestions, "", {1, 0, 1}, {1, 0, 1}, {1, 0, 1}},
        ProfileCase{"SecondaryAttributes",
                    profiles::SecondaryAttributes(),
                    "\\033[c",
                    "1b 5b 3e 30 3b 39 35 3b 30 63",
                    {},
                    {1, 1, 0},
                    {}},
        // CSI 0 c is the same question as CSI c.
        ProfileCase{"PlainAttributesForCsi0c",
                    profiles::PlainAttributes(),
                    "\\033[0c",
                    "1b 5b 31 3b 32 63",
                    {},
                    {1, 1, 0},
                    {}},
        ProfileCase{"AttributesEveryOtherTime",
                    profiles::AttributesEveryOtherTime(),
                    "\\033[c\\033[c\\033[c",
                    std::string(kAttributes) + " " + kAttributes,
                    {},
                    {3, 2, 1},
                    {}},
        // Asked first, the late kind is overtaken by the one answered at once.
        ProfileCase{"LateAttributesComeAfterAPositionAskedLater",
                    profiles::LateAttributes(300ms),
                    "\\033[3;4H\\033[c\\033[6n",
                    std::string(kPosition34) + " " + kAttributes,
                    {1, 1, 0},
                    {1, 1, 0},
                    {}},
        ProfileCase{
            "CutOff", profiles::Cut(5), "\\033[3;4H\\033[6n", "1b 5b 33 3b 34", {1, 1, 0}, {}, {}}),
    [](const ::testing::TestParamInfo<ProfileCase>& p) { return p.param.name; });

TEST(PtyAnswers, ASplitAnswerComesInItsPiecesAndWhatIsTypedAfterItsRest) {
  // A program that reads nothing: the terminal's input shows each piece.
  {
    auto s = Sh("stty raw -echo; printf '\\033[6n'; exec sleep 30",
                PtyOptions{.terminal = profiles::Split(3, 2s)});
    ASSERT_TRUE(
        s->WaitFor([](const PtySession& p) { return p.Answers(Question::kCursor).made == 1; }));
    EXPECT_TRUE(s->PollUntil([&] { return s->InputUnread() == 3; })) << s->InputUnread();
    EXPECT_EQ(s->Answers(Question::kCursor).sent, 0);
    EXPECT_EQ(s->AnswersWaiting(), 1u);
    EXPECT_TRUE(s->PollUntil([&] { return s->InputUnread() == 6; })) << s->InputUnread();
    EXPECT_EQ(s->Answers(Question::kCursor).sent, 1);
  }
  // Typed while its rest is on its way, a key comes after it.
  auto s = Asking("\\033[6n", 7, profiles::Split(1, 1s));
  ASSERT_TRUE(
      s->WaitFor([](const PtySession& p) { return p.Answers(Question::kCursor).made == 1; }));
  s->Send("k");
  EXPECT_TRUE(s->WaitForText(1, "1b 5b 31 3b 31 52 6b")) << s->ScreenText();
}

TEST(PtyAnswers, HeldAnswersGoOnlyOnceReleased) {
  auto s =
      Sh("stty raw -echo; printf '\\033[6n\\033[c'; head -c 13 | od -An -tx1 -w256; "
         "exec sleep 30",
         PtyOptions{.cols = 200});
  s->HoldAnswers();
  ASSERT_TRUE(s->WaitFor([](const PtySession& p) {
    return p.Answers(Question::kCursor).made == 1 && p.Answers(Question::kAttributes).made == 1;
  }));
  EXPECT_EQ(s->AnswersWaiting(), 2u);
  EXPECT_EQ(s->AnswersSent(), 0);
  EXPECT_EQ(s->InputUnread(), 0u);
  s->ReleaseAnswers();
  EXPECT_TRUE(s->WaitForText(1, std::string("1b 5b 31 3b 31 52 ") + kAttributes))
      << s->ScreenText();
  EXPECT_EQ(s->AnswersSent(), 2);
  EXPECT_EQ(s->AnswersWaiting(), 0u);
}

TEST(PtyAnswers, QuestionsAreCountedAsWrittenWhereverTheWritesCutThem) {
  auto s =
      Sh("printf '\\033['; sleep 0.1; printf '6n\\033'; sleep 0.1; printf '[c\\033[0'; sleep 0.1; "
         "printf 'c\\033[5n'; printf done; exec sleep 30",
         PtyOptions{.terminal = profiles::Neither()});
  ASSERT_TRUE(s->WaitForText(1, "done")) << s->ScreenText();
  s->ClearOutputLog();  // the counts stay
  EXPECT_EQ(s->Asked(Question::kCursor), 1);
  EXPECT_EQ(s->Asked(Question::kAttributes), 2);
  EXPECT_EQ(s->Asked(Question::kStatus), 1);
  EXPECT_EQ(s->Answers(Question::kCursor).withheld, 1);
}

// Each profile of the table, asked each kind of question: every answer it
// makes is sent or withheld, and every question gets one made.
class EveryProfile : public OnEveryProfile {};

TEST_P(EveryProfile, EachAnswerMadeIsSentOrWithheld) {
  auto s = Sh("stty raw -echo; printf '\\033[6n\\033[c\\033[5n\\033[c\\033[6n'; exec sleep 30",
              PtyOptions{.terminal = GetParam()});
  ASSERT_TRUE(s->WaitFor(
      [](const PtySession& p) { return p.Asked(Question::kCursor) == 2 && AllAnswered(p); }, 10s))
      << s->AnswersWaiting();
  for (Question kind : {Question::kCursor, Question::kAttributes, Question::kStatus}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const TerminalAnswers::Counts counts = s->Answers(kind);
    EXPECT_EQ(counts.made, s->Asked(kind));
    EXPECT_EQ(counts.sent + counts.withheld, counts.made);
  }
}

INSTANTIATE_TEST_SUITE_P(PtyAnswers, EveryProfile, ::testing::ValuesIn(profiles::Table()),
                         ProfileName);

}  // namespace
}  // namespace vorn::testing
