/*
 * Joins the arguments into one string and finds its first word as a view, which is valid only
 * while that string lives.
 */
#include "app/command_line.h"

namespace vorn {

std::string CommandLineText(std::span<const char* const> arguments) {
  std::string text;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text += ' ';
    if (arguments[i] != nullptr) text += arguments[i];
  }
  return text;
}

std::optional<std::string_view> FirstArgument(std::string_view command_line) {
  // Without the cast, bytes above 127 would separate words where char is signed.
  auto separator = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t begin = 0;
  while (begin < command_line.size() && separator(command_line[begin])) ++begin;
  if (begin == command_line.size()) return std::nullopt;
  std::size_t end = begin;
  while (end < command_line.size() && !separator(command_line[end])) ++end;
  return command_line.substr(begin, end - begin);
}

}  // namespace vorn
