// vorn FILE: views a plain text file on an 80 x 25 screen of the terminal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "app/program.h"
#include "console/console.h"
#include "console/tty/tty_terminal.h"
#include "runtime/load_hooks.h"
#include "runtime/run_end.h"
#include "runtime/run_hooks.h"

namespace {

// What the run's end and a long load call back into: the terminal and the
// console, once they exist.
class ProgramHooks final : public vorn::RunHooks, public vorn::LoadHooks {
 public:
  void Attach(vorn::TtyTerminal& terminal, vorn::Console& console) {
    terminal_ = &terminal;
    console_ = &console;
  }
  // Before a fatal report: what the console was asked to show, on the terminal.
  void ShowPending() override {
    if (terminal_ != nullptr) terminal_->SetEnding();
    if (console_ != nullptr) console_->Flush();
  }
  // The screen put back; the report, if any, comes after it.
  void PutScreenBack() override { vorn::TtyTerminal::PutScreenBackAtTheEnd(terminal_); }
  // Between the reads of a long load: stops and hang-ups, then a break.
  void BetweenReads() override {
    if (terminal_ != nullptr) terminal_->BetweenReads();
    if (console_ != nullptr) console_->CheckBreak();
  }
  // A read of the load would wait: in the terminal's wait, which acts on
  // stops and hang-ups; then a break.
  void AwaitInput(int fd) override {
    if (terminal_ == nullptr) return LoadHooks::AwaitInput(fd);
    terminal_->WaitForInput(fd);
    if (console_ != nullptr) console_->CheckBreak();
  }
  // Whatever way the run ends, even from inside the hand-back: the terminal
  // let go, what it owes taken in first, and its modes the user's again.
  [[noreturn]] void Exit(int status) override {
    vorn::TtyTerminal::LetGoAtTheEnd(terminal_);
    RunHooks::Exit(status);
  }

 private:
  vorn::TtyTerminal* terminal_ = nullptr;
  vorn::Console* console_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  ProgramHooks hooks;
  vorn::SetRunHooks(&hooks);
  vorn::SetLoadHooks(&hooks);
  vorn::ReportOutOfMemory();
  if (const char* term = std::getenv("TERM"); term != nullptr && std::strcmp(term, "dumb") == 0) {
    std::fputs("vorn: this terminal (TERM=dumb) cannot show a full screen\n", stderr);
    return 1;
  }
  std::string reason;
  auto terminal = vorn::TtyTerminal::Open(reason);
  if (!terminal) {
    std::fprintf(stderr, "vorn: no terminal to show the file on (%s)\n", reason.c_str());
    return 1;
  }
  vorn::Console console(*terminal);
  hooks.Attach(*terminal, console);

  std::span<const char* const> arguments(argv, static_cast<std::size_t>(argc));
  int status = vorn::RunProgram(console, arguments.subspan(arguments.empty() ? 0 : 1));

  console.Flush();
  vorn::EndRun(status);
}
