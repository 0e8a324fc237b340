// A length-counted string of fixed capacity: an 8-bit length and room for
// Capacity bytes. Assigning a longer value keeps its first Capacity bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vorn {

template <std::size_t Capacity>
struct BoundedString {
  static_assert(Capacity <= 255, "the length is one byte");

  std::uint8_t Length = 0;
  char Data[Capacity];

  constexpr BoundedString() : Data{} {}
  BoundedString(std::string_view value) : Data{} { Assign(value); }  // NOLINT: implicit by design

  // Empty, with the bytes of Data left as the memory holds them, for a string
  // whose text is written right after.
  struct LeaveBytes {};
  explicit BoundedString(LeaveBytes) {}

  void Assign(std::string_view value) {
    std::size_t n = value.size() < Capacity ? value.size() : Capacity;
    if (n > 0) std::memcpy(Data, value.data(), n);
    Length = static_cast<std::uint8_t>(n);
  }

  void Clear() { Length = 0; }
  bool Empty() const { return Length == 0; }

  std::string_view View() const { return {Data, Length}; }
  friend bool operator==(const BoundedString& a, std::string_view b) { return a.View() == b; }
};

}  // namespace vorn
