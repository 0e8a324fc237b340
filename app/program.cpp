#include "app/program.h"

#include <string>

#include "app/command_line.h"
#include "app/keyboard_source.h"
#include "console/console.h"
#include "lines/line_list.h"
#include "screen/frame.h"
#include "screen/pager.h"

namespace vorn {

int RunProgram(Console& console, std::span<const char* const> arguments) {
  const std::string command_line = CommandLineText(arguments);
  if (auto first = FirstArgument(command_line)) {
    FileName = *first;
  } else {
    console.WriteText("Enter the file to view : ");
    KeyboardSource keyboard(console);
    keyboard.ReadText(FileName);
    keyboard.SkipLine();
    if (FileName.Empty()) FileName.Assign("readme");
  }

  // The answer and its line end are on the terminal before the file is
  // opened (which may wait, on a FIFO) and read (which may take long).
  console.Flush();
  LoadFile(ListHead, ListTail);
  if (FileMissing) {
    console.WriteText(" file ");
    console.WriteText(FileName.View());
    console.WriteText(" not found ");
    console.EndLine();
    return 0;
  }

  DrawScreen(console, FileName);
  ViewFile(console, ListHead);

  // The exit screen is drawn on the terminal's own screen, not the viewer's.
  console.ReturnToNormalScreen();
  console.SetWindow(1, 1, 80, 25);
  console.UseNormalAttribute();
  console.ClearWindow();
  console.WriteText("VORN VIEWER");
  console.EndLine();
  console.WriteText(kCreditLine);
  console.EndLine();
  ResetNodeMemory(HeapMark);
  return 0;
}

}  // namespace vorn
