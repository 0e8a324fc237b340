// The pager: shows the file's lines 18 at a time in the text area, scrolls
// by one line (Up, Down) or 17 (PgUp, PgDn) with the bell at either end, and
// returns on Esc, Ctrl-C or Ctrl-Break.
#pragma once

#include <cstdint>

#include "lines/line_node.h"

namespace vorn {

class Console;

// The number of stored lines, counted when the pager starts.
extern std::int16_t LineCount;

void ViewFile(Console& console, const LineNode* head);

}  // namespace vorn
