// Where an update to the terminal may be cut: never inside a UTF-8 character
// or an escape sequence, so that what follows a cut update is read as it is
// meant and no half of a character shows.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorn {

// The first place at or after `at` in `out` where a whole character or
// sequence begins (out.size() at the end). Allocates nothing and calls
// nothing: a signal handler may use it.
std::size_t WholeUnitEnd(std::string_view out, std::size_t at);

}  // namespace vorn
