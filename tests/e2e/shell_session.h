// An interactive bash with job control on the pty harness's terminal, as a
// user's shell: command lines typed at its numbered prompt, vorn run as (part
// of) one of its jobs, and what a user would check once the shell has the
// terminal back: its modes (stty -g) and every mode vorn sets on the screen.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e_support.h"

namespace vorn::testing {

class ShellSession {
 public:
  explicit ShellSession(const TempDir& dir, PtyOptions options = {}) : dir_(dir) {
    options.cwd = dir.Path().string();
    // Each prompt numbered, so that a wait for the next one cannot be
    // satisfied by an earlier one; nothing from the user's own settings.
    options.env_extra.insert(
        options.env_extra.begin(),
        {"PROMPT_COMMAND=vorn_prompts=$((vorn_prompts+1))", "PS1=[$vorn_prompts]$ ", "PS2=> ",
         "INPUTRC=/dev/null", "HISTFILE=/dev/null", "VORN=" + std::string(VornBinary())});
    session_ = PtySession::Start({"/bin/bash", "--norc", "--noprofile", "-i"}, options);
  }
  ~ShellSession() {
    pid_t left = FindInSession(session_->Pid(), VornBinary());
    if (left > 0) ::kill(left, SIGKILL);
  }
  ShellSession(const ShellSession&) = delete;
  ShellSession& operator=(const ShellSession&) = delete;

  PtySession& operator*() { return *session_; }
  PtySession* operator->() { return session_.get(); }

  // Types a command line and Enter.
  void Type(std::string_view line) { session_->Send(std::string(line) + "\r"); }

  // Waits for the shell's next prompt, with the cursor after it (what the
  // row held before may stand after it).
  ::testing::AssertionResult WaitForPrompt(milliseconds timeout = 5s) {
    const std::string prompt = "[" + std::to_string(prompts_ + 1) + "]$";
    bool shown = session_->WaitFor(
        [&](const PtySession& p) {
          auto [col, row] = p.Cursor();
          const std::string text = p.RowText(row);
          return (text == prompt || text.starts_with(prompt + " ")) &&
                 col == static_cast<int>(prompt.size()) + 2;
        },
        timeout);
    if (!shown) {
      return ::testing::AssertionFailure() << "no prompt " << prompt << "; the screen:\n"
                                           << session_->ScreenText();
    }
    ++prompts_;
    return ::testing::AssertionSuccess();
  }

  // After a signal key that may reach the shell or still vorn's stopped job
  // (typed while the terminal passes back to the shell): waits for `echo`,
  // the key as the terminal or the shell's line editor echoes it, and then
  // for a prompt on a row below it with the cursor after it, whichever
  // prompt that is: the shell answers the key with a prompt of its own only
  // where the key reached it.
  ::testing::AssertionResult WaitForPromptBelow(std::string_view echo, milliseconds timeout = 5s) {
    int shown = 0;
    bool found = session_->WaitFor(
        [&](const PtySession& p) {
          auto [col, row] = p.Cursor();
          int echoed = row - 1;
          while (echoed >= 1 && p.RowText(echoed).find(echo) == std::string::npos) --echoed;
          const std::string text = p.RowText(row);
          int number = 0;
          std::size_t end = 1;
          while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            number = number * 10 + (text[end++] - '0');
          }
          shown = number;
          return echoed >= 1 && text.starts_with("[") && text.substr(end, 2) == "]$" &&
                 number > prompts_ && col == static_cast<int>(end) + 4;
        },
        timeout);
    if (!found) {
      return ::testing::AssertionFailure()
             << "no prompt after " << prompts_ << " below " << echo << "; the screen:\n"
             << session_->ScreenText();
    }
    prompts_ = shown;
    return ::testing::AssertionSuccess();
  }

  // vorn's pid once it runs in the shell's session.
  pid_t WaitForVorn() {
    pid_t pid = -1;
    session_->PollUntil([&] { return (pid = FindInSession(session_->Pid(), VornBinary())) > 0; });
    return pid;
  }

  // At the shell's next prompt: notes the shell's modes (ModesBefore), types
  // `command` and waits for vorn to run in the shell's session. vorn's pid,
  // or -1 when it does not run.
  pid_t RunVorn(std::string_view command) {
    if (!WaitForPrompt()) return -1;
    modes_before_ = Modes();
    Type(command);
    return WaitForVorn();
  }
  const std::string& ModesBefore() const { return modes_before_; }

  // The terminal is the shell's again as vorn found it: every mode vorn
  // sets on the screen is back, and the shell's own modes are those RunVorn
  // noted.
  ::testing::AssertionResult HandedBack() {
    if (auto screen = ScreenHandedBack(*session_); !screen) return screen;
    const std::string now = Modes();
    if (now == modes_before_) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the shell's modes were " << modes_before_ << ", now " << now;
  }

  // The terminal's modes as the shell runs a command (stty -g), typed at
  // the prompt.
  std::string Modes() {
    const std::string file = (dir_.Path() / "stty.txt").string();
    std::filesystem::remove(file);
    Type("stty -g > stty.txt");
    EXPECT_TRUE(WaitForPrompt());
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  const TempDir& dir_;
  std::unique_ptr<PtySession> session_;
  int prompts_ = 0;
  std::string modes_before_;
};

// Types a command at the shell's prompt: the shell reads it exactly as
// typed (nothing of an answer before it), runs it, and prompts again. It is
// typed once the terminal has sent every answer it made: an answer vorn did
// not take in comes before it.
inline ::testing::AssertionResult NextLineAsTyped(ShellSession& sh) {
  if (!sh->PollUntil([&] { return sh->AnswersWaiting() == 0; })) {
    return ::testing::AssertionFailure() << "the terminal still holds an answer";
  }
  sh.Type("echo typed-$((6*7))");
  if (auto prompt = sh.WaitForPrompt(); !prompt) return prompt;
  if (sh->ScreenText().find("]$ echo typed-$((6*7))\ntyped-42\n") == std::string::npos) {
    return ::testing::AssertionFailure() << "the shell read another line; the screen:\n"
                                         << sh->ScreenText();
  }
  return ::testing::AssertionSuccess();
}

// vorn on forty.txt as the job of a shell, on its first page; the terminal
// as `options` says.
class ViewerInAShell : public ::testing::Test {
 protected:
  void StartViewer(const PtyOptions& options = {}) {
    sh_ = std::make_unique<ShellSession>(dir_, options);
    vorn_ = sh_->RunVorn("\"$VORN\" forty.txt");
    ASSERT_GT(vorn_, 0);
    ASSERT_TRUE(Shows(**sh_, FortyPage(1)));
  }
  ShellSession& sh() { return *sh_; }

  FortyLines dir_;
  std::unique_ptr<ShellSession> sh_;
  pid_t vorn_ = -1;
};

// From the viewer, Esc: the exit screen, then the shell's prompt with the
// terminal as vorn found it.
inline void LeaveToTheShell(ShellSession& sh) {
  sh->Send(kEsc);
  ASSERT_TRUE(sh.WaitForPrompt());
  EXPECT_EQ(sh->RowText(1), "VORN VIEWER");
  EXPECT_TRUE(sh.HandedBack());
}

}  // namespace vorn::testing
