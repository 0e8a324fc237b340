// The command line as one text: the arguments the shell split are joined by
// single spaces again, and an argument is a maximal run of bytes above 32
// (quotes are ordinary bytes). Only the first argument is used.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn {

std::string CommandLineText(std::span<const char* const> arguments);
std::optional<std::string_view> FirstArgument(std::string_view command_line);

}  // namespace vorn
