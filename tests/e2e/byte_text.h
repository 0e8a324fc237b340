// Bytes written out for a failure message: a hex dump, or one line with C
// escapes.
#pragma once

#include <string>
#include <string_view>

namespace vorn::testing {

// Sixteen bytes a line: offset, hex, and the printable ASCII.
std::string HexDump(std::string_view bytes);
// One line, C-style escapes for control and non-ASCII bytes ("\e[1;1H").
std::string Escaped(std::string_view bytes);

}  // namespace vorn::testing
