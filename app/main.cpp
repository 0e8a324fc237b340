// vorn FILE: views a plain text file on an 80 x 25 screen of the terminal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "app/program.h"
#include "console/console.h"
#include "console/tty/tty_terminal.h"
#include "lines/file_source.h"
#include "runtime/run_end.h"

namespace {

vorn::Console* g_console = nullptr;
vorn::TtyTerminal* g_terminal = nullptr;

// Between the reads of a long load: stops and hang-ups, then a break.
void PollWhileLoading() {
  if (g_terminal != nullptr) g_terminal->PollWhileBusy();
  if (g_console != nullptr) g_console->CheckBreak();
}

// Before a fatal report: what the console was asked to show, on the terminal.
void FlushConsole() {
  if (g_terminal != nullptr) g_terminal->SetEnding();
  if (g_console != nullptr) g_console->Flush();
}

}  // namespace

int main(int argc, char** argv) {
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
  g_console = &console;
  g_terminal = terminal.get();
  vorn::SetInterruptPoll(PollWhileLoading);
  vorn::SetOutputFlush(FlushConsole);

  std::span<const char* const> arguments(argv, static_cast<std::size_t>(argc));
  int status = vorn::RunProgram(console, arguments.subspan(arguments.empty() ? 0 : 1));

  console.Flush();
  terminal->Finish();
  vorn::EndRun(status);
}
