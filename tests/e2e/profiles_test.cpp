// vorn under a real interactive bash on every terminal profile (which kinds
// of question it answers, in which form, how late, in pieces, cut off, over
// a link with delay): keys, a held key, Ctrl-Z and fg, and the quick ends.
// Each is checked by states, not by time: every key's page shows; no frame
// is proved in a kind the terminal does not answer (after the start, whose
// questions learn the kinds, vorn asks no question of such a kind); and no
// byte of an answer reaches the shell, whose next line is exactly what was
// typed.
#include <gtest/gtest.h>

#include <string>

#include "every_profile.h"
#include "shell_session.h"

namespace vorn::testing {
namespace {

// Whether the profile ever gives a whole answer of that kind.
bool AnswersWhole(const TerminalProfile& profile, Question kind) {
  const AnswerManner& manner = profile.Of(kind);
  return manner.answers && manner.cut_at == 0;
}

// The attributes answered after the cursor's place asked after them: out of
// the order every terminal seen answers in.
bool OutOfOrder(const TerminalProfile& profile) {
  return profile.attributes.delay > profile.cursor.delay;
}

// What frames are proved in on this terminal, as vorn learns it at its
// start: the device attributes where they come whole and in order, the
// cursor's place where only it does, nothing where neither does. Frames
// proved in one kind ask nothing of the other after the start.
void ExpectNoQuestionOfAKindNotReliedOn(const PtySession& s, const TerminalProfile& profile) {
  const bool attributes = AnswersWhole(profile, Question::kAttributes) && !OutOfOrder(profile);
  if (profile.attributes.every_other) return;  // relied on until it leaves one out
  if (attributes) {
    EXPECT_EQ(s.Asked(Question::kCursor), 1) << "the cursor asked again though frames go by "
                                                "the attributes";
  } else {
    EXPECT_EQ(s.Asked(Question::kAttributes), 1)
        << "the attributes asked again of a terminal that does not answer them (in order)";
  }
  if (!AnswersWhole(profile, Question::kCursor) && !attributes) {
    EXPECT_EQ(s.Asked(Question::kCursor), 1) << "a terminal that answers nothing asked again";
  }
}

// An answer the terminal makes after one asked after it (out of order) is
// one vorn cannot tell from none until it comes: the test lets it come
// before vorn ends.
void LetOutOfOrderAnswersCome(ShellSession& sh, const TerminalProfile& profile) {
  if (OutOfOrder(profile)) {
    ASSERT_TRUE(sh->PollUntil([&] { return sh->AnswersWaiting() == 0; }, 10s));
  }
}

class OnTheProfile : public OnEveryProfile {
 protected:
  // vorn on the first page of a long file, as the job of a shell.
  void StartOnTheFirstPage() {
    sh_ = std::make_unique<ShellSession>(file_, PtyOptions{.terminal = GetParam()});
    vorn_ = sh_->RunVorn("\"$VORN\" " + file_.Name());
    ASSERT_GT(vorn_, 0);
    ASSERT_TRUE(Shows(**sh_, PageOf(file_, 1), false, 10s));
  }
  void LeaveAndTypeNext() {
    LetOutOfOrderAnswersCome(*sh_, GetParam());
    (*sh_)->Send(kEsc);
    ASSERT_TRUE(sh_->WaitForPrompt(10s));
    EXPECT_EQ((*sh_)->RowText(1), "VORN VIEWER");
    EXPECT_TRUE(NextLineAsTyped(*sh_));
  }

  NumberedFile file_{"long.txt", 3000};
  std::unique_ptr<ShellSession> sh_;
  pid_t vorn_ = -1;
};

TEST_P(OnTheProfile, EachKeyShowsItsPage) {
  StartOnTheFirstPage();
  ShellSession& sh = *sh_;
  int top = 1;
  for (const char* key : {kPageDown, kPageDown, kPageDown, kDown, kUp, kPageUp}) {
    sh->Send(key);
    top += key == kPageDown ? 17 : key == kPageUp ? -17 : key == kDown ? 1 : -1;
    ASSERT_TRUE(Shows(*sh, PageOf(file_, top), false, 10s)) << Escaped(key);
  }
  ExpectNoQuestionOfAKindNotReliedOn(*sh, GetParam());
  LeaveAndTypeNext();
}

TEST_P(OnTheProfile, AHeldKeyEndsOnThePageItLeadsTo) {
  StartOnTheFirstPage();
  ShellSession& sh = *sh_;
  // As a key's repeat sends it: the next comes whether or not the screen
  // has caught up.
  constexpr int kRepeats = 30;
  for (int i = 0; i < kRepeats; ++i) {
    sh->Send(kPageDown);
    sh->Pump(30ms);
  }
  ASSERT_TRUE(Shows(*sh, PageOf(file_, 1 + 17 * kRepeats), false, 20s));
  ExpectNoQuestionOfAKindNotReliedOn(*sh, GetParam());
  LeaveAndTypeNext();
}

TEST_P(OnTheProfile, CtrlZAndFgComeBackToTheSamePage) {
  StartOnTheFirstPage();
  ShellSession& sh = *sh_;
  sh->Send(kPageDown);
  ASSERT_TRUE(Shows(*sh, PageOf(file_, 18), false, 10s));
  sh->Send(kCtrlZ);
  ASSERT_TRUE(sh->PollUntil([&] { return ProcessState(vorn_) == 'T'; }, 10s));
  ASSERT_TRUE(sh.WaitForPrompt(10s));
  sh.Type("fg");
  ASSERT_TRUE(Shows(*sh, PageOf(file_, 18), false, 10s));
  sh->Send(kDown);
  ASSERT_TRUE(Shows(*sh, PageOf(file_, 19), false, 10s));
  LeaveAndTypeNext();
}

TEST_P(OnTheProfile, AQuickEndLeavesNothingForTheShell) {
  // A name not found, and Esc on the first page: each ends vorn while the
  // terminal may still be answering its start's questions.
  ShellSession sh(file_, PtyOptions{.terminal = GetParam()});
  ASSERT_TRUE(sh.WaitForPrompt());
  if (!OutOfOrder(GetParam())) {
    sh.Type("\"$VORN\" missing.txt; sleep 0.3");
    ASSERT_TRUE(sh.WaitForPrompt(10s));
    EXPECT_NE(sh->ScreenText().find("missing.txt not found"), std::string::npos);
    EXPECT_TRUE(NextLineAsTyped(sh));
  }
  sh.Type("\"$VORN\" " + file_.Name() + "; sleep 0.3");
  ASSERT_GT(sh.WaitForVorn(), 0);
  ASSERT_TRUE(Shows(*sh, PageOf(file_, 1), false, 10s));
  LetOutOfOrderAnswersCome(sh, GetParam());
  sh->Send(kEsc);
  ASSERT_TRUE(sh.WaitForPrompt(10s));
  EXPECT_TRUE(NextLineAsTyped(sh));
}

INSTANTIATE_TEST_SUITE_P(Profiles, OnTheProfile, ::testing::ValuesIn(profiles::Table()),
                         ProfileName);

}  // namespace
}  // namespace vorn::testing
