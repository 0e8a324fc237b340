// The run from the choice of the file to the exit screen: the name from the
// command line or the prompt, the load, then the not-found report or the
// frame, the pager and the sign-off. Returns the exit status.
#pragma once

#include <span>

namespace vorn {

class Console;

inline constexpr char kCreditLine[] =
    "Plain text viewer for code page 437 files - by the vorn developers";

// `arguments` are the command-line arguments after the program's name.
int RunProgram(Console& console, std::span<const char* const> arguments);

}  // namespace vorn
