// vorn FILE: views a plain text file on an 80 x 25 screen of the terminal.
#include <cstdio>
#include <span>
#include <string>

#include "app/program.h"
#include "console/console.h"
#include "console/tty/tty_terminal.h"
#include "lines/file_source.h"
#include "runtime/run_end.h"

namespace {

vorn::Console* g_console = nullptr;

void CheckBreakWhileLoading() {
  if (g_console != nullptr) g_console->CheckBreak();
}

}  // namespace

int main(int argc, char** argv) {
  std::string reason;
  auto terminal = vorn::TtyTerminal::Open(reason);
  if (!terminal) {
    std::fprintf(stderr, "vorn: no terminal to show the file on (%s)\n", reason.c_str());
    return 1;
  }
  vorn::Console console(*terminal);
  g_console = &console;
  vorn::SetInterruptPoll(CheckBreakWhileLoading);

  std::span<const char* const> arguments(argv, static_cast<std::size_t>(argc));
  int status = vorn::RunProgram(console, arguments.subspan(arguments.empty() ? 0 : 1));

  console.Flush();
  terminal->Finish();
  vorn::EndRun(status);
}
