// The text every benchmark reads, and the folder it is written to: a folder
// of its own under $TMPDIR, gone with everything in it when the run ends.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn::bench {

// Line n: "line n:" and then words picked by a generator seeded with n, cut
// to `length` characters. Every line differs from its neighbours, as in real
// text, so no program can get away with rewriting a few digits.
inline std::string LineText(int n, std::size_t length = 76) {
  static constexpr std::string_view kWords[] = {
      "amber",   "basin",  "cedar",   "delta",   "ember",  "fjord",  "grove",
      "harbor",  "iris",   "juniper", "kestrel", "lagoon", "meadow", "north",
      "orchard", "pebble", "quarry",  "ridge",   "summit", "timber", "upland",
      "valley",  "willow", "yonder",  "zephyr",  "of",     "the",    "and"};
  std::string text = "line " + std::to_string(n) + ":";
  text.reserve(length + 16);
  std::uint32_t state = static_cast<std::uint32_t>(n) * 2654435761U + 12345U;
  while (text.size() < length) {
    state = state * 1664525U + 1013904223U;
    text += ' ';
    text += kWords[(state >> 16) % std::size(kWords)];
  }
  text.resize(length);
  if (text.back() == ' ') text.back() = '.';
  return text;
}

// What identifies line n on a screen row: "line 18:" is not found in a row
// showing line 118 or 180.
inline std::string Tag(int n) { return "line " + std::to_string(n) + ":"; }

struct TextFile {
  std::string path;
  int lines = 0;
  std::uintmax_t bytes = 0;
};

class ScratchDir {
 public:
  // With `enter`, the folder is the working directory while it lives, so
  // that files can be named relative to it: vorn keeps 40 bytes of a name.
  explicit ScratchDir(const std::string& what, bool enter = false)
      : dir_(std::filesystem::temp_directory_path() /
             ("vorn-" + what + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    if (enter) {
      left_ = std::filesystem::current_path();
      std::filesystem::current_path(dir_);
    }
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!left_.empty()) std::filesystem::current_path(left_, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return dir_; }

  // `lines` lines of LineText, `length` characters each, each followed by
  // `line_end`, in the file `name`.
  TextFile Write(const std::string& name, int lines, std::string_view line_end,
                 std::size_t length = 76) const {
    TextFile file{(dir_ / name).string(), lines, 0};
    std::ofstream out(file.path, std::ios::binary);
    for (int n = 1; n <= lines; ++n) out << LineText(n, length) << line_end;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.path);
    file.bytes = std::filesystem::file_size(file.path);
    return file;
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path left_;  // the working directory before, once entered
};

}  // namespace vorn::bench
