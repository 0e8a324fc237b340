// The viewer's fixed screen: the blue title band, the double-line frame
// around the 77 x 19 text area, the name tab and the key-help tab. Leaves
// TextAttribute at 0x0B, the key-help tab's window active and the cursor at
// column 11, row 24.
#pragma once

#include "lines/file_name_text.h"

namespace vorn {

class Console;

void DrawScreen(Console& console, FileNameText name);

}  // namespace vorn
