// The entry every fuzz target defines: libFuzzer calls it, and so does the
// plain driver that replays the corpora as tests.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
